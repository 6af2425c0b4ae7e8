/*
 * Classifies literal tokens by their spelling, decodes string literals to the text they stand for,
 * and writes text back as a literal. Classification looks at the prefix, and for numbers also at
 * where the digits end; it does not check that the rest is well-formed. String decoding starts
 * from that kind, then verifies the delimiters itself and hands the body to the escape decoder or,
 * for raw strings, to the verbatim copy. Everything works on the token's text alone and keeps no
 * state between calls.
 */
#include "syntax/literal.h"

namespace morvane::syntax {

namespace {

bool lit_digit(char c) { return c >= '0' && c <= '9'; }
bool lit_hex_digit(char c) {
  return lit_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a hex digit. Setting bit 0x20 folds `A`-`F` onto `a`-`f`, so both cases share one
// subtraction.
int lit_hex_value(char c) { return lit_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Where the suffix of a numeric literal starts, scanning as the lexer does.
size_t lit_number_end(Str s, bool& is_float) {
  is_float = false;
  size_t j = 0;
  auto decimals = [&] {
    // True only if a real digit was read: underscores are consumed but do not count, so `1e_` has
    // no exponent.
    bool any = false;
    while (j < s.size() && (lit_digit(s[j]) || s[j] == '_')) any |= s[j++] != '_';
    return any;
  };
  // Reads past the end give NUL, which matches no test below, so lookahead needs no bounds checks.
  auto at = [&](size_t k) { return k < s.size() ? s[k] : '\0'; };
  if (at(0) == '0' && at(1) == 'x') {
    // Hex returns early because `e` and `f` are digits here: `0x1e3` has neither exponent nor
    // suffix.
    j = 2;
    while (j < s.size() && (lit_hex_digit(s[j]) || s[j] == '_')) ++j;
    return j;
  }
  if (at(0) == '0' && (at(1) == 'b' || at(1) == 'o')) j = 2;
  decimals();
  // The dot belongs to the number only if neither a second dot nor a name follows: `1..2` and
  // `1.foo` both end after the `1`, while `2.` is a float.
  if (at(j) == '.' && at(j + 1) != '.') {
    char n = at(j + 1);
    bool ident_next = (n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z') || n == '_' ||
                      static_cast<unsigned char>(n) >= 0x80;
    if (!ident_next) {
      is_float = true;
      ++j;
      if (lit_digit(at(j))) decimals();
    }
  }
  if (at(j) == 'e' || at(j) == 'E') {
    // An exponent only when digits follow; otherwise the `e` starts a suffix.
    size_t save = j++;
    if (at(j) == '+' || at(j) == '-') ++j;
    if (decimals()) {
      is_float = true;
    } else {
      // Gives back the `e` and any sign: `1em` ends at offset 1, leaving `em` as the suffix.
      j = save;
    }
  }
  return j;
}

// Encodes a code point in one to four bytes, six low bits per continuation byte: U+00E9 becomes C3
// A9. The caller has already ruled out surrogates and values past U+10FFFF.
void lit_push_utf8(uint32_t cp, String& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Appends `body` with CRLF read as LF, as rustc reads source files; a lone
// CR is not allowed.
bool lit_append_verbatim(Str body, String& out) {
  for (size_t k = 0; k < body.size(); ++k) {
    if (body[k] == '\r') {
      if (k + 1 >= body.size() || body[k + 1] != '\n') return false;
      continue;
    }
    out += body[k];
  }
  return true;
}

// Copies plain runs whole and stops only at a backslash or CR. On failure `out` may already hold
// the part decoded so far.
bool lit_unescape(Str s, String& out) {
  size_t k = 0;
  while (k < s.size()) {
    size_t next = s.find_first_of("\\\r", k);
    if (next == Str::npos) next = s.size();
    out.append(s.data() + k, next - k);
    k = next;
    if (k >= s.size()) break;
    if (s[k] == '\r') {
      if (k + 1 >= s.size() || s[k + 1] != '\n') return false;
      // Drops the CR only; the LF after it goes out with the next run.
      ++k;
      continue;
    }
    if (k + 1 >= s.size()) return false;
    char e = s[k + 1];
    k += 2;
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case '0': out += '\0'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case '\r':
        if (k >= s.size() || s[k] != '\n') return false;
        [[fallthrough]];
      case '\n':
        // A backslash at a line end joins the lines: the break and all leading whitespace after
        // it, further blank lines included, add nothing to the value.
        while (k < s.size() && (s[k] == ' ' || s[k] == '\t' || s[k] == '\n' || s[k] == '\r')) {
          ++k;
        }
        break;
      case 'x': {
        if (k + 2 > s.size() || !lit_hex_digit(s[k]) || !lit_hex_digit(s[k + 1])) return false;
        int v = lit_hex_value(s[k]) * 16 + lit_hex_value(s[k + 1]);
        // A string's `\x` escape stops at 7F, so the byte added is a whole UTF-8 character by
        // itself.
        if (v > 0x7F) return false;
        out += static_cast<char>(v);
        k += 2;
        break;
      }
      case 'u': {
        if (k >= s.size() || s[k] != '{') return false;
        ++k;
        if (k < s.size() && s[k] == '_') return false;
        uint32_t cp = 0;
        int digits = 0;
        while (k < s.size() && s[k] != '}') {
          char h = s[k++];
          if (h == '_') continue;
          // Six digits at most keep `cp` within 24 bits, so it cannot wrap before the range check.
          // Underscores are not counted.
          if (!lit_hex_digit(h) || ++digits > 6) return false;
          cp = cp * 16 + static_cast<uint32_t>(lit_hex_value(h));
        }
        if (k >= s.size() || digits == 0) return false;
        ++k;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        lit_push_utf8(cp, out);
        break;
      }
      default: return false;
    }
  }
  return true;
}

}  // namespace

// Missing characters read as NUL, so a lone `b` or `r` falls through to Invalid instead of reading
// out of bounds.
LiteralKind literal_kind(Str text) {
  if (text.empty()) return LiteralKind::Invalid;
  char c0 = text[0];
  char c1 = text.size() > 1 ? text[1] : '\0';
  char c2 = text.size() > 2 ? text[2] : '\0';
  switch (c0) {
    case '"': return LiteralKind::Str;
    case '\'': return LiteralKind::Char;
    case 'r': return c1 == '"' || c1 == '#' ? LiteralKind::RawStr : LiteralKind::Invalid;
    case 'b':
      if (c1 == '"') return LiteralKind::ByteStr;
      if (c1 == '\'') return LiteralKind::Byte;
      if (c1 == 'r' && (c2 == '"' || c2 == '#')) return LiteralKind::RawByteStr;
      return LiteralKind::Invalid;
    case 'c':
      if (c1 == '"') return LiteralKind::CStr;
      if (c1 == 'r' && (c2 == '"' || c2 == '#')) return LiteralKind::RawCStr;
      return LiteralKind::Invalid;
    default: break;
  }
  if (!lit_digit(c0)) return LiteralKind::Invalid;
  bool is_float = false;
  size_t end = lit_number_end(text, is_float);
  if (is_float) return LiteralKind::Float;
  // `1f32` is a float with an integer's digits; in hex the `f` is a digit.
  Str suffix = text.substr(end);
  // Binary and octal are excluded along with hex, so `0b1f32` stays an Int although its digits end
  // before `f32`.
  bool based = c0 == '0' && (c1 == 'x' || c1 == 'o' || c1 == 'b');
  if (!based && (suffix == "f32" || suffix == "f64")) return LiteralKind::Float;
  return LiteralKind::Int;
}

// Byte strings and C strings do not count, matching the kinds `string_value` can decode.
bool is_string_literal(Str text) {
  LiteralKind k = literal_kind(text);
  return k == LiteralKind::Str || k == LiteralKind::RawStr;
}

// Clears `out` first, so a failed call never leaves the caller's earlier text there. A literal
// with a suffix fails, as it does not end in its closing delimiter.
bool string_value(Str text, String& out) {
  out.clear();
  LiteralKind k = literal_kind(text);
  if (k == LiteralKind::Str) {
    // The length test keeps a lone `"` from serving as both opening and closing quote.
    if (text.size() < 2 || text.back() != '"') return false;
    Str body = text.substr(1, text.size() - 2);
    // A `"` in the body not escaped would mean the closing quote came
    // earlier and the rest is a suffix.
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '\\') {
        if (++i == body.size()) return false;  // the closing quote is escaped
      } else if (body[i] == '"') {
        return false;
      }
    }
    out.reserve(body.size());
    return lit_unescape(body, out);
  }
  if (k == LiteralKind::RawStr) {
    size_t hashes = 1;
    while (hashes < text.size() && text[hashes] == '#') ++hashes;
    hashes -= 1;
    size_t open = 1 + hashes;
    if (open >= text.size() || text[open] != '"') return false;
    // The `r`, the hashes twice and two quotes. Without this, `r"` would find its opening quote
    // again as the closing one.
    size_t min_len = open + 1 + 1 + hashes;
    if (text.size() < min_len) return false;
    // For `r##"a"##`, 8 bytes with 2 hashes, `open` is 3 and `close` is 5, leaving `a` as the
    // body.
    size_t close = text.size() - hashes - 1;
    if (text[close] != '"') return false;
    for (size_t h = close + 1; h < text.size(); ++h) {
      if (text[h] != '#') return false;
    }
    Str body = text.substr(open + 1, close - open - 1);
    // The closing delimiter must not appear earlier (that would make the
    // rest a suffix).
    for (size_t q = body.find('"'); q != Str::npos; q = body.find('"', q + 1)) {
      size_t h = 0;
      while (h < hashes && q + 1 + h < body.size() && body[q + 1 + h] == '#') ++h;
      // A quote with fewer hashes is content: `r##"a"#b"##` holds `a"#b`.
      if (h == hashes) return false;
    }
    out.reserve(body.size());
    return lit_append_verbatim(body, out);
  }
  return false;
}

// Returns a view into `text`: `u8` for `12u8`, empty when there is no suffix or the text is not a
// number.
Str numeric_suffix(Str text) {
  if (text.empty() || !lit_digit(text[0])) return {};
  bool is_float = false;
  return text.substr(lit_number_end(text, is_float));
}

// Takes decimal digits and underscores only; `7u8` and `0x10` fail. `out` is written only on
// success, and `too_large` separates a number past 4294967295 from text of the wrong form.
bool parse_u32_literal(Str text, uint32_t& out, bool& too_large) {
  too_large = false;
  if (text.empty() || !lit_digit(text[0])) return false;
  uint64_t value = 0;
  bool overflow = false;
  for (char c : text) {
    if (c == '_') continue;
    if (!lit_digit(c)) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) {
      overflow = true;
      // Pinned at 2^32, the value stays over the limit, and times ten plus a digit still fits 64
      // bits. The scan goes on because a later non-digit must fail without `too_large`.
      value = 0xFFFFFFFFu + uint64_t{1};  // keeps scanning without wrapping
    }
  }
  if (overflow) {
    too_large = true;
    return false;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

namespace {

// Characters a literal may hold escaped but not raw: rustc's deny-by-default
// `text_direction_codepoint_in_literal` rejects these text-direction
// controls written as themselves (U+202A-U+202E, U+2066-U+2069). Each is
// three bytes of UTF-8: E2 80 AA-AE and E2 81 A6-A9.
struct RawRejected {
  unsigned char second;
  unsigned char first_third;
  unsigned char last_third;
};
constexpr RawRejected kRawRejected[] = {{0x80, 0xAA, 0xAE}, {0x81, 0xA6, 0xA9}};

// The code point of a raw-rejected character at `s[i]`, or 0.
uint32_t raw_rejected_at(Str s, size_t i) {
  if (i + 2 >= s.size() || static_cast<unsigned char>(s[i]) != 0xE2) return 0;
  unsigned char second = static_cast<unsigned char>(s[i + 1]);
  unsigned char third = static_cast<unsigned char>(s[i + 2]);
  // Rebuilds the code point from the low six bits of each byte: E2 80 AE gives 0x2000 | 0 | 0x2E,
  // which is U+202E.
  for (const RawRejected& r : kRawRejected) {
    if (second == r.second && third >= r.first_third && third <= r.last_third)
      return 0x2000u | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
  }
  return 0;
}

}  // namespace

// Bytes from 0x80 up pass through unchanged, apart from the rejected direction controls, so the
// result is valid UTF-8 when `value` is.
String quote_string(Str value) {
  static constexpr char kHex[] = "0123456789abcdef";
  String out;
  out.reserve(value.size() + 2);
  out += '"';
  for (size_t i = 0; i < value.size(); ++i) {
    char ch = value[i];
    unsigned char c = static_cast<unsigned char>(ch);
    if (uint32_t code = raw_rejected_at(value, i)) {
      out += "\\u{";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
      out += '}';
      // With the loop's own step this passes all three bytes of the character.
      i += 2;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          // Only bytes up to 7F get here, within what `\x` allows in a string literal: 0x1B
          // becomes `\x1b`.
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace morvane::syntax
