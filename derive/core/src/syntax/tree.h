// The syntax tree of a derive input: a struct, enum or union as written.
//
// Nodes point into the item's token buffer, which outlives the tree. Every
// node keeps the token range it was parsed from, so emitting a node is
// splicing its tokens (spans included). Lists live in the tree's arrays and
// nodes refer to them by index: a node is a small value, never a pointer
// into an array that may grow.
#pragma once

#include <cstdint>

#include "syntax/error.h"
#include "syntax/list.h"
#include "syntax/parse.h"
#include "syntax/token.h"

namespace morvane::syntax {

constexpr uint32_t kNone = 0xffffffffu;

// An index range into one of the tree's lists.
struct IndexRange {
  uint32_t begin = 0;
  uint32_t count = 0;
};

// `#[path ...]`: an outer attribute (doc comments arrive as `#[doc = "..."]`).
struct Attribute {
  enum class Meta : uint8_t { Path, List, NameValue };
  const Token* pound = nullptr;    // `#`
  const Token* bracket = nullptr;  // the `[...]` group
  TokenRange path;                 // the path inside the brackets
  Meta meta = Meta::Path;
  const Token* list = nullptr;  // Meta::List: the delimited group after the path
  const Token* eq = nullptr;    // Meta::NameValue: the `=`
  TokenRange value;             // Meta::NameValue: the tokens after `=`
  TokenRange tokens() const { return {pound, tree_end(bracket)}; }
  // The path is exactly this one identifier (no `::`, no arguments).
  bool path_is(Str name) const {
    return path.size() == 1 && path.begin->is_ident() && !path.begin->raw &&
           path.begin->text == name;
  }
};

// One argument in `<...>` of a path segment.
struct GenericArg {
  enum class Kind : uint8_t { Lifetime, Type, Const, AssocType, AssocConst, Constraint };
  Kind kind = Kind::Type;
  TokenRange tokens;
  uint32_t type = kNone;            // Kind::Type: the type; AssocType: the bound type
  const Token* lifetime = nullptr;  // Kind::Lifetime: the identifier after `'`
};

struct PathSegment {
  enum class Args : uint8_t { None, Angle, Paren };
  const Token* ident = nullptr;
  Args args = Args::None;
  IndexRange generic_args;  // Args::Angle: into Tree::args
  TokenRange args_tokens;   // the arguments as written, `::` `<` ... `>` or `(...) -> R`
};

struct Path {
  bool leading_colon = false;
  uint32_t qself = kNone;  // `<X as Trait>::...`: the type X
  IndexRange segments;     // into Tree::segments
  TokenRange tokens;
};

struct Type {
  enum class Kind : uint8_t {
    Path,         // `a::B<C>`, `<X as T>::Y`
    Reference,    // `&'a mut T`
    Ptr,          // `*const T`
    Tuple,        // `(A, B)`, `()`
    Array,        // `[T; N]`
    Slice,        // `[T]`
    BareFn,       // `for<'a> unsafe extern "C" fn(A) -> B`
    TraitObject,  // `dyn A + B`, and bare `A + B` where allowed
    ImplTrait,    // `impl A + B`
    Never,        // `!`
    Infer,        // `_`
    Paren,        // `(T)`
    Macro,        // `m!(...)`
    Group,        // an invisible group holding a type
  };
  Kind kind = Kind::Path;
  TokenRange tokens;
  Path path;                        // Kind::Path
  const Token* lifetime = nullptr;  // Kind::Reference: the identifier after `'`, if written
  uint32_t elem = kNone;            // Reference, Ptr, Array, Slice, Paren, Group: the inner type
  IndexRange elems;                 // Tuple: into Tree::type_lists
};

struct GenericParam {
  enum class Kind : uint8_t { Lifetime, Type, Const };
  Kind kind = Kind::Type;
  const Token* name = nullptr;  // the identifier (for a lifetime, the one after `'`)
  TokenRange decl;              // attributes through bounds or type, without `= default`
  TokenRange tokens;            // the whole parameter, default included
};

struct WherePredicate {
  TokenRange tokens;
};

struct Generics {
  const Token* lt = nullptr;     // `<`, null without parameters
  const Token* gt = nullptr;     // `>`
  IndexRange params;             // into Tree::params
  const Token* where = nullptr;  // the `where` keyword, null without where clause
  IndexRange predicates;         // into Tree::predicates
  bool trailing_comma = false;   // the predicate list ends with `,`
  TokenRange where_tokens;       // `where` through the last predicate and its comma
};

struct Field {
  IndexRange attrs;              // into Tree::attrs
  TokenRange vis;                // empty when inherited
  const Token* ident = nullptr;  // null for a positional field
  uint32_t type = kNone;
  TokenRange tokens;  // the whole field, attributes included
};

struct Fields {
  enum class Kind : uint8_t { Named, Unnamed, Unit };
  Kind kind = Kind::Unit;
  const Token* group = nullptr;  // the `{...}` or `(...)` group; null for Unit
  IndexRange list;               // into Tree::fields
};

struct Variant {
  IndexRange attrs;
  const Token* ident = nullptr;
  Fields fields;
  TokenRange discriminant;  // the expression after `=`, empty without one
  TokenRange tokens;        // the whole variant, attributes included
};

// The derive input and every list its nodes refer to.
struct Tree {
  enum class Body : uint8_t { Struct, Enum, Union };

