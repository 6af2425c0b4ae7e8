/*
 * Runs the lexer over tables of short Rust inputs and compares the flat token stream, the source
 * spans and the error messages with what is written beside each input. The token tables go through
 * `check_tokens`, which renders a stream as one line of words with `describe` and then checks its
 * span ids. Error cases and the very deep input call `syntax::lex` directly, because they need the
 * returned error or the raw `Lexed`. The last tests cover the shared helpers themselves, such as
 * how a derived span is turned back into source text.
 */
#include <string>
#include <vector>

#include "support.h"
#include "syntax/literal.h"
#include "syntax/printer.h"

namespace morvane::test {
namespace {

using syntax::Delimiter;
using syntax::Spacing;
using syntax::Token;
using syntax::TokenKind;

// One word per token: `i:name` identifier, `r:name` raw identifier, `p:c`
// alone punctuation, `j:c` joint punctuation, `l:text` literal; a group is
// its delimiters around its contents (`«` `»` for an invisible one), which
// checks the extents.
std::string describe(const syntax::TokenStream& tokens) {
  std::string out;
  // Groups entered but not yet left, innermost last, each with the address one past its contents
  // and the closer to print there. The stream is flat and has no token for a closing delimiter, so
  // the end must be remembered here.
  std::vector<std::pair<const Token*, char>> open;
  auto word = [&](std::string_view w) {
    if (!out.empty()) out += ' ';
    out += w;
  };
  const Token* end = tokens.data() + tokens.size();
  // The loop has no condition because one more pass is needed at `end`: groups that reach the end
  // of the stream are closed there, before the break. For `((()))` all three closers come from
  // that pass.
  for (const Token* t = tokens.data();; ++t) {
    // Several groups can end at the same token. In `(a [b]) c` both end at `c`, so `]` and then
    // `)` are written before `c` is.
    while (!open.empty() && open.back().first == t) {
      word(std::string(1, open.back().second));
      open.pop_back();
    }
    if (t >= end) break;
    switch (t->kind) {
      // The token's text is the bare name and `raw` alone records the prefix, so `r#type` gives
      // `r:type`.
      case TokenKind::Ident: word((t->raw ? "r:" : "i:") + std::string(syntax::sv(t->text))); break;
      case TokenKind::Punct:
        word((t->spacing == Spacing::Joint ? "j:" : "p:") + std::string(syntax::sv(t->text)));
        break;
      case TokenKind::Literal: word("l:" + std::string(syntax::sv(t->text))); break;
      case TokenKind::Group: {
        static constexpr const char* kOpen[] = {"(", "{", "[", "«"};
        static constexpr const char* kClose[] = {")", "}", "]", "»"};
        // The delimiter's enum value indexes both tables, so their order must follow the order of
        // the enumerators.
        auto d = static_cast<size_t>(t->delim);
        word(kOpen[d]);
        // An empty group ends at the very next token, so its closer is written at the start of the
        // next pass.
        open.emplace_back(syntax::tree_end(t), kClose[d][0]);
        break;
      }
    }
  }
  return out;
}

// Span ids are handed out in source order: one per token, three per group.
void expect_span_ids_in_order(const syntax::TokenStream& tokens, const char* text) {
  // The id the next token must have. In `(a) b` the group takes 0, 1 and 2, `a` takes 3 and `b`
  // takes 4: the closing delimiter's id comes before those of the contents, although it stands
  // after them in the text.
  syntax::SpanId next = 0;
  for (const Token& t : tokens) {
    EXPECT_EQ(t.span, next) << text;
    if (t.is_group()) {
      EXPECT_EQ(t.open, next + 1) << text;
      EXPECT_EQ(t.close, next + 2) << text;
      next += 3;
    } else {
      next += 1;
    }
  }
}

struct TokenCase {
  // A C string, so an input stops at its first NUL byte. A `\0` in the tables is a backslash and a
  // zero, which the lexer sees as an escape.
  const char* text;
  const char* tokens;
};

// Uses expectations that don't stop the test, so one run reports each failing row with its input.
void check_tokens(const std::vector<TokenCase>& cases) {
  for (const auto& c : cases) {
    Source src(c.text);
    EXPECT_EQ(describe(src.stream()), c.tokens) << "input: " << c.text;
    expect_span_ids_in_order(src.stream(), c.text);
  }
}

// `b`, `c`, `r`, `br` and `cr` also begin prefixed literals and must stay plain names when no
// quote or `#` follows. Some inputs are split into adjacent C++ strings because a hex escape takes
// as many hex digits as it finds: `\x0B` directly followed by `e` would be read as one escape.
TEST(Lexer, Identifiers) {
  check_tokens({
      {"a _ _x x_1 Self", "i:a i:_ i:_x i:x_1 i:Self"},
      {"r#type r#a r#fn", "r:type r:a r:fn"},
      {"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC x\xC3\xA9",
       "i:\xC3\xA9t\xC3\xA9 i:\xE6\x97\xA5\xE6\x9C\xAC i:x\xC3\xA9"},
      {"b c r br cr bx", "i:b i:c i:r i:br i:cr i:bx"},
      {"a\tb\nc\rd\x0B"
       "e\x0C"
       "f",
       "i:a i:b i:c i:d i:e i:f"},
      // Non-ASCII whitespace (U+0085, U+200E, U+2028) and a byte order mark.
      {"\xEF\xBB\xBF"
       "a\xC2\x85"
       "b\xE2\x80\x8E"
       "c\xE2\x80\xA8"
       "d",
       "i:a i:b i:c i:d"},
  });
}

// A lifetime is two tokens, a joint `'` and a name, while a character literal is one token that
// includes its quotes and any suffix. What follows the name decides: `'a'x` is a single literal
// with suffix `x`, but `'b` with no closing quote is a lifetime. In `'r #a` the space keeps `r`
// from being a raw prefix.
TEST(Lexer, LifetimesAndChars) {
  check_tokens({
      {"'a 'static '_ 'ab", "j:' i:a j:' i:static j:' i:_ j:' i:ab"},
      {"&'a T", "p:& j:' i:a i:T"},
      {"<'a>", "p:< j:' i:a p:>"},
      {"'outer: loop", "j:' i:outer p:: i:loop"},
      {"'\xC3\xA9t\xC3\xA9", "j:' i:\xC3\xA9t\xC3\xA9"},
      {"'a' 'Z' '_' '0' ' '", "l:'a' l:'Z' l:'_' l:'0' l:' '"},
      {R"('\n' '\'' '\\' '"' '\x7F' '\u{1F600}' '\0')",
       R"(l:'\n' l:'\'' l:'\\' l:'"' l:'\x7F' l:'\u{1F600}' l:'\0')"},
      {"'\xC3\xA9' '\xF0\x9F\x98\x80'", "l:'\xC3\xA9' l:'\xF0\x9F\x98\x80'"},
      {"'a'x 'a' 'b", "l:'a'x l:'a' j:' i:b"},
      {"b'x' b'\\xFF' b'\\'' b'\"'", "l:b'x' l:b'\\xFF' l:b'\\'' l:b'\"'"},
      {"('a')", "( l:'a' )"},
      {"f::<'a>()", "i:f j:: j:: p:< j:' i:a p:> ( )"},
      // Raw lifetimes: the quote, then the name as a raw identifier.
      {"'r#fn 'r#a 'r#static 'r", "j:' r:fn j:' r:a j:' r:static j:' i:r"},
      {"<'r#fn, T: 'r#fn>", "p:< j:' r:fn p:, i:T p:: j:' r:fn p:>"},
      {"'r #a", "j:' i:r p:# i:a"},
  });
}

// Punctuation is joint only when another punctuation character follows directly. Whitespace, a
// comment, a delimiter, a literal or the quote of a lifetime leaves it alone, so in `&&'a` the
// first `&` is joint and the second is not.
TEST(Lexer, Punctuation) {
  check_tokens({
      {"= < > ! ~ + - * / % ^ & | @ . , ; : # $ ?",
       "p:= p:< p:> p:! p:~ p:+ p:- p:* p:/ p:% p:^ p:& p:| p:@ p:. p:, p:; p:: p:# p:$ p:?"},
      {"=<>!~+-*/%^&|@.,;:#$?",
       "j:= j:< j:> j:! j:~ j:+ j:- j:* j:/ j:% j:^ j:& j:| j:@ j:. j:, j:; j:: j:# j:$ p:?"},
      {"a::b", "i:a j:: p:: i:b"},
      {"x+=1", "i:x j:+ p:= l:1"},
      {"-> => ..= ...", "j:- p:> j:= p:> j:. j:. p:= j:. j:. p:."},
      {"-1 !x", "p:- l:1 p:! i:x"},
      {"&&'a", "j:& p:& j:' i:a"},
      {"=\"s\"", "p:= l:\"s\""},
      {"#[a] #![b]", "p:# [ i:a ] j:# p:! [ i:b ]"},
      {"(=)", "( p:= )"},
      {"+ +", "p:+ p:+"},
      // A comment separates like whitespace.
      {"+//c\n+", "p:+ p:+"},
      {"+/*c*/+", "p:+ p:+"},
      {"+/", "j:+ p:/"},
      {"$x", "p:$ i:x"},
  });
}

// A dot joins the number unless another dot or the start of a name follows it. So `2.` is one
// literal, `1..2` is a number, two dots and a number, and `2.e5` is `2`, a dot and the name `e5`.
// In `x.0.1` the part after the first dot is the single literal `0.1`.
TEST(Lexer, Numbers) {
  check_tokens({
      {"0 1 123 1_000 1_000i64 0x1Fu8 0xABCDEFu64 0b1010 0o17 0b_1 0x_f_",
       "l:0 l:1 l:123 l:1_000 l:1_000i64 l:0x1Fu8 l:0xABCDEFu64 l:0b1010 l:0o17 l:0b_1 l:0x_f_"},
      {"1u8 1usize 7_u32 1__", "l:1u8 l:1usize l:7_u32 l:1__"},
      {"1.0 0.1 1e10 1E10 1e+10 1e-10 1.5E-3f64 1.0f32 1f32 1e1_0 3.14_15",
       "l:1.0 l:0.1 l:1e10 l:1E10 l:1e+10 l:1e-10 l:1.5E-3f64 l:1.0f32 l:1f32 l:1e1_0 l:3.14_15"},
      {"2. x", "l:2. i:x"},
      {"(2.)", "( l:2. )"},
      {"2.;", "l:2. p:;"},
      {"1.foo()", "l:1 p:. i:foo ( )"},
      {"1._x", "l:1 p:. i:_x"},
      {"2.e5", "l:2 p:. i:e5"},
      {"1..2", "l:1 j:. p:. l:2"},
      {"1..=2", "l:1 j:. j:. p:= l:2"},
      {"x.0.1", "i:x p:. l:0.1"},
      {"x.0", "i:x p:. l:0"},
      {"1.2.3", "l:1.2 p:. l:3"},
      {"1.0.foo", "l:1.0 p:. i:foo"},
      {"0x1.foo", "l:0x1 p:. i:foo"},
      {"0e5 00 007", "l:0e5 l:00 l:007"},
  });
}

// A literal keeps its source spelling, with prefix, hashes, suffix and unresolved escapes. A raw
// string ends only at a quote followed by as many hashes as opened it, so the `"#` inside
// `r##"x"#y"##` does not end it.
TEST(Lexer, Strings) {
  check_tokens({
      {R"("" "a" "a\"b" "\\" "\n\r\t\0\x7F\u{1F600}")",
       R"(l:"" l:"a" l:"a\"b" l:"\\" l:"\n\r\t\0\x7F\u{1F600}")"},
      {"\"two\nlines\"", "l:\"two\nlines\""},
      {"\"a\\\n    b\"", "l:\"a\\\n    b\""},
      {"\"s\"suffix \"s\"_x", "l:\"s\"suffix l:\"s\"_x"},
      {R"(r"x" r"a\b" r#"a"b"# r##"x"#y"## r#""#)",
       R"(l:r"x" l:r"a\b" l:r#"a"b"# l:r##"x"#y"## l:r#""#)"},
      {R"(b"a\xFF" br"a" br#"a"# c"a\u{e9}" cr"a" cr#"a"#)",
       R"(l:b"a\xFF" l:br"a" l:br#"a"# l:c"a\u{e9}" l:cr"a" l:cr#"a"#)"},
      {"\"\xC3\xA9\xE6\x97\xA5\"", "l:\"\xC3\xA9\xE6\x97\xA5\""},
      {"\"// not a comment /* */\"", "l:\"// not a comment /* */\""},
      {"(\"a)\")", "( l:\"a)\" )"},
  });
}

TEST(Lexer, Comments) {
  check_tokens({
      {"a // c\nb", "i:a i:b"},
      {"a /* c */ b", "i:a i:b"},
      {"a /* /* nested */ still */ b", "i:a i:b"},
      {"a //", "i:a"},
      {"//// not doc\nx", "i:x"},
      {"/*** not doc */ x", "i:x"},
      {"/**/ x /***/", "i:x"},
      {"/// outer\nx", R"(p:# [ i:doc p:= l:" outer" ] i:x)"},
      {"//! inner", R"(p:# p:! [ i:doc p:= l:" inner" ])"},
      {"/** block */", R"(p:# [ i:doc p:= l:" block " ])"},
      {"/*! block */", R"(p:# p:! [ i:doc p:= l:" block " ])"},
      {"/** a /* b */ c */", R"(p:# [ i:doc p:= l:" a /* b */ c " ])"},
      {"///", R"(p:# [ i:doc p:= l:"" ])"},
      {"/*!*/", R"(p:# p:! [ i:doc p:= l:"" ])"},
      {"/// crlf\r\nx", R"(p:# [ i:doc p:= l:" crlf" ] i:x)"},
      {"/// \"q\" \\ tab\t", R"(p:# [ i:doc p:= l:" \"q\" \\ tab\t" ])"},
      {"(/// d\n)", R"(( p:# [ i:doc p:= l:" d" ] ))"},
  });
}

TEST(Lexer, Groups) {
  check_tokens({
      {"() [] {}", "( ) [ ] { }"},
      {"(a [b {c d}] e) f", "( i:a [ i:b { i:c i:d } ] i:e ) i:f"},
      {"((()))", "( ( ( ) ) )"},
      {"{a}{b}", "{ i:a } { i:b }"},
  });
}

// Each token's span covers its source text; a group's three spans cover the
// whole group and each delimiter; every token of a doc comment takes the
// comment's span.
TEST(Lexer, Spans) {
  struct Case {
    const char* text;
    std::vector<std::string> spans;  // per token; a group: "whole|open|close"
  };
  // One outer doc comment yields five tokens and seven spans: `#`, three for the bracket group,
  // `doc`, `=` and the literal. The inner form has one token and one span more, for its `!`.
  const std::vector<Case> cases = {
      {"a (b  c) 'x", {"a", "(b  c)|(|)", "b", "c", "'", "x"}},
      {" r#type  \"s\"u8 ", {"r#type", "\"s\"u8"}},
      {"x::y", {"x", ":", ":", "y"}},
      {"[\n]", {"[\n]|[|]"}},
      {"/// d\nx", {"/// d", "/// d|/// d|/// d", "/// d", "/// d", "/// d", "x"}},
      {"/*! d */",
       {"/*! d */", "/*! d */", "/*! d */|/*! d */|/*! d */", "/*! d */", "/*! d */", "/*! d */"}},
      {"'\xC3\xA9t\xC3\xA9 1.5e3", {"'", "\xC3\xA9t\xC3\xA9", "1.5e3"}},
      {"{ (a) }", {"{ (a) }|{|}", "(a)|(|)", "a"}},
  };
  for (const auto& c : cases) {
    Source src(c.text);
    std::vector<std::string> got;
    for (const Token& t : src.stream()) {
      if (t.is_group()) {
        got.push_back(src.text_of(t.span) + "|" + src.text_of(t.open) + "|" + src.text_of(t.close));
      } else {
        got.push_back(src.text_of(t.span));
      }
    }
    EXPECT_EQ(got, c.spans) << "input: " << c.text;
    // The context must count exactly the lexer's spans, since ids from that count upwards stand
    // for derived spans.
    EXPECT_EQ(src.cx().input_spans(), src.lexed().spans.size());
  }
}

// A doc comment's literal is a valid string literal whose value is the
// comment's text.
TEST(Lexer, DocLiteralValue) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/// plain", " plain"},
      {"/// \"quoted\" and \\back", " \"quoted\" and \\back"},
      {"/** two\nlines */", " two\nlines "},
      {"//!\x01\x7F \xC3\xA9", "\x01\x7F \xC3\xA9"},
  };
  for (const auto& [text, value] : cases) {
    Source src(text);
    ASSERT_FALSE(src.stream().empty()) << text;
    // The literal is the last token even though it sits inside the brackets, because a closing
    // delimiter has no token. The check for an empty stream must come first, as `back()` needs an
    // element.
    const Token& lit = src.stream().back();
    ASSERT_TRUE(lit.is_literal()) << text;
    syntax::String got;
    EXPECT_TRUE(syntax::string_value(lit.text, got)) << lit.text;
    EXPECT_EQ(got, value) << text;
    // The literal itself lexes back as one literal token.
    Source again(syntax::sv(lit.text));
    EXPECT_EQ(describe(again.stream()), "l:" + std::string(syntax::sv(lit.text)));
  }
}

