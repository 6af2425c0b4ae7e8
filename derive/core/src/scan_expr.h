// The expression extent scanner: where one format argument ends.
//
// Our parser does not read full expressions, so finding the end of
// `name = expr` arguments falls to a small state machine that knows just
// enough of the expression grammar to skip one expression: operators,
// postfix forms, closures, blocks and the brace-bodied `if`, `while`,
// `match` and `for`. Its states are immutable tables; the scan walks them.
#pragma once

#include "syntax/error.h"
#include "syntax/parse.h"

namespace morvane::scan_expr {

// Advances `input` past one expression: to the `,` that ends it (not
// consumed) or to the end. On failure the position of `input` is
// meaningless; callers scan a fork.
syntax::Err scan_expr(syntax::ParseStream& input);

}  // namespace morvane::scan_expr
