#include "fallback.h"

#include "expand.h"

namespace morvane::fallback {

void expand(const syntax::Tree& item, const syntax::Error& error, syntax::Builder& b) {
  syntax::Context& cx = b.cx();
  const syntax::SpanId call = cx.call_site();
  const syntax::Generics& g = item.generics;
  const syntax::Token self_type = expand::call_site_ident(*item.ident, cx);

  expand::compile_error(error, b);

  // The error trait needs `Debug`, which the user may have forgotten too. A
  // plain `E: Debug` that does not hold is an error of its own; under
  // `for<'workaround>` it is only an unmet condition, so a type without
  // `Debug` gets no second error from here.
  expand::generics_allowance(g, item, b);
  b.at(call).code("#[automatically_derived] impl");
  expand::impl_generics(g, item, b);
  b.at(call).code("::morvane::");
  private_to_tokens(b);
  b.code("::Error for");
  b.ident_at(self_type, self_type.span);
  expand::type_generics(g, item, b);
  b.at(call).code("where");
  if (g.where != nullptr && g.predicates.count > 0) {
    b.splice(syntax::TokenRange(g.where + 1, g.where_tokens.end));
    if (!g.trailing_comma) b.at(call).code(",");
  }
  b.at(call).code("for<'workaround>");
  b.ident_at(self_type, self_type.span);
  expand::type_generics(g, item, b);
  b.at(call).code(": ::core::fmt::Debug, {}");

  expand::generics_allowance(g, item, b);
  b.at(call).code("#[automatically_derived] impl");
  expand::impl_generics(g, item, b);
  b.at(call).code("::core::fmt::Display for");
  b.ident_at(self_type, self_type.span);
  expand::type_generics(g, item, b);
  expand::where_clause(g, b);
  b.at(call).code(
      "{ fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { "
      "::core::unreachable!() } }");
}

}  // namespace morvane::fallback
