// The syntax parser of derive inputs, types, paths and where predicates.
//
// Internal parsers return `bool` and leave the one error in the `Parser`;
// keeping `Err` values out of the recursive frames keeps those frames small
// enough for the full nesting depth. Recursion is bounded in exactly two
// places, `parse_type` and `parse_bound`: every cycle of the grammar passes
// one of them once per level of nesting, so `Option<Option<..>>`, `((T))`
// and `Fn(Fn(..))` each cost one level. Groups entered while parsing a type
// keep the depth of the guard that entered them for the same reason. The
// same two guards stop at the stream's stack limit (stack.h), whatever a
// level costs.
//
// Lists must be contiguous in the tree's lists, but a path's segments,
// a segment's arguments and a tuple's elements are interleaved with those of
// the nodes nested inside them. They are collected on scratch stacks and
// moved into the tree in one go when their owner is complete; nested nodes
// always finish first, so each owner's run sits on top of the stack.
//
// Invisible groups (a macro's `$x:fragment`) are looked through everywhere:
// every entry parses on a stream that reads such a group as its contents
// (parse.h). The parsers that take a whole fragment see the group itself
// first: a type keeps it as `Type::Kind::Group`, a constant, a generic
// argument and an expression skip it whole, so that its contents keep the
// grouping the macro gave them.
#include "syntax/tree.h"

namespace morvane::syntax {

Tree::~Tree() = default;

namespace {

constexpr const char* kExpectedType =
    "one of: `for`, parentheses, `fn`, `unsafe`, `extern`, identifier, `::`, `<`, `dyn`, "
    "square brackets, `*`, `&`, `!`, `impl`, `_`, lifetime";

struct Parser {
  explicit Parser(Tree& tree) : t(tree) {}
  Tree& t;
  List<PathSegment> segs;
  List<GenericArg> gargs;
  List<uint32_t> elems;
  Err err;

