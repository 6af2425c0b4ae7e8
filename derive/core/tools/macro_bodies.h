// Macro bodies, where the compiler sees tokens, not items: a definition's
// (`macro_rules! name { ... }`, `macro name(...) { ... }`) holds templates
// with `$` fragments, and an invocation's (`path! (...)`) becomes items only
// if the macro makes it so.
#pragma once

#include "syntax/parse.h"
#include "syntax/token.h"

namespace morvane::tool {

inline bool is_plain_ident(const syntax::Token* t) {
  return t->is_ident() && (t->raw || !syntax::is_keyword_text(t->text));
}

// The end of the macro definition that starts at `t`, or null when none
// does.
inline const syntax::Token* macro_definition_end(const syntax::Token* t, const syntax::Token* end) {
  if (t->is_keyword("macro_rules") && t + 2 < end && t[1].is_punct('!') && t[2].is_ident()) {
    t += 3;
    return t < end && t->is_group() ? syntax::tree_end(t) : t;
  }
  if (t->is_keyword("macro") && t + 1 < end && is_plain_ident(t + 1)) {
    t += 2;
    while (t < end && t->is_group()) t = syntax::tree_end(t);
    return t;
  }
  return nullptr;
}

// The end of the macro invocation whose `!` is at `t`, or null when none is
// there. `prev` is the token tree before `t` at the same level (null at the
// start of one).
inline const syntax::Token* macro_invocation_end(const syntax::Token* prev, const syntax::Token* t,
                                                 const syntax::Token* end) {
  if (t->is_punct('!') && prev != nullptr && prev == t - 1 && is_plain_ident(prev) && t + 1 < end &&
      t[1].is_group())
    return syntax::tree_end(t + 1);
  return nullptr;
}

}  // namespace morvane::tool
