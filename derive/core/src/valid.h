// Validation: where `#[error(...)]`, `#[source]`, `#[from]` and `#[backtrace]`
// may stand and how they combine, and which source types may borrow.
//
// Runs on the finished model, before any code is generated. Rules are tried
// in a fixed order and the first one broken is the one error reported, at
// the tokens it is about.
#pragma once

#include "ast.h"
#include "attr.h"
#include "syntax/error.h"
#include "syntax/tree.h"

namespace morvane::valid {

syntax::Err validate(const Input& input);
syntax::Err validate(const Struct& item, const syntax::Tree& tree);
syntax::Err validate(const Enum& item, const syntax::Tree& tree);
syntax::Err validate(const Variant& variant, const syntax::Tree& tree);
syntax::Err validate(const Field& field);

// Rules for the attributes of a struct, an enum or a variant.
syntax::Err check_non_field_attrs(const attr::Attrs& attrs);
// Rules across the fields of one struct or one variant.
syntax::Err check_field_attrs(const syntax::Vec<Field>& fields, const syntax::Tree& tree);

// Whether a source type borrows for less than `'static`, as far as its
// outer form shows: a reference's own lifetime, or the lifetime and type
// arguments of a path's last segment (trait-object bounds are not looked at).
bool contains_non_static_lifetime(const syntax::Type& ty, const syntax::Tree& tree);

}  // namespace morvane::valid
