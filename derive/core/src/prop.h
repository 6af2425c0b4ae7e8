// Field roles: which field of a struct or variant is the `From` field, the
// source, and the backtrace, and what an enum needs generated as a whole.
//
// Pure queries over the model. Every search runs in declaration order and
// the first match wins; none fails. The member functions declared in ast.h
// (`Struct::source_field`, `Enum::has_display`, ...) are defined here too.
#pragma once

#include "ast.h"
#include "syntax/tree.h"

namespace morvane::prop {

// The first field marked `#[from]`.
const Field* from_field(const syntax::Vec<Field>& fields);
// The first field marked `#[from]` or `#[source]`, else the first field named
// `source` as written (`r#source` does not count).
const Field* source_field(const syntax::Vec<Field>& fields);
// The first field marked `#[backtrace]`, else the first of a backtrace type.
const Field* backtrace_field(const syntax::Vec<Field>& fields, const syntax::Tree& tree);
// `backtrace`, or null when it is the `From` field itself: a `From`
// conversion captures a fresh backtrace only into a field of its own.
const Field* distinct_backtrace_field(const Field& backtrace, const Field* from);
// A path whose last segment is `Backtrace` without arguments (or with `<>`),
// also inside the invisible group of a macro's `$t:ty`.
bool type_is_backtrace(const syntax::Type& ty, const syntax::Tree& tree);

// The first field marked `#[location]`, else the first of the location
// type: where a `From` conversion records its caller.
const Field* location_field(const syntax::Vec<Field>& fields, const syntax::Tree& tree);
// `&'static Location<'static>`: a path whose last segment is `Location`
// with the one argument `'static`, behind a `&'static`.
bool type_is_location(const syntax::Type& ty, const syntax::Tree& tree);

// Field types the generated code can use as they are, which a derive can
// tell only for types it knows by their written form: the primitives,
// `String` and `str`, the standard library's own error types written by
// their `std::`, `core::` or `alloc::` path, and a type parameter of the
// item (which gets the bound the use needs). Any other type goes through
// the runtime's adapters, which also serve paths, boxed error objects and
// pointers.
//
// Shows with `{}` as it is: no path whose `Display` is `.display()`.
bool displays_plainly(const Field& f);
// An error type as it is, `ty` being the field's type or the `T` of its
// `Option<T>`: `&field` coerces to `&dyn Error`.
bool is_plain_error(const Field& f, syntax::TokenRange ty);
// How a source or transparent field reaches `&dyn Error`: as it is
// (`is_plain_error`); by the runtime's `DynError::dyn_error`, a method of
// every error type and error object, which autoderef reaches through a
// `Box`, where the path names std's error type unless the crate has a
// module of that name (`std::io::Error`); or through the adapter,
// `(&&&(..,)).as_dyn_error()`.
enum class SourceForm : uint8_t { AsItIs, StdByName, Adapted };
SourceForm source_form(const Field& f, syntax::TokenRange ty);

}  // namespace morvane::prop
