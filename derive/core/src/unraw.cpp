#include "unraw.h"

#include "syntax/parse.h"

namespace morvane {

syntax::Token IdentUnraw::to_local(syntax::Context& cx) const {
  syntax::Token t = tok_;
  t.raw = false;
  if (!syntax::is_keyword_text(t.text) || syntax::is_raw_forbidden(t.text)) return t;
  t.raw = true;
  t.span = cx.call_site();
  return t;
}

void MemberUnraw::to_tokens(syntax::Builder& b) const {
  if (named_) {
    syntax::Token local = ident_.to_local(b.cx());
    b.ident_at(local, local.span);
  } else {
    b.integer(index_, span_);
  }
}

}  // namespace morvane
