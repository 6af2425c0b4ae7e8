/*
 * Checks a parsed item against the attribute rules and returns the first broken one as an error,
 * or an empty Err if none is. The entry point picks the struct or the enum path, and the enum path
 * goes on to its variants. Structs and variants are checked alike: their own attributes, then the
 * rules across their fields, then each field alone. An error ends the walk, so later steps rely on
 * what earlier ones ruled out, and moving a check changes which message the user sees. The model
 * and the tree are only read.
 */
#include "valid.h"

#include "prop.h"

namespace morvane::valid {

using attr::error_over;
using syntax::Err;

namespace {

// From the first token of `range` to its last token tree, so a trailing
// group is underlined whole.
syntax::Error error_spanning(syntax::TokenRange range, const char* message) {
  // The range must hold at least one token, since begin's span is read even when the loop does not
  // run. tree_end steps over a whole group: for the variant `A(u8)` the loop stops at `A` and then
  // at the parentheses, so the error ends with the group's span.
  const syntax::Token* last = range.begin;
  for (const syntax::Token* t = range.begin; t < range.end; t = syntax::tree_end(t)) last = t;
  return syntax::error_between(range.begin->span, last->span, message);
}

bool is_static(const syntax::Token* lifetime) { return lifetime->is_keyword("static"); }

constexpr const char* kSecondLocation = "only one location field is allowed";

}  // namespace

Err validate(const Input& input) {
  switch (input.kind) {
    case Input::Kind::Struct: return validate(input.struct_, *input.tree);
    case Input::Kind::Enum: return validate(input.enum_, *input.tree);
  }
  return {};
}

Err validate(const Struct& item, const syntax::Tree& tree) {
  MORVANE_TRY(check_non_field_attrs(item.attrs));
  if (item.attrs.transparent) {
    // Must come before fields[0] is read below; a unit struct has no such element.
    if (item.fields.size() != 1)
      return error_over(*item.attrs.transparent->attribute,
                        "#[error(transparent)] requires exactly one field");
    if (const auto& source = item.fields[0].attrs.source)
      return error_over(*source->attribute, "transparent error struct can't contain #[source]");
  }
  // check_non_field_attrs has already refused fmt beside transparent or a message, so only an fmt
  // that stands alone gets here.
  if (item.attrs.fmt)
    return error_over(*item.attrs.fmt->attribute,
                      "#[error(fmt = ...)] is only supported in enums; for a struct, "
                      "handwrite your own Display impl");
  // Runs ahead of the single-field check: a struct with two #[from] fields and a stray
  // #[error("x")] on one of them is told about the second #[from].
  MORVANE_TRY(check_field_attrs(item.fields, tree));
  for (const Field& f : item.fields) MORVANE_TRY(validate(f));
  return {};
}

Err validate(const Enum& item, const syntax::Tree& tree) {
  MORVANE_TRY(check_non_field_attrs(item.attrs));
  const bool has_display = item.has_display();
  for (const Variant& v : item.variants) {
    MORVANE_TRY(validate(v, tree));
    // With has_display false, a variant that has none of the three passes. With it true, as for
    // `enum E { A, #[error("b")] B }`, the error underlines `A`. The variant's own errors were
    // returned one line earlier and win over this one.
    if (has_display && !v.attrs.display && !v.attrs.transparent && !v.attrs.fmt)
      return error_spanning(v.node->tokens, "missing #[error(\"...\")] display attribute");
  }
  return {};
}

Err validate(const Variant& variant, const syntax::Tree& tree) {
  MORVANE_TRY(check_non_field_attrs(variant.attrs));
  if (variant.attrs.transparent) {
    // The attribute may be the enum's, passed down: the variant is what is wrong.
    if (variant.fields.size() != 1)
      return error_spanning(variant.node->tokens,
                            "#[error(transparent)] requires exactly one field");
    if (const auto& source = variant.fields[0].attrs.source)
      return error_over(*source->attribute, "transparent variant can't contain #[source]");
  }
  MORVANE_TRY(check_field_attrs(variant.fields, tree));
  for (const Field& f : variant.fields) MORVANE_TRY(validate(f));
  return {};
}

Err validate(const Field& field) {
  // A field with both is reported at its display attribute. #[error(transparent)] on a field is
  // not looked for here, because check_field_attrs, which the callers run first, refuses it.
  const syntax::Attribute* misplaced = field.attrs.display ? field.attrs.display->attribute
                                       : field.attrs.fmt   ? field.attrs.fmt->attribute
                                                           : nullptr;
  if (misplaced)
    return error_over(*misplaced,
                      "not expected here; the #[error(...)] attribute belongs on top of a "
                      "struct or an enum variant");
  return {};
}

Err check_non_field_attrs(const attr::Attrs& attrs) {
  if (attrs.from)
    return error_over(*attrs.from->attribute,
                      "not expected here; the #[from] attribute belongs on a specific field");
  if (attrs.source)
    return error_over(*attrs.source->attribute,
                      "not expected here; the #[source] attribute belongs on a specific field");
  if (attrs.backtrace)
    return error_over(*attrs.backtrace,
                      "not expected here; the #[backtrace] attribute belongs on a specific field");
  if (attrs.location)
    return error_over(*attrs.location,
                      "not expected here; the #[location] attribute belongs on a specific field");
  if (attrs.transparent) {
    if (attrs.display)
      return error_over(*attrs.display->attribute,
                        "cannot have both #[error(transparent)] and a display attribute");
    if (attrs.fmt)
      return error_over(*attrs.fmt->attribute,
                        "cannot have both #[error(transparent)] and #[error(fmt = ...)]");
  } else if (attrs.display && attrs.fmt) {
    return error_over(*attrs.display->attribute,
                      "cannot have both #[error(fmt = ...)] and a format arguments attribute");
  }
  return {};
}

Err check_field_attrs(const syntax::Vec<Field>& fields, const syntax::Tree& tree) {
  // Only explicit markers count here; a field of a backtrace type merely
  // leaves room for itself beside the `From` field.
  const Field* from = nullptr;
  const Field* source = nullptr;
  const Field* backtrace = nullptr;
  const Field* location = nullptr;
  bool has_backtrace = false;
  for (const Field& f : fields) {
    if (f.attrs.from) {
      if (from) return error_over(*f.attrs.from->attribute, "duplicate #[from] attribute");
      from = &f;
    }
    if (f.attrs.source) {
      if (source) return error_over(*f.attrs.source->attribute, "duplicate #[source] attribute");
      source = &f;
    }
    if (f.attrs.backtrace) {
      if (backtrace) return error_over(*f.attrs.backtrace, "duplicate #[backtrace] attribute");
      backtrace = &f;
      has_backtrace = true;
    }
    // A field counts as the location by its type, with or without the marker; the marker on a
    // field of another type is an error. A second location found by type alone has no attribute to
    // underline, so its type is underlined instead.
    const bool is_location = f.is_location(tree);
    if (f.attrs.location && !is_location)
      return error_over(*f.attrs.location,
                        "#[location] requires a field of type &'static Location<'static>");
    if (is_location) {
      if (location) {
        if (f.attrs.location) return error_over(*f.attrs.location, kSecondLocation);
        return error_spanning(f.ty->tokens, kSecondLocation);
      }
      location = &f;
    }
    if (f.attrs.transparent)
      return error_over(*f.attrs.transparent->attribute,
                        "#[error(transparent)] needs to go outside the enum or struct, not on "
                        "an individual field");
    if (f.is_backtrace(tree)) has_backtrace = true;
  }
  if (from && source && from->member != source->member)
    return error_over(*from->attrs.from->attribute,
                      "#[from] is only supported on the source field, not any other field");
  if (from) {
    // The #[from] field takes one place; a separate backtrace and a separate location add one
    // each. `A(#[from] Inner, Backtrace)` has 2 fields with 2 allowed. `A(#[from] Inner, u8)` has
    // 2 with 1 allowed, an error unless `others = default` is given.
    size_t allowed = 1;
    if (backtrace) {
      // A marker on the #[from] field itself adds no room: for `A(#[from] #[backtrace] Inner, u8)`
      // allowed stays 1.
      if (backtrace->member != from->member) ++allowed;
    } else if (has_backtrace) {
      ++allowed;
    }
    if (location && location->member != from->member) ++allowed;
    // The help is a second line of the one message: rustc shows it under
    // the first, before the code.
    if (fields.size() > allowed && !from->attrs.from->others_default)
      return error_over(*from->attrs.from->attribute,
                        "deriving From requires no fields other than source and backtrace\n"
                        "help: to fill the other fields with `Default::default()`, write "
                        "`#[from(others = default)]`");
  }
  // If both are set, the member check above has made them the same field, so either choice tests
  // the same type.
  if (const Field* checked = source ? source : from) {
    if (contains_non_static_lifetime(*checked->ty, tree))
      return error_spanning(checked->ty->tokens,
                            "non-static lifetimes are not allowed in the source of an error, "
                            "because std::error::Error requires the source is dyn Error + "
                            "'static");
  }
  return {};
}

// Only the last segment's arguments are walked, with a work list in place of
// recursion: nesting costs heap, not native stack.
bool contains_non_static_lifetime(const syntax::Type& root, const syntax::Tree& tree) {
  syntax::List<const syntax::Type*> work;
  work.push_back(&root);
  while (!work.empty()) {
    const syntax::Type& ty = tree.ungrouped(*work.back());  // a macro's `$t:ty`
    // `ty` refers to a type and not to the list's element, so it stays valid after this pop and
    // the pushes below.
    work.pop_back();
    if (ty.kind == syntax::Type::Kind::Reference) {
      // `&'a str` gives true; `&'static str` and a reference with no written lifetime do not. What
      // the reference points to is not walked, so `&'static Foo<'a>` gives false.
      if (ty.lifetime && !is_static(ty.lifetime)) return true;
      continue;
    }
    if (ty.kind != syntax::Type::Kind::Path) continue;
    const syntax::IndexRange segs = ty.path.segments;
    if (segs.count == 0) continue;
    const syntax::PathSegment& last = tree.segments[segs.begin + segs.count - 1];
    if (last.args != syntax::PathSegment::Args::Angle) continue;
    for (uint32_t i = 0; i < last.generic_args.count; ++i) {
      const syntax::GenericArg& arg = tree.args[last.generic_args.begin + i];
      if (arg.kind == syntax::GenericArg::Kind::Type) {
        // `Box<Foo<'a>>` pushes `Foo<'a>` here, and the next turn finds `'a` and returns true.
        // `Vec<&'static str>` empties the list and returns false.
        work.push_back(&tree.type(arg.type));
      } else if (arg.kind == syntax::GenericArg::Kind::Lifetime && !is_static(arg.lifetime)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace morvane::valid
