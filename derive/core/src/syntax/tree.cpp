// The syntax parser of derive inputs, types, paths and where predicates.
//
// Internal parsers return `bool` and leave the one error in the `Parser`;
// keeping `Err` values out of the recursive frames keeps those frames small
// enough for the full nesting depth. Recursion is bounded in exactly two
// places, `parse_type` and `parse_bound`: every cycle of the grammar passes
// one of them once per level of nesting, so `Option<Option<..>>`, `((T))`
// and `Fn(Fn(..))` each cost one level. Groups entered while parsing a type
// keep the depth of the guard that entered them for the same reason.
//
// Lists must be contiguous in the tree's vectors, but a path's segments,
// a segment's arguments and a tuple's elements are interleaved with those of
// the nodes nested inside them. They are collected on scratch stacks and
// moved into the tree in one go when their owner is complete; nested nodes
// always finish first, so each owner's run sits on top of the stack.
#include "syntax/tree.h"

#include <string_view>
#include <utility>

namespace morvane::syntax {

namespace {

constexpr std::string_view kExpectedType =
    "one of: `for`, parentheses, `fn`, `unsafe`, `extern`, identifier, `::`, `<`, `dyn`, "
    "square brackets, `*`, `&`, `!`, `impl`, `_`, lifetime";

struct Parser {
  explicit Parser(Tree& tree) : t(tree) {}
  Tree& t;
  std::vector<PathSegment> segs;
  std::vector<GenericArg> gargs;
  std::vector<uint32_t> elems;
  Err err;

