#include "expand.h"

#include <cstdint>
#include <cstring>

#include "attr.h"
#include "fallback.h"
#include "fmt.h"
#include "generics.h"
#include "prop.h"
#include "syntax/literal.h"
#include "valid.h"

namespace morvane {

void private_to_tokens(syntax::Builder& b) { b.ident("__private17", b.cx().call_site()); }

namespace expand {

using syntax::Builder;
using syntax::SpanId;
using syntax::Token;
using syntax::TokenRange;
using syntax::TokenStream;

namespace {

// `::morvane::__private17` at the builder's span (the module name itself
// always at the call site).
void runtime(Builder& b) {
  b.code("::morvane::");
  private_to_tokens(b);
}

// `request` is the derive's own, as `attr::formatter` is, and written
// alike: bare at the mixed site, never located.
void request(Builder& b) { b.ident("request", b.cx().mixed_site()); }
// The span of a binding the derive declares, or of a use of it: at
// `location`, resolving as `resolution` does. The declaration and every use
// get their spans here, located even at the binding's own token, never a
// bare site or token span: a host that cannot locate spans (rust-analyzer's
// proc-macro server in its id-based span mode drops each located span to
// the call site) then moves them all alike, and they still resolve
// together, where a bare span beside a located one would part from it.
SpanId bound(SpanId location, SpanId resolution, syntax::Context& cx) {
  return cx.located_entry(location, resolution);
}

// A binding the derive declares for itself (`source`, `transparent`),
// located at `at`, in reach of the derive's tokens only.
void own(Builder& b, const char* name, SpanId at) {
  b.ident(name, bound(at, b.cx().mixed_site(), b.cx()));
}

// A span at `location` that resolves names at the call site: the names the
// generated code declares (`self`, its bindings) are declared there, while
// the user's tokens around them may come from another macro context.
SpanId here(SpanId location, syntax::Context& cx) {
  return cx.located_at(location, cx.call_site());
}

// A generator's writer: code templates with holes. A template's text goes
// to `Builder::code` as it is; a backquote and one character write what no
// fixed text can:
//
//   `c `0 `1  go to the call site, to `span[0]`, to `span[1]`
//   `h        go to a new span at `span[0]` that resolves at the call site
//   `P        the runtime's module (`::morvane::`P is the runtime's path)
//   `F `Q     the derive's own `__formatter` and `request`
//   `s `t `l  its own `source`, `transparent` and `location` at the call
//   `S `T     site, and the first two located at `span[0]`
//   `m `n     `member` and `member2`, as `MemberUnraw::to_tokens` writes them
//   `k `v     the tokens `token` and `variant`; `x the range `tokens`
//   `N        the item's name
//   `I `Y     the generics after `impl`; the name and its generics after `for`
//   `W `w     the where clause with `bounds` added; as written
//   `q        a `?` joint with the punctuation after it
//
// Each run of text is a template of its own, so punctuation before a hole
// stands alone, as before any other call. One template in place of a run
// of builder calls keeps the generators small, which is what compiling
// this file costs.
class BoundTokens;

struct Put {
  Put(Builder& b, const syntax::Generics* g, const syntax::Tree* tree, const Token* self_type);

  void operator()(const char* tpl);

  Builder& b;
  const SpanId call;
  const syntax::Generics* g;
  const syntax::Tree* tree;
  const Token* self_type;
  const generics::InferredBounds* bounds = nullptr;
  // For the generators' helpers: the item's name as written, the bounds'
  // tokens, and the lints the item names (`mentioned_lints`).
  const Token* item = nullptr;
  BoundTokens* bt = nullptr;
  uint8_t lints = 0;
  SpanId span[2] = {};
  const MemberUnraw* member = nullptr;
  const MemberUnraw* member2 = nullptr;
  const Token* token = nullptr;
  const Token* variant = nullptr;
  TokenRange tokens;
};

Put::Put(Builder& b, const syntax::Generics* g, const syntax::Tree* tree, const Token* self_type)
    : b(b), call(b.cx().call_site()), g(g), tree(tree), self_type(self_type) {}

void Put::operator()(const char* tpl) {
  syntax::Context& cx = b.cx();
  const char* const end = tpl + std::strlen(tpl);
  for (const char* p = tpl;;) {
    const void* hole = std::memchr(p, '`', static_cast<size_t>(end - p));
    const char* q = hole ? static_cast<const char*>(hole) : end;
    if (q > p) b.code(Str(p, static_cast<size_t>(q - p)));
    if (q + 1 >= end) return;
    switch (q[1]) {
      case 'c': b.at(call); break;
      case '0': b.at(span[0]); break;
      case '1': b.at(span[1]); break;
      case 'h': b.at(here(span[0], cx)); break;
      case 'P': private_to_tokens(b); break;
      case 'F': attr::formatter(b); break;
      case 'Q': request(b); break;
      case 's': own(b, "source", call); break;
      case 't': own(b, "transparent", call); break;
      case 'l': own(b, "location", call); break;
      case 'S': own(b, "source", span[0]); break;
      case 'T': own(b, "transparent", span[0]); break;
      case 'm': member->to_tokens(b); break;
      case 'n': member2->to_tokens(b); break;
      case 'k': b.splice(TokenRange(token, token + 1)); break;
      case 'v': b.splice(TokenRange(variant, variant + 1)); break;
      case 'x': b.splice(tokens); break;
      case 'N': b.ident_at(*self_type, self_type->span); break;
      case 'I': impl_generics(*g, *tree, b); break;
      case 'Y':
        b.ident_at(*self_type, self_type->span);
        type_generics(*g, *tree, b);
        break;
      case 'W': bounds->augment_where_clause(*g, *tree, b); break;
      case 'w': where_clause(*g, b); break;
      case 'q': b.punct('?', syntax::Spacing::Joint); break;
      default: cx.fault("unknown hole in a code template");
    }
    p = q + 2;
  }
}

// The local a field is bound to by `fields_pat`, at the member and
// resolving there, as its uses in a message do (`bound`); the member's own
// span where the tokens of the message `d` name it (`fmt::names_binding`).
void binding(const Field& f, Builder& b, const attr::Display* d = nullptr) {
  syntax::Context& cx = b.cx();
  const bool bare =
      d && fmt::names_binding(*d, f.member.is_named() ? f.member.ident().text()
                                                      : positional_local(cx, f.member.index()));
  const SpanId at = bare ? f.member.span() : bound(f.member.span(), f.member.span(), cx);
  if (f.member.is_named()) {
    b.ident_at(f.member.ident().to_local(), at);
  } else {
    b.ident(positional_local(cx, f.member.index()), at);
  }
}

bool has_params(const syntax::Generics& g, const syntax::Tree& tree,
                syntax::GenericParam::Kind kind = syntax::GenericParam::Kind::Type) {
  for (uint32_t i = 0; i < g.params.count; ++i)
    if (tree.params[g.params.begin + i].kind == kind) return true;
  return false;
}

void write_token(const Token& t, Builder& b) { b.splice(TokenRange(&t, &t + 1)); }

// A copy of `t` that does not join the punctuation written after it.
void write_alone(const Token& t, Builder& b) {
  Token copy = t;
  copy.spacing = syntax::Spacing::Alone;
  write_token(copy, b);
}

// The comma the item wrote before its generic parameter `i` (> 0): the
// splits are the item's own tokens, separators included.
void param_separator(const syntax::Generics& g, const syntax::Tree& tree, uint32_t i, Builder& b) {
  const Token* comma = tree.params[g.params.begin + i - 1].tokens.end;
  if (!comma->is_punct(',')) b.cx().fault("generic parameters without a comma");
  write_token(*comma, b);
}

// The lints an implementation can raise where the user's allowances on the
// item do not reach. Each is allowed only where the generated code can
// raise it, so that a crate that forbids one still derives every item whose
// code cannot: call-site tokens raise none of them (rustc keeps these lints
// off code from another crate's macro), so they come from the user's tokens
// the impl repeats (bounds, types, message arguments), from the bindings it
// names after fields, and from the generic parameters it declares again.
struct Allow {
  // Set where the generated code can raise the lint; `allow_attr` then
  // writes those the item's own tokens leave to it (see `Mentioned`).
  bool deprecated = false;              // reads fields, names variants, repeats types
  bool unused_qualifications = false;   // repeats a qualified path
  bool non_camel_case_types = false;    // type parameters
  bool non_snake_case = false;          // lifetimes; bindings named after fields
  bool non_upper_case_globals = false;  // const parameters
  bool bounds = false;                  // repeats the item's written bounds

