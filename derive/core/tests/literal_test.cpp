/*
 * Runs tables of Rust source text through the literal helpers, with the expected answer beside
 * each input. Classification, decoding, numeric suffixes and integer parsing are checked row by
 * row, and a mismatch prints the literal so that its row can be found. Quoting is checked twice:
 * once against exact output, and once by sending the quoted text back through the decoder, the
 * classifier and the lexer. The tests share no state, so each can run alone.
 */
#include <string>
#include <vector>

#include "support.h"
#include "syntax/literal.h"

namespace morvane::test {
namespace {

using syntax::LiteralKind;

// The rows with letters after digits need the most care. `0x1f32` is an integer because `f` is a
// hex digit there, while `1f32` is a float by its suffix alone. A leading minus makes the text
// invalid, since in Rust the sign is a token of its own.
TEST(Literal, Kind) {
  const std::vector<std::pair<const char*, LiteralKind>> cases = {
      {R"("a")", LiteralKind::Str},
      {R"("a"suffix)", LiteralKind::Str},
      {R"(r"a")", LiteralKind::RawStr},
      {R"(r#"a"#)", LiteralKind::RawStr},
      {R"(b"a")", LiteralKind::ByteStr},
      {R"(br"a")", LiteralKind::RawByteStr},
      {R"(br#"a"#)", LiteralKind::RawByteStr},
      {R"(c"a")", LiteralKind::CStr},
      {R"(cr"a")", LiteralKind::RawCStr},
      {R"(cr##"a"##)", LiteralKind::RawCStr},
      {"b'a'", LiteralKind::Byte},
      {"'a'", LiteralKind::Char},
      {"'\\u{1F600}'", LiteralKind::Char},
      {"0", LiteralKind::Int},
      {"1_000u64", LiteralKind::Int},
      {"0x1F", LiteralKind::Int},
      {"0x1f32", LiteralKind::Int},
      {"0b1e", LiteralKind::Int},
      {"0o7", LiteralKind::Int},
      {"1e", LiteralKind::Int},  // `e` alone is a suffix, not an exponent
      {"1.0", LiteralKind::Float},
      {"2.", LiteralKind::Float},
      {"1e10", LiteralKind::Float},
      {"1E-3", LiteralKind::Float},
      {"1.5e+3f64", LiteralKind::Float},
      {"1f32", LiteralKind::Float},
      {"1f64", LiteralKind::Float},
      {"", LiteralKind::Invalid},
      {"abc", LiteralKind::Invalid},
      {"r", LiteralKind::Invalid},
      {"bx", LiteralKind::Invalid},
      {"-1", LiteralKind::Invalid},
  };
  for (const auto& [text, kind] : cases) {
    // The casts make a failure print two plain numbers.
    EXPECT_EQ(static_cast<int>(syntax::literal_kind(text)), static_cast<int>(kind))
        << "literal: " << text;
    // Byte and C strings have kinds of their own but must answer false here, just like numbers and
    // invalid text.
    bool is_str = kind == LiteralKind::Str || kind == LiteralKind::RawStr;
    EXPECT_EQ(syntax::is_string_literal(text), is_str) << "literal: " << text;
  }
}

TEST(Literal, StringValue) {
  // An empty string in `value` differs from none: `""` must decode successfully to no characters.
  struct Case {
    const char* text;
    std::optional<std::string> value;  // none: not a valid string literal
  };
  const std::vector<Case> cases = {
      {R"("")", ""},
      {R"("abc")", "abc"},
      {R"("a\nb\rc\td")", "a\nb\rc\td"},
      {R"("\\ \' \"")", "\\ ' \""},
      {R"("\x41\x7F")", "A\x7F"},
      {R"("\u{41}\u{e9}\u{65E5}\u{1F600}")", "A\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"},
      {R"("\u{0_0_4_1}")", "A"},
      {R"("\u{10FFFF}")", "\xF4\x8F\xBF\xBF"},
      {"\"a\\\n   \t b\"", "ab"},
      {"\"a\\\n\n  b\"", "ab"},
      {"\"a\\\r\n  b\"", "ab"},
      {"\"two\nlines\"", "two\nlines"},
      {"\"crlf\r\nline\"", "crlf\nline"},
      {"\"\xC3\xA9\xE6\x97\xA5\"", "\xC3\xA9\xE6\x97\xA5"},
      {R"(r"a\nb")", "a\\nb"},
      {R"(r"")", ""},
      {R"(r#"a"b"#)", "a\"b"},
      {R"(r##"x"#y"##)", "x\"#y"},
      {"r\"crlf\r\n\"", "crlf\n"},
      {R"("a\0b")", std::string("a\0b", 3)},
      // Malformed or not a plain string.
      {R"("a"x)", std::nullopt},
      {R"(r"a"x)", std::nullopt},
      {R"(r#"a"#x)", std::nullopt},
      {R"("\q")", std::nullopt},
      {R"("\x80")", std::nullopt},
      {R"("\x4")", std::nullopt},
      {R"("\u{}")", std::nullopt},
      {R"("\u{_41}")", std::nullopt},
      {R"("\u{1234567}")", std::nullopt},
      {R"("\u{110000}")", std::nullopt},
      {R"("\u{D800}")", std::nullopt},
      {R"("\u{41")", std::nullopt},
      {R"("\u41")", std::nullopt},
      {"\"bare\rcr\"", std::nullopt},
      {"r\"bare\rcr\"", std::nullopt},
      {R"("abc\")", std::nullopt},
      {R"("a"b")", std::nullopt},
      {R"(r"a"b")", std::nullopt},
      {R"(r#"a"#b"#)", std::nullopt},
      {R"(r#"a")", std::nullopt},
      {R"(r#"a"##)", std::nullopt},
      {"\"", std::nullopt},
      {"r\"", std::nullopt},
      {"r#\"", std::nullopt},
      {R"(b"a")", std::nullopt},
      {R"(c"a")", std::nullopt},
      {"'a'", std::nullopt},
      {"1", std::nullopt},
  };
  for (const auto& c : cases) {
    syntax::String out;
    bool ok = syntax::string_value(c.text, out);
    if (c.value) {
      EXPECT_TRUE(ok) << "literal: " << c.text;
      EXPECT_EQ(out, *c.value) << "literal: " << c.text;
    } else {
      // On failure the return value alone is checked. What `out` holds then is printed as a hint
      // and is not part of the contract.
      EXPECT_FALSE(ok) << "literal: " << c.text << " gave " << out;
    }
  }
}

// The suffix starts where the number can no longer go on: the underscores of `1_000_i64` belong to
// the digits, and `1e` has the suffix `e` because no exponent digits follow. Text that is no
// number also gives an empty suffix, so an empty answer does not prove that the text is numeric.
TEST(Literal, NumericSuffix) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"1", ""},
      {"1u8", "u8"},
      {"1_000_i64", "i64"},
      {"0x1Fu8", "u8"},
      {"0x1f32", ""},
      {"0b101usize", "usize"},
      {"0o17u16", "u16"},
      {"1.0", ""},
      {"1.0f32", "f32"},
      {"1f64", "f64"},
      {"1e10", ""},
      {"1e10f32", "f32"},
      {"1.5E-3f64", "f64"},
      {"2.", ""},
      {"1e", "e"},
      {"1ex", "ex"},
      {"7_", ""},
      {"\"s\"u8", ""},
      {"x", ""},
  };
  for (const auto& [text, suffix] : cases) {
    EXPECT_EQ(syntax::numeric_suffix(text), suffix) << "literal: " << text;
  }
}

// Accepts decimal digits and underscores after a first digit, up to 4294967295. One more sets
// `too_large`; a wrong form, such as a suffix or a radix prefix, fails with the flag false.
TEST(Literal, ParseU32) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
    bool too_large;
  };
  const std::vector<Case> cases = {
      {"0", true, 0, false},
      {"7", true, 7, false},
      {"1_000", true, 1000, false},
      {"007", true, 7, false},
      {"4294967295", true, 4294967295u, false},
      {"4_294_967_295", true, 4294967295u, false},
      {"4294967296", false, 0, true},
      {"99999999999999999999999", false, 0, true},
      {"1u32", false, 0, false},
      {"0x10", false, 0, false},
      {"1.0", false, 0, false},
      {"1e3", false, 0, false},
      {"_1", false, 0, false},
      {"", false, 0, false},
      {"-1", false, 0, false},
      {"\"1\"", false, 0, false},
  };
  for (const auto& c : cases) {
    uint32_t value = 12345;
    // Starts as the opposite of the expected flag, so a call that forgets to write it is caught on
    // success and on failure. For `7` it starts true and must come back false.
    bool too_large = !c.too_large;
    bool ok = syntax::parse_u32_literal(c.text, value, too_large);
    EXPECT_EQ(ok, c.ok) << "literal: " << c.text;
    EXPECT_EQ(too_large, c.too_large) << "literal: " << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << "literal: " << c.text;
    }
  }
}

