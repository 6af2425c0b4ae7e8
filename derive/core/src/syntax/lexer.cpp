#include "syntax/lexer.h"

#include <cstring>

#include "syntax/literal.h"
#include "syntax/parse.h"

namespace morvane::syntax {

namespace {

// The offset of the first byte that does not belong to well-formed UTF-8
// (no overlong forms, surrogates or code points past U+10FFFF), or the size.
size_t utf8_error(Str s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    if (n - i < len) return i;
    unsigned char second = static_cast<unsigned char>(s[i + 1]);
    if (second < lo || second > hi) return i;
    for (size_t k = 2; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return i;
    i += len;
  }
  return n;
}

// One pass over the source. Groups are tracked on an explicit stack so that
// nesting depth costs heap, not C++ stack.
class SourceLexer {
 public:
  SourceLexer(Str src, TextArena& arena, Lexed& out) : src_(src), arena_(arena), out_(out) {}

  Err run();

 private:
  // Byte classes. Any byte >= 0x80 counts as part of an identifier: every
  // non-ASCII character rustc accepts in identifiers is covered, and the
  // rest would be a compile error later anyway.
  static bool id_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
  }
  static bool id_continue(unsigned char c) { return id_start(c) || (c >= '0' && c <= '9'); }
  static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
  static bool hex_digit(unsigned char c) {
    return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  static bool punct_char(unsigned char c) { return is_punct_char(static_cast<char>(c)); }
  // Length of the UTF-8 character starting with byte `c`.
  static size_t char_len(unsigned char c) {
    if (c < 0xC0) return 1;
    if (c < 0xE0) return 2;
    if (c < 0xF0) return 3;
    return 4;
  }

  unsigned char at(size_t i) const {
    return i < src_.size() ? static_cast<unsigned char>(src_[i]) : 0;
  }
  bool eof(size_t i) const { return i >= src_.size(); }
  // Bytes of non-ASCII whitespace at `i` (U+0085, U+200E, U+200F, U+2028, U+2029).
  size_t unicode_space(size_t i) const {
    if (at(i) == 0xC2 && at(i + 1) == 0x85) return 2;
    if (at(i) == 0xE2 && at(i + 1) == 0x80) {
      unsigned char c = at(i + 2);
      if (c == 0x8E || c == 0x8F || c == 0xA8 || c == 0xA9) return 3;
    }
    return 0;
  }

  SpanId add_span(size_t begin, size_t end) {
    out_.spans.push_back(SourceRange{static_cast<uint32_t>(begin), static_cast<uint32_t>(end)});
    return static_cast<SpanId>(out_.spans.size() - 1);
  }
  Error fail(size_t begin, size_t end, String message) {
    return error_at(add_span(begin, end), syntax::move(message));
  }
  void push(TokenKind kind, size_t begin, size_t end, Spacing spacing = Spacing::Alone,
            bool raw = false) {
    push_text(kind, src_.substr(begin, end - begin), add_span(begin, end), spacing, raw);
    if (raw) out_.tokens.back().text = src_.substr(begin + 2, end - begin - 2);
  }
  void push_text(TokenKind kind, Str text, SpanId span, Spacing spacing = Spacing::Alone,
                 bool raw = false) {
    Token t;
    t.text = text;
    t.span = span;
    t.kind = kind;
    t.spacing = spacing;
    t.raw = raw;
    out_.tokens.push_back(t);
  }
  // Opens a group; the three span ids are taken now, the ranges of the
  // whole group and of the closing delimiter are filled in at the close.
  void open_group(Delimiter d, size_t begin, size_t end) {
    Token t;
    t.kind = TokenKind::Group;
    t.delim = d;
    t.span = add_span(begin, end);
    t.open = add_span(begin, end);
    t.close = add_span(begin, end);
    out_.tokens.push_back(t);
    stack_.push_back(static_cast<uint32_t>(out_.tokens.size() - 1));
  }

  size_t skip_ident(size_t i) const {
    while (id_continue(at(i)) && (at(i) < 0x80 || !unicode_space(i))) ++i;
    return i;
  }
  size_t skip_suffix(size_t i) const { return id_start(at(i)) ? skip_ident(i) : i; }

  Err close_group(Delimiter d, size_t pos);
  Err comment(size_t& i, bool& handled);
  Err doc_comment(size_t begin, size_t end, Str text, bool inner);
  Err number(size_t& i);
  Err quote(size_t& i);
  Err quoted(size_t start, size_t& i, char q, const char* kind_name, int mode);
  Err raw_string(size_t start, size_t& i, const char* kind_name);
  Err ident_or_prefixed(size_t& i);
  const char* check_escapes(Str body, int mode, bool single) const;

  // Escape modes of the quoted literal kinds.
  static constexpr int kModeStr = 0, kModeByte = 1, kModeC = 2;

  Str src_;
  TextArena& arena_;
  Lexed& out_;
  List<uint32_t> stack_;
};

Err SourceLexer::run() {
  out_.tokens.clear();
  out_.spans.clear();
  out_.tokens.reserve(src_.size() / 4 + 4);
  out_.spans.reserve(src_.size() / 3 + 8);
  // rustc reads source files only as UTF-8; the byte classes rely on it.
  if (size_t bad = utf8_error(src_); bad < src_.size())
    return fail(bad, bad + 1, "stream did not contain valid UTF-8");
  size_t i = 0;
  if (src_.size() >= 3 && std::memcmp(src_.data(), "\xEF\xBB\xBF", 3) == 0) i = 3;
  while (i < src_.size()) {
    unsigned char c = at(i);
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case '\v':
      case '\f': ++i; continue;
      case '(':
        open_group(Delimiter::Parenthesis, i, i + 1);
        ++i;
        continue;
      case '[':
        open_group(Delimiter::Bracket, i, i + 1);
        ++i;
        continue;
      case '{':
        open_group(Delimiter::Brace, i, i + 1);
        ++i;
        continue;
      case ')':
        MORVANE_TRY(close_group(Delimiter::Parenthesis, i));
        ++i;
        continue;
      case ']':
        MORVANE_TRY(close_group(Delimiter::Bracket, i));
        ++i;
        continue;
      case '}':
        MORVANE_TRY(close_group(Delimiter::Brace, i));
        ++i;
        continue;
      case '"': {
        size_t start = i++;
        MORVANE_TRY(quoted(start, i, '"', "double quote string", kModeStr));
        continue;
      }
      case '\'': MORVANE_TRY(quote(i)); continue;
      default: break;
    }
    if (size_t n = unicode_space(i)) {
      i += n;
      continue;
    }
    if (c == '/') {
      bool handled = false;
      MORVANE_TRY(comment(i, handled));
      if (handled) continue;
    }
    if (punct_char(c)) {
      // Joint when another punctuation character follows directly; a
      // comment start does not count, it separates like whitespace.
      unsigned char n = at(i + 1);
      bool joint = punct_char(n) && !(n == '/' && (at(i + 2) == '/' || at(i + 2) == '*'));
      push(TokenKind::Punct, i, i + 1, joint ? Spacing::Joint : Spacing::Alone);
      ++i;
      continue;
    }
    if (digit(c)) {
      MORVANE_TRY(number(i));
      continue;
    }
    if (id_start(c)) {
      MORVANE_TRY(ident_or_prefixed(i));
      continue;
    }
    size_t n = char_len(c);
    String shown(src_.substr(i, n));
    if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      shown = "\\u{";
      if (c >= 0x10) shown += kHex[c >> 4];
      shown += kHex[c & 0xF];
      shown += '}';
    }
    return fail(i, i + n, "unknown start of token: " + shown);
  }
  if (!stack_.empty()) {
    const Token& g = out_.tokens[stack_.back()];
    return error_at(g.open, "this file contains an unclosed delimiter");
  }
  return {};
}

