#include "fallback.h"

#include "attr.h"
#include "expand.h"

namespace morvane::fallback {

namespace {

using syntax::Token;
using syntax::TokenRange;

// The field's `#[from]`, as the model reads it (bare or with the opt-in's
// `others`; other lists belong to another derive), or null.
const syntax::Attribute* from_attribute(const syntax::Field& f, const syntax::Tree& item) {
  for (uint32_t i = 0; i < f.attrs.count; ++i) {
    const syntax::Attribute& a = item.attr(f.attrs.begin + i);
    if (attr::is_from(a)) return &a;
  }
  return nullptr;
}

bool same_tokens(TokenRange a, TokenRange b) {
  if (a.size() != b.size()) return false;
  for (const Token *x = a.begin, *y = b.begin; x < a.end; ++x, ++y)
    if (x->kind != y->kind || x->text != y->text || x->raw != y->raw || x->delim != y->delim)
      return false;
  return true;
}

// Whether `From<ty>` can stand in without an error of its own: `_` and
// `impl Trait` are no types of an impl header, `Self` there is not the item,
// and a field of the item's own type would convert the item into itself.
bool convertible(TokenRange ty, const syntax::Tree& item) {
  for (const Token* t = ty.begin; t < ty.end; ++t)
    if (t->is_keyword("_") || t->is_keyword("impl") || t->is_keyword("Self")) return false;
  const Token* first = ty.begin;
  while (first < ty.end && first->is_group(syntax::Delimiter::None)) ++first;
  return !(first < ty.end && first->is_ident() && first->text == item.ident->text &&
           (first + 1 == ty.end || first[1].is_punct('<')));
}

// A `From` stand-in for each `#[from]` field whose type can be read, so
// that `?` on the variants that are right keeps compiling. Each type is
// converted once: a second impl from the same type would be an error of its
// own.
void from_stand_ins(const syntax::Tree& item, const Token& self_type, syntax::Builder& b) {
  syntax::Context& cx = b.cx();
  syntax::List<TokenRange> done;
  auto container = [&](const syntax::Fields& fields) {
    for (uint32_t i = 0; i < fields.list.count; ++i) {
      const syntax::Field& f = item.field_list[fields.list.begin + i];
      const syntax::Attribute* a = from_attribute(f, item);
      if (a == nullptr) continue;
      const TokenRange ty = expand::unoptional_type(item.type(f.type), item);
      bool fresh = convertible(ty, item);
      for (const TokenRange& d : done) fresh = fresh && !same_tokens(d, ty);
      if (!fresh) continue;
      done.push_back(ty);
      expand::from_stand_in(item, self_type,
                            cx.join(a->pound->span, a->bracket->span, a->path.begin->span), ty, b);
    }
  };
  if (item.body == syntax::Tree::Body::Struct) {
    container(item.fields);
  } else if (item.body == syntax::Tree::Body::Enum) {
    for (uint32_t i = 0; i < item.variants.count; ++i)
      container(item.variant_list[item.variants.begin + i].fields);
  }
}

}  // namespace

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

  from_stand_ins(item, self_type, b);
}

}  // namespace morvane::fallback
