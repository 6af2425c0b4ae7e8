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

std::string_view positional_local(syntax::Context& cx, uint32_t index) {
  static constexpr std::string_view kSmall[] = {"_0",  "_1",  "_2",  "_3", "_4",  "_5",
                                                "_6",  "_7",  "_8",  "_9", "_10", "_11",
                                                "_12", "_13", "_14", "_15"};
  if (index < 16) return kSmall[index];
  return cx.decimal(index, "_");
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
