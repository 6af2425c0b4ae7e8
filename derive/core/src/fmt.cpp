#include "fmt.h"

#include "prop.h"
#include "scan_expr.h"
#include "syntax/builder.h"
#include "syntax/expr.h"
#include "syntax/literal.h"
#include "syntax/sort.h"

namespace morvane::fmt {

using attr::Trait;
using syntax::Delimiter;
using syntax::Err;
using syntax::ParseStream;
using syntax::SpanId;
using syntax::Token;
using syntax::TokenKind;
using syntax::TokenStream;

namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_ident_char(char c) { return ascii_letter(c) || ascii_digit(c) || c == '_'; }

// The longest prefix of `rest` whose characters `keep` accepts, taken off it.
Str take_while(Str& rest, bool (*keep)(char)) {
  size_t n = 0;
  while (n < rest.size() && keep(rest[n])) ++n;
  Str taken = rest.substr(0, n);
  rest.remove_prefix(n);
  return taken;
}

// The last character of a format spec selects the trait; anything not
// listed is Display.
struct SpecTrait {
  char last;
  Trait trait;
};
// clang-format off
constexpr SpecTrait kSpecTraits[] = {
    {'?', Trait::Debug},    {'o', Trait::Octal},   {'x', Trait::LowerHex},
    {'X', Trait::UpperHex}, {'p', Trait::Pointer}, {'b', Trait::Binary},
    {'e', Trait::LowerExp}, {'E', Trait::UpperExp},
};
// clang-format on

Trait trait_of_spec(Str spec) {
  if (spec.empty()) return Trait::Display;
  for (const SpecTrait& s : kSpecTraits)
    if (s.last == spec.back()) return s.trait;
  return Trait::Display;
}

void append_decimal(String& out, uint32_t n) {
  char buf[10];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  while (len) out += buf[--len];
}

bool digits_to_u32(Str digits, uint32_t& out) {
  uint64_t v = 0;
  for (char c : digits) {
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xffffffffu) return false;
  }
  out = static_cast<uint32_t>(v);
  return !digits.empty();
}

// `name =` at `t`, where `=` does not begin `==`.
bool named_argument_at(const ParseStream& s, const Token* t) {
  return t != nullptr && t < s.end() && t->is_ident() && s.peek_punct_at(t + 1, "=") &&
         !s.peek_punct_at(t + 1, "==");
}

// Fields by member, so that every placeholder is one binary search.
class MemberIndex {
 public:
  explicit MemberIndex(const syntax::Vec<Field>& fields) : fields_(fields) {
    order_.assign(fields.size(), 0);
    for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
    // Stable, so that the first of equal members is found.
    syntax::stable_sort(order_, &MemberIndex::less_at, this);
  }

  // The index of the field with this member, or kNone.
  uint32_t find(bool named, Str name, uint32_t number) const {
    Search search{this, Key{named, name, number}};
    size_t lo = syntax::lower_bound(order_.size(), &MemberIndex::before_key, &search);
    if (lo == order_.size()) return syntax::kNone;
    const MemberUnraw& m = fields_[order_[lo]].member;
    if (m.is_named() != named) return syntax::kNone;
    if (named ? m.ident().text() != name : m.index() != number) return syntax::kNone;
    return order_[lo];
  }

 private:
  struct Key {
    bool named;
    Str name;
    uint32_t number;
  };
  static Key key(const MemberUnraw& m) {
    return Key{m.is_named(), m.is_named() ? m.ident().text() : Str(), m.index()};
  }
  // Positional members first, by number; then named ones, by text.
  static bool less(const MemberUnraw& m, const Key& k) {
    if (m.is_named() != k.named) return !m.is_named();
    return m.is_named() ? m.ident().text() < k.name : m.index() < k.number;
  }
  struct Search {
    const MemberIndex* index;
    Key key;
  };
  static bool before_key(size_t i, const void* cx) {
    const auto* search = static_cast<const Search*>(cx);
    const MemberIndex& index = *search->index;
    return less(index.fields_[index.order_[i]].member, search->key);
  }
  static bool less_at(const void* a, const void* b, const void* self) {
    const auto& fields = static_cast<const MemberIndex*>(self)->fields_;
    return less(fields[*static_cast<const uint32_t*>(a)].member,
                key(fields[*static_cast<const uint32_t*>(b)].member));
  }

