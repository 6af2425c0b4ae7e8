#include "generics.h"

#include "syntax/printer.h"

namespace morvane::generics {
using syntax::Token;
using syntax::TokenRange;
}  // namespace morvane::generics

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

namespace {

// The types among the angle-bracketed arguments of a path's segments, onto
// a walk's work list.
void push_type_arguments(const syntax::Path& path, const syntax::Tree& tree,
                         syntax::List<const syntax::Type*>& work) {
  for (uint32_t s = 0; s < path.segments.count; ++s) {
    const syntax::PathSegment& seg = tree.segments[path.segments.begin + s];
    // Parenthesized arguments, as in `Fn(T)`, are not looked into, so a type named only there goes
    // unseen.
    if (seg.args != syntax::PathSegment::Args::Angle) continue;
    for (uint32_t a = 0; a < seg.generic_args.count; ++a) {
      const syntax::GenericArg& arg = tree.args[seg.generic_args.begin + a];
      if (arg.kind == syntax::GenericArg::Kind::Type) work.push_back(&tree.type(arg.type));
    }
  }
}

}  // namespace

// A work list in place of recursion: a type nested thousands of levels
// deep costs heap, not native stack.
void ParamsInScope::crawl(const syntax::Type& root, bool& found) const {
  syntax::List<const syntax::Type*> work;
  work.push_back(&root);
  while (!work.empty()) {
    // A macro's `$t:ty` is the type it holds.
    const syntax::Type& ty = tree_.ungrouped(*work.back());
    work.pop_back();
    if (ty.kind != syntax::Type::Kind::Path) continue;
    const syntax::Path& path = ty.path;
    // In `<T as Trait>::X` the segments spell the trait and its item, so the first one is not
    // compared; the type before `as` is queued instead.
    if (path.qself != syntax::kNone) {
      work.push_back(&tree_.type(path.qself));
    } else if (path.segments.count > 0) {
      const syntax::PathSegment& first = tree_.segments[path.segments.begin];
      // `T` and `T::Err` both match by their first segment. One with arguments, as in `Vec<T>`, is
      // not compared; its `T` is reached through the queue.
      if (first.args == syntax::PathSegment::Args::None) {
        for (Str n : names_)
          if (n == first.ident->text) found = true;
      }
    }
    push_type_arguments(path, tree_, work);
  }
}

// A walk like `crawl`'s: a work list in place of recursion.
bool names_item(const syntax::Type& root, Str item, const syntax::Tree& tree) {
  syntax::List<const syntax::Type*> work;  // no native recursion on deep types
  work.push_back(&root);
  while (!work.empty()) {
    const syntax::Type& ty = tree.ungrouped(*work.back());
    work.pop_back();
    // Unlike in `crawl`, a qualified path is dropped whole, its type arguments included.
    if (ty.kind != syntax::Type::Kind::Path || ty.path.qself != syntax::kNone) continue;
    if (ty.path.segments.count == 1 && !ty.path.leading_colon) {
      Str name = tree.segments[ty.path.segments.begin].ident->text;
      if (name == item || name == "Self") return true;
    }
    push_type_arguments(ty.path, tree, work);
  }
  return false;
}

