// Tokens: the compiler's token model as flat value records.
//
// A token stream is a list of `Token`. A delimited group is one `Group`
// token followed by its contents, flattened: `extent` says how many tokens
// the contents occupy, so the group's next sibling is at `g + 1 + g->extent`.
// There is no closing token. Token text is a view into storage that outlives
// the stream (the input buffer, static template text, or a `TextArena`).
#pragma once

#include <cstdint>

#include "syntax/list.h"
#include "syntax/str.h"

namespace morvane::syntax {

// Index into the expansion's span table (see context.h).
using SpanId = uint32_t;

enum class TokenKind : uint8_t { Ident, Punct, Literal, Group };
enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : uint8_t { Alone, Joint };

struct Token {
  // Ident: the name without any `r#` prefix. Punct: one character.
  // Literal: the literal's source text, suffix included. Group: empty.
  Str text;
  SpanId span = 0;      // Group: the span of the whole group.
  SpanId open = 0;      // Group only: the opening delimiter.
  SpanId close = 0;     // Group only: the closing delimiter.
  uint32_t extent = 0;  // Group only: number of tokens of its contents.
  TokenKind kind = TokenKind::Punct;
  Delimiter delim = Delimiter::None;  // Group only.
  Spacing spacing = Spacing::Alone;   // Punct only.
  bool raw = false;                   // Ident only: written `r#name`.

  bool is_ident() const { return kind == TokenKind::Ident; }
  bool is_punct() const { return kind == TokenKind::Punct; }
  bool is_literal() const { return kind == TokenKind::Literal; }
  bool is_group() const { return kind == TokenKind::Group; }
  bool is_group(Delimiter d) const { return kind == TokenKind::Group && delim == d; }
  bool is_punct(char c) const { return kind == TokenKind::Punct && text[0] == c; }
  // A plain (non-raw) identifier with exactly this text.
  bool is_keyword(Str word) const;
  char ch() const { return text.empty() ? '\0' : text[0]; }
};

using TokenStream = List<Token>;

// The characters that punctuation tokens are made of (the quote that starts
// a lifetime aside, which the lexer treats on its own).
constexpr bool is_punct_char(char c) {
  switch (c) {
    case '=':
    case '<':
    case '>':
    case '!':
    case '~':
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '^':
    case '&':
    case '|':
    case '@':
    case '.':
    case ',':
    case ';':
    case ':':
    case '#':
    case '$':
    case '?': return true;
    default: return false;
  }
}

// The characters of group delimiters, which reach the core as punctuation
// only when unbalanced (see `DecodedInput::stray`).
constexpr bool is_delimiter_char(char c) {
  return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}';
}

// The token tree starting at `t`: one token, or a group and its contents.
inline const Token* tree_end(const Token* t) {
  return t + 1 + (t->kind == TokenKind::Group ? t->extent : 0);
}

// A non-owning view of consecutive token trees.
struct TokenRange {
  const Token* begin = nullptr;
  const Token* end = nullptr;

  TokenRange() = default;
  TokenRange(const Token* b, const Token* e) : begin(b), end(e) {}
  explicit TokenRange(const TokenStream& s) : begin(s.data()), end(s.data() + s.size()) {}
  bool empty() const { return begin == end; }
  uint32_t size() const { return static_cast<uint32_t>(end - begin); }
  // The contents of the group token `g`.
  static TokenRange contents(const Token* g) { return {g + 1, g + 1 + g->extent}; }
};

}  // namespace morvane::syntax
