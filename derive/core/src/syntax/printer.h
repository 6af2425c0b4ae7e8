// The canonical text of a token stream: tokens separated by one space,
// except that nothing separates a joint punctuation from what follows, an
// opening delimiter from the first token inside it, or the last token inside
// a group from the closing delimiter. Raw identifiers print with `r#`.
// Two streams with the same tokens print the same, whatever their spans.
#pragma once

#include "syntax/token.h"

namespace morvane::syntax {

String print(TokenRange tokens);
void print_to(TokenRange tokens, String& out);

}  // namespace morvane::syntax
