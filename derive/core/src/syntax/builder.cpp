#include "syntax/builder.h"

#include <array>

#include "syntax/error.h"
#include "syntax/literal.h"

namespace morvane::syntax {

namespace {

constexpr bool ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// What each template character starts, looked up once per character.
enum class TplChar : uint8_t { Other, Space, IdentStart, Digit, Open, Close, Quote, Punct };

constexpr std::array<TplChar, 256> make_tpl_chars() {
  std::array<TplChar, 256> t{};
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    t[c] = ch == ' ' || ch == '\n' || ch == '\t' ? TplChar::Space
           : ident_start(ch)                     ? TplChar::IdentStart
           : ch >= '0' && ch <= '9'              ? TplChar::Digit
           : ch == '(' || ch == '[' || ch == '{' ? TplChar::Open
           : ch == ')' || ch == ']' || ch == '}' ? TplChar::Close
           : ch == '\''                          ? TplChar::Quote
           : is_punct_char(ch)                   ? TplChar::Punct
                                                 : TplChar::Other;
  }
  return t;
}
constexpr std::array<TplChar, 256> kTplChars = make_tpl_chars();

TplChar tpl_char(char c) { return kTplChars[static_cast<unsigned char>(c)]; }
bool is_ident_char(char c) {
  TplChar k = tpl_char(c);
  return k == TplChar::IdentStart || k == TplChar::Digit;
}

}  // namespace

// Tokens are written in place: a token assembled field by field elsewhere
// and then copied in would be read back with wide loads right after its
// narrow stores, which stalls the processor on every token.
Token& Builder::push(TokenKind kind, std::string_view text, SpanId span) {
  Token& t = out_.emplace_back();
  t.kind = kind;
  t.text = text;
  t.span = span;
  return t;
}

Builder& Builder::code(std::string_view tpl) {
  const char* p = tpl.data();
  const char* const end = p + tpl.size();
  // A template yields at most one token per character; growing once here
  // keeps the loop free of reallocations.
  if (out_.capacity() - out_.size() < tpl.size()) {
    size_t want = out_.size() + tpl.size();
    out_.reserve(want > 2 * out_.capacity() ? want : 2 * out_.capacity());
  }
  while (p < end) {
    const char c = *p;
    switch (tpl_char(c)) {
      case TplChar::Space: ++p; continue;
      case TplChar::IdentStart: {
        const char* q = p + 1;
        while (q < end && is_ident_char(*q)) ++q;
        bool raw = false;
        if (q - p == 1 && c == 'r' && q + 1 < end && *q == '#' &&
            tpl_char(q[1]) == TplChar::IdentStart) {
          raw = true;
          p = q + 1;
          q = p + 1;
          while (q < end && is_ident_char(*q)) ++q;
        }
        push(TokenKind::Ident, std::string_view(p, static_cast<size_t>(q - p)), span_).raw = raw;
        p = q;
        continue;
      }
      case TplChar::Digit: {
        const char* q = p + 1;
        while (q < end && is_ident_char(*q)) ++q;
        push(TokenKind::Literal, std::string_view(p, static_cast<size_t>(q - p)), span_);
        p = q;
        continue;
      }
      case TplChar::Open:
        open(c == '(' ? Delimiter::Parenthesis : c == '[' ? Delimiter::Bracket : Delimiter::Brace);
        ++p;
        continue;
      case TplChar::Close:
        close();
        ++p;
        continue;
      case TplChar::Quote:
        // A lifetime: the quote is joint with the identifier after it.
        push(TokenKind::Punct, std::string_view(p, 1), span_).spacing = Spacing::Joint;
        ++p;
        continue;
      case TplChar::Punct: {
        bool joint = p + 1 < end && tpl_char(p[1]) == TplChar::Punct;
        push(TokenKind::Punct, std::string_view(p, 1), span_).spacing =
            joint ? Spacing::Joint : Spacing::Alone;
        ++p;
        continue;
      }
      default: internal_error("unsupported character in a code template");
    }
  }
  return *this;
}

Builder& Builder::ident(std::string_view text, SpanId span, bool raw) {
  push(TokenKind::Ident, text, span).raw = raw;
  return *this;
}

Builder& Builder::ident_at(const Token& id, SpanId span) {
  Token t = id;
  t.span = span;
  out_.push_back(t);
  return *this;
}

Builder& Builder::punct(char c, Spacing spacing) {
  static constexpr char kChars[] = "=<>!~+-*/%^&|@.,;:#$?'";
  const char* p = kChars;
  while (*p && *p != c) ++p;
  if (!*p) internal_error("not a punctuation character");
  push(TokenKind::Punct, std::string_view(p, 1), span_).spacing = spacing;
  return *this;
}

Builder& Builder::literal(std::string_view text, SpanId span) {
  push(TokenKind::Literal, text, span);
  return *this;
}

Builder& Builder::string_literal(std::string_view value, SpanId span) {
  return literal(cx_.store(quote_string(value)), span);
}

Builder& Builder::integer(uint32_t value, SpanId span) { return literal(cx_.decimal(value), span); }

Builder& Builder::open(Delimiter d, SpanId span) { return open(d, span, span, span); }

Builder& Builder::open(Delimiter d, SpanId span, SpanId open_span, SpanId close_span) {
  stack_.push_back(static_cast<uint32_t>(out_.size()));
  Token& t = push(TokenKind::Group, {}, span);
  t.delim = d;
  t.open = open_span;
  t.close = close_span;
  return *this;
}

Builder& Builder::close() {
  if (stack_.empty()) internal_error("closing a group that is not open");
  uint32_t g = stack_.back();
  stack_.pop_back();
  out_[g].extent = static_cast<uint32_t>(out_.size() - g - 1);
  return *this;
}

Builder& Builder::splice(TokenRange tokens) {
  out_.insert(out_.end(), tokens.begin, tokens.end);
  return *this;
}

}  // namespace morvane::syntax