  const syntax::Vec<Field>& fields_;
  syntax::List<uint32_t> order_;
};

// The error points at the first positional argument, first token to last.
Err ambiguity_error(const TokenStream& positional, ContainerKind kind, syntax::Context& cx) {
  String message = "ambiguous reference to positional arguments by number in a ";
  message.append(container_kind_text(kind));
  message += "; change this to a named argument";
  SpanId start = cx.call_site(), end = start;
  if (!positional.empty()) {
    const Token* last = positional.data();
    for (const Token* t = last; t < positional.end(); t = syntax::tree_end(t)) last = t;
    start = positional.front().span;
    end = last->span;
  }
  return syntax::error_between(start, end, syntax::move(message));
}

// ---- format specs, read as the formatting macro reads them ----
//
// The macro places an unknown format trait by its offset in the literal it
// is given. In a rewritten message that offset belongs to the rewritten
// text, not to what the user wrote, and lands beside the message; so that
// one error is reported here, on the message. Every other fault of a
// rewritten message the macro reports on the message as a whole.

// The names the macro knows after a spec's flags, width and precision.
constexpr Str kFormatTraits[] = {"", "?", "x?", "X?", "o", "x", "X", "p", "b", "e", "E"};

bool id_start(char c) { return ascii_letter(c) || c == '_'; }

bool consume(Str& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// An integer the macro accepts as a count: it must fit in 16 bits.
bool count_integer(Str& s) {
  Str digits = take_int(s);
  uint32_t v = 0;
  return digits_to_u32(digits, v) && v <= 0xffff;
}

// `count := integer | integer '$' | identifier '$'`, or nothing. False when
// the text cannot be a count.
bool take_count(Str& s) {
  if (!s.empty() && ascii_digit(s.front())) {
    if (!count_integer(s)) return false;
    consume(s, '$');
    return true;
  }
  Str before = s;
  if (!take_ident(s).empty() && id_start(before.front()) && consume(s, '$')) return true;
  s = before;  // a name without `$` is the trait, read later
  return true;
}

size_t utf8_length(char lead) {
  auto c = static_cast<unsigned char>(lead);
  return c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
}

bool is_align(char c) { return c == '<' || c == '^' || c == '>'; }

// Steps over `[[fill]align][sign]['#']`: what a spec holds before its zero
// flag and its counts.
void skip_flags(Str& s) {
  if (!s.empty()) {
    size_t fill = utf8_length(s.front());
    if (fill < s.size() && is_align(s[fill])) {
      s.remove_prefix(fill + 1);
    } else if (is_align(s.front())) {
      s.remove_prefix(1);
    }
  }
  if (!consume(s, '+')) consume(s, '-');
  consume(s, '#');
}

// `[[fill]align][sign]['#']['0'][width]['.' precision]type` (the text after
// the `:`): whether the spec is well formed, and its type in `type`.
bool spec_type(Str s, Str& type) {
  skip_flags(s);
  if (s.size() >= 2 && s[0] == '0' && s[1] == '$') {
    s.remove_prefix(2);  // width taken from argument 0
  } else {
    consume(s, '0');
    if (!take_count(s)) return false;
  }
  if (consume(s, '.') && !consume(s, '*') && !take_count(s)) return false;
  type = s;
  if (consume(s, 'x') || consume(s, 'X')) {
    consume(s, '?');
  } else if (!consume(s, '?') && !s.empty() && id_start(s.front())) {
    take_ident(s);
  }
  return s.empty();
}

// The first unknown format trait of a message, when the macro would read the
// message without a syntax error (which it reports first, and on the whole
// message), else an empty text (no trait's name is empty). Non-ASCII
// names are left to the macro.
Str unknown_format_trait(Str text) {
  Str unknown;
  while (!text.empty()) {
    char c = text.front();
    text.remove_prefix(1);
    if (c == '}') {
      if (!consume(text, '}')) return Str();  // an unmatched `}`
      continue;
    }
    if (c != '{') continue;
    if (consume(text, '{')) continue;
    if (!text.empty() && ascii_digit(text.front())) {
      take_int(text);
    } else if (!text.empty() && id_start(text.front())) {
      take_ident(text);
    }
    if (consume(text, '}')) continue;
    if (!consume(text, ':')) return Str();
    size_t close = text.find_first_of("{}");
    if (close == text.npos || text[close] != '}') return Str();
    Str type;
    if (!spec_type(text.substr(0, close), type)) return Str();
    bool known = false;
    for (Str trait : kFormatTraits) known = known || trait == type;
    if (!known && unknown.empty()) unknown = type;
    text.remove_prefix(close + 1);
  }
  return unknown;
}

enum class Prefix : uint8_t { Display, Pointer, Field, Receiver };
constexpr Str kPrefixes[] = {"__display", "__pointer", "__field", "__self"};

}  // namespace

