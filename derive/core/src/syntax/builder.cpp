#include "syntax/builder.h"

#include <new>

#include "syntax/error.h"
#include "syntax/literal.h"

namespace morvane::syntax {

namespace {

// What each template character starts, looked up once per character. The
// two that continue an identifier come last.
enum class TplChar : uint8_t { Other, Space, Open, Close, Quote, Punct, IdentStart, Digit };

struct TplTable {
  TplChar v[256];
};
constexpr TplTable make_tpl_chars() {
  TplTable t{};
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    t.v[c] = ch == ' ' || ch == '\n' || ch == '\t' ? TplChar::Space
             : (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'
                 ? TplChar::IdentStart
             : ch >= '0' && ch <= '9'              ? TplChar::Digit
             : ch == '(' || ch == '[' || ch == '{' ? TplChar::Open
             : ch == ')' || ch == ']' || ch == '}' ? TplChar::Close
             : ch == '\''                          ? TplChar::Quote
             : is_punct_char(ch)                   ? TplChar::Punct
                                                   : TplChar::Other;
  }
  return t;
}
constexpr TplTable kTplChars = make_tpl_chars();

// Tokens a template writes before they are appended in one step.
constexpr size_t kTplChunk = 64;

// Appends `k` tokens: one by one when they are few, which costs less than
// the general insert at the build script's level (measured: below eight).
void append_tokens(TokenStream& out, const Token* b, size_t k) {
  if (k < 8) {
    for (size_t i = 0; i < k; ++i) out.push_back(b[i]);
  } else {
    out.append(b, b + k);
  }
}

}  // namespace

// Tokens are written in place: a token assembled field by field elsewhere
// and then copied in would be read back with wide loads right after its
// narrow stores, which stalls the processor on every token.
Token& Builder::push(TokenKind kind, Str text, SpanId span) {
  Token& t = out_.emplace_back();
  t.kind = kind;
  t.text = text;
  t.span = span;
  return t;
}

// Templates are most of the output, so this loop is kept tight: one table
// lookup per character, and the tokens built in a local buffer (raw
// storage: they are all written before use) that goes to the stream in one
// step per template, or per `kTplChunk` tokens. A group opened here that
// is closed here is completed in the buffer.
Builder& Builder::code(Str tpl) {
  const auto* p = reinterpret_cast<const unsigned char*>(tpl.data());
  const auto* const end = p + tpl.size();
  alignas(Token) unsigned char storage[kTplChunk * sizeof(Token)];
  Token* const buf = reinterpret_cast<Token*>(storage);
  size_t k = 0;
  const SpanId span = span_;
  while (p < end) {
    const unsigned char c = *p;
    const char* const at = reinterpret_cast<const char*>(p);
    switch (kTplChars.v[c]) {
      case TplChar::Space: ++p; continue;
      case TplChar::IdentStart: {
        const unsigned char* q = p + 1;
        while (q < end && kTplChars.v[*q] >= TplChar::IdentStart) ++q;
        bool raw = false;
        if (q - p == 1 && c == 'r' && q + 1 < end && *q == '#' &&
            kTplChars.v[q[1]] == TplChar::IdentStart) {
          raw = true;
          p = q + 1;
          q = p + 1;
          while (q < end && kTplChars.v[*q] >= TplChar::IdentStart) ++q;
        }
        new (buf + k++) Token{Str(reinterpret_cast<const char*>(p), size_t(q - p)),
                              span,
                              0,
                              0,
                              0,
                              TokenKind::Ident,
                              Delimiter::None,
                              Spacing::Alone,
                              raw};
        p = q;
        break;
      }
      case TplChar::Digit: {
        const unsigned char* q = p + 1;
        while (q < end && kTplChars.v[*q] >= TplChar::IdentStart) ++q;
        new (buf + k++) Token{Str(at, size_t(q - p)), span, 0, 0, 0, TokenKind::Literal};
        p = q;
        break;
      }
      case TplChar::Open: {
        const Delimiter d = c == '('   ? Delimiter::Parenthesis
                            : c == '[' ? Delimiter::Bracket
                                       : Delimiter::Brace;
        stack_.push_back(static_cast<uint32_t>(out_.size() + k));
        new (buf + k++) Token{Str(), span, span, span, 0, TokenKind::Group, d};
        ++p;
        break;
      }
      case TplChar::Close: {
        const size_t depth = stack_.size();
        if (depth == 0) {
          cx_.fault("closing a group that is not open");
          ++p;
          continue;
        }
        const size_t g = stack_[depth - 1];
        stack_.pop_back();
        const size_t flushed = out_.size();
        const uint32_t extent = static_cast<uint32_t>(flushed + k - g - 1);
        if (g >= flushed)
          buf[g - flushed].extent = extent;
        else
          out_[g].extent = extent;
        ++p;
        continue;
      }
      case TplChar::Quote:
        // A lifetime: the quote is joint with the identifier after it.
        new (buf + k++)
            Token{Str(at, 1), span, 0, 0, 0, TokenKind::Punct, Delimiter::None, Spacing::Joint};
        ++p;
        break;
      case TplChar::Punct: {
        const bool joint = p + 1 < end && kTplChars.v[p[1]] == TplChar::Punct;
        new (buf + k++) Token{Str(at, 1),
                              span,
                              0,
                              0,
                              0,
                              TokenKind::Punct,
                              Delimiter::None,
                              joint ? Spacing::Joint : Spacing::Alone};
        ++p;
        break;
      }
      default:
        cx_.fault("unsupported character in a code template");
        ++p;
        continue;
    }
    // Only a new token can fill the buffer.
    if (k == kTplChunk) {
      append_tokens(out_, buf, k);
      k = 0;
    }
  }
  append_tokens(out_, buf, k);
  return *this;
}

Builder& Builder::ident(Str text, SpanId span, bool raw) {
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
  if (!*p) {
    cx_.fault("not a punctuation character");
    return *this;
  }
  push(TokenKind::Punct, Str(p, 1), span_).spacing = spacing;
  return *this;
}

Builder& Builder::literal(Str text, SpanId span) {
  push(TokenKind::Literal, text, span);
  return *this;
}

Builder& Builder::string_literal(Str value, SpanId span) {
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
  if (stack_.empty()) {
    cx_.fault("closing a group that is not open");
    return *this;
  }
  uint32_t g = stack_.back();
  stack_.pop_back();
  out_[g].extent = static_cast<uint32_t>(out_.size() - g - 1);
  return *this;
}

Builder& Builder::splice(TokenRange tokens) {
  append_tokens(out_, tokens.begin, tokens.size());
  return *this;
}

}  // namespace morvane::syntax
