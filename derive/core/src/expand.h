// The expansion driver and the generators.
//
// `derive` runs the pipeline on a parsed item: model, validation, then the
// struct or enum generator; a failure becomes its compile error followed by
// the fallback implementations. Generation itself cannot fail: validation
// has already turned away every input that would break a template.
#pragma once

#include "ast.h"
#include "syntax/builder.h"
#include "syntax/context.h"
#include "syntax/error.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace morvane {

// The runtime's module segment, `__private17`, at the call site. Every path
// into the runtime writes it through here so the name exists once.
void private_to_tokens(syntax::Builder& b);

namespace expand {

syntax::TokenStream derive(const syntax::Tree& item, syntax::Context& cx);
syntax::Err try_expand(const syntax::Tree& item, syntax::Context& cx, syntax::TokenStream& out);

// `::morvane::__private17::compile_error! { "message" }`, underlining the
// error's span range.
void compile_error(const syntax::Error& error, syntax::Builder& b);

// The generators: the complete output for a validated struct or enum.
void impl_struct(const Struct& input, const syntax::Tree& tree, syntax::Builder& b);
void impl_enum(const Enum& input, const syntax::Tree& tree, syntax::Builder& b);

// Generation helpers shared by the generators and the fallback.

// The fallback's `From` impl for a `#[from]` field of type `ty` (its
// `Option` taken off), located at the attribute's span `from` as the real
// one is, with a body that is never run.
void from_stand_in(const syntax::Tree& tree, const syntax::Token& self_type, syntax::SpanId from,
                   syntax::TokenRange ty, syntax::Builder& b);

// The pattern part that binds every field to a local: `{a, b}` for named
// fields, `(_0, _1)` for positional ones, `{}` without fields.
void fields_pat(const syntax::Vec<Field>& fields, syntax::Builder& b);
// `T` of a type written `...::Option<T>`; null for anything else.
const syntax::Type* type_parameter_of_option(const syntax::Type& ty, const syntax::Tree& tree);
bool type_is_option(const syntax::Type& ty, const syntax::Tree& tree);
// The tokens of `T` for `Option<T>`, else of the type itself.
syntax::TokenRange unoptional_type(const syntax::Type& ty, const syntax::Tree& tree);
// A copy of `ident` located at it but resolving names at the call site.
syntax::Token call_site_ident(const syntax::Token& ident, syntax::Context& cx);
// `use ::morvane::__private17::AsDisplay as _;` when `needed`, else nothing.
void use_as_display(bool needed, syntax::Builder& b);
// `{from: source, backtrace: <captured>}` for a generated `From` conversion,
// with `location: <the caller>` and, when `others` is given, every other
// field of `others` at its `Default::default()`.
void from_initializer(const Field& from, const Field* backtrace, const syntax::Token& source,
                      const syntax::Tree& tree, syntax::Builder& b, const Field* location = nullptr,
                      const syntax::Vec<Field>* others = nullptr);

// An impl that declares the item's generics again, where the user's
// allowances on the item do not reach, allows what the repeated names and
// bounds can raise (`#[allow(non_camel_case_types, ...)]`), and
// `deprecated` as well when the item mentions it; nothing when none can
// fire.
void generics_allowance(const syntax::Generics& g, const syntax::Tree& tree, syntax::Builder& b);

// The generic splits: after `impl` (bounds, no defaults), after the type
// name (names only), and the item's own where clause. Each writes nothing
// when there is nothing to write.
void impl_generics(const syntax::Generics& g, const syntax::Tree& tree, syntax::Builder& b);
void type_generics(const syntax::Generics& g, const syntax::Tree& tree, syntax::Builder& b);
void where_clause(const syntax::Generics& g, syntax::Builder& b);

}  // namespace expand
}  // namespace morvane
