#include "syntax/builder.h"

#include "syntax/error.h"
#include "syntax/literal.h"

namespace morvane::syntax {

namespace {

bool ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
bool punct_char(char c) {
  switch (c) {
    case '=': case '<': case '>': case '!': case '~': case '+': case '-':
    case '*': case '/': case '%': case '^': case '&': case '|': case '@':
    case '.': case ',': case ';': case ':': case '#': case '$': case '?':
    case '\'':
      return true;
    default:
      return false;
  }
}

}  // namespace

Builder& Builder::code(std::string_view tpl) {
  size_t i = 0, n = tpl.size();
  while (i < n) {
    char c = tpl[i];
    if (c == ' ' || c == '\n' || c == '\t') {
      ++i;
    } else if (ident_start(c)) {
      size_t j = i + 1;
      while (j < n && ident_char(tpl[j])) ++j;
      bool raw = false;
      size_t b = i;
      if (j - i == 1 && c == 'r' && j + 1 < n && tpl[j] == '#' && ident_start(tpl[j + 1])) {
        raw = true;
        b = j + 1;
        j = b + 1;
        while (j < n && ident_char(tpl[j])) ++j;
      }
      ident(tpl.substr(b, j - b), span_, raw);
      i = j;
    } else if (c >= '0' && c <= '9') {
      size_t j = i + 1;
      while (j < n && ident_char(tpl[j])) ++j;
      literal(tpl.substr(i, j - i), span_);
      i = j;
    } else if (c == '(' || c == '[' || c == '{') {
      open(c == '(' ? Delimiter::Parenthesis
                    : c == '[' ? Delimiter::Bracket : Delimiter::Brace);
      ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      close();
      ++i;
    } else if (c == '\'') {
      // A lifetime: the quote is joint with the identifier after it.
      Token t;
      t.kind = TokenKind::Punct;
      t.text = tpl.substr(i, 1);
      t.span = span_;
      t.spacing = Spacing::Joint;
      out_.push_back(t);
      ++i;
    } else if (punct_char(c)) {
      bool joint = i + 1 < n && punct_char(tpl[i + 1]) && tpl[i + 1] != '\'';
      Token t;
      t.kind = TokenKind::Punct;
      t.text = tpl.substr(i, 1);
      t.span = span_;
      t.spacing = joint ? Spacing::Joint : Spacing::Alone;
      out_.push_back(t);
      ++i;
    } else {
      internal_error("unsupported character in a code template");
    }
  }
  return *this;
}

Builder& Builder::ident(std::string_view text, SpanId span, bool raw) {
  Token t;
  t.kind = TokenKind::Ident;
  t.text = text;
  t.span = span;
  t.raw = raw;
  out_.push_back(t);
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
  Token t;
  t.kind = TokenKind::Punct;
  t.text = std::string_view(p, 1);
  t.span = span_;
  t.spacing = spacing;
  out_.push_back(t);
  return *this;
}

Builder& Builder::literal(std::string_view text, SpanId span) {
  Token t;
  t.kind = TokenKind::Literal;
  t.text = text;
  t.span = span;
  out_.push_back(t);
  return *this;
}

Builder& Builder::string_literal(std::string_view value, SpanId span) {
  return literal(cx_.store(quote_string(value)), span);
}

Builder& Builder::integer(uint32_t value, SpanId span) {
  return literal(cx_.decimal(value), span);
}

Builder& Builder::open(Delimiter d, SpanId span) { return open(d, span, span, span); }

Builder& Builder::open(Delimiter d, SpanId span, SpanId open_span, SpanId close_span) {
  Token t;
  t.kind = TokenKind::Group;
  t.delim = d;
  t.span = span;
  t.open = open_span;
  t.close = close_span;
  stack_.push_back(static_cast<uint32_t>(out_.size()));
  out_.push_back(t);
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