namespace {

// A text sought in a sorted list of names or texts.
template <class T>
struct Search {
  const syntax::List<T>* list;
  Str text;
};
bool name_before(size_t i, const void* cx) {
  const auto* s = static_cast<const Search<IdentUnraw>*>(cx);
  return (*s->list)[i].text() < s->text;
}
bool text_before(size_t i, const void* cx) {
  const auto* s = static_cast<const Search<Str>*>(cx);
  return (*s->list)[i] < s->text;
}
bool ident_less(const void* a, const void* b, const void*) {
  return *static_cast<const IdentUnraw*>(a) < *static_cast<const IdentUnraw*>(b);
}

}  // namespace

bool FmtArguments::has_name(Str text) const {
  Search<IdentUnraw> search{&explicit_names, text};
  size_t lo = syntax::lower_bound(explicit_names.size(), name_before, &search);
  return lo != explicit_names.size() && explicit_names[lo].text() == text;
}

void FmtArguments::clear() {
  explicit_names.clear();
  first_positional.reset();
}

void FmtArguments::sort_names() {
  // Stable, so that of equal names the first written stays.
  syntax::stable_sort(explicit_names, ident_less);
  size_t kept = 0;  // without duplicates, which are adjacent now
  for (const IdentUnraw& id : explicit_names)
    if (kept == 0 || !(explicit_names[kept - 1] == id)) explicit_names[kept++] = id;
  explicit_names.truncate(kept);
}

Str take_int(Str& rest) { return take_while(rest, ascii_digit); }

Str take_ident(Str& rest) { return take_while(rest, ascii_ident_char); }

FmtArguments explicit_named_args(ParseStream& input, syntax::Context& cx) {
  // Errors of either attempt only mean that attempt could not read the
  // arguments; the compiler reports what is really wrong with them.
  FmtArguments out;
  ParseStream fork = input.fork();
  bool read = !try_explicit_named_args(fork, cx, out);
  if (!read) {
    fork = input.fork();
    read = !fallback_explicit_named_args(fork, out);
  }
  if (read) {
    input.advance_to(fork);
  } else {
    input.skip_to_end();
    out.clear();
  }
  return out;
}

Err try_explicit_named_args(ParseStream& input, syntax::Context& cx, FmtArguments& out) {
  out.clear();
  syntax::Maybe<bool> full_expressions;  // asked once, at the first argument
  for (;;) {
    if (input.empty()) break;
    MORVANE_TRY(input.expect_punct(","));
    if (input.empty()) break;  // trailing comma

    ParseStream positional_start = input.fork();
    bool positional = !named_argument_at(input, input.peek());
    if (!positional) {
      out.add_name(*input.next());
      input.next();  // `=`
    }

    if (!full_expressions) full_expressions = has_full_expression_parser(cx);
    bool skipped = false;
    if (*full_expressions) {
      ParseStream fork = input.fork();
      syntax::Expr expr;
      if (!syntax::parse_expr(fork, expr)) {
        input.advance_to(fork);
        skipped = true;
      }
    }
    if (!skipped) MORVANE_TRY(scan_expr::scan_expr(input));

    if (positional && !out.first_positional)
      out.first_positional.emplace(between(positional_start, input));
  }
  out.sort_names();
  return {};
}