TEST(Lexer, Errors) {
  struct Case {
    const char* text;
    const char* message;
    // The exact source text the error must cover. An unterminated literal or comment is covered up
    // to the end of the input, an unclosed delimiter only at the opener, and a wrong closer at the
    // closer itself.
    const char* underlined;
  };
  const std::vector<Case> cases = {
      {"x \"abc", "unterminated double quote string", "\"abc"},
      {"\"abc\\\"", "unterminated double quote string", "\"abc\\\""},
      {"b\"x", "unterminated byte string", "b\"x"},
      {"c\"x", "unterminated C string", "c\"x"},
      {"r#\"abc\"", "unterminated raw double quote string", "r#\"abc\""},
      {"r##\"abc\"#", "unterminated raw double quote string", "r##\"abc\"#"},
      {"br\"x", "unterminated raw byte string", "br\"x"},
      {"r#", "found invalid character; only `#` is allowed in raw string delimitation", "r#"},
      {"r##x", "found invalid character; only `#` is allowed in raw string delimitation", "r##x"},
      {"a /* b /* c */", "unterminated block comment", "/* b /* c */"},
      {"/*", "unterminated block comment", "/*"},
      {"'", "unterminated character literal", "'"},
      {"' ", "unterminated character literal", "' "},
      {"'\\n", "unterminated character literal", "'\\n"},
      {"b'x", "unterminated byte constant", "b'x"},
      {"'ab'", "character literal may only contain one codepoint", "'ab'"},
      {"''", "empty character literal", "''"},
      {"'0", "lifetimes cannot start with a number", "'0"},
      {"'\\u{110000}'", "invalid unicode character escape", "'\\u{110000}'"},
      {"'\\u{D800}'", "invalid unicode character escape", "'\\u{D800}'"},
      {"\"\\q\"", "unknown character escape", "\"\\q\""},
      {"\"\\x80\"", "out of range hex escape", "\"\\x80\""},
      {"\"\\x7\"", "invalid character in numeric character escape", "\"\\x7\""},
      {"\"\\u{}\"", "empty unicode escape", "\"\\u{}\""},
      {"\"\\u{1234567}\"", "overlong unicode escape", "\"\\u{1234567}\""},
      {"\"\\u1234\"", "incorrect unicode escape sequence", "\"\\u1234\""},
      {"b\"\\u{41}\"", "unicode escape in byte string", "b\"\\u{41}\""},
      {"b\"\xC3\xA9\"", "non-ASCII character in byte literal", "b\"\xC3\xA9\""},
      {"b'\xC3\xA9'", "non-ASCII character in byte literal", "b'\xC3\xA9'"},
      {"c\"\\0\"", "null characters in C string literals are not supported", "c\"\\0\""},
      {"\"a\rb\"", "bare CR not allowed in string, use \\r instead", "\"a\rb\""},
      {"/// a\rb", "bare CR not allowed in doc-comment", "/// a\rb"},
      {"0x", "no valid digits found for number", "0x"},
      {"0b_ ", "no valid digits found for number", "0b_"},
      {"1e", "expected at least one digit in exponent", "1e"},
      {"1.0e+", "expected at least one digit in exponent", "1.0e+"},
      {"r#crate", "`crate` cannot be a raw identifier", "r#crate"},
      {"r#_", "`_` cannot be a raw identifier", "r#_"},
      {"'r#_", "`_` cannot be a raw lifetime", "'r#_"},
      {"&'r#Self u8", "`Self` cannot be a raw lifetime", "'r#Self"},
      {"'r#a'", "character literal may only contain one codepoint", "'r#a'"},
      {"a ` b", "unknown start of token: `", "`"},
      {"a \x01 b", "unknown start of token: \\u{1}", "\x01"},
      {"\x1B", "unknown start of token: \\u{1b}", "\x1B"},
      {"a \\ b", "unknown start of token: \\", "\\"},
      {"(a", "this file contains an unclosed delimiter", "("},
      {"(a [b]", "this file contains an unclosed delimiter", "("},
      {"{ [ }", "mismatched closing delimiter: `}`", "}"},
      {"(a]", "mismatched closing delimiter: `]`", "]"},
      {"a)", "unexpected closing delimiter: `)`", ")"},
      {"() }", "unexpected closing delimiter: `}`", "}"},
  };
  for (const auto& c : cases) {
    syntax::TextArena arena;
    syntax::Lexed lexed;
    syntax::Err err = syntax::lex(c.text, arena, lexed);
    // A null error means the input lexed. The row is then reported and skipped, since the checks
    // below dereference the error.
    if (!err) {
      ADD_FAILURE() << "no error for: " << c.text;
      continue;
    }
    EXPECT_EQ(err->message, c.message) << "input: " << c.text;
    // The error holds span ids rather than offsets, so the span table must contain them even
    // though lexing failed. This stops the test before an id past the table is used as an index.
    ASSERT_LT(err->end, lexed.spans.size()) << c.text;
    std::string_view text(c.text);
    auto under = text.substr(lexed.spans[err->start].begin,
                             lexed.spans[err->end].end - lexed.spans[err->start].begin);
    EXPECT_EQ(under, c.underlined) << "input: " << c.text;
  }
}

