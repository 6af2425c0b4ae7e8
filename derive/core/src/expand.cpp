#include "expand.h"

#include "valid.h"

namespace morvane {

void private_to_tokens(syntax::Builder& b) { b.ident("__private17", b.cx().call_site()); }

namespace expand {

void compile_error(const syntax::Error& error, syntax::Builder& b) {
  b.at(error.start).code("::core::compile_error!");
  b.open(syntax::Delimiter::Brace, error.end);
  b.string_literal(error.message, error.end);
  b.close();
}

syntax::Err try_expand(const syntax::Tree& item, syntax::Context& cx, syntax::TokenStream& out) {
  Input input;
  MORVANE_TRY(Input::from_syntax(item, cx, input));
  MORVANE_TRY(valid::validate(input));
  (void)out;
  return std::nullopt;
}

syntax::TokenStream derive(const syntax::Tree& item, syntax::Context& cx) {
  syntax::TokenStream out;
  if (auto err = try_expand(item, cx, out)) {
    out.clear();
    syntax::Builder b(cx, out);
    compile_error(*err, b);
  }
  return out;
}

}  // namespace expand
}  // namespace morvane
