// The lexer: Rust source text to tokens, as rustc tokenizes it. It serves the
// unit tests and the command-line tools; the compiler hands the derive its
// tokens ready-made and never needs it.
#pragma once

#include "syntax/context.h"
#include "syntax/error.h"
#include "syntax/token.h"

namespace morvane::syntax {

// Where a span of lexed text lies in the source: byte offsets [begin, end).
struct SourceRange {
  uint32_t begin = 0;
  uint32_t end = 0;
};

// The tokens of one source text. Span id i is `spans[i]`; a group takes
// three consecutive ids: the whole group, its opening and its closing
// delimiter. Token texts view the source or `arena` (doc attributes).
struct Lexed {
  TokenStream tokens;
  List<SourceRange> spans;
};

// Where a byte offset lies: 1-based line and column (in bytes), and the
// line's text without its line end.
struct SourcePosition {
  int line = 1;
  int column = 1;
  Str line_text;
};
SourcePosition locate(Str source, uint32_t offset);

// Lexes `source`. On failure the error's spans index `out.spans` as well.
// `source` and `arena` must outlive the tokens.
Err lex(Str source, TextArena& arena, Lexed& out);

// A text run of the derive's output (syntax/wire.h) as the compiler reads
// it: its tokens appended to `out`, every span `span`. False when the text
// does not lex or holds a doc comment (a plain comment leaves no token,
// which comparing with the tokens the run stands for shows).
bool lex_run(Str text, SpanId span, TokenStream& out);

}  // namespace morvane::syntax
