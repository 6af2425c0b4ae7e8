#include "generics.h"

namespace morvane::generics {

ParamsInScope::ParamsInScope(const syntax::Tree& tree, const syntax::Generics& generics)
    : tree_(tree) {
  for (uint32_t i = 0; i < generics.params.count; ++i) {
    const syntax::GenericParam& p = tree.params[generics.params.begin + i];
    if (p.kind == syntax::GenericParam::Kind::Type) names_.push_back(p.name->text);
  }
}

bool ParamsInScope::intersects(const syntax::Type& ty) const {
  bool found = false;
  if (!names_.empty()) crawl(ty, found);
  return found;
}

void ParamsInScope::crawl(const syntax::Type& ty, bool& found) const {
  if (ty.kind != syntax::Type::Kind::Path) return;
  const syntax::Path& path = ty.path;
  if (path.qself != syntax::kNone) {
    crawl(tree_.type(path.qself), found);
  } else if (path.segments.count > 0) {
    const syntax::PathSegment& first = tree_.segments[path.segments.begin];
    if (first.args == syntax::PathSegment::Args::None) {
      for (std::string_view n : names_)
        if (n == first.ident->text) found = true;
    }
  }
  for (uint32_t s = 0; s < path.segments.count; ++s) {
    const syntax::PathSegment& seg = tree_.segments[path.segments.begin + s];
    if (seg.args != syntax::PathSegment::Args::Angle) continue;
    for (uint32_t a = 0; a < seg.generic_args.count; ++a) {
      const syntax::GenericArg& arg = tree_.args[seg.generic_args.begin + a];
      if (arg.kind == syntax::GenericArg::Kind::Type) crawl(tree_.type(arg.type), found);
    }
  }
}

}  // namespace morvane::generics