Err fallback_explicit_named_args(ParseStream& input, FmtArguments& out) {
  out.clear();
  while (!input.empty()) {
    const Token* t = input.peek();
    if (t->is_punct(',') && named_argument_at(input, t + 1)) {
      input.next();
      out.add_name(*input.next());
      input.next();
    } else {
      input.next();
    }
  }
  out.sort_names();
  return {};
}

TokenStream between(const ParseStream& begin, const ParseStream& end) {
  TokenStream out;
  const Token* cur = begin.cursor();
  const Token* limit = end.cursor();
  while (cur < limit) {
    const Token* next = syntax::tree_end(cur);
    if (next <= limit) {
      out.append(cur, next);
      cur = next;
    } else if (cur->is_group(Delimiter::None)) {
      ++cur;  // the end lies inside: take the contents up to it
    } else {
      if (out.empty()) out.append(cur, next);
      break;
    }
  }
  return out;
}

bool has_full_expression_parser(syntax::Context& cx) {
  // `{ trait Trait {} }`: a block holding an item. Only a parser that reads
  // statements makes a block of it.
  SpanId call = cx.call_site();
  Token probe[4];
  probe[0].kind = TokenKind::Group;
  probe[0].delim = Delimiter::Brace;
  probe[0].extent = 3;
  probe[0].span = probe[0].open = probe[0].close = call;
  probe[1].kind = TokenKind::Ident;
  probe[1].text = "trait";
  probe[1].span = call;
  probe[2].kind = TokenKind::Ident;
  probe[2].text = "Trait";
  probe[2].span = call;
  probe[3].kind = TokenKind::Group;
  probe[3].delim = Delimiter::Brace;
  probe[3].span = probe[3].open = probe[3].close = call;

  ParseStream s(syntax::TokenRange(probe, probe + 4), call);
  syntax::Expr expr;
  if (syntax::parse_expr(s, expr) || !s.empty()) return false;
  switch (expr.kind) {
    case syntax::Expr::Kind::Block: return true;
    case syntax::Expr::Kind::Verbatim: return false;
  }
  cx.fault("the expression probe read neither a block nor verbatim tokens");
  return false;
}

namespace {

// A character of a placeholder's or a count's name: ASCII letters, digits
// and `_`, and any non-ASCII character, which the formatting macro takes as
// part of an identifier when it is one (a field can only be named by those).
bool name_char(char c) { return ascii_ident_char(c) || static_cast<unsigned char>(c) >= 0x80; }

}  // namespace

bool literal_captures(Str literal, Str name) {
  const size_t n = name.size();
  for (size_t at = literal.find(name); at != Str::npos; at = literal.find(name, at + 1)) {
    const char before = at > 0 ? literal[at - 1] : '\0';
    const char after = at + n < literal.size() ? literal[at + n] : '\0';
    if (name_char(before) || name_char(after)) continue;
    if ((before == '{' && (after == '}' || after == ':')) || after == '$') return true;
  }
  return false;
}

bool names_binding(const attr::Display& display, Str local) {
  const syntax::TokenStream& args = display.arguments;
  for (uint32_t i = 0; i < args.size(); ++i) {
    // A nested format string's `{local}` or `{local:...}` captures it at
    // the literal's span.
    if (args[i].is_literal()) {
      if (syntax::is_string_literal(args[i].text) && literal_captures(args[i].text, local))
        return true;
      continue;
    }
    if (!args[i].is_ident() || args[i].text != local || (i > 0 && args[i - 1].is_punct('.')))
      continue;
    bool shorthand = false;
    for (const attr::Shorthand& sh : display.shorthands) shorthand = shorthand || sh.at == i;
    if (!shorthand) return true;
  }
  return false;
}

