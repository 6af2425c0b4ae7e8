#include "unraw.h"

#include "syntax/parse.h"

namespace morvane {

namespace {

// Words that are keywords in some edition but not in the parser's table,
// which holds only those reserved in every edition the parser reads: the
// parser must accept them where the item's edition does.
bool reserved_in_some_edition(Str text) {
  static constexpr Str kWords[] = {"async", "await", "dyn", "gen", "try"};
  for (Str w : kWords)
    if (text == w) return true;
  return false;
}

}  // namespace

bool operator==(const IdentUnraw& a, const IdentUnraw& b) { return a.text() == b.text(); }

bool operator==(const MemberUnraw& a, const MemberUnraw& b) {
  if (a.named_ != b.named_) return false;
  return a.named_ ? a.ident_ == b.ident_ : a.index_ == b.index_;
}

// The token keeps its own span whatever its form, so that the local
// resolves as the field's name does. A raw prefix the user wrote is kept:
// the word may be reserved in the edition of the code around the token
// (`r#gen` in 2024), which the derive cannot see.
syntax::Token IdentUnraw::to_local() const {
  syntax::Token t = tok_;
  if (syntax::is_raw_forbidden(t.text)) {
    t.raw = false;
  } else if (!t.raw) {
    t.raw = syntax::is_keyword_text(t.text) || reserved_in_some_edition(t.text);
  }
  return t;
}

Str positional_local(syntax::Context& cx, uint32_t index) {
  static constexpr Str kSmall[] = {"_0", "_1", "_2",  "_3",  "_4",  "_5",  "_6",  "_7",
                                   "_8", "_9", "_10", "_11", "_12", "_13", "_14", "_15"};
  if (index < 16) return kSmall[index];
  return cx.decimal(index, "_");
}

// At the member, resolving at the call site: a field's name resolves there
// as it does where the field was declared, and a use of a deprecated field
// by the derive's code is no use of the user's (std's derives do the same).
void MemberUnraw::to_tokens(syntax::Builder& b) const {
  syntax::Context& cx = b.cx();
  if (named_) {
    syntax::Token local = ident_.to_local();
    b.ident_at(local, cx.located_at(local.span, cx.call_site()));
  } else {
    b.integer(index_, cx.located_at(span_, cx.call_site()));
  }
}

}  // namespace morvane
