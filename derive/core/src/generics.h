// Generics: which type parameters a field type mentions, and the where-clause
// predicates that generated implementations add for generic fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "syntax/builder.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace morvane::generics {

// The item's type parameters (not lifetimes, not consts), while fields are built.
class ParamsInScope {
 public:
  ParamsInScope(const syntax::Tree& tree, const syntax::Generics& generics);
  // Whether `ty` mentions a type parameter as a path (`T`, `Vec<T>`,
  // `<T as Trait>::X`, `T::Err`); references, tuples and the like do not count.
  bool intersects(const syntax::Type& ty) const;

 private:
  void crawl(const syntax::Type& ty, bool& found) const;
  const syntax::Tree& tree_;
  std::vector<std::string_view> names_;
};

}  // namespace morvane::generics