// Deep nesting costs heap, not stack.
TEST(Lexer, DeepNesting) {
  constexpr size_t kDepth = 100000;
  const std::string text = std::string(kDepth, '(') + "x" + std::string(kDepth, ')');
  syntax::TextArena arena;
  syntax::Lexed lexed;
  ASSERT_FALSE(syntax::lex(text, arena, lexed));
  // One token per group plus the `x`; the closing parentheses add none.
  ASSERT_EQ(lexed.tokens.size(), kDepth + 1);
  // `extent` counts all tokens inside a group, nested ones included: 99,999 groups and the `x` for
  // the outermost, just the `x` for the innermost.
  EXPECT_EQ(lexed.tokens[0].extent, kDepth);
  EXPECT_EQ(lexed.tokens[kDepth - 1].extent, 1u);
  EXPECT_TRUE(lexed.tokens[kDepth].is_ident());
  EXPECT_EQ(lexed.spans.size(), 3 * kDepth + 1);
  // A group's first span reaches past its closing delimiter, so the outermost one ends where the
  // text does.
  EXPECT_EQ(lexed.spans[lexed.tokens[0].span].end, text.size());
  EXPECT_EQ(syntax::print(syntax::TokenRange(lexed.tokens)), text);

  // The failing path must cope with the same depth, here with every group still open when the
  // input ends.
  const std::string unclosed = std::string(kDepth, '[');
  syntax::Err err = syntax::lex(unclosed, arena, lexed);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "this file contains an unclosed delimiter");
}

