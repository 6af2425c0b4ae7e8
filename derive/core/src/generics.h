// Generics: which type parameters a field type mentions, and the where-clause
// predicates that generated implementations add for generic fields.
#pragma once

#include <cstdint>

#include "syntax/builder.h"
#include "syntax/list.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace morvane::generics {

// The item's type parameters (not lifetimes, not consts), while fields are built.
class ParamsInScope {
 public:
  ParamsInScope(const syntax::Tree& tree, const syntax::Generics& generics);
  // Whether `ty` mentions a type parameter as a path (`T`, `Vec<T>`,
  // `<T as Trait>::X`, `T::Err`); references, tuples and the like do not
  // count. A macro's `$t:ty` counts as the type it holds.
  bool intersects(const syntax::Type& ty) const;

 private:
  void crawl(const syntax::Type& ty, bool& found) const;
  const syntax::Tree& tree_;
  syntax::List<Str> names_;
};

// Whether a type holds the item named `item`, as a path of one segment
// (`G<T>`, `Self`) at any depth of type arguments: a bound on it would ask
// the item's own impl to hold before it can hold, which the compiler cannot
// settle (E0275). A longer path may name another type of the same name, and
// a trait object's `Error` is no type of the item's; neither counts.
bool names_item(const syntax::Type& ty, Str item, const syntax::Tree& tree);

// Where-clause predicates that generated code needs beyond the user's own:
// `(type, bound)` requirements recorded while an implementation is built.
// Types are told apart by their canonical printed text, so spacing does not
// matter but spelling does (`Vec<T>` and `std::vec::Vec<T>` are two types).
// Types and their bounds come out in the order first recorded, which keeps
// the output the same on every run.
class InferredBounds {
 public:
  // Out of line: five lists to set up and free in every generator.
  InferredBounds();
  InferredBounds(const InferredBounds&) = delete;
  InferredBounds& operator=(const InferredBounds&) = delete;
  ~InferredBounds();

  // Records that `type` must satisfy `bound`. A type seen before keeps the
  // tokens (and spans) of its first recording; a repeated bound is dropped.
  void insert(syntax::TokenRange type, syntax::TokenRange bound);
  bool empty() const { return entries_.empty(); }

  // Writes the item's where clause followed by one predicate per recorded
  // type, `Type: A + B`, separated by commas; nothing when there is no
  // predicate at all. The item's own predicates are copied as written,
  // trailing comma included. A bound the item states already on the same
  // type (`D: Display` on the parameter or in the where clause) is not
  // written again, and the bounds of a type the item's where clause
  // bounds join its predicate (`E: Clone + ::core::fmt::Debug`): each
  // bound once, each type once.
  void augment_where_clause(const syntax::Generics& generics, const syntax::Tree& tree,
                            syntax::Builder& b) const;

 private:
  // A span of `text_` or of `tokens_`.
  struct Slice {
    uint32_t begin = 0;
    uint32_t size = 0;
  };
  struct Entry {
    Slice type;  // in tokens_
    Slice key;   // in text_
    uint32_t hash = 0;
    uint32_t first_bound = 0;  // index into bounds_
    uint32_t last_bound = 0;
  };
  struct Bound {
    Slice tokens;  // in tokens_
    Slice text;    // in text_
    uint32_t next = kEnd;
  };
  static constexpr uint32_t kEnd = 0xffffffffu;

  Str view(Slice s) const { return Str(text_).substr(s.begin, s.size); }
  Slice append_tokens(syntax::TokenRange tokens);
  uint32_t find_or_add(syntax::TokenRange type);
  void grow_index();

  syntax::List<Entry> entries_;  // in order of first recording
  syntax::List<Bound> bounds_;
  syntax::List<uint32_t> index_;  // open addressing over entries_, kEnd = free
  syntax::TokenStream tokens_;
  String text_;
};

}  // namespace morvane::generics
