#include "attr.h"

#include "syntax/literal.h"
#include "unraw.h"

namespace morvane::attr {

using syntax::Attribute;
using syntax::Builder;
using syntax::Delimiter;
using syntax::Err;
using syntax::ParseStream;
using syntax::SpanId;
using syntax::Token;
using syntax::TokenKind;

namespace {

constexpr Str kTraitNames[] = {
    "Debug",   "Display", "Octal",    "LowerHex", "UpperHex",
    "Pointer", "Binary",  "LowerExp", "UpperExp",
};

// Every fault of this file is one call with a text: the message's string
// and the error's allocation are built here, not at each site.
Err fail(SpanId start, SpanId end, Str message) {
  return syntax::error_between(start, end, String(message));
}

// `#[source]` and `#[backtrace]` take nothing, no list and no value, and
// stand once; `seen` is whether one came before.
Err require_bare_once(const Attribute& a, bool seen, Str duplicate) {
  if (a.meta != Attribute::Meta::Path) {
    SpanId at = a.meta == Attribute::Meta::List ? a.list->open : a.eq->span;
    return fail(at, at, "unexpected token in attribute");
  }
  if (seen) return error_over(a, duplicate);
  return {};
}

SourceAttr attr_span(const Attribute& a, syntax::Context& cx) {
  return SourceAttr{&a, cx.join(a.pound->span, a.bracket->span, a.path.begin->span)};
}

// A field index after a leading dot: unsuffixed and within 32 bits. An
// integer literal stands for its value in any base: `.0x1` is field 1.
// The fault's text, or an empty one when `out` holds the index.
Str field_index_fault(Str digits, uint32_t& out) {
  constexpr Str kUnsuffixed = "expected unsuffixed integer";
  if (!syntax::numeric_suffix(digits).empty() || digits.empty()) return kUnsuffixed;
  uint32_t base = 10;
  if (digits.size() > 2 && digits[0] == '0') {
    switch (digits[1]) {
      case 'x': base = 16; break;
      case 'o': base = 8; break;
      case 'b': base = 2; break;
      default: break;
    }
    if (base != 10) digits.remove_prefix(2);
  }
  uint64_t value = 0;
  bool any = false;
  for (char c : digits) {
    if (c == '_') continue;
    uint32_t d = c >= '0' && c <= '9'   ? static_cast<uint32_t>(c - '0')
                 : c >= 'a' && c <= 'f' ? static_cast<uint32_t>(c - 'a' + 10)
                 : c >= 'A' && c <= 'F' ? static_cast<uint32_t>(c - 'A' + 10)
                                        : base;
    if (d >= base) return kUnsuffixed;
    value = value * base + d;
    if (value > 0xFFFFFFFFu) return "number too large to fit in target type";
    any = true;
  }
  if (!any) return kUnsuffixed;
  out = static_cast<uint32_t>(value);
  return {};
}

bool raises_expression_start(const Token& t) {
  if (t.is_ident()) {
    if (t.raw) return false;
    static constexpr Str kWords[] = {"break", "continue", "if",     "in",
                                     "match", "mut",      "return", "while"};
    for (Str w : kWords)
      if (t.text == w) return true;
    return false;
  }
  if (!t.is_punct()) return false;
  switch (t.ch()) {
    case '+':
    case '&':
    case '!':
    case '^':
    case ',':
    case '/':
    case '=':
    case '>':
    case '<':
    case '|':
    case '%':
    case ';':
    case '*':
    case '-': return true;
    default: return false;
  }
}

bool plain_ident(const Token& t) {
  return t.is_ident() && (t.raw || !syntax::is_keyword_text(t.text));
}

// The message literal at `t`. A message substituted by a declarative macro
// (`#[error($msg)]` with `$msg:literal`) arrives wrapped in invisible groups,
// one per level of substitution; it is the message all the same.
const Token* message_literal(const Token* t) {
  while (t && t->is_group(Delimiter::None) && t->extent > 0 &&
         syntax::tree_end(t + 1) == syntax::tree_end(t))
    ++t;
  return t && t->is_literal() && syntax::is_string_literal(t->text) ? t : nullptr;
}

// The list of `#[from(others = default)]`, which must say just that.
Err parse_others_default(const Attribute& a, syntax::Context& cx) {
  ParseStream s =
      ParseStream(syntax::TokenRange::contents(a.list), a.list->close).with_stack(cx.stack());
  s.next();  // `others`
  MORVANE_TRY(s.expect_punct("="));
  if (!s.eat_keyword("default")) return s.expected("`default`");
  if (!s.empty()) return s.error("unexpected token");
  return {};
}

// One attribute of a list into `out`; attributes of other derives are
// passed over.
Err read_attribute(Attrs& out, const Attribute& a, syntax::Context& cx) {
  if (a.path_is("error")) return parse_error_attribute(out, a, cx);
  if (a.path_is("source")) {
    Err err = require_bare_once(a, bool(out.source), "duplicate #[source] attribute");
    if (!err) out.source.emplace(attr_span(a, cx));
    return err;
  }
  if (a.path_is("backtrace")) {
    Err err = require_bare_once(a, out.backtrace != nullptr, "duplicate #[backtrace] attribute");
    if (!err) out.backtrace = &a;
    return err;
  }
  if (a.path_is("location")) {
    Err err = require_bare_once(a, out.location != nullptr, "duplicate #[location] attribute");
    if (!err) out.location = &a;
    return err;
  }
  if (is_from(a)) {
    const bool opt_in = a.meta == Attribute::Meta::List;
    if (opt_in) MORVANE_TRY(parse_others_default(a, cx));
    if (out.from) return error_over(a, "duplicate #[from] attribute");
    out.from.emplace(FromAttr{attr_span(a, cx), opt_in});
  }
  return {};
}

}  // namespace

bool is_from(const Attribute& a) {
  // A `from` with arguments belongs to some other derive, unless they are
  // this derive's own `others = default`.
  if (!a.path_is("from")) return false;
  return a.meta == Attribute::Meta::Path ||
         (a.meta == Attribute::Meta::List && a.list->extent > 0 && a.list[1].is_keyword("others"));
}

Err error_over(const Attribute& a, Str message) {
  return fail(a.pound->span, a.bracket->span, message);
}

void trait_to_tokens(Trait t, Builder& b) {
  b.at_call_site().code("::core::fmt::").ident(kTraitNames[static_cast<int>(t)]);
}

Display::Display() = default;
Display::Display(const Display&) = default;
Display::Display(Display&&) noexcept = default;
Display& Display::operator=(Display&&) noexcept = default;
Display::~Display() = default;

void insert_field_trait(syntax::List<FieldTrait>& set, FieldTrait v) {
  size_t at = 0;
  while (at < set.size() && set[at] < v) ++at;
  if (at == set.size() || !(set[at] == v)) set.insert(at, v);
}

void Display::insert_field_trait(uint32_t index, Trait t) {
  attr::insert_field_trait(field_traits, FieldTrait{index, t});
}

void formatter(Builder& b) { b.ident("__formatter", b.cx().mixed_site()); }

void Display::to_tokens(Builder& b, const bool* in_pattern) const {
  syntax::SpanId call = b.cx().call_site();
  if (formats_self) {
    b.at(literal.span).code("#[warn(unconditional_recursion)] fn _fmt() { _fmt() }");
  }
  b.at(call);
  // The match binds the locals that are neither named arguments nor bound
  // by the caller's pattern: their values in one tuple, then their names.
  size_t n = local_bindings.size();
  bool matched = false;
  for (size_t i = 0; i < n; ++i)
    matched = matched || (!local_bindings[i].argument && !(in_pattern && in_pattern[i]));
  if (matched) {
    b.code("match (");
    for (int names = 0; names < 2; ++names) {
      for (size_t i = 0; i < n; ++i) {
        const Binding& binding = local_bindings[i];
        if (binding.argument || (in_pattern && in_pattern[i])) continue;
        if (names) {
          b.ident_at(binding.local, binding.local.span);
        } else {
          b.splice(binding.value);
        }
        b.at(call).code(",");
      }
      b.code(names ? ") =>" : ") { (");
    }
  }
  if (needs_formatting) {
    b.code("::core::write!");
    b.open(syntax::Delimiter::Parenthesis, call);
    formatter(b);
    b.at(call).code(",");
    // The literal's captures are the generated locals, at the mixed site.
    Token captures = literal;
    if (!local_bindings.empty())
      captures.span = b.cx().located_at(literal.span, b.cx().mixed_site());
    b.splice(syntax::TokenRange(&captures, &captures + 1));
    b.splice(arguments);
    bool comma = !arguments.empty() && arguments.back().is_punct(',');
    for (const Binding& binding : local_bindings) {
      if (!binding.argument) continue;
      if (!comma) b.at(call).code(",");
      b.ident_at(binding.local, binding.local.span);
      b.at(call).code("=");
      b.splice(binding.value);
      comma = false;
    }
    b.close();
  } else {
    formatter(b);
    b.at(call).code(".write_str(");
    b.splice(syntax::TokenRange(&literal, &literal + 1));
    b.at(call).code(")");
  }
  if (matched) b.code("}");
}

Err parse_error_attribute(Attrs& attrs, const Attribute& a, syntax::Context& cx) {
  if (a.meta == Attribute::Meta::Path) {
    return fail(a.path.begin->span, (a.path.end - 1)->span,
                "expected attribute arguments in parentheses: #[error(...)]");
  }
  if (a.meta == Attribute::Meta::NameValue)
    return fail(a.eq->span, a.eq->span, "expected parentheses: #[error(...)]");

  ParseStream s =
      ParseStream(syntax::TokenRange::contents(a.list), a.list->close).with_stack(cx.stack());
  const Token* first = s.peek();
  if (const Token* literal = message_literal(first)) {
    s.next();
    Display d;
    d.attribute = &a;
    d.literal = *literal;
    if (s.empty() || (s.peek()->is_punct(',') && s.peek_nth(1) == nullptr)) {
      s.skip_to_end();
    } else {
      MORVANE_TRY(parse_token_expr(s, false, cx, d.arguments, d.shorthands));
    }
    d.needs_formatting = !d.arguments.empty();
    if (attrs.display) return error_over(a, "only one #[error(...)] attribute is allowed");
    attrs.display.emplace(syntax::move(d));
  } else if (first && first->is_keyword("transparent")) {
    s.next();
    if (attrs.transparent) return error_over(a, "duplicate #[error(transparent)] attribute");
    attrs.transparent.emplace(Transparent{&a, first->span});
  } else if (first && first->is_keyword("fmt")) {
    s.next();
    MORVANE_TRY(s.expect_punct("="));
    const Token* begin = s.cursor();
    syntax::Tree scratch;
    syntax::Path path;
    MORVANE_TRY(syntax::parse_path_expr(s, scratch, path));
    if (attrs.fmt) return error_over(a, "duplicate #[error(fmt = ...)] attribute");
    attrs.fmt.emplace(Fmt{&a, syntax::TokenRange(begin, s.cursor())});
  } else {
    return s.expected("one of: string literal, `transparent`, `fmt`");
  }
  if (!s.empty()) return s.error("unexpected token");
  return {};
}

Err get(const syntax::Tree& tree, syntax::IndexRange list, syntax::Context& cx, Attrs& out) {
  // Field by field: a whole new record would compile its moves here.
  out.display.reset();
  out.source.reset();
  out.backtrace = nullptr;
  out.from.reset();
  out.transparent.reset();
  out.fmt.reset();
  out.location = nullptr;
  for (uint32_t i = list.begin; i < list.begin + list.count; ++i)
    MORVANE_TRY(read_attribute(out, tree.attr(i), cx));
  return {};
}

Err parse_token_expr(ParseStream& input, bool at_expression_start, syntax::Context& cx,
                     syntax::TokenStream& out, syntax::List<Shorthand>& shorthands) {
  Builder b(cx, out);
  // The streams of the enclosing groups, each already past its group: the
  // walk keeps its own stack so that nesting depth costs no native stack.
  struct Outer {
    ParseStream rest;
    bool invisible;  // whether the group is invisible
  };
  syntax::List<Outer> outer;
  // An invisible group holds a fragment that a declarative macro already
  // parsed (an expression, a path): no shorthand starts inside one, but a
  // receiver may stand in it.
  uint32_t invisible = 0;
  ParseStream cur = input;
  bool start = at_expression_start;
  for (;;) {
    if (cur.empty()) {
      if (outer.empty()) break;
      b.close();
      cur = outer.back().rest;
      if (outer.back().invisible) --invisible;
      outer.pop_back();
      start = false;
      continue;
    }
    const Token* t = cur.peek();
    if (start && invisible == 0 && t->is_punct('.')) {
      const Token* after = cur.peek_nth(1);
      // `.field`, `.0`, or `.0.1` (lexed as one float): the field, and the
      // number after it in the last.
      bool named = after && plain_ident(*after);
      bool numbered = false;
      uint32_t first = 0, second = 0;
      bool has_second = false;
      if (!named && after && after->is_literal()) {
        syntax::LiteralKind kind = syntax::literal_kind(after->text);
        if (kind == syntax::LiteralKind::Int) {
          Str fault = field_index_fault(after->text, first);
          if (!fault.empty()) return fail(after->span, after->span, fault);
          numbered = true;
        } else if (kind == syntax::LiteralKind::Float) {
          Str text = after->text;
          size_t dot_at = text.find('.');
          numbered = dot_at != Str::npos && text.find('.', dot_at + 1) == Str::npos &&
                     field_index_fault(text.substr(0, dot_at), first).empty() &&
                     field_index_fault(text.substr(dot_at + 1), second).empty();
          has_second = numbered;
        }
      }
      if (named || numbered) {
        // The local stands as `(local,).0`, the tuple at the `.`: the
        // expression then spans the shorthand from its dot, so that a
        // suggestion to dereference it reads `*.field`, while the local keeps
        // its own span for the compiler to name it.
        SpanId dot = cur.next()->span;
        b.open(Delimiter::Parenthesis, dot);
        shorthands.push_back(
            Shorthand{static_cast<uint32_t>(out.size()), named ? syntax::kNone : first});
        if (named) {
          b.splice_tree(cur.next());
        } else {
          cur.next();
          b.ident(positional_local(cx, first), after->span);
        }
        b.at(dot).punct(',');
        b.close();
        b.at(after->span).punct('.');
        b.integer(0, after->span);
        if (has_second) {
          b.at(after->span).punct('.');
          b.integer(second, after->span);
        }
        start = false;
        continue;
      }
    }
    // `self` the receiver, not `self::` the module.
    if (t->is_keyword("self") && !cur.peek_punct_at(t + 1, "::")) {
      b.ident("self", cx.located_at(t->span, cx.call_site()));
      cur.next();
      start = false;
      continue;
    }
    start = raises_expression_start(*t);
    if (t->is_group()) {
      if (input.depth() + outer.size() + 1 > syntax::kMaxDepth)
        return fail(t->span, t->span, syntax::kTooDeep);
      ParseStream inner = cur.enter(t);
      cur.next();
      outer.push_back(Outer{cur, t->is_group(Delimiter::None)});
      if (outer.back().invisible) ++invisible;
      cur = inner;
      start = true;
      b.open(t->delim, t->span, t->open, t->close);
    } else {
      b.splice_tree(cur.next());
    }
  }
  input.skip_to_end();
  return {};
}

}  // namespace morvane::attr
