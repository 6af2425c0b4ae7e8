// The input model: the item as every later stage sees it.
//
// Built once per expansion from the syntax tree, which outlives it: nodes
// and types are borrowed, attribute records, names and members are owned.
// While it is built, an enum's message is passed down to the variants that
// have none of their own, and every message is rewritten against the fields
// it may name.
#pragma once

#include <cstdint>

#include "attr.h"
#include "syntax/context.h"
#include "syntax/error.h"
#include "syntax/tree.h"
#include "syntax/vec.h"
#include "unraw.h"

namespace morvane {

namespace generics {
class ParamsInScope;
}

enum class ContainerKind : uint8_t {
  Struct,
  TupleStruct,
  UnitStruct,
  StructVariant,
  TupleVariant,
  UnitVariant
};
Str container_kind_text(ContainerKind k);
ContainerKind container_kind_from_struct(const syntax::Fields& body);
ContainerKind container_kind_from_variant(const syntax::Variant& variant);

struct Field {
  const syntax::Field* node = nullptr;
  attr::Attrs attrs;
  MemberUnraw member;
  const syntax::Type* ty = nullptr;
  bool contains_generic = false;

  static syntax::Err from_syntax(uint32_t position, const syntax::Field& node,
                                 const generics::ParamsInScope& scope, const syntax::Tree& tree,
                                 syntax::Context& cx, Field& out);
  static syntax::Err multiple_from_syntax(const syntax::Fields& fields,
                                          const generics::ParamsInScope& scope,
                                          const syntax::Tree& tree, syntax::Context& cx,
                                          syntax::Vec<Field>& out);

  // Field roles.
  bool is_backtrace(const syntax::Tree& tree) const;
  bool is_location(const syntax::Tree& tree) const;
  syntax::SpanId source_span() const;
};

struct Variant {
  const syntax::Variant* node = nullptr;
  attr::Attrs attrs;
  syntax::Token ident;
  syntax::Vec<Field> fields;

  static syntax::Err from_syntax(const syntax::Variant& node, const generics::ParamsInScope& scope,
                                 const syntax::Tree& tree, syntax::Context& cx, Variant& out);

  // Field roles over this variant's fields.
  const Field* from_field() const;
  const Field* source_field() const;
  const Field* backtrace_field(const syntax::Tree& tree) const;
  const Field* distinct_backtrace_field(const syntax::Tree& tree) const;
  const Field* location_field(const syntax::Tree& tree) const;
};

struct Struct {
  attr::Attrs attrs;
  syntax::Token ident;
  const syntax::Generics* generics = nullptr;
  syntax::Vec<Field> fields;

  static syntax::Err from_syntax(const syntax::Tree& item, syntax::Context& cx, Struct& out);

  const Field* from_field() const;
  const Field* source_field() const;
  const Field* backtrace_field(const syntax::Tree& tree) const;
  const Field* distinct_backtrace_field(const syntax::Tree& tree) const;
  const Field* location_field(const syntax::Tree& tree) const;
};

struct Enum {
  attr::Attrs attrs;
  syntax::Token ident;
  const syntax::Generics* generics = nullptr;
  syntax::Vec<Variant> variants;

  static syntax::Err from_syntax(const syntax::Tree& item, syntax::Context& cx, Enum& out);

  bool has_source() const;
  bool has_display() const;
  bool has_backtrace(const syntax::Tree& tree) const;
  bool has_location(const syntax::Tree& tree) const;
};

struct Input {
  // Out of line: the records' lists and attributes would be built and torn
  // down inline in every file that holds an input.
  Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input();

  enum class Kind : uint8_t { Struct, Enum };
  Kind kind = Kind::Struct;
  Struct struct_;  // Kind::Struct
  Enum enum_;      // Kind::Enum
  const syntax::Tree* tree = nullptr;

  static syntax::Err from_syntax(const syntax::Tree& item, syntax::Context& cx, Input& out);
};

}  // namespace morvane