Err SourceLexer::close_group(Delimiter d, size_t pos) {
  char ch = src_[pos];
  if (stack_.empty()) {
    return fail(pos, pos + 1, String("unexpected closing delimiter: `") + ch + "`");
  }
  Token& g = out_.tokens[stack_.back()];
  if (g.delim != d) {
    return fail(pos, pos + 1, String("mismatched closing delimiter: `") + ch + "`");
  }
  stack_.pop_back();
  g.extent = static_cast<uint32_t>(out_.tokens.size() - (&g - out_.tokens.data()) - 1);
  uint32_t close_end = static_cast<uint32_t>(pos + 1);
  out_.spans[g.span].end = close_end;
  out_.spans[g.close] = SourceRange{static_cast<uint32_t>(pos), close_end};
  return {};
}

// `i` is at '/'. Skips an ordinary comment, turns a doc comment into its
// attribute, or leaves `handled` false for a plain '/'.
Err SourceLexer::comment(size_t& i, bool& handled) {
  size_t start = i;
  unsigned char n = at(i + 1);
  if (n == '/') {
    size_t end = i + 2;
    while (end < src_.size() && src_[end] != '\n') ++end;
    handled = true;
    i = end;
    bool inner = at(start + 2) == '!';
    bool outer = at(start + 2) == '/' && at(start + 3) != '/';
    if (!inner && !outer) return {};
    Str text = src_.substr(start + 3, end - start - 3);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return doc_comment(start, end, text, inner);
  }
  if (n != '*') return {};
  handled = true;
  size_t j = i + 2;
  size_t depth = 1;
  while (depth > 0) {
    if (j + 1 >= src_.size()) return fail(start, src_.size(), "unterminated block comment");
    if (src_[j] == '/' && src_[j + 1] == '*') {
      ++depth;
      j += 2;
    } else if (src_[j] == '*' && src_[j + 1] == '/') {
      --depth;
      j += 2;
    } else {
      ++j;
    }
  }
  i = j;
  // `/**/` and `/***...` are ordinary comments.
  bool inner = at(start + 2) == '!';
  bool outer = at(start + 2) == '*' && j - start > 4 && at(start + 3) != '*';
  if (!inner && !outer) return {};
  return doc_comment(start, j, src_.substr(start + 3, j - start - 5), inner);
}