  // An inferred bound on a type the user wrote.
  void infers(TokenRange user) { repeats(user); }
  // The impl repeats the user's tokens `user`: a qualified path among them
  // is the item's own, which rustc may find needlessly qualified.
  void repeats(TokenRange user) {
    for (const Token* t = user.begin; t < user.end; ++t)
      if (t->is_punct(':') && t->spacing == syntax::Spacing::Joint && t + 1 < user.end &&
          t[1].is_punct(':'))
        unused_qualifications = true;
  }
};

// rustc's case rules, on ASCII; any other name counts as breaking them, so
// that the allowance is written whenever rustc might lint. Snake and camel
// case leave leading and trailing underscores alone.
enum class Case : uint8_t { Snake, Camel, Upper };
bool keeps_case(Str name, Case rule) {
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  size_t b = 0, e = name.size();
  if (rule != Case::Upper) {
    while (b < e && name[b] == '_') ++b;
    while (e > b && name[e - 1] == '_') --e;
  }
  for (size_t i = b; i < e; ++i) {
    const char c = name[i], next = i + 1 < e ? name[i + 1] : '\0';
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
    const bool next_cased = (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z');
    switch (rule) {
      case Case::Snake:
        if (upper || (c == '_' && next == '_')) return false;
        break;
      case Case::Camel:
        if ((i == b && lower) || (c == '_' && (next == '_' || next_cased)) ||
            (next == '_' && (upper || lower)))
          return false;
        break;
      case Case::Upper:
        if (lower) return false;
        break;
    }
  }
  return true;
}

// What every impl can raise: `deprecated`, since each repeats the item's
// types, and what repeating the item's generics can raise: the parameters'
// names, and the written bounds (clippy's verdict on the item's own
// repeated bounds; the inferred ones repeat none of the item's).
void allow_generics(const syntax::Generics& g, const syntax::Tree& tree, Allow& a) {
  a.deprecated = true;
  // By the parameter's kind: lifetimes, types, consts.
  static constexpr Case kRules[] = {Case::Snake, Case::Camel, Case::Upper};
  static constexpr bool Allow::*kLints[] = {&Allow::non_snake_case, &Allow::non_camel_case_types,
                                            &Allow::non_upper_case_globals};
  for (uint32_t i = 0; i < g.params.count; ++i) {
    const syntax::GenericParam& p = tree.params[g.params.begin + i];
    const auto kind = static_cast<size_t>(p.kind);
    if (!keeps_case(p.name->text, kRules[kind])) a.*kLints[kind] = true;
    if (p.kind != syntax::GenericParam::Kind::Type) continue;
    for (const Token* t = p.name + 1; t < p.decl.end; ++t) {
      if (!t->is_punct(':')) continue;
      a.bounds = true;
      a.repeats(TokenRange(t + 1, p.decl.end));
      break;
    }
  }
  if (g.where != nullptr && g.predicates.count > 0) {
    a.bounds = true;
    a.repeats(g.where_tokens);
  }
}

// Bits of the lints named.
enum Mentioned : uint8_t {
  kDeprecated = 1,
  kUnusedQualifications = 2,
  kNonCamelCaseTypes = 4,
  kNonSnakeCase = 8,
  kNonUpperCaseGlobals = 16,
  kBounds = 32,          // clippy's lints on repeated bounds
  kDeprecatedItem = 64,  // a `#[deprecated]` field or variant
  kStyle = kNonCamelCaseTypes | kNonSnakeCase | kNonUpperCaseGlobals,
};

// The lints the item names: in its allowances (`#[allow(...)]`,
// `#[expect(...)]`, lint groups included) and, for `deprecated`, in
// `#[deprecated]` on a field or variant, which the generated code reads.
// rustc judges the item's tokens that an impl repeats (types, bounds,
// parameters, field names) as it judges the item itself, except where an
// allowance on the item reaches the item alone: only those lints need an
// allowance of their own, and a crate that forbids a lint cannot allow it
// on an item. Any word of these names anywhere in the item counts, which
// errs on the side of allowing.
uint8_t mentioned_lints(const syntax::Tree& tree) {
  struct Word {
    Str text;
    uint8_t lints;
  };
  static constexpr Word kWords[] = {{"warnings", kDeprecated | kUnusedQualifications | kStyle},
                                    {"nonstandard_style", kStyle},
                                    {"deprecated", kDeprecated},
                                    {"unused_qualifications", kUnusedQualifications},
                                    {"non_camel_case_types", kNonCamelCaseTypes},
                                    {"non_snake_case", kNonSnakeCase},
                                    {"non_upper_case_globals", kNonUpperCaseGlobals},
                                    {"trait_duplication_in_bounds", kBounds},
                                    {"type_repetition_in_bounds", kBounds}};
  uint8_t m = 0;
  for (const Token* t = tree.tokens.begin; t < tree.tokens.end; ++t) {
    // No word is shorter than `warnings`: most identifiers need no look.
    if (!t->is_ident() || t->text.size() < 8) continue;
    // `#[deprecated]` itself: the generated code names fields and variants
    // at the call site, where their deprecation is not reported.
    // A macro's `#[$a:meta]` holds it in invisible groups.
    const Token* open = t;
    while (open > tree.tokens.begin && open[-1].is_group(syntax::Delimiter::None)) --open;
    if (open > tree.tokens.begin && open[-1].is_group(syntax::Delimiter::Bracket) &&
        t->text == "deprecated") {
      m |= kDeprecatedItem;
      continue;
    }
    for (const Word& w : kWords)
      if (t->text == w.text) m |= w.lints;
  }
  return m;
}

// One `#[allow(...)]` with every lint the impl can raise that the item
// leaves to it, if any.
void allow_attr(const Allow& a, uint8_t m, Builder& b) {
  // The lints in the order written, each with the bit of `m` that must be
  // set for it: the item leaves it to the impl only where it allows it.
  struct Lint {
    bool Allow::*raised;
    uint8_t mentioned;
    Str name;
  };
  static constexpr Lint kLints[] = {
      {&Allow::deprecated, kDeprecated, "deprecated"},
      {&Allow::unused_qualifications, kUnusedQualifications, "unused_qualifications"},
      {&Allow::non_camel_case_types, kNonCamelCaseTypes, "non_camel_case_types"},
      {&Allow::non_snake_case, kNonSnakeCase, "non_snake_case"},
      {&Allow::non_upper_case_globals, kNonUpperCaseGlobals, "non_upper_case_globals"},
      {&Allow::bounds, kBounds,
       "clippy::trait_duplication_in_bounds, clippy::type_repetition_in_bounds"}};
  b.at_call_site();
  bool any = false;
  for (const Lint& l : kLints) {
    if (!(a.*l.raised) || !(m & l.mentioned)) continue;
    b.code(any ? Str(",") : Str("#[allow("));
    b.code(l.name);
    any = true;
  }
  if (any) b.code(")]");
}

// `(&&&(` and `,))` around a source or transparent field's reference (in
// the templates below): the receiver of `.as_dyn_error()` and
// `.morvane_provide(..)`, whose runtime impls reach the error through the
// shapes method lookup tries from there, and take any other field as it
// is, so that a field that is no error is an unmet `Error` bound in the
// user's terms, never a missing method.

// The bounds written into where clauses, built on first use: an item
// without type parameters never needs them.
class BoundTokens {
 public:
  explicit BoundTokens(syntax::Context& cx) : cx_(cx) {}

  TokenRange of_trait(attr::Trait t) {
    return part(static_cast<uint32_t>(t));
  }                                                   // `::core::fmt::«Trait»`
  TokenRange self_type() { return part(kSelf); }      // `Self`
  TokenRange error() { return part(kError); }         // `::morvane::__private17::Error`
  TokenRange static_only() { return part(kStatic); }  // `'static`

 private:
  // After the formatting traits, in their order.
  enum Part : uint32_t {
    kSelf = static_cast<uint32_t>(attr::Trait::UpperExp) + 1,
    kError,
    kStatic,
    kParts
  };

  TokenRange part(uint32_t p) {
    if (all_.empty()) build();
    const Token* base = all_.data();
    return TokenRange(base + (p == 0 ? 0 : ends_[p - 1]), base + ends_[p]);
  }
  void build() {
    Builder b(cx_, all_);
    for (uint32_t t = 0; t < kSelf; ++t) {
      attr::trait_to_tokens(static_cast<attr::Trait>(t), b);
      ends_[t] = static_cast<uint32_t>(all_.size());
    }
    b.code("Self");
    ends_[kSelf] = static_cast<uint32_t>(all_.size());
    runtime(b);
    b.code("::Error");
    ends_[kError] = static_cast<uint32_t>(all_.size());
    b.code("'static");
    ends_[kStatic] = static_cast<uint32_t>(all_.size());
  }

  syntax::Context& cx_;
  TokenStream all_;
  uint32_t ends_[kParts] = {};
};

// `Self: Debug + Display` on the error implementation of a generic item;
// recorded after the source bounds.
void insert_self_bounds(const syntax::Generics& g, const syntax::Tree& tree, BoundTokens& bt,
                        generics::InferredBounds& bounds) {
  if (!has_params(g, tree)) return;
  bounds.insert(bt.self_type(), bt.of_trait(attr::Trait::Debug));
  bounds.insert(bt.self_type(), bt.of_trait(attr::Trait::Display));
}

// The one type argument of a path type written `...::Name<T>`, or null.
const syntax::Type* sole_type_argument(const syntax::Type& ty, const syntax::Tree& tree, Str name) {
  if (ty.kind != syntax::Type::Kind::Path || ty.path.segments.count == 0) return nullptr;
  const syntax::PathSegment& last =
      tree.segments[ty.path.segments.begin + ty.path.segments.count - 1];
  if (last.ident->text != name || last.args != syntax::PathSegment::Args::Angle ||
      last.generic_args.count != 1)
    return nullptr;
  const syntax::GenericArg& arg = tree.args[last.generic_args.begin];
  return arg.kind == syntax::GenericArg::Kind::Type ? &tree.type(arg.type) : nullptr;
}

// The type behind one of the pointers std writes around errors: a
// reference, `Box`, `Rc`, `Arc`, or `Pin` of one of these; else null.
const syntax::Type* pointee_step(const syntax::Type& ty, const syntax::Tree& tree) {
  if (ty.kind == syntax::Type::Kind::Reference || ty.kind == syntax::Type::Kind::Paren)
    return &tree.type(ty.elem);
  static constexpr Str kPointers[] = {"Box", "Rc", "Arc"};
  for (Str name : kPointers)
    if (const syntax::Type* inner = sole_type_argument(ty, tree, name)) return inner;
  const syntax::Type* pinned = sole_type_argument(ty, tree, "Pin");
  return pinned && pointee_step(tree.ungrouped(*pinned), tree) ? pinned : nullptr;
}

// What a generic source or transparent field reaches, which its bound is
// on: the type through those pointers, as the runtime's `Deref` steps go.
// `Rc<E>` and `Pin<Box<E>>` are no errors for any `E`, and `E: Error`
// makes `Box<E>`, `Arc<E>` and `&E` errors too. A type of the user's that
// derefs to an error cannot be told from a generic error type, which is the
// one its bound must name, so it is not looked through.
const syntax::Type& pointee(const syntax::Type& written, const syntax::Tree& tree) {
  const syntax::Type* ty = &tree.ungrouped(written);
  while (const syntax::Type* inner = pointee_step(*ty, tree)) ty = &tree.ungrouped(*inner);
  return *ty;
}

// The bound a source field adds to the error implementation: `Error +
// 'static` on what it reaches when that mentions a type parameter (`E` of
// `&'static E` too), or only `'static` where it is the item itself (a
// recursive source), which is an error through this very impl. A
// transparent field asks `Error` alone, and nothing of the item itself.
void insert_source_bound(const Field& f, bool transparent, Put& p, generics::InferredBounds& bounds,
                         Allow& a) {
  const syntax::Tree& tree = *p.tree;
  if (!has_params(*p.g, tree)) return;
  const syntax::Type* optional = transparent ? nullptr : type_parameter_of_option(*f.ty, tree);
  const syntax::Type& reached = pointee(optional ? *optional : *f.ty, tree);
  if (generics::names_item(reached, p.item->text, tree)) {
    if (transparent) return;
    bounds.insert(reached.tokens, p.bt->static_only());
  } else if (generics::ParamsInScope(tree, *p.g).intersects(reached)) {
    // Two bounds, so that a transparent field of the same type, which
    // asks `Error` alone, adds no second `Error`.
    bounds.insert(reached.tokens, p.bt->error());
    if (!transparent) bounds.insert(reached.tokens, p.bt->static_only());
  } else {
    return;
  }
  a.infers(reached.tokens);
}

// Display bounds from the field traits a message uses.
using attr::FieldTrait;

void insert_display_bounds(const FieldTrait* begin, const FieldTrait* end,
                           const syntax::Vec<Field>& fields, Put& p,
                           generics::InferredBounds& bounds, Allow& a) {
  for (const FieldTrait* it = begin; it != end; ++it) {
    if (it->field >= fields.size()) continue;
    const Field& f = fields[it->field];
    if (!f.contains_generic) continue;
    bounds.insert(f.ty->tokens, p.bt->of_trait(it->trait));
    a.infers(f.ty->tokens);
  }
}

// A transparent container formats its one field with `Display`.
void insert_transparent_display_bound(const syntax::Vec<Field>& fields, Put& p,
                                      generics::InferredBounds& bounds, Allow& a) {
  static constexpr FieldTrait kImplied[] = {{0, attr::Trait::Display}};
  insert_display_bounds(kImplied, kImplied + 1, fields, p, bounds, a);
}

// Whether two roles fall on one field (either may be absent).
bool same_field(const Field* a, const Field* b) { return a && b && a->member == b->member; }

// Validation leaves a transparent container one field; `try_expand` checks
// that before anything calls this.
const Field& only_field(const syntax::Vec<Field>& fields) { return fields.front(); }

// `#[...] impl «generics» «trait» for «self_type» «type generics» «where» {`
// with the item's generics and `bounds`.
void impl_open(Put& p, const Allow& a, const generics::InferredBounds& bounds, const char* trait) {
  allow_attr(a, p.lints, p.b);
  p.bounds = &bounds;
  p("`c#[automatically_derived] impl`I`c");
  p(trait);
  p(" for`Y`W`c{");
}

// The runtime traits a `source` method imports, by the forms its fields
// take (`reach_open`).
enum Imports : uint8_t { kAdapter = 1, kDynError = 2 };
uint8_t imports_of(prop::SourceForm form) {
  switch (form) {
    case prop::SourceForm::AsItIs: return 0;
    case prop::SourceForm::StdByName: return kDynError;
    case prop::SourceForm::Adapted: return kAdapter;
  }
  return 0;
}

// Around a source's or transparent field's reference, at `span[0]`: what
// takes it to `&dyn Error` (see `prop::SourceForm`).
// A source taken by its name, `source`, through the adapter, is checked by
// a runtime trait whose unmet bound tells why the field counts as the
// source (`by_name`).
void reach_open(prop::SourceForm form, Put& p, bool by_name = false) {
  switch (form) {
    case prop::SourceForm::AsItIs: break;
    case prop::SourceForm::StdByName: break;
    case prop::SourceForm::Adapted:
      p(by_name ? "`0::morvane::`P::ErrorSource::error_source((&&&(`0" : "`0(&&&(`0");
      break;
  }
}
void reach_close(prop::SourceForm form, Put& p, bool by_name = false) {
  switch (form) {
    case prop::SourceForm::AsItIs: break;
    case prop::SourceForm::StdByName: p("`0.dyn_error()"); break;
    case prop::SourceForm::Adapted:
      p(by_name ? "`0,)).as_dyn_error())" : "`0,)).as_dyn_error()");
      break;
  }
}

bool source_by_name(const Field& s) { return !s.attrs.source && !s.attrs.from; }

// `imports`: the runtime traits the forms of the sources call.
void source_method_open(uint8_t imports, Put& p) {
  p("`cfn source(&self) -> ::core::option::Option<&(dyn ::morvane::`P::Error + 'static)> {");
  if (imports & kAdapter) p("use ::morvane::`P::AsDynError as _;");
  if (imports & kDynError) p("use ::morvane::`P::DynError as _;");
}

// The method goes through the runtime's `provide!`, which keeps it where
// the compiler has the error-request API and drops it elsewhere: only the
// runtime can tell which compiler builds the user's crate. The caller
// closes the method's body and the macro's braces, `} }`.
void provide_method_open(Put& p) {
  p("`c::morvane::`P::provide! { fn provide<'_request>(&'_request self,`Q"
    "`c: &mut ::core::error::Request<'_request>) {");
}

void fmt_fn_open(Put& p) {
  p("`cfn fmt(&self,`F`c: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {");
}

// What a message's own tokens can raise: qualified paths in its
// arguments. Its locals (`__display__reason`) are at the mixed site, where
// no lint judges their names.
void allow_message(const attr::Display& d, Allow& a) { a.repeats(TokenRange(d.arguments)); }

// Offers a backtrace field to the request: the field is `«receiver».«member»`
// (`self_receiver`), or an enum arm's binding `backtrace`. Where `offer` is
// false the statements only type-check and read the field as the offer
// would, for compilers without the error-request API. Either way the field
// goes through `let backtrace: &Backtrace = «value»;` at its type, so that a
// field that holds no backtrace is one type error there, on every compiler.
// `request.provide_ref::<` is spaced as rustc lexes it: `::<::` is one run
// of joint punctuation.
void self_provide(const Field& bf, bool self_receiver, bool offer, Put& p) {
  Builder& b = p.b;
  const SpanId at = here(bf.ty->tokens.begin->span, b.cx());
  const bool optional = type_is_option(*bf.ty, *p.tree);
  p.member = &bf.member;
  p.span[0] = at;
  if (optional) {
    p(self_receiver ? "`cif let ::core::option::Option::Some(backtrace) = &self.`m`c{"
                    : "`cif let ::core::option::Option::Some(backtrace) = backtrace`c{");
  }
  p(offer ? "`0let backtrace: &::morvane::`P::Backtrace ="
          : "`0let _: &::morvane::`P::Backtrace =");
  if (self_receiver && !optional) {
    // The member too: the whole place stands at the type.
    p(" &self.");
    if (bf.member.is_named()) {
      b.ident_at(bf.member.ident().to_local(), at);
    } else {
      b.integer(bf.member.index(), at);
    }
    p(";");
  } else {
    p(" backtrace;");
  }
  if (offer) p("`Q`c.provide_ref::<::morvane::`P::Backtrace>(backtrace);");
  if (optional) p("`c}");
}

// Offers a location field to the request, as `self_provide` offers a
// backtrace; where `offer` is false it only reads the field. The field's
// type is the derive's own check, so nothing here can fail to type-check.
void location_provide(const Field& lf, bool self_receiver, bool offer, Put& p) {
  p.member = &lf.member;
  p(offer ? "`Q`c.provide_ref::<::core::panic::Location<'static>>("
          : "`clet _: &::core::panic::Location<'static> =");
  p(self_receiver ? "`cself.`m" : "`l");
  p(offer ? "`c);" : "`c;");
}

// The location field a struct or variant offers and a `From` conversion
// fills: none where it is also the source or the backtrace, which those
// roles' own code reads.
const Field* own_location(const Field* location, const Field* source, const Field* backtrace) {
  return location && !same_field(location, source) && !same_field(location, backtrace) ? location
                                                                                       : nullptr;
}

// Where the compiler has no error-request API, a method that does what
// the `provide` method's backtrace offers do, save the offering: the
// verdict on a field that holds no backtrace is the same on every
// compiler, and the field is read, as the method reads it elsewhere. The
// method implements a runtime trait, which keeps it alive without an
// allowance a crate's `forbid(dead_code)` would refuse; the impl takes the
// item's own generics, so that a where clause naming `Self` means there
// what it means on the item. Hidden, so that the user's docs show no
// trait of the runtime. The caller writes its statements over `self` and
// closes it with `} } }`.
void unprovided_backtrace_open(Put& p) {
  p("`c::morvane::`P::provide! { @unprovided");
  Allow a;
  allow_generics(*p.g, *p.tree, a);
  allow_attr(a, p.lints, p.b);
  p("`c#[doc(hidden)] #[automatically_derived] impl`I`c::morvane::`P::BacktraceFields for`Y`w"
    "`c{ fn backtrace_fields(&self) {");
}

// A `From` impl's allowances and header, up to its opening brace: the
// conversion from `p.tokens`, located at the `#[from]` (`p.span[0]`).
void from_impl_open(Put& p) {
  const syntax::Generics& g = *p.g;
  const syntax::Tree& tree = *p.tree;
  Allow a;
  allow_generics(g, tree, a);
  a.repeats(p.tokens);
  allow_attr(a, p.lints, p.b);
  // At the `#[from]`: the impl's first token is where rustc reports a
  // conflicting impl; the item's span runs from `impl` to its braces, both
  // at the `#[from]` itself, so that rustc points there without more ado.
  p.span[1] = here(p.span[0], p.b.cx());
  p("`0#[automatically_derived] impl`I`1::core::convert::From<`x`1> for`Y`w`0{");
}

// One `From` implementation. `variant` is null for a struct. The impl is
// located at the `#[from]`, so that a conflicting impl is reported there;
// its paths resolve at the call site, in the derive's edition.
// `location`, when there is one, gets the caller of the conversion; with
// `#[from(others = default)]` every other field of `fields` its default.
void from_impl(const Token* variant, const syntax::Vec<Field>& fields, const Field& from,
               const Field* backtrace, const Field* location, Put& p) {
  const syntax::Tree& tree = *p.tree;
  syntax::Context& cx = p.b.cx();
  SpanId span = from.attrs.from->span;
  p.span[0] = span;
  p.tokens = unoptional_type(*from.ty, tree);
  Token source;
  source.kind = syntax::TokenKind::Ident;
  source.text = "source";
  source.span = cx.located_at(span, cx.mixed_site());
  p.token = &source;
  p.variant = variant;

  from_impl_open(p);
  // `?` calls `from` through `#[track_caller]` code: the caller is the `?`.
  if (location) p("`c#[track_caller]");
  p("`cfn from(`k:`x`c) -> Self {`N");
  if (variant) p("`c::`v");
  from_initializer(from, backtrace, source, tree, p.b, location,
                   from.attrs.from->others_default ? &fields : nullptr);
  p("`c} }");
}

// Whether the identifier at `t` can read a local of its name: not a field
// or method (`.len()`), a path segment (`a::b`), a macro's name, a
// lifetime, the name of a named argument or a pattern's binding
// (`flag = 'z'`, `x =>`), or a field of a struct expression (`S { x: 1 }`).
bool may_read(const TokenStream& tokens, const Token* t) {
  using syntax::Spacing;
  const Token* begin = tokens.data();
  const Token* end = tokens.data() + tokens.size();
  if (t > begin) {
    const Token& prev = t[-1];
    if (prev.is_punct('\'')) return false;
    if (prev.is_punct('.') &&
        !(t - 1 > begin && t[-2].is_punct('.') && t[-2].spacing == Spacing::Joint))
      return false;
    if (prev.is_punct(':') && t - 1 > begin && t[-2].is_punct(':')) return false;
  }
  if (t + 1 < end) {
    const Token& next = t[1];
    const bool joint = next.spacing == Spacing::Joint && t + 2 < end;
    if (next.is_punct(':')) return false;
    if (next.is_punct('!') && !(joint && t[2].is_punct('='))) return false;
    if (next.is_punct('=') && !(joint && t[2].is_punct('='))) return false;
  }
  return true;
}

// How a message uses the local `fields_pat` binds `f` to.
enum class Use : uint8_t {
  None,
  Named,  // by a generated binding or a `.field` shorthand
  Maybe,  // by an identifier of the same name in the arguments, which may be
          // the local or something else of that name (a closure's parameter)
};

// Whether the arguments may read `word`: an identifier that can, or a
// nested format string that may capture it.
bool arguments_read(const TokenStream& tokens, Str word) {
  for (const Token& t : tokens) {
    if (t.is_ident() ? t.text == word && may_read(tokens, &t)
                     : t.is_literal() && syntax::is_string_literal(t.text) &&
                           fmt::literal_captures(t.text, word))
      return true;
  }
  return false;
}

// How often the identifier `word` stands in `tokens`.
uint32_t ident_count(const TokenStream& tokens, Str word) {
  uint32_t n = 0;
  for (const Token& t : tokens) n += t.is_ident() && t.text == word;
  return n;
}

// `sole`: the one message binding whose value is the local alone, when the
// message names the local nowhere else; else `kNone`.
Use local_use(const attr::Display& d, Str local, uint32_t& sole) {
  const bool in_arguments = arguments_read(d.arguments, local);
  uint32_t uses = 0;
  sole = syntax::kNone;
  for (uint32_t i = 0; i < d.local_bindings.size(); ++i) {
    const attr::Binding& binding = d.local_bindings[i];
    if (ident_count(binding.value, local) == 0) continue;
    sole = ++uses == 1 && !in_arguments && !binding.argument && binding.value.size() == 1
               ? i
               : syntax::kNone;
  }
  for (const attr::Shorthand& sh : d.shorthands) {
    if (sh.at < d.arguments.size() && d.arguments[sh.at].text == local) {
      sole = syntax::kNone;
      return Use::Named;
    }
  }
  if (uses != 0) return Use::Named;
  return in_arguments ? Use::Maybe : Use::None;
}

// Fields whose types nest deeper than this (delimiters and angle brackets
// counted) are bound only when the message names them: rustc overflows its
// stack on any body that reads a field of a few thousand nested one-element
// tuples, while the item alone compiles. rustc's own default recursion
// limit is 128, so no type below it is affected.
constexpr uint32_t kBindableNesting = 128;

bool nested_deeper_than_bindable(const syntax::Type& ty) {
  // The ends of the groups open at a token: never more than the limit and
  // the one that passes it.
  const Token* ends[kBindableNesting + 1];
  size_t open = 0;
  uint32_t angles = 0;
  for (const Token* t = ty.tokens.begin; t < ty.tokens.end; ++t) {
    while (open > 0 && ends[open - 1] == t) --open;
    if (t->is_group()) {
      ends[open++] = syntax::tree_end(t);
    } else if (t->is_punct('<')) {
      ++angles;
    } else if (t->is_punct('>') && angles > 0 && !(t > ty.tokens.begin && t[-1].is_punct('-'))) {
      --angles;
    }
    if (open + angles > kBindableNesting) return true;
  }
  return false;
}

// How a message's pattern binds each field. Every field is read, so that a
// field only the message shows is no dead code; one the message does not
// use is bound at its name but in the call site's context, where no lint
// reports it unused or names its case, and where the user's tokens still
// see it (rustc suggests it for a misspelt `.field`). A field that the
// message shows as it is, and uses nowhere else, is bound straight to the
// message's local (`{path: __display_path}`), which then needs no `match`.
// Per field, one of these, or the index of the message binding it is bound
// as.
constexpr uint32_t kNotBound = 0xffffffffu;  // nested too deep
constexpr uint32_t kUsed = 0xfffffffeu;
constexpr uint32_t kUnused = 0xfffffffdu;
// Bound as `kUsed`, where the arguments may read it or may not (a closure's
// parameter of the same name): the display reads it once more itself,
// `let _ = name;`, so that it is never unused.
constexpr uint32_t kMaybe = 0xfffffffcu;
bool by_name(uint32_t how) { return how == kUsed || how == kMaybe; }

// One record serves every container of an item, each taking its part in
// turn.
struct Bound {
  syntax::List<uint32_t> fields;
  syntax::List<bool> in_pattern;  // per message binding: bound by the pattern
  bool non_snake = false;         // a used binding named after a field not in snake case
};

void bound_fields(const syntax::Vec<Field>& fields, const attr::Display* d, syntax::Context& cx,
                  Bound& out) {
  const size_t base = out.fields.size(), bindings = out.in_pattern.size();
  out.fields.resize(base + fields.size());
  out.in_pattern.resize(bindings + (d ? d->local_bindings.size() : 0));
  uint32_t* how = out.fields.data() + base;
  for (const Field& f : fields) {
    uint32_t& h = *how++;
    h = kNotBound;
    Use use = Use::Named;
    if (d) {
      Str local =
          f.member.is_named() ? f.member.ident().text() : positional_local(cx, f.member.index());
      uint32_t sole;
      use = local_use(*d, local, sole);
      if (use == Use::None) {
        if (!nested_deeper_than_bindable(*f.ty)) h = kUnused;
        continue;
      }
      if (sole != syntax::kNone) {
        h = sole;
        out.in_pattern[bindings + sole] = true;
        continue;
      }
    }
    h = use == Use::Maybe ? kMaybe : kUsed;
    // A positional field's local, `_0`, is the call site's; a named one is
    // the user's name, which rustc judges in the pattern.
    if (!f.member.is_named()) continue;
    Str name = f.member.ident().text();
    if (!keeps_case(name, Case::Snake)) out.non_snake = true;
  }
}

void allow_bound(const Bound& bound, Allow& a) {
  a.non_snake_case = a.non_snake_case || bound.non_snake;
}

// What one struct or variant asks of the error impl: the bound of its
// transparent or source field. Returns the imports its form needs.
uint8_t error_needs(const attr::Attrs& attrs, const syntax::Vec<Field>& fields, Put& p,
                    generics::InferredBounds& bounds, Allow& a) {
  if (attrs.transparent) {
    const Field& f = only_field(fields);
    insert_source_bound(f, true, p, bounds, a);
    return imports_of(prop::source_form(f, f.ty->tokens));
  }
  const Field* s = prop::source_field(fields);
  if (!s) return 0;
  insert_source_bound(*s, false, p, bounds, a);
  return imports_of(prop::source_form(*s, unoptional_type(*s->ty, *p.tree)));
}

// What one struct or variant with a message, a `fmt` function or a
// transparent field (bound by a pattern) asks of the display impl: the
// bounds it implies, and how its pattern binds the fields (`allow_bound`
// takes the allowances that asks for, once for all).
void display_needs(const attr::Attrs& attrs, const syntax::Vec<Field>& fields, Put& p,
                   generics::InferredBounds& bounds, Allow& a, Bound& bound) {
  syntax::Context& cx = p.b.cx();
  if (attrs.display) {
    const attr::Display& d = *attrs.display;
    const syntax::List<FieldTrait>& implied = d.field_traits;
    insert_display_bounds(implied.data(), implied.data() + implied.size(), fields, p, bounds, a);
    allow_message(d, a);
    bound_fields(fields, &d, cx, bound);
  } else {
    if (!attrs.fmt) {
      insert_transparent_display_bound(fields, p, bounds, a);
    } else {
      a.repeats(attrs.fmt->path);
    }
    bound_fields(fields, nullptr, cx, bound);
  }
}

// The pattern of a message's `let Self «pattern» = self;` or match arm:
// `fields_pat`, the unused fields' locals in the call site's context, and a field
// nested too deep to bind left out (`{a, ..}`, `(_0, _)`).
// With `how` null, or every field used, it is `fields_pat`.
void display_fields_pat(const syntax::Vec<Field>& fields, const attr::Display* d,
                        const uint32_t* how, Put& p) {
  Builder& b = p.b;
  bool all = true, rest = false;
  for (size_t i = 0; how && i < fields.size(); ++i) {
    all = all && by_name(how[i]);
    rest = rest || how[i] == kNotBound;
  }
  if (fields.empty()) {
    p("`c{}");
    return;
  }
  bool named = fields.front().member.is_named();
  b.at(p.call).open(named ? syntax::Delimiter::Brace : syntax::Delimiter::Parenthesis);
  bool first = true;
  for (const Field& f : fields) {
    const uint32_t h = how ? *how++ : kUsed;
    if (named && h == kNotBound) continue;
    if (!first) p("`c,");
    first = false;
    if (by_name(h)) {
      if (all && f.member.is_named() != named) b.cx().fault("fields both named and positional");
      // The field's name apart from its binding, at the call site, where
      // a deprecated field's use is not reported.
      p.member = &f.member;
      if (named && (p.lints & kDeprecatedItem)) p("`m`c:");
      binding(f, b, d);
      continue;
    }
    if (h == kNotBound) {
      p("`c_");
      continue;
    }
    p.member = &f.member;
    if (named) p("`m`c:");
    if (h != kUnused) {
      const Token& local = d->local_bindings[h].local;
      b.ident_at(local, local.span);
      continue;
    }
    Token local;
    local.kind = syntax::TokenKind::Ident;
    local.text =
        named ? f.member.ident().to_local().text : positional_local(b.cx(), f.member.index());
    local.raw = named && f.member.ident().to_local().raw;
    local.span = here(f.member.span(), b.cx());
    write_token(local, b);
  }
  if (named && !all) p(first ? "`c.." : rest ? "`c, .." : "");
  b.close();
}

// `let _ = name;` for each field bound as `kMaybe` by the pattern of the
// message `d`; whether there is one.
bool maybe_reads(const syntax::Vec<Field>& fields, const attr::Display* d, const uint32_t* how,
                 Put& p, bool write) {
  bool any = false;
  for (size_t i = 0; how && i < fields.size(); ++i) {
    if (how[i] != kMaybe) continue;
    any = true;
    if (!write) break;
    p("`clet _ =");
    binding(fields[i], p.b, d);
    p("`c;");
  }
  return any;
}

}  // namespace

// ---- generation helpers ----

void generics_allowance(const syntax::Generics& g, const syntax::Tree& tree, Builder& b) {
  Allow a;
  allow_generics(g, tree, a);
  allow_attr(a, mentioned_lints(tree), b);
}

void from_stand_in(const syntax::Tree& tree, const Token& self_type, SpanId from, TokenRange ty,
                   Builder& b) {
  Put p(b, &tree.generics, &tree, &self_type);
  p.lints = mentioned_lints(tree);
  p.span[0] = from;
  p.tokens = ty;
  from_impl_open(p);
  p("`cfn from(_:`x`c) -> Self { ::core::unreachable!() } }");
}

void fields_pat(const syntax::Vec<Field>& fields, Builder& b) {
  Put p(b, nullptr, nullptr, nullptr);
  display_fields_pat(fields, nullptr, nullptr, p);
}

const syntax::Type* type_parameter_of_option(const syntax::Type& written,
                                             const syntax::Tree& tree) {
  return sole_type_argument(tree.ungrouped(written), tree, "Option");  // a macro's `$t:ty`
}

bool type_is_option(const syntax::Type& ty, const syntax::Tree& tree) {
  return type_parameter_of_option(ty, tree) != nullptr;
}

TokenRange unoptional_type(const syntax::Type& ty, const syntax::Tree& tree) {
  const syntax::Type* inner = type_parameter_of_option(ty, tree);
  return inner ? inner->tokens : ty.tokens;
}

Token call_site_ident(const Token& ident, syntax::Context& cx) {
  Token t = ident;
  t.span = cx.located_at(ident.span, cx.call_site());
  return t;
}

void use_as_display(bool needed, Builder& b) {
  if (!needed) return;
  b.at_call_site().code("use ::morvane::");
  private_to_tokens(b);
  b.code("::AsDisplay as _;");
}

void from_initializer(const Field& from, const Field* backtrace, const Token& source,
                      const syntax::Tree& tree, Builder& b, const Field* location,
                      const syntax::Vec<Field>* others) {
  Put p(b, nullptr, &tree, nullptr);
  p.member = &from.member;
  p.token = &source;
  p(type_is_option(*from.ty, tree) ? "`c{`m: ::core::option::Option::Some(`k)," : "`c{`m:`k,");
  if (backtrace) {
    p.member = &backtrace->member;
    p(type_is_option(*backtrace->ty, tree)
          ? "`m: ::core::option::Option::Some(::morvane::`P::Backtrace::capture())"
          : "`m: ::core::convert::From::from(::morvane::`P::Backtrace::capture())");
  }
  // Whether an entry without its comma came last.
  bool open = backtrace != nullptr;
  if (location) {
    p.member = &location->member;
    if (open) p("`c,");
    p("`m: ::core::panic::Location::caller()");
    open = true;
  }
  // Each default at the field, so that a type without `Default` is
  // reported there.
  const Field* const end = others ? others->end() : nullptr;
  for (const Field* it = others ? others->begin() : nullptr; it != end; ++it) {
    const Field& f = *it;
    if (same_field(&f, &from) || same_field(&f, backtrace) || same_field(&f, location)) continue;
    p.member = &f.member;
    p.span[0] = here(f.member.is_named() ? f.member.span() : f.ty->tokens.begin->span, b.cx());
    if (open) p("`c,");
    p("`m`c:`0::core::default::Default::default()");
    open = true;
  }
  p("}");
}

void impl_generics(const syntax::Generics& g, const syntax::Tree& tree, Builder& b) {
  if (g.params.count == 0) return;
  write_alone(*g.lt, b);
  for (uint32_t i = 0; i < g.params.count; ++i) {
    const syntax::GenericParam& p = tree.params[g.params.begin + i];
    if (i > 0) param_separator(g, tree, i, b);
    b.splice(p.decl);
  }
  write_alone(*g.gt, b);
}

void type_generics(const syntax::Generics& g, const syntax::Tree& tree, Builder& b) {
  if (g.params.count == 0) return;
  write_alone(*g.lt, b);
  for (uint32_t i = 0; i < g.params.count; ++i) {
    const syntax::GenericParam& p = tree.params[g.params.begin + i];
    if (i > 0) param_separator(g, tree, i, b);
    if (p.kind == syntax::GenericParam::Kind::Lifetime) {
      b.splice(TokenRange(p.name - 1, p.name + 1));  // the quote and the name
    } else {
      write_token(*p.name, b);
    }
  }
  write_alone(*g.gt, b);
}

void where_clause(const syntax::Generics& g, Builder& b) {
  if (g.where != nullptr && g.predicates.count > 0) b.splice(g.where_tokens);
}

// ---- structs ----

void impl_struct(const Struct& input, const syntax::Tree& tree, Builder& b) {
  syntax::Context& cx = b.cx();
  const syntax::Generics& g = *input.generics;
  const Token self_type = call_site_ident(input.ident, cx);
  BoundTokens bt(cx);
  Put p(b, &g, &tree, &self_type);
  p.item = &input.ident;
  p.bt = &bt;
  p.lints = mentioned_lints(tree);

  const Field* transparent = input.attrs.transparent ? &only_field(input.fields) : nullptr;
  const Field* source = input.source_field();
  const Field* backtrace = input.backtrace_field(tree);

  // Every bound is known before the header that carries it is written.
  Allow error_allow;
  allow_generics(g, tree, error_allow);
  generics::InferredBounds error_bounds;
  const uint8_t imports = error_needs(input.attrs, input.fields, p, error_bounds, error_allow);
  insert_self_bounds(g, tree, bt, error_bounds);

  impl_open(p, error_allow, error_bounds, "::morvane::`P::Error");
  if (transparent) {
    const prop::SourceForm form = prop::source_form(*transparent, transparent->ty->tokens);
    source_method_open(imports, p);
    p.span[0] = input.attrs.transparent->span;
    p.member = &transparent->member;
    if (form == prop::SourceForm::StdByName) {
      p("`hself`0.`m.dyn_source()`c}");
    } else {
      p("`0::morvane::`P::Error::source(`0");
      reach_open(form, p);
      p("&`hself`0.`m");
      reach_close(form, p);
      p("`0)`c}");
    }
  } else if (source) {
    const prop::SourceForm form = prop::source_form(*source, unoptional_type(*source->ty, tree));
    const bool optional = type_is_option(*source->ty, tree);
    source_method_open(imports, p);
    p.span[0] = source->source_span();
    p.span[1] = source->member.span();
    p.member = &source->member;
    p("`c::core::option::Option::Some(`0");
    reach_open(form, p, source_by_name(*source));
    p(optional                              ? "`hself`0.`m`1.as_ref()`q`0"
      : form == prop::SourceForm::StdByName ? "`hself`0.`m"
                                            : "&`hself`0.`m");
    reach_close(form, p, source_by_name(*source));
    p("`c) }");
  }
  // A backtrace field that is not the source is offered by the struct.
  const bool offers_own = backtrace && !same_field(source, backtrace);
  const Field* location = own_location(input.location_field(tree), source, backtrace);
  if (backtrace || location) {
    provide_method_open(p);
    if (source) {
      // At the source's member, in the derive's edition.
      p.span[1] = here(source->member.span(), cx);
      p.member = &source->member;
      p(type_is_option(*source->ty, tree)
            ? "`cuse ::morvane::`P::MorvaneProvide as _;`1if let ::core::option::Option::Some("
              "source) = &self.`m{(&&&(source,)).morvane_provide(`Q); }"
            : "`cuse ::morvane::`P::MorvaneProvide as _;`1(&&&(&self.`m,)).morvane_provide(`Q);");
    }
    if (offers_own) self_provide(*backtrace, true, true, p);
    if (location) location_provide(*location, true, true, p);
    p("`c} }");
  }
  p("`c}");

  const attr::Display* display = input.attrs.display ? &*input.attrs.display : nullptr;
  if (transparent || display) {
    Allow a;
    allow_generics(g, tree, a);
    generics::InferredBounds display_bounds;
    Bound bound;
    // A transparent struct's field is read in place, not bound.
    if (transparent) {
      insert_transparent_display_bound(input.fields, p, display_bounds, a);
    } else {
      display_needs(input.attrs, input.fields, p, display_bounds, a, bound);
      allow_bound(bound, a);
    }
    impl_open(p, a, display_bounds, "::core::fmt::Display");
    fmt_fn_open(p);
    if (transparent) {
      p.member = &transparent->member;
      p("`c::core::fmt::Display::fmt(&self.`m,`F`c)");
    } else {
      use_as_display(display->needs_as_display, b);
      if (!input.fields.empty()) {
        p("`clet Self");
        display_fields_pat(input.fields, display, bound.fields.data(), p);
        p("`c= self;");
        maybe_reads(input.fields, display, bound.fields.data(), p, true);
      }
      display->to_tokens(b, bound.in_pattern.data());
    }
    p("`c} }");
  }

  if (const Field* from = input.from_field())
    from_impl(nullptr, input.fields, *from, input.distinct_backtrace_field(tree),
              own_location(location, from, backtrace), p);

  if (offers_own || location) {
    unprovided_backtrace_open(p);
    if (offers_own) self_provide(*backtrace, true, false, p);
    if (location) location_provide(*location, true, false, p);
    p("`c} } }");
  }
}

// ---- enums ----

namespace {

// Forwarding a request to the bound `source`, at `span`.
void enum_source_provide(const Field& source, SpanId span, Put& p) {
  p.span[0] = span;
  if (type_is_option(*source.ty, *p.tree)) {
    // At the member, in the derive's edition.
    p.span[1] = here(span, p.b.cx());
    p("`1if let ::core::option::Option::Some(`S`1) =`s`1{(&&&(`S`1,)).morvane_provide(`Q); }");
  } else {
    p("`0(&&&(`s`0,)).morvane_provide(`Q);");
  }
}

// Whether a variant offers a backtrace field of its own: one that is not
// its source.
const Field* own_backtrace(const Variant& v, const syntax::Tree& tree) {
  const Field* bf = v.backtrace_field(tree);
  const Field* s = v.source_field();
  return bf && !same_field(s, bf) ? bf : nullptr;
}

// The arm of a variant with a location field: as the other arms, its
// backtrace and source, then its location.
void location_arm(const Field& lf, const Field* bf, const Field* s, bool offer, Put& p) {
  // What the arm binds besides the location: the field that is both
  // source and backtrace, as the source; a backtrace; a source asked to
  // provide (beside a backtrace recognised by its type, or alone).
  const bool shared = same_field(s, bf);
  const Field* backtrace = bf && !shared ? bf : nullptr;
  const Field* source = !offer ? nullptr : shared ? s : bf && bf->attrs.backtrace ? nullptr : s;
  p("`N`c::`v`c{");
  if (backtrace) {
    p.member = &backtrace->member;
    p("`m: backtrace,");
  }
  if (source) {
    p.member = &source->member;
    p("`m:`s`c,");
  }
  p.member = &lf.member;
  p("`m:`l`c, .. } => {");
  if (source) {
    p("`cuse ::morvane::`P::MorvaneProvide as _;");
    enum_source_provide(*source, shared ? bf->member.span() : source->member.span(), p);
  }
  if (backtrace) self_provide(*backtrace, false, offer, p);
  location_provide(lf, false, offer, p);
  p("`c}");
}

// `match self { ... }` over the variants' backtrace fields: in the
// `provide` method (`offer`), each offered and each source asked; in the
// check without the error-request API, each own backtrace read as the
// method reads it.
void backtrace_arms(const syntax::Vec<Variant>& variants, bool offer, Put& p) {
  p("`cmatch self {");
  for (const Variant& v : variants) {
    const Field* bf = v.backtrace_field(*p.tree);
    const Field* s = v.source_field();
    p.variant = &v.ident;
    if (const Field* lf = own_location(v.location_field(*p.tree), s, bf)) {
      location_arm(*lf, bf, s, offer, p);
      continue;
    }
    if (!bf || (!offer && same_field(s, bf))) {
      p("`N`c::`v`c{..} => {}");
      continue;
    }
    p.member = &bf->member;
    // One field that is both source and backtrace is bound once, as the
    // source, whichever way it was recognised as the backtrace.
    if (same_field(s, bf)) {
      p("`N`c::`v`c{`m:`s`c, .. } => {`cuse ::morvane::`P::MorvaneProvide as _;");
      enum_source_provide(*s, bf->member.span(), p);
    } else if (offer && s && !bf->attrs.backtrace) {
      p.member2 = &s->member;
      p("`N`c::`v`c{`m: backtrace,`n:`s`c, .. } => {`cuse ::morvane::`P::MorvaneProvide as _;");
      enum_source_provide(*s, s->member.span(), p);
      self_provide(*bf, false, true, p);
    } else {
      p("`N`c::`v`c{`m: backtrace, .. } => {");
      self_provide(*bf, false, offer, p);
    }
    p("`c}");
  }
  p("`c}");
}

}  // namespace

void impl_enum(const Enum& input, const syntax::Tree& tree, Builder& b) {
  syntax::Context& cx = b.cx();
  const syntax::Generics& g = *input.generics;
  const Token self_type = call_site_ident(input.ident, cx);
  BoundTokens bt(cx);
  const bool has_source = input.has_source();
  // A backtrace or a location to offer.
  const bool has_provide = input.has_backtrace(tree) || input.has_location(tree);
  Put p(b, &g, &tree, &self_type);
  p.item = &input.ident;
  p.bt = &bt;
  p.lints = mentioned_lints(tree);

  Allow error_allow;
  allow_generics(g, tree, error_allow);
  generics::InferredBounds error_bounds;
  uint8_t imports = 0;  // of the forms the sources take
  if (has_source) {
    for (const Variant& v : input.variants)
      imports |= error_needs(v.attrs, v.fields, p, error_bounds, error_allow);
  }
  insert_self_bounds(g, tree, bt, error_bounds);

  impl_open(p, error_allow, error_bounds, "::morvane::`P::Error");
  if (has_source) {
    source_method_open(imports, p);
    p("`cmatch self {");
    // The variants without a source share one arm, `A {..} | B {..}`.
    bool none = false;
    for (const Variant& v : input.variants) {
      p.variant = &v.ident;
      if (v.attrs.transparent) {
        const Field& f = only_field(v.fields);
        p.member = &f.member;
        p.span[0] = v.attrs.transparent->span;
        const prop::SourceForm form = prop::source_form(f, f.ty->tokens);
        if (form == prop::SourceForm::StdByName) {
          p("`N`c::`v`c{`m:`t`c} =>`T`0.dyn_source()`c,");
        } else {
          p("`N`c::`v`c{`m:`t`c} =>`0::morvane::`P::Error::source(`0");
          reach_open(form, p);
          p("`T");
          reach_close(form, p);
          p("`0)`c,");
        }
      } else if (const Field* s = v.source_field()) {
        const prop::SourceForm form = prop::source_form(*s, unoptional_type(*s->ty, tree));
        p.member = &s->member;
        p.span[0] = s->source_span();
        p.span[1] = s->member.span();
        p("`N`c::`v`c{`m:`s`c, .. } => ::core::option::Option::Some(`0");
        reach_open(form, p, source_by_name(*s));
        p(type_is_option(*s->ty, tree) ? "`s`1.as_ref()`q" : "`s");
        reach_close(form, p, source_by_name(*s));
        p("`c)`c,");
      } else {
        none = true;
      }
    }
    if (none) {
      bool first = true;
      for (const Variant& v : input.variants) {
        if (v.attrs.transparent || v.source_field()) continue;
        p.variant = &v.ident;
        p(first ? "`N`c::`v`c{..}" : "`c|`N`c::`v`c{..}");
        first = false;
      }
      p("`c=> ::core::option::Option::None,");
    }
    p("} }");
  }
  if (has_provide) {
    provide_method_open(p);
    backtrace_arms(input.variants, true, p);
    p("`c} }");
  }
  p("`c}");

  if (input.has_display()) {
    Allow a;
    allow_generics(g, tree, a);
    generics::InferredBounds display_bounds;
    bool needs_as_display = false;
    Bound bound;
    for (const Variant& v : input.variants) {
      if (v.attrs.display && v.attrs.display->needs_as_display) needs_as_display = true;
      display_needs(v.attrs, v.fields, p, display_bounds, a, bound);
    }
    allow_bound(bound, a);
    impl_open(p, a, display_bounds, "::core::fmt::Display");
    fmt_fn_open(p);
    use_as_display(needs_as_display, b);
    p(input.variants.empty() ? "`cmatch *self {" : "`cmatch self {");
    // Each variant's part of `bound`.
    const uint32_t* how = bound.fields.data();
    const bool* in_pattern = bound.in_pattern.data();
    for (const Variant& v : input.variants) {
      p.variant = &v.ident;
      p("`N`c::`v");
      const attr::Display* d = v.attrs.display ? &*v.attrs.display : nullptr;
      if (d) {
        display_fields_pat(v.fields, d, how, p);
        // The recursion-warning item and the reads are no expression:
        // give them a block.
        const bool block = d->formats_self || maybe_reads(v.fields, d, how, p, false);
        p(block ? "`c=>`c{" : "`c=>");
        maybe_reads(v.fields, d, how, p, true);
        d->to_tokens(b, in_pattern);
        in_pattern += d->local_bindings.size();
        if (block) p("`c}");
      } else if (v.attrs.fmt) {
        // The whole call stands at the user's path, where rustc reports a
        // function that takes other arguments, and where its suggestions
        // (a borrow, a clone, the arguments it takes) read as the user's:
        // positional fields are bound there too.
        const TokenRange path = v.attrs.fmt->path;
        const SpanId at = cx.join(path.begin->span, (path.end - 1)->span, path.begin->span);
        const bool positional = !v.fields.empty() && !v.fields.front().member.is_named();
        if (positional) {
          // Braced, `{0: _0}`: the index at the call site, where a use of a
          // deprecated field is not reported.
          p("`c{");
          for (const Field& f : v.fields) {
            p.member = &f.member;
            p("`m`c:");
            b.ident(positional_local(cx, f.member.index()), at);
            p("`c,");
          }
          p("`c}");
        } else {
          display_fields_pat(v.fields, nullptr, nullptr, p);
        }
        p.tokens = path;
        p.span[0] = at;
        p("`c=>`x`0(");
        for (const Field& f : v.fields) {
          // Each local resolves as the pattern's binding does.
          if (f.member.is_named()) {
            Token local = f.member.ident().to_local();
            b.ident_at(local, cx.located_at(at, local.span));
          } else {
            b.ident(positional_local(cx, f.member.index()), at);
          }
          p("`0,");
        }
        attr::formatter(b);
        p("`0)");
      } else {
        display_fields_pat(v.fields, nullptr, nullptr, p);
        p("`c=>`c::core::fmt::Display::fmt(");
        binding(only_field(v.fields), b);
        p("`c,`F`c)");
      }
      p("`c,");
      how += v.fields.size();
    }
    p("} } }");
  }

  for (const Variant& v : input.variants) {
    if (const Field* from = v.from_field())
      from_impl(&v.ident, v.fields, *from, v.distinct_backtrace_field(tree),
                own_location(v.location_field(tree), from, v.backtrace_field(tree)), p);
  }

  bool offers_own = false;
  for (const Variant& v : input.variants) {
    offers_own = offers_own || own_backtrace(v, tree) ||
                 own_location(v.location_field(tree), v.source_field(), v.backtrace_field(tree));
  }
  if (offers_own) {
    unprovided_backtrace_open(p);
    backtrace_arms(input.variants, false, p);
    p("`c} } }");
  }
}

// ---- the driver ----

// Through the runtime, `::morvane::__private17::compile_error!`: the
// tokens keep the user's spans, which rustc underlines without pointing
// into the derive, and a path rooted in `::` resolves there in the user's
// edition, where 2015 reads `::core` as the crate root but finds `morvane`
// there, as it must for the derive's other paths.
void compile_error(const syntax::Error& error, syntax::Builder& b) {
  b.at(error.start);
  runtime(b);
  b.code("::compile_error!");
  b.open(syntax::Delimiter::Brace, error.end);
  b.string_literal(error.message, error.end);
  b.close();
}

namespace {
// Whether every transparent container has the field `only_field` takes.
bool transparent_fields_present(const Input& input) {
  if (input.kind == Input::Kind::Struct)
    return !input.struct_.attrs.transparent || !input.struct_.fields.empty();
  for (const Variant& v : input.enum_.variants)
    if (v.attrs.transparent && v.fields.empty()) return false;
  return true;
}
}  // namespace

syntax::Err try_expand(const syntax::Tree& item, syntax::Context& cx, syntax::TokenStream& out) {
  Input input;
  MORVANE_TRY(Input::from_syntax(item, cx, input));
  MORVANE_TRY(valid::validate(input));
  if (!transparent_fields_present(input)) {
    cx.fault("transparent container without a field");
    return {};
  }
  // Outputs run to four to six tokens per input token; growing once is
  // cheaper than copying every token at each doubling.
  out.reserve(out.size() + 256 + size_t{5} * item.tokens.size());
  syntax::Builder b(cx, out);
  switch (input.kind) {
    case Input::Kind::Struct: impl_struct(input.struct_, item, b); break;
    case Input::Kind::Enum: impl_enum(input.enum_, item, b); break;
  }
  if (b.open_groups() != 0) cx.fault("a generated group was left open");
  return {};
}

syntax::TokenStream derive(const syntax::Tree& item, syntax::Context& cx) {
  syntax::TokenStream out;
  if (auto err = try_expand(item, cx, out)) {
    out.clear();
    syntax::Builder b(cx, out);
    fallback::expand(item, *err, b);
  }
  return out;
}

}  // namespace expand
}  // namespace morvane