namespace {

// A placeholder's or a count's name (`name_char`).
Str take_name(Str& rest) { return take_while(rest, name_char); }

bool name_start(char c) {
  return ascii_letter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// One message's rewriting: the fields it names become generated locals.
struct Rewrite {
  const attr::Display& display;
  const syntax::Vec<Field>& fields;
  const MemberIndex& members;
  const FmtArguments& explicit_args;
  syntax::Context& cx;
  SpanId span;  // the literal's
  String& output;
  syntax::Vec<attr::Binding>& bindings;
  syntax::List<Str> generated;  // sorted; texts live in the arena
  String name;
  bool wrapper_used = false;

  // Appends the generated name of `field` (kNone: the receiver) with this
  // prefix, and binds it at its first use.
  void local(uint32_t field, Prefix prefix, bool named, Str ident, uint32_t number);
  // Copies a placeholder's `:spec` from `rest`, its counts (`name$`, `1$`)
  // that name a field rewritten to locals; the closing `}` stays in `rest`.
  void spec(Str& rest, bool digits_are_fields);
  void count(Str& s, bool digits_are_fields);
};

void Rewrite::local(uint32_t field, Prefix prefix, bool named, Str ident, uint32_t number) {
  const bool receiver = field == syntax::kNone;
  name.assign(kPrefixes[static_cast<int>(prefix)]);
  if (named && !receiver) {
    name += '_';
    name.append(ident);
  } else if (!named) {
    append_decimal(name, number);
  }
  // Nor a field's name: the mixed site keeps the two apart in rustc, but a
  // host that drops located spans to the call site would bind both there.
  while (explicit_args.has_name(name) || members.find(true, name, 0) != syntax::kNone)
    name.insert(0, '_');
  output.append(name);

  Search<Str> search{&generated, name};
  size_t seen = syntax::lower_bound(generated.size(), text_before, &search);
  if (seen != generated.size() && generated[seen] == name) return;
  Str stored = cx.store(name);
  generated.insert(seen, stored);

  // The member local is written at the message but resolves where the
  // field was declared, where the pattern binds it.
  Token local;
  if (receiver) {
    local.kind = TokenKind::Ident;
    local.text = "self";
    local.span = cx.located_at(span, cx.call_site());
  } else {
    const Field& f = fields[field];
    if (named) {
      local = f.member.ident().to_local();
    } else {
      local.kind = TokenKind::Ident;
      local.text = positional_local(cx, number);
    }
    local.span =
        names_binding(display, local.text) ? f.member.span() : cx.located_at(span, f.member.span());
  }

  // The generated name is the derive's own: at the mixed site no field's
  // binding can clash with it, no lint judges its spelling, and the
  // rewritten literal, spanned there too, captures it.
  Token generated_name;
  generated_name.kind = TokenKind::Ident;
  generated_name.text = stored;
  generated_name.span = cx.located_at(span, cx.mixed_site());

  attr::Binding& binding = bindings.emplace_back();
  binding.local = IdentUnraw(generated_name).to_local();
  syntax::Builder b(cx, binding.value);
  // A field that shows as it is needs no adapter.
  if (prefix == Prefix::Display && prop::displays_plainly(fields[field])) prefix = Prefix::Field;
  switch (prefix) {
    case Prefix::Display:
      wrapper_used = true;
      // `(local,).as_display()`: the runtime's impls are on the tuple, so
      // method lookup never names the field's own type.
      b.open(syntax::Delimiter::Parenthesis, span);
      b.ident_at(local, local.span);
      b.at(span).code(",");
      b.close();
      b.code(".as_display()");
      break;
    case Prefix::Pointer:
      // `*local`, the field itself: its own pointer value, not the
      // binding's address, and no wrapper type for errors to name.
      b.at(span).code("*");
      b.ident_at(local, local.span);
      binding.argument = true;
      break;
    case Prefix::Field:
    case Prefix::Receiver: b.ident_at(local, local.span); break;
  }
}

// `count := integer '$' | identifier '$'` at the front of `s`, copied to
// the output; anything else is left in `s` for the caller to copy.
void Rewrite::count(Str& s, bool digits_are_fields) {
  Str before = s;
  bool named = !s.empty() && name_start(s.front());
  Str text = named ? take_name(s) : take_int(s);
  uint32_t number = 0;
  uint32_t field = syntax::kNone;
  if (!text.empty() && consume(s, '$')) {
    if (named && text != "_" && !explicit_args.has_name(text)) {
      field = members.find(true, text, 0);
    } else if (!named && digits_are_fields && digits_to_u32(text, number)) {
      field = members.find(false, {}, number);
    }
  }
  if (field == syntax::kNone) {
    // A literal count, or one naming no field, is copied as it is, so that
    // a precision after it is read; a name without `$` is the type.
    if (text.empty() || (named && s.data() == before.data() + text.size())) {
      s = before;
    } else {
      output.append(before.substr(0, static_cast<size_t>(s.data() - before.data())));
    }
    return;
  }
  local(field, Prefix::Field, named, text, number);
  output += '$';
}

void Rewrite::spec(Str& rest, bool digits_are_fields) {
  if (rest.empty() || rest.front() != ':') return;
  size_t close = rest.find('}');
  if (close == rest.npos) return;
  Str s = rest.substr(1, close - 1);
  if (s.find('{') != s.npos) return;  // malformed: the macro says so
  rest.remove_prefix(close);
  output += ':';
  // `[[fill]align][sign]['#']['0'][width]['.' precision]type`: the two
  // counts, each copied with what comes before it.
  const char* from = s.data();
  auto flush = [&](Str at) {
    output.append(Str(from, static_cast<size_t>(at.data() - from)));
    from = at.data();
  };
  skip_flags(s);
  if (!(s.size() >= 2 && s[0] == '0' && s[1] == '$')) consume(s, '0');
  flush(s);
  count(s, digits_are_fields);
  from = s.data();
  if (consume(s, '.')) {
    flush(s);
    count(s, digits_are_fields);
    from = s.data();
  }
  flush(Str(s.data() + s.size(), 0));
}

}  // namespace

namespace {

Err missing_field_error(const Token& heir, ContainerKind kind, uint32_t number) {
  String message = "#[error(...)] of the enum shows field ";
  append_decimal(message, number);
  message += ", which ";
  message.append(container_kind_text(kind));
  message += " `";
  message.append(heir.text);
  message += "` does not have";
  return syntax::error_at(heir.span, syntax::move(message));
}

}  // namespace

Err expand_shorthand(attr::Display& display, const syntax::Vec<Field>& fields, ContainerKind kind,
                     syntax::Context& cx, const Token* heir) {
  ParseStream args =
      ParseStream(syntax::TokenRange(display.arguments), cx.call_site()).with_stack(cx.stack());
  FmtArguments explicit_args = explicit_named_args(args, cx);

  MemberIndex member_index(fields);
  // A shorthand resolves as the binding of its field does; one naming no
  // field stays as written, for the compiler to report where it stands.
  for (const attr::Shorthand& sh : display.shorthands) {
    Token& t = display.arguments[sh.at];
    uint32_t field = sh.number == syntax::kNone ? member_index.find(true, t.text, 0)
                                                : member_index.find(false, {}, sh.number);
    if (field == syntax::kNone) continue;
    const MemberUnraw& m = fields[field].member;
    const bool bare =
        names_binding(display, m.is_named() ? m.ident().text() : positional_local(cx, m.index()));
    t.span = bare ? m.span() : cx.located_at(t.span, m.span());
    // Raw where a later edition reserves the word, as the binding is: a
    // host that drops the location drops the member's edition with it.
    if (sh.number == syntax::kNone) t.raw = m.ident().to_local().raw;
  }
  bool all_named = true;
  for (const Field& f : fields) all_named = all_named && f.member.is_named();
  // A count `1$` names a field where the message has no positional
  // argument it could mean instead.
  const bool digits_are_fields = !all_named && !explicit_args.first_positional;

  SpanId span = display.literal.span;
  String value;
  // A literal the compiler lexed always has a value; without one there is
  // nothing to rewrite and the compiler speaks about the literal.
  if (!syntax::string_value(display.literal.text, value)) return {};
  Str rest = value;
  String output;
  output.reserve(value.size() + 16);
  bool self_displayed = false;
  syntax::List<attr::FieldTrait> bounds;
  syntax::Vec<attr::Binding> bindings;
  Rewrite rw{display, fields, member_index, explicit_args, cx, span, output, bindings, {}, {}};

  if (!display.needs_formatting) display.needs_formatting = rest.find('}') != rest.npos;

  for (;;) {
    size_t open = rest.find('{');
    if (open == rest.npos) {
      output.append(rest);
      break;
    }
    display.needs_formatting = true;
    output.append(rest.substr(0, open + 1));
    rest.remove_prefix(open + 1);
    if (!rest.empty() && rest.front() == '{') {
      output += '{';
      rest.remove_prefix(1);
      continue;
    }
    if (rest.empty()) return {};

    bool named = false;
    Str ident;
    uint32_t number = 0;
    char first = rest.front();
    if (ascii_digit(first)) {
      Str digits = take_int(rest);
      if (!all_named && explicit_args.first_positional)
        return ambiguity_error(*explicit_args.first_positional, kind, cx);
      if (!digits_to_u32(digits, number)) return {};
    } else if (name_start(first)) {
      // A raw identifier is copied as written, with the rest.
      if (rest.substr(0, 2) == "r#") continue;
      ident = take_name(rest);
      if (ident == "_" || explicit_args.has_name(ident)) {
        output.append(ident);
        rw.spec(rest, digits_are_fields);
        continue;
      }
      named = true;
    } else {
      rw.spec(rest, digits_are_fields);
      continue;
    }

    size_t close = rest.find('}');
    if (close == rest.npos) return {};
    Str spec = rest.substr(0, close);
    Trait trait = trait_of_spec(spec);
    if (named && ident == "self" && trait == Trait::Display) self_displayed = true;

    uint32_t field = member_index.find(named, ident, number);
    // `self` names no field but the receiver, which the generated method
    // declares at the call site; the formatting macro would look a capture
    // up where the literal was written, so the receiver gets a local.
    bool receiver = field == syntax::kNone && named && ident == "self";
    if (field == syntax::kNone && !receiver) {
      if (!named && heir && !explicit_args.first_positional)
        return missing_field_error(*heir, kind, number);
      if (named) {
        output.append(ident);
      } else {
        append_decimal(output, number);
      }
      rw.spec(rest, digits_are_fields);
      continue;
    }
    // Kept sorted and without duplicates as it fills (messages name few
    // fields); the display takes it only once the whole message is read.
    if (!receiver) attr::insert_field_trait(bounds, attr::FieldTrait{field, trait});

    Prefix prefix = receiver                  ? Prefix::Receiver
                    : spec.empty()            ? Prefix::Display
                    : trait == Trait::Pointer ? Prefix::Pointer
                                              : Prefix::Field;
    rw.local(field, prefix, named, ident, number);
    rw.spec(rest, digits_are_fields);
  }

  // An unchanged message keeps the user's token, escapes and all, so that
  // the formatting macro points into it exactly.
  if (output != value) {
    if (Str unknown = unknown_format_trait(output); !unknown.empty()) {
      String message = "unknown format trait `";
      message.append(unknown);
      message += '`';
      return syntax::error_at(span, syntax::move(message));
    }
    display.literal.text = cx.store(syntax::quote_string(output));
  }
  display.needs_as_display = rw.wrapper_used;
  display.formats_self = self_displayed;
  display.field_traits = syntax::move(bounds);
  display.local_bindings = syntax::move(bindings);
  return {};
}

}  // namespace morvane::fmt