// Lexing into a used `Lexed` starts afresh.
TEST(Lexer, ReusesOutput) {
  syntax::TextArena arena;
  syntax::Lexed lexed;
  // This run leaves four tokens and six spans in `lexed`. If the second run appended to them, both
  // checks below would fail.
  ASSERT_FALSE(syntax::lex("a (b) c", arena, lexed));
  ASSERT_FALSE(syntax::lex("d", arena, lexed));
  EXPECT_EQ(describe(lexed.tokens), "i:d");
  EXPECT_EQ(lexed.spans.size(), 1u);
}

}  // namespace
}  // namespace morvane::test

namespace morvane::test {
namespace {

// The shared test support resolves derived spans to source text.
TEST(Support, DerivedSpanText) {
  // Runs once with a host that can merge spans and once with one that cannot, because a joined
  // span shows different text in each.
  for (bool can_join : {false, true}) {
    Source src("a b c", can_join);
    syntax::Context& cx = src.cx();
    const syntax::SpanId a = 0, b = 1, c = 2;
    EXPECT_EQ(src.text_of(cx.call_site()), "<call site>");
    // The first argument decides where the span shows; the second does not change the text.
    EXPECT_EQ(src.text_of(cx.located_at(b, cx.call_site())), "b");
    // The third argument is the fallback: without joining, the result shows at `b` instead of
    // covering `a` to `c`.
    syntax::SpanId joined = cx.join(a, c, b);
    EXPECT_EQ(src.text_of(joined), can_join ? "a b c" : "b");
    EXPECT_EQ(src.text_between(a, b), "a b");
    // The located span starts at `a`, and the end comes from the joined span, which is the end of
    // `c` or, with the fallback, the end of `b`.
    EXPECT_EQ(src.text_between(cx.located_at(a, c), joined), can_join ? "a b c" : "a b");
    EXPECT_EQ(src.text_of(syntax::error_between(b, c, "m")), "b c");
  }
}

// Success is `nullopt` rather than an empty message, so a caller can tell an input that lexes from
// one that fails.
TEST(Support, LexError) {
  EXPECT_EQ(lex_error("a (b"), "this file contains an unclosed delimiter");
  EXPECT_EQ(lex_error("a (b)"), std::nullopt);
}

}  // namespace
}  // namespace morvane::test