  // Never inlined, so that recursive frames hold no error temporaries.
  [[gnu::noinline, gnu::cold]] bool fail(Err e) {
    err = syntax::move(e);
    return false;
  }
  [[gnu::noinline, gnu::cold]] bool expected(const ParseStream& s, const char* what) {
    err = s.expected(what);
    return false;
  }
  [[gnu::noinline, gnu::cold]] bool error(const ParseStream& s, const char* message) {
    err = s.error(message);
    return false;
  }
  [[gnu::noinline, gnu::cold]] bool stop_too_deep(const DepthGuard& guard) {
    err = guard.stream().too_deep();
    fatal = true;
    return true;
  }
  bool too_deep(const DepthGuard& guard) { return !guard.ok() && stop_too_deep(guard); }
  // Set when the nesting limit stopped the parse: a trial must not take
  // that failure for a mere mismatch.
  bool fatal = false;
};

// Scratch and tree sizes, to undo a failed trial parse.
struct Mark {
  size_t segs, gargs, elems;
};
Mark mark(const Parser& p) { return {p.segs.size(), p.gargs.size(), p.elems.size()}; }
void restore(Parser& p, const Mark& m) {
  p.segs.truncate(m.segs);
  p.gargs.truncate(m.gargs);
  p.elems.truncate(m.elems);
  p.err.reset();
}

template <class T>
IndexRange flush(List<T>& scratch, size_t from, List<T>& dest) {
  IndexRange r{static_cast<uint32_t>(dest.size()), static_cast<uint32_t>(scratch.size() - from)};
  dest.append_from(scratch, from);
  scratch.truncate(from);
  return r;
}

// A group's contents at the current depth: the guard of the parser that
// enters it has already counted this level.
ParseStream contents(const ParseStream& s, const Token* g) { return s.at_depth(g, s.depth()); }

// A macro fragment with something in it at the cursor: the invisible group
// itself, or null.
const Token* peek_fragment(const ParseStream& s) {
  if (!s.peek_group(Delimiter::None)) return nullptr;
  const Token* g = s.cursor();
  return contents(s, g).empty() ? nullptr : g;
}

// Token tests by character and by `const char*`: at -O0 every `Str`
// temporary takes a stack slot of its own, which the recursive frames
// cannot afford.
bool at(const ParseStream& s, char c) {
  const Token* t = s.peek();
  return t != nullptr && t->is_punct(c);
}
// `ab` written as one operator: `a` joint to `b`.
bool at2(const ParseStream& s, char a, char b) {
  const Token* t = s.peek();
  // The characters of one operator are never split by a group.
  return t != nullptr && t->is_punct(a) && t->spacing == Spacing::Joint && t + 1 < s.end() &&
         t[1].is_punct(b);
}
bool eat(ParseStream& s, char c) {
  if (!at(s, c)) return false;
  s.next();
  return true;
}
bool eat2(ParseStream& s, char a, char b) {
  if (!at2(s, a, b)) return false;
  s.next();
  s.next();
  return true;
}
bool eat_ellipsis(ParseStream& s) { return s.eat_punct("..."); }
bool is_kw(const Token* t, const char* word) { return t != nullptr && t->is_keyword(word); }
bool at_kw(const ParseStream& s, const char* word) { return is_kw(s.peek(), word); }
bool eat_kw(ParseStream& s, const char* word) {
  if (!at_kw(s, word)) return false;
  s.next();
  return true;
}

[[gnu::noinline, gnu::cold]] bool expect_failed(Parser& p, ParseStream& s, char a, char b) {
  const char ops[2] = {a, b};
  return p.fail(s.expect_punct(Str(ops, b ? 2 : 1)));
}

bool expect(Parser& p, ParseStream& s, char c) { return eat(s, c) || expect_failed(p, s, c, 0); }
bool expect2(Parser& p, ParseStream& s, char a, char b) {
  return eat2(s, a, b) || expect_failed(p, s, a, b);
}

bool unexpected_leftover(Parser& p, const ParseStream& s) {
  if (s.empty()) return true;
  return p.error(s, "unexpected token");
}

bool is_plain_ident(const Token* t) {
  return t != nullptr && t->is_ident() && (t->raw || !is_keyword_text(t->text));
}

// Keywords that may stand as path segments.
bool is_path_keyword(const Token* t) {
  return is_kw(t, "self") || is_kw(t, "Self") || is_kw(t, "super") || is_kw(t, "crate");
}

bool is_segment_ident(const Token* t) {
  return t != nullptr && t->is_ident() &&
         (t->raw || !is_keyword_text(t->text) || is_path_keyword(t));
}

// The token `n` tokens (not trees) ahead, within the stream.
const Token* ahead(const ParseStream& s, uint32_t n) { return s.peek_token(n); }

bool peek_colon(const ParseStream& s) { return at(s, ':') && !at2(s, ':', ':'); }
bool peek_eq(const ParseStream& s) { return at(s, '=') && !at2(s, '=', '=') && !at2(s, '=', '>'); }
// `::` followed by `<`.
bool peek_colon2_lt(const ParseStream& s) {
  const Token* t = ahead(s, 2);
  return at2(s, ':', ':') && t != nullptr && t->is_punct('<');
}
bool peek_colon2_paren(const ParseStream& s) {
  const Token* t = ahead(s, 2);
  return at2(s, ':', ':') && t != nullptr && t->is_group(Delimiter::Parenthesis);
}

// `'name`: returns the identifier.
const Token* eat_lifetime(ParseStream& s) {
  if (!s.peek_lifetime()) return nullptr;
  s.next();
  return s.next();
}

bool expect_lifetime(Parser& p, ParseStream& s) {
  if (eat_lifetime(s)) return true;
  return p.expected(s, "lifetime");
}

// A literal in constant position: `3`, `-3`, `true`, `"s"`, a block, or a
// macro fragment (`$l:literal`, `$b:block`, `$e:expr`), whole.
bool eat_const_value(ParseStream& s) {
  if (peek_fragment(s)) {
    s.next_tree();
    return true;
  }
  const Token* t = s.peek();
  if (t == nullptr) return false;
  if (t->is_literal() || t->is_group(Delimiter::Brace) || is_kw(t, "true") || is_kw(t, "false")) {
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
bool parse_path_to(Parser& p, ParseStream& s, bool expr_style, Path* out, uint32_t type_idx);
bool parse_angle_args(Parser& p, ParseStream& s, IndexRange& out);
bool fragment_arg(Parser& p, ParseStream& s, size_t k);
bool parse_assoc_arg(Parser& p, ParseStream& s, uint32_t ty, GenericArg& arg);

// ---------------------------------------------------------------------------
// Attributes and visibility

// Outer attributes; `out` receives them when given (generic parameters and
// function-pointer arguments keep theirs only as tokens).
bool parse_attrs(Parser& p, ParseStream& s, IndexRange* out) {
  uint32_t begin = static_cast<uint32_t>(p.t.attr_list.size());
  while (at(s, '#')) {
    Attribute a;
    a.pound = s.next();
    if (!s.peek_group(Delimiter::Bracket)) return p.expected(s, "square brackets");
    a.bracket = s.next();
    ParseStream c = s.enter(a.bracket);
    // The path starts at its first token, inside the group of a `#[$meta]`.
    const Token* path_start = c.empty() ? c.cursor() : c.peek();
    eat2(c, ':', ':');
    for (;;) {
      const Token* id = c.peek();
      if (id == nullptr || !id->is_ident()) return p.expected(c, "identifier");
      c.next();
      if (!eat2(c, ':', ':')) break;
    }
    a.path = TokenRange(path_start, c.cursor());
    const Token* t = c.peek();
    if (t != nullptr && t->is_group() && t->delim != Delimiter::None) {
      a.meta = Attribute::Meta::List;
      a.list = c.next();
    } else if (peek_eq(c)) {
      a.meta = Attribute::Meta::NameValue;
      a.eq = c.next();
      if (c.empty()) return p.expected(c, "an expression");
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
  eat2(s, ':', ':');
  for (;;) {
    if (!is_segment_ident(s.peek())) return p.expected(s, "identifier");
    s.next();
    if (!eat2(s, ':', ':')) return true;
  }
}

// A `$vis` reads as its contents; an empty one is no visibility.
bool parse_vis(Parser& p, ParseStream& s, TokenRange& out) {
  const Token* start = s.cursor();
  out = TokenRange(start, start);
  if (!eat_kw(s, "pub")) return true;
  if (s.peek_group(Delimiter::Parenthesis)) {
    const Token* g = s.cursor();
    ParseStream in = s.enter(g);
    const Token* first = in.peek();
    if (first != nullptr &&
        (is_kw(first, "crate") || is_kw(first, "self") || is_kw(first, "super")) &&
        g->extent == 1) {
      s.next();
    } else if (eat_kw(in, "in")) {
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

// `<...>` or `::<...>`. Each argument is pushed before its contents are
// parsed: nested runs are flushed before it is completed, so it stays on top.
bool parse_angle_args(Parser& p, ParseStream& s, IndexRange& out) {
  eat2(s, ':', ':');
  if (!expect(p, s, '<')) return false;
  size_t from = p.gargs.size();
  while (!at(s, '>')) {
    size_t k = p.gargs.size();
    p.gargs.emplace_back();
    const Token* start = s.cursor();
    const Token* after = ahead(s, 2);
    if (s.peek_lifetime() && !(after != nullptr && after->is_punct('+'))) {
      p.gargs[k].kind = GenericArg::Kind::Lifetime;
      p.gargs[k].lifetime = eat_lifetime(s);
    } else if (peek_fragment(s)) {
      if (!fragment_arg(p, s, k)) return false;
    } else if (eat_const_value(s)) {
      p.gargs[k].kind = GenericArg::Kind::Const;
    } else {
      uint32_t ty;
      if (!parse_type_impl(p, s, true, ty) || !parse_assoc_arg(p, s, ty, p.gargs[k])) return false;
    }
    p.gargs[k].tokens = TokenRange(start, s.cursor());
    if (at(s, '>')) break;
    if (!expect(p, s, ',')) return false;
  }
  s.next();  // `>`
  out = flush(p.gargs, from, p.t.args);
  return true;
}

// A macro fragment as a generic argument (`gargs[k]`): a type when its
// contents read as one (`$t:ty`, `$p:path`), a constant otherwise
// (`$l:literal`, `$b:block`, `$e:expr`), as the compiler decides by the
// fragment's kind. A trial reads each fragment once: its nested fragments
// were decided inside it.
[[gnu::noinline]] bool fragment_arg(Parser& p, ParseStream& s, size_t k) {
  Mark m = mark(p);
  ParseStream f = s.fork();
  uint32_t ty;
  if (parse_type_impl(p, f, true, ty) && (f.empty() || at(f, ',') || at(f, '>'))) {
    s.advance_to(f);
    p.gargs[k].kind = GenericArg::Kind::Type;
    p.gargs[k].type = ty;
    return true;
  }
  if (p.fatal) return false;
  restore(p, m);
  s.next_tree();
  p.gargs[k].kind = GenericArg::Kind::Const;
  return true;
}

// After a type argument: `= T`, `= 3` or `: Bounds` make it an associated
// item binding when the type is a single plain segment.
[[gnu::noinline]] bool parse_assoc_arg(Parser& p, ParseStream& s, uint32_t ty, GenericArg& arg) {
  arg.kind = GenericArg::Kind::Type;
  arg.type = ty;
  const Type& parsed = p.t.types[ty];
  bool single = parsed.kind == Type::Kind::Path && parsed.path.qself == kNone &&
                !parsed.path.leading_colon && parsed.path.segments.count == 1 &&
                p.t.segments[parsed.path.segments.begin].args != PathSegment::Args::Paren;
  if (!single) return true;
  if (peek_eq(s)) {
    s.next();
    arg.type = kNone;
    if (peek_fragment(s)) {
      size_t k = static_cast<size_t>(&arg - p.gargs.data());
      if (!fragment_arg(p, s, k)) return false;
      p.gargs[k].kind = p.gargs[k].kind == GenericArg::Kind::Type ? GenericArg::Kind::AssocType
                                                                  : GenericArg::Kind::AssocConst;
      return true;
    }
    if (eat_const_value(s)) {
      arg.kind = GenericArg::Kind::AssocConst;
      return true;
    }
    // `arg` lives on the scratch stack, which grows while the type parses.
    arg.kind = GenericArg::Kind::AssocType;
    uint32_t bound;
    size_t k = static_cast<size_t>(&arg - p.gargs.data());
    if (!parse_type_impl(p, s, true, bound)) return false;
    p.gargs[k].type = bound;
    return true;
  }
  if (peek_colon(s)) {
    s.next();
    arg.kind = GenericArg::Kind::Constraint;
    arg.type = kNone;
    while (!s.empty() && !at(s, ',') && !at(s, '>')) {
      if (!parse_bound(p, s)) return false;
      if (!eat(s, '+')) break;
    }
  }
  return true;
}

// `(A, B) -> C` of `Fn(A, B) -> C`, optionally after `::`.
[[gnu::noinline]] bool parse_paren_args(Parser& p, ParseStream& s) {
  eat2(s, ':', ':');
  const Token* g = s.next();
  ParseStream in = contents(s, g);
  uint32_t ty;
  while (!in.empty()) {
    if (!parse_type_impl(p, in, true, ty)) return false;
    if (in.empty()) break;
    if (!expect(p, in, ',')) return false;
  }
  if (eat2(s, '-', '>')) return parse_type_impl(p, s, false, ty);
  return true;
}

// Segments joined by `::`, each with its arguments; a qualified path
// `<X as Trait>::rest` lists the trait's segments first, as written. One
// frame for the whole path keeps nesting through arguments cheap.
// `type_idx`: the type whose path this is, written once the path is
// complete (the list may grow meanwhile); otherwise `out` receives it.
bool parse_path_to(Parser& p, ParseStream& s, bool expr_style, Path* out, uint32_t type_idx) {
  const Token* start = s.cursor();
  size_t from = p.segs.size();
  uint32_t qself = kNone;
  bool leading_colon = false;
  bool in_trait = false;
  if (at(s, '<')) {
    s.next();
    if (!parse_type_impl(p, s, true, qself)) return false;
    if (eat_kw(s, "as")) {
      eat2(s, ':', ':');
      in_trait = true;
    } else if (!expect(p, s, '>') || !expect2(p, s, ':', ':')) {
      return false;
    }
  } else if (eat2(s, ':', ':')) {
    leading_colon = true;
  }
  for (;;) {
    const Token* id = s.peek();
    if (!is_segment_ident(id)) return p.expected(s, "identifier");
    s.next();
    size_t k = p.segs.size();
    p.segs.emplace_back();
    p.segs[k].ident = id;
    const Token* args_start = s.cursor();
    bool type_style = !expr_style || in_trait;
    if (peek_colon2_lt(s) || (type_style && at(s, '<') && !at2(s, '<', '='))) {
      IndexRange args;
      if (!parse_angle_args(p, s, args)) return false;
      p.segs[k].args = PathSegment::Args::Angle;
      p.segs[k].generic_args = args;
    } else if (type_style && (s.peek_group(Delimiter::Parenthesis) || peek_colon2_paren(s))) {
      if (!parse_paren_args(p, s)) return false;
      p.segs[k].args = PathSegment::Args::Paren;
    }
    p.segs[k].args_tokens = TokenRange(args_start, s.cursor());
    if (eat2(s, ':', ':')) continue;
    if (!in_trait) break;
    if (!expect(p, s, '>') || !expect2(p, s, ':', ':')) return false;
    in_trait = false;
  }
  IndexRange segments = flush(p.segs, from, p.t.segments);
  Path& dst = out ? *out : p.t.types[type_idx].path;
  dst.qself = qself;
  dst.leading_colon = leading_colon;
  dst.segments = segments;
  dst.tokens = TokenRange(start, s.cursor());
  return true;
}

bool parse_path(Parser& p, ParseStream& s, bool expr_style, Path& out) {
  out = Path{};
  return parse_path_to(p, s, expr_style, &out, kNone);
}

// `for<'a, 'b: 'a>`. rustc's parser also takes type and const parameters
// in a binder (a later, feature-gated check rejects them), so they parse too.
[[gnu::noinline]] bool parse_bound_lifetimes(Parser& p, ParseStream& s) {
  s.next();  // `for`
  if (!expect(p, s, '<')) return false;
  while (!at(s, '>')) {
    if (!parse_attrs(p, s, nullptr)) return false;
    if (s.peek_lifetime()) {
      eat_lifetime(s);
      if (peek_colon(s)) {
        s.next();
        while (s.peek_lifetime()) {
          eat_lifetime(s);
          if (!eat(s, '+')) break;
        }
      }
    } else if (eat_kw(s, "const")) {
      if (!is_plain_ident(s.peek())) return p.expected(s, "identifier");
      s.next();
      if (!expect(p, s, ':')) return false;
      uint32_t ty;
      if (!parse_type_impl(p, s, true, ty)) return false;
    } else if (is_plain_ident(s.peek())) {
      s.next();
      if (peek_colon(s)) {
        s.next();
        while (!s.empty() && !at(s, ',') && !at(s, '>')) {
          if (!parse_bound(p, s)) return false;
          if (!eat(s, '+')) break;
        }
      }
    } else {
      return p.expected(s, "one of: lifetime, identifier, `const`");
    }
    if (at(s, '>')) break;
    if (!expect(p, s, ',')) return false;
  }
  s.next();
  return true;
}

// ---------------------------------------------------------------------------
// Bounds

bool can_start_bound(const ParseStream& s) {
  const Token* t = s.peek();
  return t != nullptr &&
         (t->is_ident() || at2(s, ':', ':') || t->is_punct('?') || t->is_punct('~') ||
          s.peek_lifetime() || t->is_group(Delimiter::Parenthesis));
}

bool parse_bound_unguarded(Parser& p, ParseStream& s) {
  if (eat_lifetime(s)) return true;
  if (at_kw(s, "use") && ahead(s, 1) && ahead(s, 1)->is_punct('<')) {
    s.next();  // `use<'a, T>`: precise capturing
    IndexRange ignored;
    return parse_angle_args(p, s, ignored);
  }
  if (s.peek_group(Delimiter::Parenthesis)) {
    const Token* g = s.next();
    ParseStream in = contents(s, g);
    return parse_bound(p, in) && unexpected_leftover(p, in);
  }
  if (eat(s, '~') && !eat_kw(s, "const")) return p.expected(s, "`const`");
  eat_kw(s, "const");
  eat_kw(s, "async");
  eat(s, '?');
  if (at_kw(s, "for") && !parse_bound_lifetimes(p, s)) return false;
  Path path;
  return parse_path(p, s, false, path);
}

bool parse_bound(Parser& p, ParseStream& s) {
  DepthGuard guard(s);
  if (p.too_deep(guard)) return false;
  return parse_bound_unguarded(p, s);
}

// The bounds of `dyn` and `impl` types; the first one is already guarded by
// the enclosing `parse_type`. A trailing `+` is accepted.
bool parse_type_bounds(Parser& p, ParseStream& s, bool allow_plus, bool first_done) {
  if (!first_done && !parse_bound_unguarded(p, s)) return false;
  while (allow_plus && at(s, '+')) {
    s.next();
    if (!can_start_bound(s)) break;
    if (!parse_bound_unguarded(p, s)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Types

// `for<..> unsafe extern "C" fn(a: A, ...) -> R`, after any `for<..>`.
[[gnu::noinline]] bool parse_bare_fn(Parser& p, ParseStream& s) {
  eat_kw(s, "unsafe");
  if (eat_kw(s, "extern") && s.peek() && s.peek()->is_literal()) s.next();
  if (!eat_kw(s, "fn")) return p.expected(s, "`fn`");
  if (!s.peek_group(Delimiter::Parenthesis)) return p.expected(s, "parentheses");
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
    if (eat_ellipsis(in)) {
      eat(in, ',');
      if (!unexpected_leftover(p, in)) return false;
      break;
    }
    if (!parse_type_impl(p, in, true, ty)) return false;
    if (in.empty()) break;
    if (!expect(p, in, ',')) return false;
  }
  if (eat2(s, '-', '>')) return parse_type_impl(p, s, false, ty);
  return true;
}

bool mod_style(const Tree& t, const Path& path) {
  for (uint32_t i = 0; i < path.segments.count; ++i)
    if (t.segments[path.segments.begin + i].args != PathSegment::Args::None) return false;
  return true;
}

// Each type form has its own function, so that the frame of the recursive
// dispatcher stays small.
Type& set_kind(Parser& p, uint32_t idx, Type::Kind kind) {
  Type& ty = p.t.types[idx];
  ty.kind = kind;
  return ty;
}

// A macro's `$t:ty` (or `$p:path`) as a type, group and all. A path
// fragment may go on as a trait object: `$p + Send`.
[[gnu::noinline]] bool type_group(Parser& p, ParseStream& s, bool allow_plus, uint32_t idx) {
  ParseStream in = contents(s, s.next_tree());
  uint32_t elem;
  if (!parse_type_impl(p, in, true, elem) || !unexpected_leftover(p, in)) return false;
  if (allow_plus && at(s, '+')) {
    if (!parse_type_bounds(p, s, true, true)) return false;
    set_kind(p, idx, Type::Kind::TraitObject);
    return true;
  }
  set_kind(p, idx, Type::Kind::Group).elem = elem;
  return true;
}

// `for<'a> fn(..)` or `for<'a> Trait<'a>`, a trait object without `dyn`.
[[gnu::noinline]] bool type_for(Parser& p, ParseStream& s, bool allow_plus, uint32_t idx) {
  if (!parse_bound_lifetimes(p, s)) return false;
  const Token* n = s.peek();
  if (n != nullptr && (is_kw(n, "fn") || is_kw(n, "unsafe") || is_kw(n, "extern"))) {
    if (!parse_bare_fn(p, s)) return false;
    set_kind(p, idx, Type::Kind::BareFn);
    return true;
  }
  if (!is_segment_ident(n) && !at2(s, ':', ':'))
    return p.expected(s, "one of: `fn`, `unsafe`, `extern`, identifier");
  Path path;
  if (!parse_path(p, s, false, path) || !parse_type_bounds(p, s, allow_plus, true)) return false;
  set_kind(p, idx, Type::Kind::TraitObject);
  return true;
}

// `()`, `(T,)`, `(T, U)`, `(T)`, and parenthesised bounds `(?Sized)`.
[[gnu::noinline]] bool type_paren(Parser& p, ParseStream& s, bool allow_plus, uint32_t idx) {
  ParseStream in = contents(s, s.next());
  if (in.empty()) {
    set_kind(p, idx, Type::Kind::Tuple);
    return true;
  }
  if (in.peek_lifetime() || at(in, '?')) {
    if (!parse_type_bounds(p, in, true, false) || !unexpected_leftover(p, in) ||
        !parse_type_bounds(p, s, allow_plus, true))
      return false;
    set_kind(p, idx, Type::Kind::TraitObject);
    return true;
  }
  uint32_t first;
  if (!parse_type_impl(p, in, true, first)) return false;
  if (!at(in, ',')) {
    if (!in.empty()) return p.expected(in, "`,`");
    if (allow_plus && at(s, '+')) {
      // `(Trait) + Send`
      if (!parse_type_bounds(p, s, true, true)) return false;
      set_kind(p, idx, Type::Kind::TraitObject);
      return true;
    }
    set_kind(p, idx, Type::Kind::Paren).elem = first;
    return true;
  }
  size_t from = p.elems.size();
  p.elems.push_back(first);
  while (eat(in, ',') && !in.empty()) {
    uint32_t next;
    if (!parse_type_impl(p, in, true, next)) return false;
    p.elems.push_back(next);
  }
  if (!in.empty()) return p.expected(in, "`,`");
  IndexRange elems = flush(p.elems, from, p.t.type_lists);
  set_kind(p, idx, Type::Kind::Tuple).elems = elems;
  return true;
}

// `[T]` or `[T; N]`; the length is an expression we only delimit.
[[gnu::noinline]] bool type_bracket(Parser& p, ParseStream& s, uint32_t idx) {
  ParseStream in = contents(s, s.next());
  uint32_t elem;
  if (!parse_type_impl(p, in, true, elem)) return false;
  Type::Kind kind = Type::Kind::Slice;
  if (!in.empty()) {
    if (!expect(p, in, ';')) return false;
    if (in.empty()) return p.expected(in, "an expression");
    kind = Type::Kind::Array;
  }
  set_kind(p, idx, kind).elem = elem;
  return true;
}

// `*const T`, `*mut T`, `&'a mut T`: the element takes no `+` bounds.
[[gnu::noinline]] bool type_pointer(Parser& p, ParseStream& s, uint32_t idx) {
  const Token* lifetime = nullptr;
  Type::Kind kind;
  if (s.next()->is_punct('*')) {
    if (!eat_kw(s, "const") && !eat_kw(s, "mut")) return p.expected(s, "`const` or `mut`");
    kind = Type::Kind::Ptr;
  } else {
    lifetime = eat_lifetime(s);
    eat_kw(s, "mut");
    kind = Type::Kind::Reference;
  }
  uint32_t elem;
  if (!parse_type_impl(p, s, false, elem)) return false;
  Type& ty = set_kind(p, idx, kind);
  ty.elem = elem;
  ty.lifetime = lifetime;
  return true;
}

// After a path type: `!` makes it a macro, `+` a trait object without
// `dyn`, as older editions write them.
[[gnu::noinline]] bool type_after_path(Parser& p, ParseStream& s, bool allow_plus, uint32_t idx) {
  Type& ty = p.t.types[idx];
  if (ty.path.qself != kNone) return true;
  if (at(s, '!') && !at2(s, '!', '=') && mod_style(p.t, ty.path)) {
    s.next();
    const Token* g = s.peek();
    if (g == nullptr || !g->is_group() || g->delim == Delimiter::None)
      return p.expected(s, "one of: parentheses, square brackets, curly braces");
    s.next();
    ty.kind = Type::Kind::Macro;
  } else if (allow_plus && at(s, '+')) {
    ty.path = Path{};
    ty.kind = Type::Kind::TraitObject;
    return parse_type_bounds(p, s, true, true);
  }
  return true;
}

bool parse_type_impl(Parser& p, ParseStream& s, bool allow_plus, uint32_t& out) {
  DepthGuard guard(s);
  if (p.too_deep(guard)) return false;
  const Token* start = s.cursor();
  const Token* t = s.peek();
  if (t == nullptr) return p.expected(s, kExpectedType);
  uint32_t idx = static_cast<uint32_t>(p.t.types.size());
  p.t.types.emplace_back();
  bool ok = true;
  if (peek_fragment(s)) {
    ok = type_group(p, s, allow_plus, idx);
  } else if (is_kw(t, "for")) {
    ok = type_for(p, s, allow_plus, idx);
  } else if (t->is_group(Delimiter::Parenthesis)) {
    ok = type_paren(p, s, allow_plus, idx);
  } else if (is_kw(t, "fn") || is_kw(t, "unsafe") || is_kw(t, "extern")) {
    ok = parse_bare_fn(p, s);
    set_kind(p, idx, Type::Kind::BareFn);
  } else if (is_kw(t, "dyn") || is_kw(t, "impl")) {
    s.next();
    ok = parse_type_bounds(p, s, allow_plus, false);
    set_kind(p, idx, is_kw(t, "dyn") ? Type::Kind::TraitObject : Type::Kind::ImplTrait);
  } else if (is_segment_ident(t) || at2(s, ':', ':') || t->is_punct('<')) {
    ok = parse_path_to(p, s, false, nullptr, idx) && type_after_path(p, s, allow_plus, idx);
  } else if (t->is_group(Delimiter::Bracket)) {
    ok = type_bracket(p, s, idx);
  } else if (t->is_punct('*') || t->is_punct('&')) {
    ok = type_pointer(p, s, idx);
  } else if (t->is_punct('!') && !at2(s, '!', '=')) {
    s.next();
    set_kind(p, idx, Type::Kind::Never);
  } else if (is_kw(t, "_")) {
    s.next();
    set_kind(p, idx, Type::Kind::Infer);
  } else if (s.peek_lifetime() || t->is_punct('?')) {
    // `'a + Trait`, `?Sized + Trait` without `dyn`.
    ok = parse_type_bounds(p, s, allow_plus, false);
    set_kind(p, idx, Type::Kind::TraitObject);
  } else {
    return p.expected(s, kExpectedType);
  }
  if (!ok) return false;
  p.t.types[idx].tokens = TokenRange(start, s.cursor());
  out = idx;
  return true;
}

// ---------------------------------------------------------------------------
// Generics and where clauses

// Stops before the tokens that end a where clause or a bound list in it.
bool at_where_end(const ParseStream& s) {
  return s.empty() || s.peek_group(Delimiter::Brace) || at(s, ',') || at(s, ';') || peek_colon(s) ||
         peek_eq(s);
}

bool parse_predicate(Parser& p, ParseStream& s, WherePredicate& out) {
  const Token* start = s.cursor();
  if (!parse_attrs(p, s, nullptr)) return false;  // `#[cfg(..)]`, kept as tokens
  const Token* after = ahead(s, 2);
  if (s.peek_lifetime() && after != nullptr && after->is_punct(':')) {
    eat_lifetime(s);
    s.next();  // `:`
    while (!at_where_end(s)) {
      if (!expect_lifetime(p, s)) return false;
      if (!eat(s, '+')) break;
    }
  } else {
    if (at_kw(s, "for") && !parse_bound_lifetimes(p, s)) return false;
    uint32_t ty;
    if (!parse_type_impl(p, s, true, ty)) return false;
    if (!peek_colon(s)) return p.expected(s, "`:`");
    s.next();
    while (!at_where_end(s)) {
      if (!parse_bound(p, s)) return false;
      if (!eat(s, '+')) break;
    }
  }
  out.tokens = TokenRange(start, s.cursor());
  return true;
}

bool parse_where(Parser& p, ParseStream& s, Generics& g) {
  if (!at_kw(s, "where")) return true;
  g.where = s.next();
  uint32_t begin = static_cast<uint32_t>(p.t.predicates.size());
  g.trailing_comma = false;
  while (!at_where_end(s)) {
    WherePredicate pred;
    if (!parse_predicate(p, s, pred)) return false;
    p.t.predicates.push_back(pred);
    g.trailing_comma = false;
    if (!eat(s, ',')) break;
    g.trailing_comma = true;
  }
  g.predicates = {begin, static_cast<uint32_t>(p.t.predicates.size()) - begin};
  g.where_tokens = TokenRange(g.where, s.cursor());
  return true;
}

bool parse_params(Parser& p, ParseStream& s, Generics& g) {
  if (!at(s, '<')) return true;
  g.lt = s.next();
  uint32_t begin = static_cast<uint32_t>(p.t.params.size());
  while (!at(s, '>')) {
    GenericParam param;
    const Token* start = s.cursor();
    if (!parse_attrs(p, s, nullptr)) return false;
    const Token* decl_end = nullptr;
    if (s.peek_lifetime()) {
      param.kind = GenericParam::Kind::Lifetime;
      param.name = eat_lifetime(s);
      if (peek_colon(s)) {
        s.next();
        while (!s.empty() && !at(s, ',') && !at(s, '>')) {
          if (!expect_lifetime(p, s)) return false;
          if (!eat(s, '+')) break;
        }
      }
    } else if (is_plain_ident(s.peek())) {
      param.kind = GenericParam::Kind::Type;
      param.name = s.next();
      if (peek_colon(s)) {
        s.next();
        while (!s.empty() && !at(s, ',') && !at(s, '>') && !peek_eq(s)) {
          if (!parse_bound(p, s)) return false;
          if (!eat(s, '+')) break;
        }
      }
      decl_end = s.cursor();
      if (peek_eq(s)) {
        s.next();
        uint32_t ty;
        if (!parse_type_impl(p, s, true, ty)) return false;
      }
    } else if (eat_kw(s, "const")) {
      param.kind = GenericParam::Kind::Const;
      if (!is_plain_ident(s.peek())) return p.expected(s, "identifier");
      param.name = s.next();
      if (!expect(p, s, ':')) return false;
      uint32_t ty;
      if (!parse_type_impl(p, s, true, ty)) return false;
      decl_end = s.cursor();
      if (peek_eq(s)) {
        s.next();
        if (!eat_const_value(s)) {
          // A named constant: `N`, `a::B`.
          if (!is_segment_ident(s.peek()) && !at2(s, ':', ':'))
            return p.expected(s, "one of: literal, identifier, curly braces");
          Path ignored;
          if (!parse_path(p, s, true, ignored)) return false;
        }
      }
    } else {
      return p.expected(s, "one of: lifetime, identifier, `const`");
    }
    param.tokens = TokenRange(start, s.cursor());
    param.decl = TokenRange(start, decl_end ? decl_end : s.cursor());
    p.t.params.push_back(param);
    if (at(s, '>')) break;
    if (!expect(p, s, ',')) return false;
  }
  g.gt = s.next();
  g.params = {begin, static_cast<uint32_t>(p.t.params.size()) - begin};
  return true;
}

// ---------------------------------------------------------------------------
// Bodies

// An expression whose extent is all we need: token trees up to the next
// top-level `,`. Turbofish and qualified-path arguments hold commas outside
// any group, so those are read as generic arguments where they parse. A
// trial that fails (only invalid code does) skips what it read, so no token
// is read by more than one trial and the scan stays linear.
bool skip_expr(Parser& p, ParseStream& s) {
  bool operand = false;
  while (!s.empty() && !at(s, ',')) {
    if (peek_fragment(s)) {  // `$e:expr`, one operand
      s.next_tree();
      operand = true;
      continue;
    }
    const Token* t = s.peek();
    Mark m = mark(p);
    ParseStream f = s.fork();
    bool ok = false;
    if (peek_colon2_lt(f)) {
      IndexRange ignored;
      ok = parse_angle_args(p, f, ignored);
    } else if (t->is_punct('<') && !operand) {
      Path ignored;
      ok = parse_path(p, f, true, ignored);
    } else if (is_kw(t, "as")) {
      f.next();
      uint32_t ignored;
      ok = parse_type_impl(p, f, false, ignored);
    }
    if (ok) {
      s.advance_to(f);
      operand = true;
    } else {
      restore(p, m);
      if (f.cursor() > tree_end(t)) {
        s.advance_to(f);
      } else {
        s.next();
      }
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
    if (!is_plain_ident(s.peek())) return p.expected(s, "identifier");
    f.ident = s.next();
    if (!peek_colon(s)) return p.expected(s, "`:`");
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
    if (!expect(p, in, ',')) return false;
  }
  out.list = {begin, static_cast<uint32_t>(p.t.field_list.size()) - begin};
  return true;
}

bool parse_variant(Parser& p, ParseStream& s) {
  Variant v;
  const Token* start = s.cursor();
  TokenRange vis;  // not allowed by the compiler, but it says so itself
  if (!parse_attrs(p, s, &v.attrs) || !parse_vis(p, s, vis)) return false;
  if (!is_plain_ident(s.peek())) return p.expected(s, "identifier");
  v.ident = s.next();
  if (s.peek_group(Delimiter::Brace) || s.peek_group(Delimiter::Parenthesis)) {
    if (!parse_fields(p, s, v.fields)) return false;
  }
  if (peek_eq(s)) {
    s.next();
    const Token* expr = s.cursor();
    if (s.empty() || at(s, ',')) return p.expected(s, "an expression");
    if (!skip_expr(p, s)) return false;
    v.discriminant = TokenRange(expr, s.cursor());
  }
  v.tokens = TokenRange(start, s.cursor());
  p.t.variant_list.push_back(v);
  return true;
}

bool parse_struct_body(Parser& p, ParseStream& s) {
  Tree& t = p.t;
  if (at_kw(s, "where")) {
    if (!parse_where(p, s, t.generics)) return false;
  } else if (s.peek_group(Delimiter::Parenthesis)) {
    if (!parse_fields(p, s, t.fields) || !parse_where(p, s, t.generics)) return false;
    if (!eat(s, ';')) return p.expected(s, t.generics.where ? "`;`" : "`where` or `;`");
    return true;
  }
  if (s.peek_group(Delimiter::Brace)) return parse_fields(p, s, t.fields);
  if (eat(s, ';')) {
    t.fields.kind = Fields::Kind::Unit;
    return true;
  }
  return p.expected(s, t.generics.where ? "curly braces or `;`"
                                        : "one of: `where`, parentheses, curly braces, `;`");
}

bool parse_enum_body(Parser& p, ParseStream& s) {
  Tree& t = p.t;
  if (!parse_where(p, s, t.generics)) return false;
  if (!s.peek_group(Delimiter::Brace)) return p.expected(s, "curly braces");
  t.brace = s.next();
  uint32_t begin = static_cast<uint32_t>(t.variant_list.size());
  ParseStream in = s.enter(t.brace);
  while (!in.empty()) {
    if (!parse_variant(p, in)) return false;
    if (in.empty()) break;
    if (!expect(p, in, ',')) return false;
  }
  t.variants = {begin, static_cast<uint32_t>(t.variant_list.size()) - begin};
  return true;
}

bool parse_union_body(Parser& p, ParseStream& s) {
  if (!parse_where(p, s, p.t.generics)) return false;
  if (!s.peek_group(Delimiter::Brace)) return p.expected(s, "curly braces");
  return parse_fields(p, s, p.t.fields);
}

bool parse_item_only(Parser& p, ParseStream& s) {
  Tree& t = p.t;
  const Token* start = s.cursor();
  if (!parse_attrs(p, s, &t.attrs) || !parse_vis(p, s, t.vis)) return false;
  const Token* kw = s.peek();
  const Token* next = ahead(s, 1);
  if (kw != nullptr && is_kw(kw, "struct")) {
    t.body = Tree::Body::Struct;
  } else if (kw != nullptr && is_kw(kw, "enum")) {
    t.body = Tree::Body::Enum;
  } else if (kw != nullptr && is_kw(kw, "union") && next != nullptr && next->is_ident()) {
    t.body = Tree::Body::Union;
  } else {
    return p.expected(s, "one of: `struct`, `enum`, `union`");
  }
  t.keyword = s.next();
  if (!is_plain_ident(s.peek())) return p.expected(s, "identifier");
  t.ident = s.next();
  if (!parse_params(p, s, t.generics)) return false;
  bool ok = t.body == Tree::Body::Struct ? parse_struct_body(p, s)
            : t.body == Tree::Body::Enum ? parse_enum_body(p, s)
                                         : parse_union_body(p, s);
  if (!ok) return false;
  t.tokens = TokenRange(start, s.cursor());
  return true;
}

bool parse_item(Parser& p, ParseStream& s) {
  return parse_item_only(p, s) && unexpected_leftover(p, s);
}

// ---------------------------------------------------------------------------
// Recovery
//
// An item the parser rejects comes from an editor, which expands items as
// the user types them (rustc runs the derive on few such items, after its
// own error). What still parses is read, each piece as strictly as ever: the
// name and the generics, the where clause up to a broken predicate, and the
// fields that parse whole. A piece that does not parse is passed over to
// the next comma of its list.

// Over one token tree; an invisible group whole, so that a comma inside a
// macro's fragment ends nothing.
void skip_tree(ParseStream& s) {
  if (s.peek_group(Delimiter::None)) {
    s.next_tree();
  } else {
    s.next();
  }
}

// Past the rest of a list entry and the comma after it.
void skip_entry(ParseStream& s) {
  while (!s.empty() && !at(s, ',')) skip_tree(s);
  s.next();
}

// The keyword and the name, after whatever precedes them (attributes, a
// visibility, a token being typed), and the generics.
bool recover_head(Parser& p, ParseStream& s) {
  Tree& t = p.t;
  for (;; skip_tree(s)) {
    const Token* kw = s.peek();
    if (kw == nullptr) return false;
    const Token* next = ahead(s, 1);
    if (is_kw(kw, "struct")) {
      t.body = Tree::Body::Struct;
    } else if (is_kw(kw, "enum")) {
      t.body = Tree::Body::Enum;
    } else if (is_kw(kw, "union") && next != nullptr && next->is_ident()) {
      t.body = Tree::Body::Union;
    } else {
      continue;
    }
    break;
  }
  t.keyword = s.next();
  if (!is_plain_ident(s.peek())) return false;
  t.ident = s.next();
  return parse_params(p, s, t.generics);
}

// A where clause's predicates up to the first that does not parse.
void recover_where(Parser& p, ParseStream& s, Generics& g) {
  if (!at_kw(s, "where")) return;
  g.where = s.next();
  const uint32_t begin = static_cast<uint32_t>(p.t.predicates.size());
  const Token* end = s.cursor();
  g.trailing_comma = false;
  while (!at_where_end(s)) {
    WherePredicate pred;
    const Mark m = mark(p);
    if (!parse_predicate(p, s, pred)) {
      restore(p, m);
      p.fatal = false;
      break;
    }
    p.t.predicates.push_back(pred);
    end = s.cursor();
    g.trailing_comma = false;
    if (!eat(s, ',')) break;
    end = s.cursor();
    g.trailing_comma = true;
  }
  g.predicates = {begin, static_cast<uint32_t>(p.t.predicates.size()) - begin};
  g.where_tokens = TokenRange(g.where, end);
}

// The fields in `in` that parse; `open` is their group. A field followed by
// something other than a comma is kept: its type is read.
void recover_fields(Parser& p, ParseStream in, const Token* open, Fields& out) {
  const bool named = open->is_group(Delimiter::Brace) || open->is_punct('{');
  out.kind = named ? Fields::Kind::Named : Fields::Kind::Unnamed;
  out.group = open;
  const uint32_t begin = static_cast<uint32_t>(p.t.field_list.size());
  while (!in.empty()) {
    const Mark m = mark(p);
    if (!parse_field(p, in, named)) {
      restore(p, m);
      p.fatal = false;
    }
    skip_entry(in);
  }
  out.list = {begin, static_cast<uint32_t>(p.t.field_list.size()) - begin};
}

// The fields of the group at the cursor that parse.
void recover_group_fields(Parser& p, ParseStream& s, Fields& out) {
  const Token* g = s.next();
  recover_fields(p, s.enter(g), g, out);
}

// The variants in `in` whose attributes and name parse, each with the
// fields of it that parse; a discriminant is not looked at.
void recover_variants(Parser& p, ParseStream in) {
  Tree& t = p.t;
  const uint32_t begin = static_cast<uint32_t>(t.variant_list.size());
  while (!in.empty()) {
    Variant v;
    const Token* start = in.cursor();
    TokenRange vis;
    const Mark m = mark(p);
    if (parse_attrs(p, in, &v.attrs) && parse_vis(p, in, vis) && is_plain_ident(in.peek())) {
      v.ident = in.next();
      if (in.peek_group(Delimiter::Brace) || in.peek_group(Delimiter::Parenthesis))
        recover_group_fields(p, in, v.fields);
      v.tokens = TokenRange(start, in.cursor());
      t.variant_list.push_back(v);
    } else {
      restore(p, m);
      p.fatal = false;
    }
    skip_entry(in);
  }
  t.variants = {begin, static_cast<uint32_t>(t.variant_list.size()) - begin};
}

// A token that opens the body: a group, or a delimiter the host found no
// partner for, whose body then runs to the end of the input.
bool opens_body(const Token* t, bool tuple) {
  return t->is_group(Delimiter::Brace) || t->is_punct('{') ||
         (tuple && (t->is_group(Delimiter::Parenthesis) || t->is_punct('(')));
}

bool recover_item(Parser& p, ParseStream& s) {
  Tree& t = p.t;
  t.tokens = s.rest();
  if (!recover_head(p, s)) return false;
  recover_where(p, s, t.generics);
  // The body: the first token that can open one, past anything unreadable.
  const bool tuple = t.body == Tree::Body::Struct && t.generics.where == nullptr;
  while (!s.empty() && !at(s, ';') && !opens_body(s.peek(), tuple)) skip_tree(s);
  if (s.empty() || at(s, ';') || t.body == Tree::Body::Union) return true;
  const Token* open = s.peek();
  const ParseStream body =
      open->is_group() ? s.enter(open)
                       : ParseStream(TokenRange(open + 1, s.end()), s.end_span(), s.depth() + 1)
                             .looking_through()
                             .with_stack(s.stack());
  if (open->is_group()) {
    s.next();
  } else {
    s.skip_to_end();
  }
  if (t.body == Tree::Body::Enum) {
    t.brace = open;
    recover_variants(p, body);
  } else {
    recover_fields(p, body, open, t.fields);
    if (open->is_group(Delimiter::Parenthesis)) recover_where(p, s, t.generics);
  }
  return true;
}

// Empties `tree` for a parse: a new tree in its place.
void reset(Tree& tree) {
  tree.~Tree();
  ::new (static_cast<void*>(&tree)) Tree{};
}

// Every entry parses on a copy of the caller's stream that looks through
// invisible groups, and moves the caller's cursor to where it stopped. One
// function for all of them; `out` is what the entry fills.
using Entry = bool (*)(Parser& p, ParseStream& in, void* out);
Err run(ParseStream& s, Tree& tree, Entry parse, void* out) {
  Parser p(tree);
  ParseStream in = s.looking_through();
  bool ok = parse(p, in, out);
  s.advance_to(in);
  if (ok) return {};
  if (!p.err) return internal_error_at(in.span(), "parser failed without an error");
  return syntax::move(p.err);
}

}  // namespace

Err parse_derive_input(ParseStream& s, Tree& tree) {
  reset(tree);
  return run(
      s, tree, [](Parser& p, ParseStream& in, void*) { return parse_item(p, in); }, nullptr);
}

Err parse_item(ParseStream& s, Tree& tree) {
  reset(tree);
  return run(
      s, tree, [](Parser& p, ParseStream& in, void*) { return parse_item_only(p, in); }, nullptr);
}

bool recover_derive_input(ParseStream& s, Tree& tree) {
  reset(tree);
  Parser p(tree);
  ParseStream in = s.looking_through();
  return recover_item(p, in);
}

Err parse_type(ParseStream& s, Tree& tree, uint32_t& out) {
  return run(
      s, tree,
      [](Parser& p, ParseStream& in, void* o) {
        return parse_type_impl(p, in, true, *static_cast<uint32_t*>(o));
      },
      &out);
}

Err parse_type_no_bounds(ParseStream& s, Tree& tree, uint32_t& out) {
  return run(
      s, tree,
      [](Parser& p, ParseStream& in, void* o) {
        return parse_type_impl(p, in, false, *static_cast<uint32_t*>(o));
      },
      &out);
}

Err parse_path_expr(ParseStream& s, Tree& tree, Path& out) {
  return run(
      s, tree,
      [](Parser& p, ParseStream& in, void* o) {
        Path& path = *static_cast<Path*>(o);
        if (!peek_fragment(in)) return parse_path(p, in, true, path);
        // A macro's `$path`: the path inside the invisible group, kept whole.
        const Token* g = in.next_tree();
        ParseStream c = in.enter(g);
        if (!parse_path(p, c, true, path) || !unexpected_leftover(p, c)) return false;
        path.tokens = TokenRange(g, tree_end(g));
        return true;
      },
      &out);
}

Err parse_turbofish(ParseStream& s, Tree& tree) {
  if (!peek_colon2_lt(s.looking_through())) return {};
  IndexRange ignored;
  return parse_generic_args(s, tree, ignored);
}

Err parse_generic_args(ParseStream& s, Tree& tree, IndexRange& out) {
  return run(
      s, tree,
      [](Parser& p, ParseStream& in, void* o) {
        return parse_angle_args(p, in, *static_cast<IndexRange*>(o));
      },
      &out);
}

Err parse_where_predicate(ParseStream& s, Tree& tree, WherePredicate& out) {
  return run(
      s, tree,
      [](Parser& p, ParseStream& in, void* o) {
        return parse_predicate(p, in, *static_cast<WherePredicate*>(o));
      },
      &out);
}

}  // namespace morvane::syntax
