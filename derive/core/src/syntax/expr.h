// The parser's expression entry.
//
// This parser does not read the expression grammar: an expression is taken
// as an opaque run of token trees up to the `,` or `;` that ends it at its
// own level. Callers that need real extents (the end of a closure whose
// parameters hold commas) ask the expression scanner instead, and find out
// which they may rely on from the kind of what this entry returns.
#pragma once

#include <cstdint>

#include "syntax/error.h"
#include "syntax/parse.h"
#include "syntax/token.h"

namespace morvane::syntax {

struct Expr {
  enum class Kind : uint8_t {
    // Tokens taken as they stand, without analysis. The only kind this
    // parser produces.
    Verbatim,
    // A `{ ... }` block whose statements were parsed: what a parser with
    // the full expression grammar makes of a brace group.
    Block,
  };
  Kind kind = Kind::Verbatim;
  TokenRange tokens;
};

// Reads one expression; fails when none starts here.
Err parse_expr(ParseStream& s, Expr& out);

}  // namespace morvane::syntax