// A doc comment is the attribute `#[doc = "text"]` (`#![...]` when inner),
// every token at the comment's span.
Err SourceLexer::doc_comment(size_t begin, size_t end, Str text, bool inner) {
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r' && (k + 1 == text.size() || text[k + 1] != '\n')) {
      return fail(begin, end, "bare CR not allowed in doc-comment");
    }
  }
  auto span = [&] { return add_span(begin, end); };
  push_text(TokenKind::Punct, "#", span());
  if (inner) push_text(TokenKind::Punct, "!", span());
  Token g;
  g.kind = TokenKind::Group;
  g.delim = Delimiter::Bracket;
  g.span = span();
  g.open = span();
  g.close = span();
  g.extent = 3;
  out_.tokens.push_back(g);
  push_text(TokenKind::Ident, "doc", span());
  push_text(TokenKind::Punct, "=", span());
  push_text(TokenKind::Literal, arena_.store(quote_string(text)), span());
  return {};
}

// Numbers follow rustc's rules: `1.foo` and `1..2` keep the integer, `2.`
// is a float, and the exponent needs a digit.
Err SourceLexer::number(size_t& i) {
  size_t start = i;
  auto decimal_digits = [&](size_t& j) {
    bool any = false;
    while (digit(at(j)) || at(j) == '_') any |= at(j++) != '_';
    return any;
  };
  size_t j = i + 1;
  if (at(i) == '0') {
    unsigned char b = at(j);
    if (b == 'b' || b == 'o' || b == 'x') {
      ++j;
      bool any = false;
      if (b == 'x') {
        while (hex_digit(at(j)) || at(j) == '_') any |= at(j++) != '_';
      } else {
        any = decimal_digits(j);
      }
      if (!any) return fail(start, j, "no valid digits found for number");
    } else {
      decimal_digits(j);
    }
  } else {
    decimal_digits(j);
  }
  if (at(j) == '.' && at(j + 1) != '.' && !id_start(at(j + 1))) {
    ++j;
    if (digit(at(j))) {
      decimal_digits(j);
      if (at(j) == 'e' || at(j) == 'E') {
        ++j;
        if (at(j) == '+' || at(j) == '-') ++j;
        if (!decimal_digits(j)) return fail(start, j, "expected at least one digit in exponent");
      }
    }
  } else if (at(j) == 'e' || at(j) == 'E') {
    ++j;
    if (at(j) == '+' || at(j) == '-') ++j;
    if (!decimal_digits(j)) return fail(start, j, "expected at least one digit in exponent");
  }
  j = skip_suffix(j);
  push(TokenKind::Literal, start, j);
  i = j;
  return {};
}

// `i` is at '\''. A lifetime, a label, or a character literal, decided the
// way rustc does: `'a'` is a char, `'a` and `'ab` are lifetimes.
Err SourceLexer::quote(size_t& i) {
  size_t start = i;
  size_t first = i + 1;
  if (eof(first)) return fail(start, first, "unterminated character literal");
  size_t second = first + char_len(at(first));
  bool can_be_lifetime =
      at(second) != '\'' && !unicode_space(first) && (id_start(at(first)) || digit(at(first)));
  if (!can_be_lifetime) {
    ++i;
    return quoted(start, i, '\'', "character literal", kModeStr);
  }
  // `'r#name`, a raw lifetime (edition 2021 and later, which this lexer
  // reads): the quote, then the name as a raw identifier.
  bool raw = at(first) == 'r' && at(second) == '#' && id_start(at(second + 1)) &&
             !unicode_space(second + 1);
  size_t j = skip_ident(raw ? second + 1 : second);
  if (at(j) == '\'') {
    return fail(start, j + 1, "character literal may only contain one codepoint");
  }
  if (digit(at(first))) return fail(start, j, "lifetimes cannot start with a number");
  if (raw) {
    Str name = src_.substr(second + 1, j - second - 1);
    if (is_raw_forbidden(name)) {
      return fail(start, j, "`" + String(name) + "` cannot be a raw lifetime");
    }
  }
  push(TokenKind::Punct, start, first, Spacing::Joint);
  push(TokenKind::Ident, first, j, Spacing::Alone, raw);
  i = j;
  return {};
}

