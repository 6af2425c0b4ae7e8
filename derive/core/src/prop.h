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

}  // namespace morvane::prop
