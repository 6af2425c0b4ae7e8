#include "prop.h"

namespace morvane {
namespace prop {

const Field* from_field(const syntax::Vec<Field>& fields) {
  for (const Field& f : fields)
    if (f.attrs.from) return &f;
  return nullptr;
}

const Field* source_field(const syntax::Vec<Field>& fields) {
  // One pass over both markers: a `#[source]` before a `#[from]` wins.
  for (const Field& f : fields)
    if (f.attrs.from || f.attrs.source) return &f;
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
  if (ty.kind != syntax::Type::Kind::Path || ty.path.segments.count == 0) return false;
  // Only the last segment counts: `std::backtrace::Backtrace` and
  // `<X as Trait>::Backtrace` qualify alike.
  const syntax::PathSegment& last =
      tree.segments[ty.path.segments.begin + ty.path.segments.count - 1];
  if (!last.ident->is_keyword("Backtrace")) return false;
  switch (last.args) {
    case syntax::PathSegment::Args::None: return true;
    case syntax::PathSegment::Args::Angle: return last.generic_args.count == 0;
    case syntax::PathSegment::Args::Paren: return false;
  }
  return false;
}

}  // namespace prop

bool Field::is_backtrace(const syntax::Tree& tree) const {
  return prop::type_is_backtrace(*ty, tree);
}

syntax::SpanId Field::source_span() const {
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
  return backtrace ? prop::distinct_backtrace_field(*backtrace, from_field()) : nullptr;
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

bool Enum::has_source() const {
  for (const Variant& v : variants)
    if (v.source_field() || v.attrs.transparent) return true;
  return false;
}

bool Enum::has_display() const {
  if (attrs.display || attrs.transparent || attrs.fmt) return true;
  for (const Variant& v : variants)
    if (v.attrs.display || v.attrs.fmt) return true;
  // All transparent (vacuously so without variants): every variant forwards.
  for (const Variant& v : variants)
    if (!v.attrs.transparent) return false;
  return true;
}

bool Enum::has_backtrace(const syntax::Tree& tree) const {
  for (const Variant& v : variants)
    if (v.backtrace_field(tree)) return true;
  return false;
}

}  // namespace morvane
