/*
 * Builds the records of the input model from a parsed item. `Input::from_syntax` picks the struct
 * or the enum path; both read the item's own attributes, collect its generic parameters into one
 * scope and then build the fields against that scope. Messages come last, because
 * `fmt::expand_shorthand` needs the finished fields of the container it works on. The first error
 * ends the build and goes back to the caller.
 */
#include "ast.h"

#include "fmt.h"
#include "generics.h"

namespace morvane {

using syntax::Err;

Str container_kind_text(ContainerKind k) {
  switch (k) {
    case ContainerKind::Struct: return "struct";
    case ContainerKind::TupleStruct: return "tuple struct";
    case ContainerKind::UnitStruct: return "unit struct";
    case ContainerKind::StructVariant: return "struct variant";
    case ContainerKind::TupleVariant: return "tuple variant";
    case ContainerKind::UnitVariant: return "unit variant";
  }
  // The switch names each enumerator and has no default, so this is reached only by a value
  // outside the enum.
  return "struct";
}

ContainerKind container_kind_from_struct(const syntax::Fields& body) {
  switch (body.kind) {
    case syntax::Fields::Kind::Named: return ContainerKind::Struct;
    case syntax::Fields::Kind::Unnamed: return ContainerKind::TupleStruct;
    case syntax::Fields::Kind::Unit: return ContainerKind::UnitStruct;
  }
  return ContainerKind::UnitStruct;
}

ContainerKind container_kind_from_variant(const syntax::Variant& variant) {
  switch (variant.fields.kind) {
    case syntax::Fields::Kind::Named: return ContainerKind::StructVariant;
    case syntax::Fields::Kind::Unnamed: return ContainerKind::TupleVariant;
    case syntax::Fields::Kind::Unit: return ContainerKind::UnitVariant;
  }
  return ContainerKind::UnitVariant;
}

Err Field::from_syntax(uint32_t position, const syntax::Field& node,
                       const generics::ParamsInScope& scope, const syntax::Tree& tree,
                       syntax::Context& cx, Field& out) {
  out.node = &node;
  MORVANE_TRY(attr::get(tree, node.attrs, cx, out.attrs));
  // A tuple field has no identifier to take a span from, so its index stands at the call site: the
  // second field of a tuple becomes member 1.
  out.member = node.ident ? MemberUnraw::named(IdentUnraw(*node.ident))
                          : MemberUnraw::unnamed(position, cx.call_site());
  out.ty = &tree.type(node.type);
  out.contains_generic = scope.intersects(*out.ty);
  return {};
}

Err Field::multiple_from_syntax(const syntax::Fields& fields, const generics::ParamsInScope& scope,
                                const syntax::Tree& tree, syntax::Context& cx,
                                syntax::Vec<Field>& out) {
  out.clear();
  // `fields.list` is a range into the tree's one `field_list`, while positions start again at 0
  // for each container: with begin 5 and count 2, entries 5 and 6 become `out[0]` and `out[1]`.
  out.resize(fields.list.count);
  for (uint32_t i = 0; i < fields.list.count; ++i) {
    MORVANE_TRY(
        Field::from_syntax(i, tree.field_list[fields.list.begin + i], scope, tree, cx, out[i]));
  }
  return {};
}

Err Struct::from_syntax(const syntax::Tree& item, syntax::Context& cx, Struct& out) {
  MORVANE_TRY(attr::get(item, item.attrs, cx, out.attrs));
  generics::ParamsInScope scope(item, item.generics);
  MORVANE_TRY(Field::multiple_from_syntax(item.fields, scope, item, cx, out.fields));
  if (out.attrs.display) {
    MORVANE_TRY(fmt::expand_shorthand(*out.attrs.display, out.fields,
                                      container_kind_from_struct(item.fields), cx));
  }
  out.ident = *item.ident;
  out.generics = &item.generics;
  return {};
}

// The message is left unexpanded here, since `Enum::from_syntax` may still hand one down first.
Err Variant::from_syntax(const syntax::Variant& node, const generics::ParamsInScope& scope,
                         const syntax::Tree& tree, syntax::Context& cx, Variant& out) {
  out.node = &node;
  MORVANE_TRY(attr::get(tree, node.attrs, cx, out.attrs));
  out.ident = *node.ident;
  return Field::multiple_from_syntax(node.fields, scope, tree, cx, out.fields);
}

Err Enum::from_syntax(const syntax::Tree& item, syntax::Context& cx, Enum& out) {
  MORVANE_TRY(attr::get(item, item.attrs, cx, out.attrs));
  generics::ParamsInScope scope(item, item.generics);
  out.variants.resize(item.variants.count);
  for (uint32_t i = 0; i < item.variants.count; ++i) {
    const syntax::Variant& node = item.variant_list[item.variants.begin + i];
    Variant& v = out.variants[i];
    MORVANE_TRY(Variant::from_syntax(node, scope, item, cx, v));
    bool inherits = false;
    // The three forms count as one choice: a variant marked `transparent` takes neither the enum's
    // message nor its `fmt`.
    if (!v.attrs.display && !v.attrs.transparent && !v.attrs.fmt) {
      inherits = bool(out.attrs.display);
      // Each variant gets its own copy, because the expansion below works on that copy with this
      // variant's fields; the enum's message stays as it was parsed.
      if (out.attrs.display) v.attrs.display.emplace(*out.attrs.display);
      v.attrs.transparent = out.attrs.transparent;
      v.attrs.fmt = out.attrs.fmt;
    }
    if (v.attrs.display) {
      // The variant's name goes along only with a message handed down from the enum; for its own
      // message the argument is null.
      MORVANE_TRY(fmt::expand_shorthand(*v.attrs.display, v.fields,
                                        container_kind_from_variant(node), cx,
                                        inherits ? node.ident : nullptr));
    }
  }
  out.ident = *item.ident;
  out.generics = &item.generics;
  return {};
}

Input::Input() = default;
Input::~Input() = default;

Err Input::from_syntax(const syntax::Tree& item, syntax::Context& cx, Input& out) {
  out.tree = &item;
  switch (item.body) {
    case syntax::Tree::Body::Struct:
      out.kind = Kind::Struct;
      return Struct::from_syntax(item, cx, out.struct_);
    case syntax::Tree::Body::Enum:
      out.kind = Kind::Enum;
      return Enum::from_syntax(item, cx, out.enum_);
    case syntax::Tree::Body::Union: break;
  }
  // The item's last token tree (its body group or `;`) ends the underline.
  const syntax::Token* t = item.tokens.begin;
  // `tree_end` steps over a group as a whole, so the walk stays at the top level. For `union U {
  // a: u8 }` it visits `union`, `U` and the brace group, and `last_tree` ends on the group, not on
  // the `u8` inside it.
  const syntax::Token* last_tree = t;
  while (t < item.tokens.end) {
    last_tree = t;
    t = syntax::tree_end(t);
  }
  return syntax::error_between(item.tokens.begin->span, last_tree->span,
                               "union as errors are not supported");
}

}  // namespace morvane