  // Out of line: nine lists to free, compiled once rather than in every
  // unit that holds a tree. A tree is neither copied nor assigned.
  ~Tree();

  IndexRange attrs;
  TokenRange vis;
  const Token* keyword = nullptr;  // `struct`, `enum` or `union`
  const Token* ident = nullptr;
  Generics generics;
  Body body = Body::Struct;
  Fields fields;                 // Struct, Union
  IndexRange variants;           // Enum: into `variants`
  const Token* brace = nullptr;  // Enum: the `{...}` group
  TokenRange tokens;             // the whole item

  List<Attribute> attr_list;
  List<GenericParam> params;
  List<WherePredicate> predicates;
  List<Field> field_list;
  List<Variant> variant_list;
  List<Type> types;
  List<uint32_t> type_lists;  // tuple elements
  List<PathSegment> segments;
  List<GenericArg> args;

  const Attribute& attr(uint32_t i) const { return attr_list[i]; }
  const Type& type(uint32_t i) const { return types[i]; }
  // The type inside the invisible groups around `ty` (a macro's `$t:ty`
  // arrives in one per level of substitution), or `ty` itself: what the type
  // is, wherever the model asks. Its tokens are still those of `ty`.
  const Type& ungrouped(const Type& ty) const {
    const Type* t = &ty;
    while (t->kind == Type::Kind::Group) t = &types[t->elem];
    return *t;
  }
};

// Parses the whole stream as a derive input; all tokens must be consumed.
Err parse_derive_input(ParseStream& s, Tree& tree);
// For an input `parse_derive_input` rejects (an item being typed): reads the
// pieces that parse into `tree`, which then holds the name and generics,
// the where clause's predicates up to the first broken one, and the fields
// and variants that parse, with `tokens` the whole input. False when the
// name or the generics cannot be read.
bool recover_derive_input(ParseStream& s, Tree& tree);
// Parses one struct, enum or union at the cursor (outer attributes first)
// and stops after it: where an item ends, as the compiler finds it.
Err parse_item(ParseStream& s, Tree& tree);

// Parsers that later stages call on tokens of the same or another buffer.
// Each appends its nodes to `tree` and returns the index or fills `out`.
Err parse_type(ParseStream& s, Tree& tree, uint32_t& out);            // `+` bounds allowed
Err parse_type_no_bounds(ParseStream& s, Tree& tree, uint32_t& out);  // stops before `+`
Err parse_path_expr(ParseStream& s, Tree& tree, Path& out);           // `a::b::<T>`, `<T as U>::f`
Err parse_turbofish(ParseStream& s, Tree& tree);                      // `::<...>` if present
Err parse_generic_args(ParseStream& s, Tree& tree, IndexRange& out);  // `<...>`, for types
Err parse_where_predicate(ParseStream& s, Tree& tree, WherePredicate& out);

}  // namespace morvane::syntax