namespace {

uint32_t text_hash(Str text) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

InferredBounds::InferredBounds() = default;
InferredBounds::~InferredBounds() = default;

InferredBounds::Slice InferredBounds::append_tokens(syntax::TokenRange tokens) {
  Slice s{static_cast<uint32_t>(tokens_.size()), tokens.size()};
  tokens_.append(tokens.begin, tokens.end);
  return s;
}

void InferredBounds::grow_index() {
  // The size stays a power of two (16, 32, 64), so `hash & mask` is a valid slot. Entries are
  // known to differ, so their stored hashes suffice to place them again.
  size_t size = index_.empty() ? 16 : index_.size() * 2;
  index_.assign(size, kEnd);
  size_t mask = size - 1;
  for (uint32_t e = 0; e < entries_.size(); ++e) {
    size_t i = entries_[e].hash & mask;
    while (index_[i] != kEnd) i = (i + 1) & mask;
    index_[i] = e;
  }
}

uint32_t InferredBounds::find_or_add(syntax::TokenRange type) {
  // The key is printed straight into the text buffer and taken back out
  // when the type is already known.
  uint32_t key_begin = static_cast<uint32_t>(text_.size());
  syntax::print_to(type, text_);
  Slice key{key_begin, static_cast<uint32_t>(text_.size()) - key_begin};
  uint32_t hash = text_hash(view(key));
  if (index_.empty()) grow_index();
  size_t mask = index_.size() - 1;
  size_t i = hash & mask;
  // The table is at most half full, so the probe meets a free slot, and `i` is then where the new
  // entry goes.
  for (; index_[i] != kEnd; i = (i + 1) & mask) {
    const Entry& e = entries_[index_[i]];
    if (e.hash == hash && view(e.key) == view(key)) {
      text_.resize(key_begin);
      return index_[i];
    }
  }
  uint32_t id = static_cast<uint32_t>(entries_.size());
  entries_.push_back(Entry{append_tokens(type), key, hash, kEnd, kEnd});
  index_[i] = id;
  // The new entry must already be in `entries_`, from which growing rebuilds the index. With 16
  // slots, the ninth entry gives 18 > 16 and doubles the table.
  if (entries_.size() * 2 > index_.size()) grow_index();
  return id;
}

void InferredBounds::insert(syntax::TokenRange type, syntax::TokenRange bound) {
  uint32_t e = find_or_add(type);
  // Taken after `find_or_add`, which may leave a new key in `text_`; with an earlier offset the
  // rollback below would cut that key off.
  uint32_t text_begin = static_cast<uint32_t>(text_.size());
  syntax::print_to(bound, text_);
  Slice text{text_begin, static_cast<uint32_t>(text_.size()) - text_begin};
  for (uint32_t b = entries_[e].first_bound; b != kEnd; b = bounds_[b].next) {
    if (view(bounds_[b].text) == view(text)) {
      text_.resize(text_begin);
      return;
    }
  }
  uint32_t id = static_cast<uint32_t>(bounds_.size());
  bounds_.push_back(Bound{append_tokens(bound), text, kEnd});
  Entry& entry = entries_[e];
  // Recording `A`, `B`, `A` for one type leaves the chain `A`, `B`, as the third call returns
  // above. `last_bound` has a meaning only once `first_bound` is set.
  if (entry.first_bound == kEnd) {
    entry.first_bound = id;
  } else {
    bounds_[entry.last_bound].next = id;
  }
  entry.last_bound = id;
}

namespace {

// The last segment of a bound the item writes, when the path can only be
// meant as the standard trait the inferred bound names: `Display`,
// `fmt::Display`, `std::fmt::Display`, `::core::fmt::Display`; `'static`
// as it is. A bare `Error` may be any crate's trait (`de::Error`), so the
// error trait counts only by a path through `error` or the runtime.
Str stated_name(TokenRange bound) {
  const Token* t = bound.begin;
  const Token* end = bound.end;
  if (end - t == 2 && t->is_punct('\'') && t[1].is_ident()) return t[1].text;  // a lifetime
  Str segments[4];
  size_t n = 0;
  if (t < end && t->is_punct(':')) t += 2;  // a leading `::`
  for (;;) {
    if (t >= end || !t->is_ident() || n == 4) return {};
    segments[n++] = t->text;
    if (++t == end) break;
    if (!(t->is_punct(':') && t + 1 < end && t[1].is_punct(':'))) return {};
    t += 2;
  }
  Str last = segments[n - 1];
  Str module = n >= 2 ? segments[n - 2] : Str();
  bool root = n < 3 || segments[0] == "std" || segments[0] == "core";
  if (n > 3 || !root) return {};
  if (last == "Error") {
    if (n == 2 && module == "morvane") return last;
    return n >= 2 && module == "error" ? last : Str();
  }
  return n == 1 || module == "fmt" ? last : Str();
}

// The name an inferred bound's tokens end in (`::core::fmt::Display`:
// `Display`, `'static`: `static`).
Str inferred_name(TokenRange bound) { return bound.empty() ? Str() : (bound.end - 1)->text; }

// Whether the bounds written in `bounds` (`A + B + 'c`) state `name`.
bool states(TokenRange bounds, Str name) {
  const Token* part = bounds.begin;
  for (const Token* t = bounds.begin;; t = syntax::tree_end(t)) {
    // Angle brackets hold no `+` at their top level that ends a bound but
    // for generic arguments' own bounds, which the trait paths here lack.
    if (t >= bounds.end || t->is_punct('+')) {
      if (stated_name(TokenRange(part, t)) == name) return true;
      if (t >= bounds.end) return false;
      part = t + 1;
    }
  }
}

// The top-level `:` of a where predicate `Type: Bounds`, or null.
const Token* predicate_colon(TokenRange pred) {
  uint32_t angles = 0;
  for (const Token* t = pred.begin; t < pred.end; t = syntax::tree_end(t)) {
    if (t->is_punct('<')) ++angles;
    if (t->is_punct('>') && angles > 0 && !(t > pred.begin && t[-1].is_punct('-'))) --angles;
    if (angles == 0 && t->is_punct(':')) {
      if (t->spacing == syntax::Spacing::Joint && t + 1 < pred.end && t[1].is_punct(':')) {
        t += 1;
        continue;
      }
      return t;
    }
  }
  return nullptr;
}

}  // namespace

void InferredBounds::augment_where_clause(const syntax::Generics& generics,
                                          const syntax::Tree& tree, syntax::Builder& b) const {
  const Token* base = tokens_.data();
  auto tokens = [base](Slice s) {
    return syntax::TokenRange(base + s.begin, base + s.begin + s.size);
  };
  // Per entry: the predicate of the item's that bounds its type, if any,
  // and whether a bound is left to write.
  syntax::List<uint32_t> joins;
  joins.assign(entries_.size(), kEnd);
  syntax::List<bool> stated;
  stated.assign(bounds_.size(), false);
  String key;
  bool any = false;
  for (size_t e = 0; e < entries_.size(); ++e) {
    const Entry& entry = entries_[e];
    Str type = view(entry.key);
    // The item's own bounds on this type: a parameter's, and each where
    // predicate's.
    syntax::List<TokenRange> own;
    for (uint32_t i = 0; i < generics.params.count; ++i) {
      const syntax::GenericParam& p = tree.params[generics.params.begin + i];
      if (p.kind != syntax::GenericParam::Kind::Type || p.name->text != type) continue;
      const Token* colon = p.name + 1;
      if (colon < p.decl.end && colon->is_punct(':'))
        own.push_back(TokenRange(colon + 1, p.decl.end));
    }
    if (generics.where != nullptr) {
      for (uint32_t i = 0; i < generics.predicates.count; ++i) {
        TokenRange pred = tree.predicates[generics.predicates.begin + i].tokens;
        const Token* colon = predicate_colon(pred);
        if (!colon) continue;
        key.clear();
        syntax::print_to(TokenRange(pred.begin, colon), key);
        if (Str(key) != type) continue;
        own.push_back(TokenRange(colon + 1, pred.end));
        if (joins[e] == kEnd) joins[e] = i;
      }
    }
    for (uint32_t i = entry.first_bound; i != kEnd; i = bounds_[i].next) {
      for (const TokenRange& r : own)
        stated[i] = stated[i] || states(r, inferred_name(tokens(bounds_[i].tokens)));
      any = any || (!stated[i] && joins[e] == kEnd);
    }
  }

  bool own = generics.where != nullptr && generics.predicates.count > 0;
  if (!own && !any) return;
  syntax::SpanId call = b.cx().call_site();
  // Writes the bounds of entry `e` left to write, each after `+` but for
  // the first when `lead` is false.
  auto write_bounds = [&](size_t e, bool lead) {
    for (uint32_t i = entries_[e].first_bound; i != kEnd; i = bounds_[i].next) {
      if (stated[i]) continue;
      if (lead) b.at(call).code("+");
      lead = true;
      b.splice(tokens(bounds_[i].tokens));
    }
  };
  if (own) {
    // The item's predicates as written, with the bounds that join them.
    const Token* cursor = generics.where_tokens.begin;
    for (uint32_t i = 0; i < generics.predicates.count; ++i) {
      for (size_t e = 0; e < entries_.size(); ++e) {
        if (joins[e] != i) continue;
        TokenRange pred = tree.predicates[generics.predicates.begin + i].tokens;
        // The predicate's last token apart, so that it joins no `::`
        // written after it.
        Token last = pred.end[-1];
        last.spacing = syntax::Spacing::Alone;
        b.splice(TokenRange(cursor, pred.end - 1));
        b.splice(TokenRange(&last, &last + 1));
        cursor = pred.end;
        write_bounds(e, !(last.is_punct(':') || last.is_punct('+')));
      }
    }
    b.splice(TokenRange(cursor, generics.where_tokens.end));
    if (any && !generics.trailing_comma) b.at(call).code(",");
  } else if (generics.where != nullptr) {
    b.splice(syntax::TokenRange(generics.where, generics.where + 1));
  } else {
    b.at(call).code("where");
  }
  bool first = true;
  for (size_t e = 0; e < entries_.size(); ++e) {
    if (joins[e] != kEnd) continue;
    bool left = false;
    for (uint32_t i = entries_[e].first_bound; i != kEnd; i = bounds_[i].next)
      left = left || !stated[i];
    if (!left) continue;
    if (!first) b.at(call).code(",");
    first = false;
    b.splice(tokens(entries_[e].type));
    b.at(call).code(":");
    write_bounds(e, false);
  }
}

}  // namespace morvane::generics
