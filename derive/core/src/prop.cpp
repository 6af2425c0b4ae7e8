#include "prop.h"

namespace morvane {
namespace prop {

namespace {

using syntax::Token;

// `::` at `t`: two joined colons.
bool path_sep(const Token* t, const Token* end) {
  // The length test comes first so that `t[1]` is not read past the end. `: :` with a space fails
  // on the first colon's spacing.
  return end - t >= 2 && t[0].is_punct(':') && t[0].spacing == syntax::Spacing::Joint &&
         t[1].is_punct(':');
}

constexpr Str kPlainNames[] = {"String", "bool", "char", "f32", "f64",   "i128",
                               "i16",    "i32",  "i64",  "i8",  "isize", "str",
                               "u128",   "u16",  "u32",  "u64", "u8",    "usize"};

// The standard library's error types, by the path after `std::`, `core::`
// or `alloc::`.
constexpr Str kStdErrors[] = {
    "array::TryFromSliceError",
    "cell::BorrowError",
    "cell::BorrowMutError",
    "char::ParseCharError",
    "env::VarError",
    "ffi::NulError",
    "fmt::Error",
    "io::Error",
    "net::AddrParseError",
    "num::ParseFloatError",
    "num::ParseIntError",
    "num::TryFromIntError",
    "str::ParseBoolError",
    "str::Utf8Error",
    "string::FromUtf16Error",
    "string::FromUtf8Error",
    "time::SystemTimeError",
};

bool one_of(Str text, const Str* begin, const Str* end) {
  for (const Str* s = begin; s != end; ++s)
    if (*s == text) return true;
  return false;
}

// A path of plain identifiers, `[::] a :: b :: c`, as `a::b::c` in `out`
// (without the leading `::`); false for anything else.
bool plain_path(const Token* t, const Token* end, String& out) {
  if (path_sep(t, end)) t += 2;
  for (;;) {
    // A path may not end in `::`, and `Vec<T>` fails below at `<`. On failure `out` may hold part
    // of the path, so callers read it only after true.
    if (t == end || !t->is_ident() || t->raw) return false;
    out.append(t->text);
    ++t;
    if (t == end) return true;
    if (!path_sep(t, end)) return false;
    out.append("::");
    t += 2;
  }
}

// `rooted`: only a path from the crate root, `::std::io::Error`. A path
// without the leading `::` may start at a module of the user's named
// `std`, `core` or `alloc`, where `io::Error` can be any type.
bool is_std_error(const Token* t, const Token* end, bool rooted) {
  String path;
  if (rooted && !path_sep(t, end)) return false;
  if (!plain_path(t, end, path)) return false;
  Str p = path.str();
  for (Str root : {Str("std::"), Str("core::"), Str("alloc::")})
    if (p.substr(0, root.size()) == root)
      return one_of(p.substr(root.size()), kStdErrors,
                    kStdErrors + sizeof kStdErrors / sizeof *kStdErrors);
  return false;
}

// A type parameter of the item: a type of one identifier that mentions one.
bool is_type_param(const Field& f, const Token* t, const Token* end) {
  // `contains_generic` speaks for the whole field, while the tokens may be just the `T` of its
  // `Option<T>`. The one-token test keeps `Vec<T>` out.
  return f.contains_generic && end - t == 1 && t->is_ident();
}

bool plain_display(const Field& f, const Token* t, const Token* end) {
  // `&T`, `&'a T`, `&mut T`: shown as `T` is.
  if (t != end && t->is_punct('&') && !(end - t >= 2 && t[1].is_punct('&'))) {
    ++t;
    if (end - t >= 2 && t->is_punct('\'')) t += 2;
    if (t != end && t->is_keyword("mut")) ++t;
    return plain_display(f, t, end);
  }
  if (end - t == 1 && t->is_ident() && !t->raw &&
      one_of(t->text, kPlainNames, kPlainNames + sizeof kPlainNames / sizeof *kPlainNames))
    return true;
  String path;
  if (plain_path(t, end, path) &&
      (path.str() == "std::string::String" || path.str() == "alloc::string::String"))
    return true;
  // Any type such a path names shows as it is, if it shows at all.
  return is_std_error(t, end, false) || is_type_param(f, t, end);
}

}  // namespace

bool displays_plainly(const Field& f) {
  return plain_display(f, f.ty->tokens.begin, f.ty->tokens.end);
}

bool is_plain_error(const Field& f, syntax::TokenRange ty) {
  // A reference to it is a `&dyn Error` only where it is an error itself,
  // which `Box<dyn Error>` is not: the path must name std's type.
  return is_std_error(ty.begin, ty.end, true) || is_type_param(f, ty.begin, ty.end);
}

SourceForm source_form(const Field& f, syntax::TokenRange ty) {
  if (is_plain_error(f, ty)) return SourceForm::AsItIs;
  return is_std_error(ty.begin, ty.end, false) ? SourceForm::StdByName : SourceForm::Adapted;
}

const Field* from_field(const syntax::Vec<Field>& fields) {
  for (const Field& f : fields)
    if (f.attrs.from) return &f;
  return nullptr;
}

const Field* source_field(const syntax::Vec<Field>& fields) {
  // One pass over both markers: a `#[source]` before a `#[from]` wins.
  for (const Field& f : fields)
    if (f.attrs.from || f.attrs.source) return &f;
  // Reached only when no field is marked, so a field named `source` loses to a marked one even if
  // it is declared first.
  for (const Field& f : fields)
    if (f.member.eq_written("source")) return &f;
  return nullptr;
}

const Field* backtrace_field(const syntax::Vec<Field>& fields, const syntax::Tree& tree) {
  for (const Field& f : fields)
    if (f.attrs.backtrace) return &f;
  for (const Field& f : fields)
    if (f.is_backtrace(tree)) return &f;
  return nullptr;
}

const Field* distinct_backtrace_field(const Field& backtrace, const Field* from) {
  if (from && from->member == backtrace.member) return nullptr;
  return &backtrace;
}

bool type_is_backtrace(const syntax::Type& written, const syntax::Tree& tree) {
  const syntax::Type& ty = tree.ungrouped(written);  // a macro's `$t:ty`
  // A path without segments must leave here, or `count - 1` below would underflow.
  if (ty.kind != syntax::Type::Kind::Path || ty.path.segments.count == 0) return false;
  // Only the last segment counts: `std::backtrace::Backtrace` and
  // `<X as Trait>::Backtrace` qualify alike.
  const syntax::PathSegment& last =
      tree.segments[ty.path.segments.begin + ty.path.segments.count - 1];
  if (!last.ident->is_keyword("Backtrace")) return false;
  switch (last.args) {
    case syntax::PathSegment::Args::None: return true;
    // `Backtrace<>` passes, `Backtrace<T>` does not.
    case syntax::PathSegment::Args::Angle: return last.generic_args.count == 0;
    case syntax::PathSegment::Args::Paren: return false;
  }
  return false;
}

const Field* location_field(const syntax::Vec<Field>& fields, const syntax::Tree& tree) {
  for (const Field& f : fields)
    if (f.attrs.location) return &f;
  for (const Field& f : fields)
    if (f.is_location(tree)) return &f;
  return nullptr;
}

bool type_is_location(const syntax::Type& written, const syntax::Tree& tree) {
  const syntax::Type& ty = tree.ungrouped(written);  // a macro's `$t:ty`
  if (ty.kind != syntax::Type::Kind::Reference || !ty.lifetime ||
      !ty.lifetime->is_keyword("static") ||
      (ty.lifetime + 1 < ty.tokens.end && ty.lifetime[1].is_keyword("mut")))
    return false;
  const syntax::Type& inner = tree.ungrouped(tree.type(ty.elem));
  if (inner.kind != syntax::Type::Kind::Path || inner.path.segments.count == 0) return false;
  // As for backtraces, only the last segment counts: `Location` imported,
  // or written with `core::panic::` or `std::panic::`.
  const syntax::PathSegment& last =
      tree.segments[inner.path.segments.begin + inner.path.segments.count - 1];
  if (!last.ident->is_keyword("Location") || last.args != syntax::PathSegment::Args::Angle ||
      last.generic_args.count != 1)
    return false;
  const syntax::GenericArg& arg = tree.args[last.generic_args.begin];
  return arg.kind == syntax::GenericArg::Kind::Lifetime && arg.lifetime->is_keyword("static");
}

}  // namespace prop

bool Field::is_location(const syntax::Tree& tree) const {
  return prop::type_is_location(*ty, tree);
}

bool Field::is_backtrace(const syntax::Tree& tree) const {
  return prop::type_is_backtrace(*ty, tree);
}

syntax::SpanId Field::source_span() const {
  // With both markers on a field, `#[source]` gives the span; a field chosen by its name has
  // neither and uses its member's.
  if (attrs.source) return attrs.source->span;
  if (attrs.from) return attrs.from->span;
  return member.span();
}

const Field* Variant::from_field() const { return prop::from_field(fields); }
const Field* Variant::source_field() const { return prop::source_field(fields); }
const Field* Variant::backtrace_field(const syntax::Tree& tree) const {
  return prop::backtrace_field(fields, tree);
}
const Field* Variant::distinct_backtrace_field(const syntax::Tree& tree) const {
  const Field* backtrace = backtrace_field(tree);
  // Null has two causes: there is no backtrace field, or the same field is also the `From` field.
  return backtrace ? prop::distinct_backtrace_field(*backtrace, from_field()) : nullptr;
}

const Field* Variant::location_field(const syntax::Tree& tree) const {
  return prop::location_field(fields, tree);
}

const Field* Struct::from_field() const { return prop::from_field(fields); }
const Field* Struct::source_field() const { return prop::source_field(fields); }
const Field* Struct::backtrace_field(const syntax::Tree& tree) const {
  return prop::backtrace_field(fields, tree);
}
const Field* Struct::distinct_backtrace_field(const syntax::Tree& tree) const {
  const Field* backtrace = backtrace_field(tree);
  return backtrace ? prop::distinct_backtrace_field(*backtrace, from_field()) : nullptr;
}

const Field* Struct::location_field(const syntax::Tree& tree) const {
  return prop::location_field(fields, tree);
}

bool Enum::has_source() const {
  // A transparent variant counts even when none of its fields is found as a source.
  for (const Variant& v : variants)
    if (v.source_field() || v.attrs.transparent) return true;
  return false;
}

bool Enum::has_display() const {
  if (attrs.display || attrs.transparent || attrs.fmt) return true;
  // One variant with its own message is enough, even if others have none. Without such a variant,
  // one transparent and one bare variant give false.
  for (const Variant& v : variants)
    if (v.attrs.display || v.attrs.fmt) return true;
  // All transparent (vacuously so without variants): every variant forwards.
  for (const Variant& v : variants)
    if (!v.attrs.transparent) return false;
  return true;
}

bool Enum::has_backtrace(const syntax::Tree& tree) const {
  // This asks for `backtrace_field`, not the distinct one, so a `From` field that doubles as the
  // backtrace counts too.
  for (const Variant& v : variants)
    if (v.backtrace_field(tree)) return true;
  return false;
}

bool Enum::has_location(const syntax::Tree& tree) const {
  for (const Variant& v : variants)
    if (v.location_field(tree)) return true;
  return false;
}

}  // namespace morvane