TEST(Literal, QuoteExact) {
  // The values are `std::string` so that the NUL row can carry its length of 4. In the direction
  // row, `b` is spelled `\x62` because a C++ hex escape would swallow a plain `b` after `\xAE`.
  const std::vector<std::pair<std::string, const char*>> cases = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0", 4), R"("nul\0")"},
      {"\x01\x1B\x1F\x7F", R"("\x01\x1b\x1f\x7f")"},
      {"it's {x}", R"("it's {x}")"},
      {"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", "\"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\""},
      // Text-direction controls, which rustc rejects raw in a literal, are
      // escaped: U+202A-U+202E and U+2066-U+2069, and nothing around them.
      {"a\xE2\x80\xAA{x}\xE2\x80\xAE\x62", R"("a\u{202a}{x}\u{202e}b")"},
      {"\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", R"("\u{202b}\u{202c}\u{202d}")"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", R"("\u{2066}\u{2067}\u{2068}\u{2069}")"},
      {"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\""},
      {"cut \xE2\x80", "\"cut \xE2\x80\""},
  };
  for (const auto& [value, quoted] : cases) {
    EXPECT_EQ(syntax::quote_string(value), quoted);
  }
}

// Quoting then decoding gives the value back, and the quoted text lexes as
// one string literal.
TEST(Literal, QuoteRoundTrip) {
  // The CRLF value survives only because quoting writes `\r` as an escape: the decoder would turn
  // a raw CRLF into one newline. The value with a backslash before `n` must come back as two
  // characters.
  std::vector<std::string> values = {
      "",
      "plain",
      "\"",
      "\\",
      "\\\"",
      "\\n is not a newline",
      "{} {0} {name:?}",
      "line\nbreak\r\n\ttab",
      "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80 \xE2\x80\xAE bidi",
      "\xC2\x85 next line",
      "trailing backslash \\",
  };
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  controls += '\x7F';
  values.push_back(controls);
  for (const std::string& value : values) {
    std::string quoted = syntax::quote_string(value);
    syntax::String back;
    EXPECT_TRUE(syntax::string_value(quoted, back)) << quoted;
    EXPECT_EQ(back, value) << quoted;
    EXPECT_TRUE(syntax::is_string_literal(quoted)) << quoted;
    Source src(quoted);
    // One token means that no quote inside the value ended the literal early.
    ASSERT_EQ(src.stream().size(), 1u) << quoted;
    EXPECT_TRUE(src.stream()[0].is_literal());
    EXPECT_EQ(src.stream()[0].text, quoted);
  }
}

}  // namespace
}  // namespace morvane::test