  bool fail(Error e) {
    err = std::move(e);
    return false;
  }
  bool fail(Err e) {
    err = std::move(e);
    return false;
  }
};

// Scratch and tree sizes, to undo a failed trial parse.
struct Mark {
  size_t segs, gargs, elems;
};
Mark mark(const Parser& p) { return {p.segs.size(), p.gargs.size(), p.elems.size()}; }
void restore(Parser& p, const Mark& m) {
  p.segs.resize(m.segs);
  p.gargs.resize(m.gargs);
  p.elems.resize(m.elems);
  p.err.reset();
}

template <class T>
IndexRange flush(std::vector<T>& scratch, size_t from, std::vector<T>& dest) {
  IndexRange r{static_cast<uint32_t>(dest.size()), static_cast<uint32_t>(scratch.size() - from)};
  dest.insert(dest.end(), scratch.begin() + static_cast<std::ptrdiff_t>(from), scratch.end());
  scratch.resize(from);
  return r;
}

// A group's contents at the current depth: the guard of the parser that
// enters it has already counted this level.
ParseStream contents(const ParseStream& s, const Token* g) {
  return ParseStream(TokenRange::contents(g), g->close, s.depth());
}

bool expect(Parser& p, ParseStream& s, std::string_view ops) {
  if (s.eat_punct(ops)) return true;
  return p.fail(s.expect_punct(ops));
}

bool unexpected_leftover(Parser& p, const ParseStream& s) {
  if (s.empty()) return true;
  return p.fail(s.error("unexpected token"));
}

bool is_plain_ident(const Token* t) {
  return t != nullptr && t->is_ident() && (t->raw || !is_keyword_text(t->text));
}

// Keywords that may stand as path segments.
bool is_path_keyword(const Token* t) {
  return t->is_keyword("self") || t->is_keyword("Self") || t->is_keyword("super") ||
         t->is_keyword("crate");
}

bool is_segment_ident(const Token* t) {
  return t != nullptr && t->is_ident() &&
         (t->raw || !is_keyword_text(t->text) || is_path_keyword(t));
}

// The token `n` tokens (not trees) ahead, within the stream.
const Token* ahead(const ParseStream& s, uint32_t n) {
  const Token* t = s.cursor() + n;
  return t < s.end() ? t : nullptr;
}

bool peek_colon(const ParseStream& s) { return s.peek_punct(":") && !s.peek_punct("::"); }
bool peek_eq(const ParseStream& s) {
  return s.peek_punct("=") && !s.peek_punct("==") && !s.peek_punct("=>");
}
// `::` followed by `<`.
bool peek_colon2_lt(const ParseStream& s) {
  const Token* t = ahead(s, 2);
  return s.peek_punct("::") && t != nullptr && t->is_punct('<');
}
bool peek_colon2_paren(const ParseStream& s) {
  const Token* t = ahead(s, 2);
  return s.peek_punct("::") && t != nullptr && t->is_group(Delimiter::Parenthesis);
}

// `'name`: returns the identifier.
const Token* eat_lifetime(ParseStream& s) {
  if (!s.peek_lifetime()) return nullptr;
  s.next();
  return s.next();
}

bool expect_lifetime(Parser& p, ParseStream& s) {
  if (eat_lifetime(s)) return true;
  return p.fail(s.expected("lifetime"));
}

// A literal in constant position: `3`, `-3`, `true`, `"s"`, or a block.
bool eat_const_value(ParseStream& s) {
  const Token* t = s.peek();
  if (t == nullptr) return false;
  if (t->is_literal() || t->is_group(Delimiter::Brace) || t->is_keyword("true") ||
      t->is_keyword("false")) {
    s.next();
    return true;
  }
  const Token* n = ahead(s, 1);
  if (t->is_punct('-') && n != nullptr && n->is_literal()) {
    s.next();
    s.next();
    return true;
  }
  return false;
}


bool parse_type_impl(Parser& p, ParseStream& s, bool allow_plus, uint32_t& out);
bool parse_bound(Parser& p, ParseStream& s);
bool parse_bound_unguarded(Parser& p, ParseStream& s);
bool parse_path(Parser& p, ParseStream& s, bool expr_style, Path& out);
bool parse_angle_args(Parser& p, ParseStream& s, IndexRange& out);

// ---------------------------------------------------------------------------
// Attributes and visibility

// Outer attributes; `out` receives them when given (generic parameters and
// function-pointer arguments keep theirs only as tokens).
bool parse_attrs(Parser& p, ParseStream& s, IndexRange* out) {
  uint32_t begin = static_cast<uint32_t>(p.t.attr_list.size());
  while (s.peek_punct("#")) {
    Attribute a;
    a.pound = s.next();
    if (!s.peek_group(Delimiter::Bracket)) return p.fail(s.expected("square brackets"));
    a.bracket = s.next();
    ParseStream c = s.enter(a.bracket);
    // `#[$meta]` from a macro arrives as an invisible group inside the brackets.
    if (c.peek_group(Delimiter::None) && tree_end(c.cursor()) == c.end()) c = c.enter(c.cursor());
    const Token* path_start = c.cursor();
    c.eat_punct("::");
    for (;;) {
      const Token* id = c.peek();
      if (id == nullptr || !id->is_ident()) return p.fail(c.expected("identifier"));
      c.next();
      if (!c.eat_punct("::")) break;
    }
    a.path = TokenRange(path_start, c.cursor());
    const Token* t = c.peek();
    if (t != nullptr && t->is_group() && t->delim != Delimiter::None) {
      a.meta = Attribute::Meta::List;
      a.list = c.next();
    } else if (peek_eq(c)) {
      a.meta = Attribute::Meta::NameValue;
      a.eq = c.next();
      if (c.empty()) return p.fail(c.expected("an expression"));
      a.value = c.rest();
      c.skip_to_end();
    }
    if (!unexpected_leftover(p, c)) return false;
    if (out) p.t.attr_list.push_back(a);
  }
  if (out) *out = {begin, static_cast<uint32_t>(p.t.attr_list.size()) - begin};
  return true;
}

// A module path after `pub(in`: keywords `self`, `super`, `crate` allowed.
bool parse_mod_path(Parser& p, ParseStream& s) {
  s.eat_punct("::");
  for (;;) {
    if (!is_segment_ident(s.peek())) return p.fail(s.expected("identifier"));
    s.next();
    if (!s.eat_punct("::")) return true;
  }
}

bool parse_vis(Parser& p, ParseStream& s, TokenRange& out) {
  const Token* start = s.cursor();
  out = TokenRange(start, start);
  if (s.peek_group(Delimiter::None)) {
    const Token* g = s.cursor();
    ParseStream in = s.enter(g);
    if (in.empty()) {  // an empty `$vis`
      s.next();
      return true;
    }
    if (!in.peek_keyword("pub")) return true;
    TokenRange inner;
    if (!parse_vis(p, in, inner) || !unexpected_leftover(p, in)) return false;
    s.next();
    out = TokenRange(g, tree_end(g));
    return true;
  }
  if (!s.eat_keyword("pub")) return true;
  if (s.peek_group(Delimiter::Parenthesis)) {
    const Token* g = s.cursor();
    ParseStream in = s.enter(g);
    const Token* first = in.peek();
    if (first != nullptr &&
        (first->is_keyword("crate") || first->is_keyword("self") || first->is_keyword("super")) &&
        g->extent == 1) {
      s.next();
    } else if (in.eat_keyword("in")) {
      if (!parse_mod_path(p, in) || !unexpected_leftover(p, in)) return false;
      s.next();
    }
    // Otherwise the group is a tuple field's type: `pub (u8, u16)`.
  }
  out = TokenRange(start, s.cursor());
  return true;
}

// ---------------------------------------------------------------------------
// Paths and generic arguments

// `<...>` or `::<...>`.
bool parse_angle_args(Parser& p, ParseStream& s, IndexRange& out) {
  s.eat_punct("::");
  if (!expect(p, s, "<")) return false;
  size_t from = p.gargs.size();
  while (!s.peek_punct(">")) {
    GenericArg a;
    const Token* start = s.cursor();
    const Token* after = ahead(s, 2);
    if (s.peek_lifetime() && !(after != nullptr && after->is_punct('+'))) {
      a.kind = GenericArg::Kind::Lifetime;
      a.lifetime = eat_lifetime(s);
    } else if (eat_const_value(s)) {
      a.kind = GenericArg::Kind::Const;
    } else {
      uint32_t ty;
      if (!parse_type_impl(p, s, true, ty)) return false;
      a.kind = GenericArg::Kind::Type;
      a.type = ty;
      const Type& parsed = p.t.types[ty];
      bool single = parsed.kind == Type::Kind::Path && parsed.path.qself == kNone &&
                    !parsed.path.leading_colon && parsed.path.segments.count == 1 &&
                    p.t.segments[parsed.path.segments.begin].args != PathSegment::Args::Paren;
      if (single && peek_eq(s)) {
        s.next();
        if (eat_const_value(s)) {
          a.kind = GenericArg::Kind::AssocConst;
          a.type = kNone;
        } else {
          if (!parse_type_impl(p, s, true, ty)) return false;
          a.kind = GenericArg::Kind::AssocType;
          a.type = ty;
        }
      } else if (single && peek_colon(s)) {
        s.next();
        a.kind = GenericArg::Kind::Constraint;
        a.type = kNone;
        while (!s.empty() && !s.peek_punct(",") && !s.peek_punct(">")) {
          if (!parse_bound(p, s)) return false;
          if (!s.eat_punct("+")) break;
        }
      }
    }
    a.tokens = TokenRange(start, s.cursor());
    p.gargs.push_back(a);
    if (s.peek_punct(">")) break;
    if (!expect(p, s, ",")) return false;
  }
  s.next();  // `>`
  out = flush(p.gargs, from, p.t.args);
  return true;
}

// `(A, B) -> C` of `Fn(A, B) -> C`, optionally after `::`.
bool parse_paren_args(Parser& p, ParseStream& s) {
  s.eat_punct("::");
  const Token* g = s.next();
  ParseStream in = contents(s, g);
  uint32_t ty;
  while (!in.empty()) {
    if (!parse_type_impl(p, in, true, ty)) return false;
    if (in.empty()) break;
    if (!expect(p, in, ",")) return false;
  }
  if (s.eat_punct("->")) return parse_type_impl(p, s, false, ty);
  return true;
}

// Segments joined by `::`, pushed on the segment stack.
bool parse_segments(Parser& p, ParseStream& s, bool expr_style) {
  for (;;) {
    const Token* id = s.peek();
    if (!is_segment_ident(id)) return p.fail(s.expected("identifier"));
    s.next();
    PathSegment seg;
    seg.ident = id;
    const Token* args_start = s.cursor();
    if (peek_colon2_lt(s) || (!expr_style && s.peek_punct("<") && !s.peek_punct("<="))) {
      seg.args = PathSegment::Args::Angle;
      if (!parse_angle_args(p, s, seg.generic_args)) return false;
    } else if (!expr_style && (s.peek_group(Delimiter::Parenthesis) || peek_colon2_paren(s))) {
      seg.args = PathSegment::Args::Paren;
      if (!parse_paren_args(p, s)) return false;
    }
    seg.args_tokens = TokenRange(args_start, s.cursor());
    p.segs.push_back(seg);
    if (!s.eat_punct("::")) return true;
  }
}

bool parse_path(Parser& p, ParseStream& s, bool expr_style, Path& out) {
  const Token* start = s.cursor();
  size_t from = p.segs.size();
  out = Path{};
  if (s.peek_punct("<")) {
    // `<X as Trait>::rest`: the trait's segments come first, as written.
    s.next();
    uint32_t q;
    if (!parse_type_impl(p, s, true, q)) return false;
    out.qself = q;
    if (s.eat_keyword("as")) {
      s.eat_punct("::");
      if (!parse_segments(p, s, false)) return false;
    }
    if (!expect(p, s, ">") || !expect(p, s, "::")) return false;
  } else if (s.eat_punct("::")) {
    out.leading_colon = true;
  }
  if (!parse_segments(p, s, expr_style)) return false;
  out.segments = flush(p.segs, from, p.t.segments);
  out.tokens = TokenRange(start, s.cursor());
  return true;
}

// `for<'a, 'b: 'a>`
bool parse_bound_lifetimes(Parser& p, ParseStream& s) {
  s.next();  // `for`
  if (!expect(p, s, "<")) return false;
  while (!s.peek_punct(">")) {
    if (!parse_attrs(p, s, nullptr) || !expect_lifetime(p, s)) return false;
    if (peek_colon(s)) {
      s.next();
      while (s.peek_lifetime()) {
        eat_lifetime(s);
        if (!s.eat_punct("+")) break;
      }
    }
    if (s.peek_punct(">")) break;
    if (!expect(p, s, ",")) return false;
  }
  s.next();
  return true;
}

// ---------------------------------------------------------------------------
// Bounds

bool can_start_bound(const ParseStream& s) {
  const Token* t = s.peek();
  return t != nullptr && (t->is_ident() || s.peek_punct("::") || t->is_punct('?') ||
                          t->is_punct('~') || s.peek_lifetime() ||
                          t->is_group(Delimiter::Parenthesis));
}

bool parse_bound_unguarded(Parser& p, ParseStream& s) {
  if (eat_lifetime(s)) return true;
  if (s.peek_keyword("use") && ahead(s, 1) && ahead(s, 1)->is_punct('<')) {
    s.next();  // `use<'a, T>`: precise capturing
    IndexRange ignored;
    return parse_angle_args(p, s, ignored);
  }
  if (s.peek_group(Delimiter::Parenthesis)) {
    const Token* g = s.next();
    ParseStream in = contents(s, g);
    return parse_bound(p, in) && unexpected_leftover(p, in);
  }
  if (s.eat_punct("~") && !s.eat_keyword("const")) return p.fail(s.expected("`const`"));
  s.eat_keyword("const");
  s.eat_keyword("async");
  s.eat_punct("?");
  if (s.peek_keyword("for") && !parse_bound_lifetimes(p, s)) return false;
  Path path;
  return parse_path(p, s, false, path);
}

bool parse_bound(Parser& p, ParseStream& s) {
  DepthGuard guard(s);
  if (Err e = guard.take()) return p.fail(std::move(e));
  return parse_bound_unguarded(p, s);
}

// The bounds of `dyn` and `impl` types; the first one is already guarded by
// the enclosing `parse_type`. A trailing `+` is accepted.
bool parse_type_bounds(Parser& p, ParseStream& s, bool allow_plus, bool first_done) {
  if (!first_done && !parse_bound_unguarded(p, s)) return false;
  while (allow_plus && s.peek_punct("+")) {
    s.next();
    if (!can_start_bound(s)) break;
    if (!parse_bound_unguarded(p, s)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Types

// `for<..> unsafe extern "C" fn(a: A, ...) -> R`, after any `for<..>`.
bool parse_bare_fn(Parser& p, ParseStream& s) {
  s.eat_keyword("unsafe");
  if (s.eat_keyword("extern") && s.peek() && s.peek()->is_literal()) s.next();
  if (!s.eat_keyword("fn")) return p.fail(s.expected("`fn`"));
  if (!s.peek_group(Delimiter::Parenthesis)) return p.fail(s.expected("parentheses"));
  const Token* g = s.next();
  ParseStream in = contents(s, g);
  uint32_t ty;
  while (!in.empty()) {
    if (!parse_attrs(p, in, nullptr)) return false;
    const Token* name = in.peek();
    const Token* colon = ahead(in, 1);
    const Token* colon2 = ahead(in, 2);
    if (name != nullptr && name->is_ident() && colon != nullptr && colon->is_punct(':') &&
        !(colon->spacing == Spacing::Joint && colon2 != nullptr && colon2->is_punct(':'))) {
      in.next();
      in.next();
    }
    if (in.eat_punct("...")) {
      in.eat_punct(",");
      if (!unexpected_leftover(p, in)) return false;
      break;
    }
    if (!parse_type_impl(p, in, true, ty)) return false;
    if (in.empty()) break;
    if (!expect(p, in, ",")) return false;
  }
  if (s.eat_punct("->")) return parse_type_impl(p, s, false, ty);
  return true;
}

bool mod_style(const Tree& t, const Path& path) {
  for (uint32_t i = 0; i < path.segments.count; ++i)
    if (t.segments[path.segments.begin + i].args != PathSegment::Args::None) return false;
  return true;
}

bool parse_type_impl(Parser& p, ParseStream& s, bool allow_plus, uint32_t& out) {
  DepthGuard guard(s);
  if (Err e = guard.take()) return p.fail(std::move(e));
  const Token* start = s.cursor();
  const Token* t = s.peek();
  if (t == nullptr) return p.fail(s.expected(kExpectedType));
  uint32_t idx = static_cast<uint32_t>(p.t.types.size());
  p.t.types.emplace_back();
  Type::Kind kind;
  uint32_t elem = kNone;
  const Token* lifetime = nullptr;
  IndexRange elems;
  Path path;

  if (t->is_group(Delimiter::None)) {
    s.next();
    ParseStream in = contents(s, t);
    if (!parse_type_impl(p, in, true, elem) || !unexpected_leftover(p, in)) return false;
    kind = Type::Kind::Group;
  } else if (t->is_keyword("for")) {
    if (!parse_bound_lifetimes(p, s)) return false;
    const Token* n = s.peek();
    if (n != nullptr && (n->is_keyword("fn") || n->is_keyword("unsafe") || n->is_keyword("extern"))) {
      if (!parse_bare_fn(p, s)) return false;
      kind = Type::Kind::BareFn;
    } else if (is_segment_ident(n) || s.peek_punct("::")) {
      // `for<'a> Trait<'a>`: a trait object without `dyn`.
      if (!parse_path(p, s, false, path) || !parse_type_bounds(p, s, allow_plus, true)) return false;
      path = Path{};
      kind = Type::Kind::TraitObject;
    } else {
      return p.fail(s.expected("one of: `fn`, `unsafe`, `extern`, identifier"));
    }
  } else if (t->is_group(Delimiter::Parenthesis)) {
    s.next();
    ParseStream in = contents(s, t);
    if (in.empty()) {
      kind = Type::Kind::Tuple;
    } else if (in.peek_lifetime() || in.peek_punct("?")) {
      // `('a + Trait)`, `(?Sized)`: parenthesised bounds.
      if (!parse_type_bounds(p, in, true, false) || !unexpected_leftover(p, in)) return false;
      if (!parse_type_bounds(p, s, allow_plus, true)) return false;
      kind = Type::Kind::TraitObject;
    } else {
      uint32_t first;
      if (!parse_type_impl(p, in, true, first)) return false;
      if (in.peek_punct(",")) {
        size_t from = p.elems.size();
        p.elems.push_back(first);
        while (in.eat_punct(",")) {
          if (in.empty()) break;
          uint32_t next;
          if (!parse_type_impl(p, in, true, next)) return false;
          p.elems.push_back(next);
        }
        if (!in.empty()) return p.fail(in.expected("`,`"));
        elems = flush(p.elems, from, p.t.type_lists);
        kind = Type::Kind::Tuple;
      } else {
        if (!in.empty()) return p.fail(in.expected("`,`"));
        elem = first;
        kind = Type::Kind::Paren;
        if (allow_plus && s.peek_punct("+")) {
          // `(Trait) + Send`
          if (!parse_type_bounds(p, s, true, true)) return false;
          elem = kNone;
          kind = Type::Kind::TraitObject;
        }
      }
    }
  } else if (t->is_keyword("fn") || t->is_keyword("unsafe") || t->is_keyword("extern")) {
    if (!parse_bare_fn(p, s)) return false;
    kind = Type::Kind::BareFn;
  } else if (t->is_keyword("dyn")) {
    s.next();
    if (!parse_type_bounds(p, s, allow_plus, false)) return false;
    kind = Type::Kind::TraitObject;
  } else if (t->is_keyword("impl")) {
    s.next();
    if (!parse_type_bounds(p, s, allow_plus, false)) return false;
    kind = Type::Kind::ImplTrait;
  } else if (is_segment_ident(t) || s.peek_punct("::") || t->is_punct('<')) {
    if (!parse_path(p, s, false, path)) return false;
    kind = Type::Kind::Path;
    if (path.qself == kNone && s.peek_punct("!") && !s.peek_punct("!=") && mod_style(p.t, path)) {
      s.next();
      const Token* g = s.peek();
      if (g == nullptr || !g->is_group() || g->delim == Delimiter::None)
        return p.fail(s.expected("one of: parentheses, square brackets, curly braces"));
      s.next();
      kind = Type::Kind::Macro;
    } else if (path.qself == kNone && allow_plus && s.peek_punct("+")) {
      // `Error + Send` without `dyn`, as older editions write it.
      if (!parse_type_bounds(p, s, true, true)) return false;
      path = Path{};
      kind = Type::Kind::TraitObject;
    }
  } else if (t->is_group(Delimiter::Bracket)) {
    s.next();
    ParseStream in = contents(s, t);
    if (!parse_type_impl(p, in, true, elem)) return false;
    if (in.empty()) {
      kind = Type::Kind::Slice;
    } else {
      if (!expect(p, in, ";")) return false;
      if (in.empty()) return p.fail(in.expected("an expression"));
      kind = Type::Kind::Array;
    }
  } else if (t->is_punct('*')) {
    s.next();
    if (!s.eat_keyword("const") && !s.eat_keyword("mut"))
      return p.fail(s.expected("`const` or `mut`"));
    if (!parse_type_impl(p, s, false, elem)) return false;
    kind = Type::Kind::Ptr;
  } else if (t->is_punct('&')) {
    s.next();
    lifetime = eat_lifetime(s);
    s.eat_keyword("mut");
    if (!parse_type_impl(p, s, false, elem)) return false;
    kind = Type::Kind::Reference;
  } else if (t->is_punct('!') && !s.peek_punct("!=")) {
    s.next();
    kind = Type::Kind::Never;
  } else if (t->is_keyword("_")) {
    s.next();
    kind = Type::Kind::Infer;
  } else if (s.peek_lifetime() || t->is_punct('?')) {
    // `'a + Trait`, `?Sized + Trait` without `dyn`.
    if (!parse_type_bounds(p, s, allow_plus, false)) return false;
    kind = Type::Kind::TraitObject;
  } else {
    return p.fail(s.expected(kExpectedType));
  }

  Type& ty = p.t.types[idx];
  ty.kind = kind;
  ty.tokens = TokenRange(start, s.cursor());
  ty.path = path;
  ty.lifetime = lifetime;
  ty.elem = elem;
  ty.elems = elems;
  out = idx;
  return true;
}

// ---------------------------------------------------------------------------
// Generics and where clauses

// Stops before the tokens that end a where clause or a bound list in it.
bool at_where_end(const ParseStream& s) {
  return s.empty() || s.peek_group(Delimiter::Brace) || s.peek_punct(",") || s.peek_punct(";") ||
         peek_colon(s) || peek_eq(s);
}

bool parse_predicate(Parser& p, ParseStream& s, WherePredicate& out) {
  const Token* start = s.cursor();
  const Token* after = ahead(s, 2);
  if (s.peek_lifetime() && after != nullptr && after->is_punct(':')) {
    eat_lifetime(s);
    s.next();  // `:`
    while (!at_where_end(s)) {
      if (!expect_lifetime(p, s)) return false;
      if (!s.eat_punct("+")) break;
    }
  } else {
    if (s.peek_keyword("for") && !parse_bound_lifetimes(p, s)) return false;
    uint32_t ty;
    if (!parse_type_impl(p, s, true, ty)) return false;
    if (!peek_colon(s)) return p.fail(s.expected("`:`"));
    s.next();
    while (!at_where_end(s)) {
      if (!parse_bound(p, s)) return false;
      if (!s.eat_punct("+")) break;
    }
  }
  out.tokens = TokenRange(start, s.cursor());
  return true;
}

bool parse_where(Parser& p, ParseStream& s, Generics& g) {
  if (!s.peek_keyword("where")) return true;
  g.where = s.next();
  uint32_t begin = static_cast<uint32_t>(p.t.predicates.size());
  g.trailing_comma = false;
  while (!at_where_end(s)) {
    WherePredicate pred;
    if (!parse_predicate(p, s, pred)) return false;
    p.t.predicates.push_back(pred);
    g.trailing_comma = false;
    if (!s.eat_punct(",")) break;
    g.trailing_comma = true;
  }
  g.predicates = {begin, static_cast<uint32_t>(p.t.predicates.size()) - begin};
  g.where_tokens = TokenRange(g.where, s.cursor());
  return true;
}

bool parse_params(Parser& p, ParseStream& s, Generics& g) {
  if (!s.peek_punct("<")) return true;
  g.lt = s.next();
  uint32_t begin = static_cast<uint32_t>(p.t.params.size());
  while (!s.peek_punct(">")) {
    GenericParam param;
    const Token* start = s.cursor();
    if (!parse_attrs(p, s, nullptr)) return false;
    const Token* decl_end = nullptr;
    if (s.peek_lifetime()) {
      param.kind = GenericParam::Kind::Lifetime;
      param.name = eat_lifetime(s);
      if (peek_colon(s)) {
        s.next();
        while (!s.empty() && !s.peek_punct(",") && !s.peek_punct(">")) {
          if (!expect_lifetime(p, s)) return false;
          if (!s.eat_punct("+")) break;
        }
      }
    } else if (is_plain_ident(s.peek())) {
      param.kind = GenericParam::Kind::Type;
      param.name = s.next();
      if (peek_colon(s)) {
        s.next();
        while (!s.empty() && !s.peek_punct(",") && !s.peek_punct(">") && !peek_eq(s)) {
          if (!parse_bound(p, s)) return false;
          if (!s.eat_punct("+")) break;
        }
      }
      decl_end = s.cursor();
      if (peek_eq(s)) {
        s.next();
        uint32_t ty;
        if (!parse_type_impl(p, s, true, ty)) return false;
      }
    } else if (s.eat_keyword("const")) {
      param.kind = GenericParam::Kind::Const;
      if (!is_plain_ident(s.peek())) return p.fail(s.expected("identifier"));
      param.name = s.next();
      if (!expect(p, s, ":")) return false;
      uint32_t ty;
      if (!parse_type_impl(p, s, true, ty)) return false;
      decl_end = s.cursor();
      if (peek_eq(s)) {
        s.next();
        if (!eat_const_value(s)) {
          // A named constant: `N`, `a::B`.
          if (!is_segment_ident(s.peek()) && !s.peek_punct("::"))
            return p.fail(s.expected("one of: literal, identifier, curly braces"));
          Path ignored;
          if (!parse_path(p, s, true, ignored)) return false;
        }
      }
    } else {
      return p.fail(s.expected("one of: lifetime, identifier, `const`"));
    }
    param.tokens = TokenRange(start, s.cursor());
    param.decl = TokenRange(start, decl_end ? decl_end : s.cursor());
    p.t.params.push_back(param);
    if (s.peek_punct(">")) break;
    if (!expect(p, s, ",")) return false;
  }
  g.gt = s.next();
  g.params = {begin, static_cast<uint32_t>(p.t.params.size()) - begin};
  return true;
}

// ---------------------------------------------------------------------------
// Bodies

// An expression whose extent is all we need: token trees up to the next
// top-level `,`. Turbofish and qualified-path arguments hold commas outside
// any group, so those are read as generic arguments where they parse.
bool skip_expr(Parser& p, ParseStream& s) {
  bool operand = false;
  while (!s.empty() && !s.peek_punct(",")) {
    const Token* t = s.cursor();
    Mark m = mark(p);
    ParseStream f = s.fork();
    bool ok = false;
    if (peek_colon2_lt(f)) {
      IndexRange ignored;
      ok = parse_angle_args(p, f, ignored);
    } else if (t->is_punct('<') && !operand) {
      Path ignored;
      ok = parse_path(p, f, true, ignored);
    } else if (t->is_keyword("as")) {
      f.next();
      uint32_t ignored;
      ok = parse_type_impl(p, f, false, ignored);
    }
    if (ok) {
      s.advance_to(f);
      operand = true;
    } else {
      restore(p, m);
      s.next();
      operand = !t->is_punct() || t->is_punct('?');
    }
  }
  return true;
}

bool parse_field(Parser& p, ParseStream& s, bool named) {
  Field f;
  const Token* start = s.cursor();
  if (!parse_attrs(p, s, &f.attrs) || !parse_vis(p, s, f.vis)) return false;
  if (named) {
    if (!is_plain_ident(s.peek())) return p.fail(s.expected("identifier"));
    f.ident = s.next();
    if (!peek_colon(s)) return p.fail(s.expected("`:`"));
    s.next();
  }
  if (!parse_type_impl(p, s, true, f.type)) return false;
  f.tokens = TokenRange(start, s.cursor());
  p.t.field_list.push_back(f);
  return true;
}

// `{ a: A, .. }` or `(A, ..)` at the current token.
bool parse_fields(Parser& p, ParseStream& s, Fields& out) {
  const Token* g = s.next();
  bool named = g->delim == Delimiter::Brace;
  out.kind = named ? Fields::Kind::Named : Fields::Kind::Unnamed;
  out.group = g;
  uint32_t begin = static_cast<uint32_t>(p.t.field_list.size());
  ParseStream in = s.enter(g);
  while (!in.empty()) {
    if (!parse_field(p, in, named)) return false;
    if (in.empty()) break;
    if (!expect(p, in, ",")) return false;
  }
  out.list = {begin, static_cast<uint32_t>(p.t.field_list.size()) - begin};
  return true;
}

bool parse_variant(Parser& p, ParseStream& s) {
  Variant v;
  const Token* start = s.cursor();
  TokenRange vis;  // not allowed by the compiler, but it says so itself
  if (!parse_attrs(p, s, &v.attrs) || !parse_vis(p, s, vis)) return false;
  if (!is_plain_ident(s.peek())) return p.fail(s.expected("identifier"));
  v.ident = s.next();
  if (s.peek_group(Delimiter::Brace) || s.peek_group(Delimiter::Parenthesis)) {
    if (!parse_fields(p, s, v.fields)) return false;
  }
  if (peek_eq(s)) {
    s.next();
    const Token* expr = s.cursor();
    if (s.empty() || s.peek_punct(",")) return p.fail(s.expected("an expression"));
    if (!skip_expr(p, s)) return false;
    v.discriminant = TokenRange(expr, s.cursor());
  }
  v.tokens = TokenRange(start, s.cursor());
  p.t.variant_list.push_back(v);
  return true;
}

bool parse_struct_body(Parser& p, ParseStream& s) {
  Tree& t = p.t;
  if (s.peek_keyword("where")) {
    if (!parse_where(p, s, t.generics)) return false;
  } else if (s.peek_group(Delimiter::Parenthesis)) {
    if (!parse_fields(p, s, t.fields) || !parse_where(p, s, t.generics)) return false;
    if (!s.eat_punct(";"))
      return p.fail(s.expected(t.generics.where ? "`;`" : "`where` or `;`"));
    return true;
  }
  if (s.peek_group(Delimiter::Brace)) return parse_fields(p, s, t.fields);
  if (s.eat_punct(";")) {
    t.fields.kind = Fields::Kind::Unit;
    return true;
  }
  return p.fail(s.expected(t.generics.where ? "curly braces or `;`"
                                            : "one of: `where`, parentheses, curly braces, `;`"));
}

bool parse_enum_body(Parser& p, ParseStream& s) {
  Tree& t = p.t;
  if (!parse_where(p, s, t.generics)) return false;
  if (!s.peek_group(Delimiter::Brace)) return p.fail(s.expected("curly braces"));
  t.brace = s.next();
  uint32_t begin = static_cast<uint32_t>(t.variant_list.size());
  ParseStream in = s.enter(t.brace);
  while (!in.empty()) {
    if (!parse_variant(p, in)) return false;
    if (in.empty()) break;
    if (!expect(p, in, ",")) return false;
  }
  t.variants = {begin, static_cast<uint32_t>(t.variant_list.size()) - begin};
  return true;
}

bool parse_union_body(Parser& p, ParseStream& s) {
  if (!parse_where(p, s, p.t.generics)) return false;
  if (!s.peek_group(Delimiter::Brace)) return p.fail(s.expected("curly braces"));
  return parse_fields(p, s, p.t.fields);
}

bool parse_item(Parser& p, ParseStream& s) {
  Tree& t = p.t;
  const Token* start = s.cursor();
  if (!parse_attrs(p, s, &t.attrs) || !parse_vis(p, s, t.vis)) return false;
  const Token* kw = s.peek();
  const Token* next = ahead(s, 1);
  if (kw != nullptr && kw->is_keyword("struct")) {
    t.body = Tree::Body::Struct;
  } else if (kw != nullptr && kw->is_keyword("enum")) {
    t.body = Tree::Body::Enum;
  } else if (kw != nullptr && kw->is_keyword("union") && next != nullptr && next->is_ident()) {
    t.body = Tree::Body::Union;
  } else {
    return p.fail(s.expected("one of: `struct`, `enum`, `union`"));
  }
  t.keyword = s.next();
  if (!is_plain_ident(s.peek())) return p.fail(s.expected("identifier"));
  t.ident = s.next();
  if (!parse_params(p, s, t.generics)) return false;
  bool ok = t.body == Tree::Body::Struct ? parse_struct_body(p, s)
            : t.body == Tree::Body::Enum ? parse_enum_body(p, s)
                                         : parse_union_body(p, s);
  if (!ok) return false;
  t.tokens = TokenRange(start, s.cursor());
  return unexpected_leftover(p, s);
}

Err result(Parser& p, bool ok) {
  if (ok) return std::nullopt;
  if (!p.err) internal_error("parser failed without an error");
  return std::move(p.err);
}

}  // namespace

Err parse_derive_input(ParseStream& s, Tree& tree) {
  tree = Tree{};
  Parser p(tree);
  return result(p, parse_item(p, s));
}

Err parse_type(ParseStream& s, Tree& tree, uint32_t& out) {
  Parser p(tree);
  return result(p, parse_type_impl(p, s, true, out));
}

Err parse_type_no_bounds(ParseStream& s, Tree& tree, uint32_t& out) {
  Parser p(tree);
  return result(p, parse_type_impl(p, s, false, out));
}

Err parse_path_expr(ParseStream& s, Tree& tree, Path& out) {
  Parser p(tree);
  return result(p, parse_path(p, s, true, out));
}

Err parse_turbofish(ParseStream& s, Tree& tree) {
  if (!peek_colon2_lt(s)) return std::nullopt;
  Parser p(tree);
  IndexRange ignored;
  return result(p, parse_angle_args(p, s, ignored));
}

Err parse_generic_args(ParseStream& s, Tree& tree, IndexRange& out) {
  Parser p(tree);
  return result(p, parse_angle_args(p, s, out));
}

Err parse_where_predicate(ParseStream& s, Tree& tree, WherePredicate& out) {
  Parser p(tree);
  return result(p, parse_predicate(p, s, out));
}

}  // namespace morvane::syntax
