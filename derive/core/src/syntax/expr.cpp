/*
 * Takes the tokens before the next comma, semicolon or end as one unparsed expression, leaving the
 * separator unconsumed.
 */
#include "syntax/expr.h"

namespace morvane::syntax {

Err parse_expr(ParseStream& s, Expr& out) {
  const Token* begin = s.cursor();
  while (const Token* t = s.peek()) {
    if (t->is_punct(',') || t->is_punct(';')) break;
    s.next();
  }
  // No progress means an empty expression, as before a leading comma.
  if (s.cursor() == begin) return s.expected("an expression");
  out.kind = Expr::Kind::Verbatim;
  out.tokens = TokenRange(begin, s.cursor());
  return {};
}

}  // namespace morvane::syntax