// `i` is just past the opening quote `q` of a literal beginning at `start`.
Err SourceLexer::quoted(size_t start, size_t& i, char q, const char* kind_name, int mode) {
  size_t j = i;
  for (;;) {
    if (eof(j)) {
      return fail(start, src_.size(), String("unterminated ") + kind_name);
    }
    char c = src_[j];
    if (c == q) break;
    if (q == '\'' && (c == '\n' || c == '/') && j > i) {
      // rustc gives up on a char literal at a line end or a likely comment.
      return fail(start, j, String("unterminated ") + kind_name);
    }
    j += c == '\\' ? 2 : 1;
  }
  Str body = src_.substr(i, j - i);
  if (const char* msg = check_escapes(body, mode, q == '\'')) return fail(start, j + 1, msg);
  j = skip_suffix(j + 1);
  push(TokenKind::Literal, start, j);
  i = j;
  return {};
}

// The escapes and characters of a quoted literal's body; the error message
// or null. `single`: a char or byte literal, exactly one character.
const char* SourceLexer::check_escapes(Str s, int mode, bool single) const {
  size_t count = 0;
  for (size_t k = 0; k < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    // Count characters, not bytes: UTF-8 continuation bytes join the
    // character before. Stepping byte by byte keeps malformed UTF-8 from
    // hiding an escape or a CR.
    if ((c & 0xC0) != 0x80) ++count;
    if (c == '\r' && !single && !(k + 1 < s.size() && s[k + 1] == '\n')) {
      return "bare CR not allowed in string, use \\r instead";
    }
    if (c == '\t' || c == '\n' || c == '\r') {
      if (single) return "character constant must be escaped";
      ++k;
      continue;
    }
    if (c != '\\') {
      if (c >= 0x80 && mode == kModeByte) return "non-ASCII character in byte literal";
      if (single && c == '\'') return "character constant must be escaped: `'`";
      ++k;
      continue;
    }
    if (k + 1 >= s.size()) return "unterminated escape";
    char e = s[k + 1];
    k += 2;
    switch (e) {
      case 'n':
      case 'r':
      case 't':
      case '\\':
      case '\'':
      case '"': break;
      case '0':
        if (mode == kModeC) return "null characters in C string literals are not supported";
        break;
      case '\n':
        if (single) return "unknown character escape";
        while (k < s.size() && (s[k] == ' ' || s[k] == '\t' || s[k] == '\n' || s[k] == '\r')) ++k;
        --count;
        break;
      case 'x': {
        if (k + 2 > s.size() || !hex_digit(s[k]) || !hex_digit(s[k + 1])) {
          return "invalid character in numeric character escape";
        }
        int hi = digit(s[k]) ? s[k] - '0' : (s[k] | 0x20) - 'a' + 10;
        if (mode == kModeStr && hi > 7) return "out of range hex escape";
        if (mode == kModeC && hi == 0 && s[k + 1] == '0') {
          return "null characters in C string literals are not supported";
        }
        k += 2;
        break;
      }
      case 'u': {
        if (mode == kModeByte) return "unicode escape in byte string";
        if (k >= s.size() || s[k] != '{') return "incorrect unicode escape sequence";
        ++k;
        uint32_t value = 0;
        size_t digits = 0;
        if (k < s.size() && s[k] == '_') return "invalid start of unicode escape";
        while (k < s.size() && s[k] != '}') {
          char h = s[k++];
          if (h == '_') continue;
          if (!hex_digit(h)) return "invalid character in unicode escape";
          if (++digits > 6) return "overlong unicode escape";
          value = value * 16 + (digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        if (k >= s.size()) return "unterminated unicode escape";
        ++k;
        if (digits == 0) return "empty unicode escape";
        if (value > 0x10FFFF) return "invalid unicode character escape";
        if (value >= 0xD800 && value <= 0xDFFF) return "invalid unicode character escape";
        if (mode == kModeC && value == 0) {
          return "null characters in C string literals are not supported";
        }
        break;
      }
      default: return "unknown character escape";
    }
  }
  if (single && count == 0) return "empty character literal";
  if (single && count > 1) return "character literal may only contain one codepoint";
  return nullptr;
}

// `i` is just past the `r` of a raw string literal beginning at `start`.
Err SourceLexer::raw_string(size_t start, size_t& i, const char* kind_name) {
  size_t j = i;
  while (at(j) == '#') ++j;
  size_t hashes = j - i;
  if (at(j) != '"') {
    return fail(start, j + (eof(j) ? 0 : 1),
                "found invalid character; only `#` is allowed in raw string delimitation");
  }
  ++j;
  for (;;) {
    const void* q = eof(j) ? nullptr : std::memchr(src_.data() + j, '"', src_.size() - j);
    if (!q) return fail(start, src_.size(), String("unterminated raw ") + kind_name);
    j = static_cast<const char*>(q) - src_.data() + 1;
    size_t h = 0;
    while (h < hashes && at(j + h) == '#') ++h;
    if (h == hashes) {
      j += h;
      break;
    }
  }
  Str body = src_.substr(i + hashes + 1, j - hashes - 1 - (i + hashes + 1));
  for (size_t k = 0; k < body.size(); ++k) {
    if (body[k] == '\r' && (k + 1 == body.size() || body[k + 1] != '\n')) {
      return fail(start, j, "bare CR not allowed in raw string");
    }
  }
  j = skip_suffix(j);
  push(TokenKind::Literal, start, j);
  i = j;
  return {};
}

// An identifier, a raw identifier, or a literal with a letter prefix
// (`r"…"`, `b'…'`, `br"…"`, `c"…"`, `cr#"…"#`).
Err SourceLexer::ident_or_prefixed(size_t& i) {
  size_t start = i;
  unsigned char c = at(i);
  unsigned char n = at(i + 1);
  // `r#` and anything that cannot start a name (unicode whitespace among
  // the bytes >= 0x80) opens a raw string, well-formed or not.
  bool raw_name = n == '#' && id_start(at(i + 2)) && !unicode_space(i + 2);
  if (c == 'r' && (n == '"' || (n == '#' && !raw_name))) {
    ++i;
    return raw_string(start, i, "double quote string");
  }
  if (c == 'r' && n == '#') {
    size_t end = skip_ident(i + 2);
    Str name = src_.substr(i + 2, end - i - 2);
    if (is_raw_forbidden(name)) {
      return fail(start, end, "`" + String(name) + "` cannot be a raw identifier");
    }
    push(TokenKind::Ident, start, end, Spacing::Alone, true);
    i = end;
    return {};
  }
  if (c == 'b' || c == 'c') {
    const char* what = c == 'b' ? "byte string" : "C string";
    if (n == '"') {
      i += 2;
      return quoted(start, i, '"', what, c == 'b' ? kModeByte : kModeC);
    }
    if (c == 'b' && n == '\'') {
      i += 2;
      return quoted(start, i, '\'', "byte constant", kModeByte);
    }
    if (n == 'r' && (at(i + 2) == '"' || at(i + 2) == '#')) {
      i += 2;
      return raw_string(start, i, what);
    }
  }
  size_t end = skip_ident(i);
  push(TokenKind::Ident, start, end);
  i = end;
  return {};
}

}  // namespace

Err lex(Str source, TextArena& arena, Lexed& out) { return SourceLexer(source, arena, out).run(); }

bool lex_run(Str text, SpanId span, TokenStream& out) {
  TextArena arena;
  Lexed lexed;
  if (lex(text, arena, lexed)) return false;
  const char* const end = text.data() + text.size();
  for (Token t : lexed.tokens) {
    // A doc comment lexes to tokens whose text is not in `text`.
    if (!t.is_group() && (t.text.data() < text.data() || t.text.data() + t.text.size() > end))
      return false;
    t.span = span;
    if (t.is_group()) t.open = t.close = span;
    out.push_back(t);
  }
  return true;
}

SourcePosition locate(Str source, uint32_t offset) {
  SourcePosition pos;
  size_t line_start = 0;
  for (size_t i = 0; i < offset && i < source.size(); ++i)
    if (source[i] == '\n') {
      ++pos.line;
      line_start = i + 1;
    }
  pos.column = static_cast<int>(offset - line_start) + 1;
  size_t line_end = source.find('\n', line_start);
  if (line_end == Str::npos) line_end = source.size();
  pos.line_text = source.substr(line_start, line_end - line_start);
  return pos;
}

}  // namespace morvane::syntax
