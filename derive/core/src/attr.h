// Attribute records: what `#[error(...)]`, `#[source]`, `#[from]`,
// `#[backtrace]` and `#[location]` say on one struct, enum, variant or
// field, read in one pass over its attribute list. Whether an attribute may
// stand where it stands is decided later, by validation; here only its form
// is checked.
//
// Also the format arguments after a message (with `.field` shorthands
// rewritten), the formatting traits, and the token form of a message.
#pragma once

#include <cstdint>

#include "syntax/builder.h"
#include "syntax/context.h"
#include "syntax/error.h"
#include "syntax/list.h"
#include "syntax/maybe.h"
#include "syntax/parse.h"
#include "syntax/tree.h"
#include "syntax/vec.h"

namespace morvane::attr {

// The formatting traits, in the order that sorts bounds.
enum class Trait : uint8_t {
  Debug,
  Display,
  Octal,
  LowerHex,
  UpperHex,
  Pointer,
  Binary,
  LowerExp,
  UpperExp
};
// `::core::fmt::«Name»` at the call site.
void trait_to_tokens(Trait t, syntax::Builder& b);
// The generated `fmt` method's formatter parameter, `__formatter`: the
// derive's own, bare at the mixed site, where no binding of a field named
// the same can shadow it. Never located: a host that drops located spans to
// the call site would bind such a field there, where it would shadow it.
void formatter(syntax::Builder& b);

// A field a message formats with a trait: the bounds the message implies.
struct FieldTrait {
  uint32_t field = 0;
  Trait trait = Trait::Display;
};
inline bool operator==(FieldTrait a, FieldTrait b) {
  return a.field == b.field && a.trait == b.trait;
}
inline bool operator<(FieldTrait a, FieldTrait b) {
  return a.field != b.field ? a.field < b.field : a.trait < b.trait;
}
// Adds `v` to `set`, which stays sorted and without duplicates.
void insert_field_trait(syntax::List<FieldTrait>& set, FieldTrait v);

struct Binding {
  syntax::Token local;        // the generated local's identifier
  syntax::TokenStream value;  // the expression bound to it
  // Passed to the formatting macro as a named argument, which borrows the
  // place `value` names, instead of being bound by the match.
  bool argument = false;
};

// A field's local that `.field` or `.0` left in format arguments.
struct Shorthand {
  uint32_t at = 0;                  // its index in the argument tokens
  uint32_t number = syntax::kNone;  // `.0`: the field number; `.field`: kNone
};

// `#[error("...", args...)]`.
struct Display {
  // Out of line: the record holds lists of tokens and bindings, and inline
  // copies and destructors would be compiled again in every file that holds
  // one.
  Display();
  Display(const Display&);
  Display(Display&&) noexcept;
  Display& operator=(const Display&) = delete;
  Display& operator=(Display&&) noexcept;
  ~Display();

  const syntax::Attribute* attribute = nullptr;
  syntax::Token literal;          // the message literal; rewriting keeps its span
  syntax::TokenStream arguments;  // after the literal, from its separating comma
  // Where `.field` and `.0` left a field's local in `arguments`: the
  // rewriting of the message makes each resolve as the field's binding.
  syntax::List<Shorthand> shorthands;
  bool needs_formatting = false;
  bool needs_as_display = false;
  bool formats_self = false;
  // Ordered set: sorted, no duplicates.
  syntax::List<FieldTrait> field_traits;
  syntax::Vec<Binding> local_bindings;

  void insert_field_trait(uint32_t index, Trait t);
  // The statements that write the message to `__formatter`. A binding whose
  // flag in `in_pattern` (one per binding, or null) is set is bound by the
  // caller's pattern already.
  void to_tokens(syntax::Builder& b, const bool* in_pattern = nullptr) const;
};

struct SourceAttr {
  const syntax::Attribute* attribute = nullptr;
  syntax::SpanId span = 0;  // `#` through `]`, or the word where spans cannot join
};
// `#[from]`, or `#[from(others = default)]`: the item opts in to fields
// beside the source, which the conversion fills with their defaults.
struct FromAttr : SourceAttr {
  bool others_default = false;
};

struct Transparent {
  const syntax::Attribute* attribute = nullptr;
  syntax::SpanId span = 0;  // the `transparent` keyword
};

struct Fmt {
  const syntax::Attribute* attribute = nullptr;
  syntax::TokenRange path;  // the path expression after `=`
};

// `get` empties a record member by member: a new member is reset there too.
struct Attrs {
  syntax::Maybe<Display> display;
  syntax::Maybe<SourceAttr> source;
  const syntax::Attribute* backtrace = nullptr;
  syntax::Maybe<FromAttr> from;
  syntax::Maybe<Transparent> transparent;
  syntax::Maybe<Fmt> fmt;
  const syntax::Attribute* location = nullptr;
};

// Whether `get` reads `a` as a `#[from]`: bare, or this derive's own
// `#[from(others ...)]`; other lists belong to other derives.
bool is_from(const syntax::Attribute& a);

// Reads one attribute list (`list` indexes `tree.attr_list`).
syntax::Err get(const syntax::Tree& tree, syntax::IndexRange list, syntax::Context& cx, Attrs& out);

// Fills `attrs.display`, `.transparent` or `.fmt` from one `error` attribute.
syntax::Err parse_error_attribute(Attrs& attrs, const syntax::Attribute& attribute,
                                  syntax::Context& cx);

// Copies format arguments, rewriting `.field` to `(field,).0` and `.0` to
// `(_0,).0` where an expression starts (the tuple at the dot, so that the
// expression spans the shorthand), and noting in `shorthands` where each
// rewritten local stands. A receiver `self` is made to resolve at the call
// site, where the generated method declares it. Consumes the whole stream.
syntax::Err parse_token_expr(syntax::ParseStream& input, bool at_expression_start,
                             syntax::Context& cx, syntax::TokenStream& out,
                             syntax::List<Shorthand>& shorthands);

// An error over the span range of a whole attribute, `#` through `]`. Out
// of line, so that each fault site is one call with a text.
syntax::Err error_over(const syntax::Attribute& a, Str message);

}  // namespace morvane::attr
