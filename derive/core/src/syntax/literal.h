// Literal values: what a literal token means, and writing a text back as a
// string literal.
#pragma once

#include <cstdint>

#include "syntax/token.h"

namespace morvane::syntax {

enum class LiteralKind : uint8_t {
  Str,
  RawStr,
  ByteStr,
  RawByteStr,
  CStr,
  RawCStr,
  Byte,
  Char,
  Int,
  Float,
  Invalid
};

// The kind of a literal token's source text.
LiteralKind literal_kind(Str text);
bool is_string_literal(Str text);  // Str or RawStr (what `#[error]` takes)

// The value of a `Str` or `RawStr` literal with its escapes resolved.
// Returns false for other kinds or malformed text. A suffix is not allowed.
bool string_value(Str text, String& out);

// The suffix of an integer or float literal (`u8` of `1u8`), or empty.
Str numeric_suffix(Str text);
// An unsuffixed decimal integer literal's value if it fits in 32 bits.
// `too_large` is set when the digits are valid but the value overflows.
bool parse_u32_literal(Str text, uint32_t& out, bool& too_large);

// `value` written as a valid string literal (plain, with escapes as needed).
String quote_string(Str value);

}  // namespace morvane::syntax
