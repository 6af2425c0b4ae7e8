// The fallback expansion: a derive that fails emits its one error, then
// stand-in implementations that keep the item usable as an error.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expand.h"
#include "expand_support.h"
#include "fallback.h"
#include "lib.h"
#include "support.h"
#include "syntax/builder.h"
#include "syntax/parse.h"
#include "syntax/printer.h"
#include "syntax/tree.h"
#include "syntax/wire.h"

namespace morvane::expand {
namespace {

// Shorthands of the expected texts, expanded before they are lexed.
constexpr test::Shorthand kShorthands[] = {
    {"@derived", "#[automatically_derived]"},
    {"@fmt_fn", "fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {"},
    {"@rt", "::morvane::__private17"},
};

std::string expand_shorthands(std::string_view text) {
  return test::expand_shorthands(text, kShorthands);
}

// One item, parsed and expanded through the whole driver.
struct Item : test::Item {
  explicit Item(std::string_view text, bool can_join = false)
      : test::Item(text, can_join, /*model=*/false) {
    if (ok) out = derive(tree, src.cx());
  }
};

struct Case {
  const char* what;
  const char* item;      // an item whose derive fails
  const char* expected;  // Rust text with the shorthands above
};

// `E<T> :` below: the generic arguments are the generator's, closed by a
// `>` that does not join the colon after it.
const Case kCases[] = {
    {"no generics: the workaround predicate is the whole where clause",
     "#[error(transparent)] struct S { a: u8, b: u8 }",
     R"(@rt::compile_error! { "#[error(transparent)] requires exactly one field" }
        @derived impl @rt::Error for S where for<'workaround> S: ::core::fmt::Debug, {}
        @derived impl ::core::fmt::Display for S { @fmt_fn ::core::unreachable!() } })"},
    {"the item's predicates come first and keep their bounds",
     "#[from] enum E<T: Clone> where T: Default { A }",
     R"(@rt::compile_error! { "not expected here; the #[from] attribute belongs on a specific field" }
        @derived impl<T: Clone> @rt::Error for E<T>
          where T: Default, for<'workaround> E<T> : ::core::fmt::Debug, {}
        @derived impl<T: Clone> ::core::fmt::Display for E<T> where T: Default {
          @fmt_fn ::core::unreachable!() } })"},
    {"a where clause ending with a comma gets no second one",
     R"(struct S<'a, T, const N: usize = 1> where T: 'a, { #[error("x")] a: &'a [T; N] })",
     R"(@rt::compile_error! { "not expected here; the #[error(...)] attribute belongs on top of a struct or an enum variant" }
        @derived impl<'a, T, const N: usize> @rt::Error for S<'a, T, N>
          where T: 'a, for<'workaround> S<'a, T, N> : ::core::fmt::Debug, {}
        @derived impl<'a, T, const N: usize> ::core::fmt::Display for S<'a, T, N> where T: 'a, {
          @fmt_fn ::core::unreachable!() } })"},
    {"a where clause without predicates is left out", "#[error] struct S<T> where { a: T }",
     R"(@rt::compile_error! { "expected attribute arguments in parentheses: #[error(...)]" }
        @derived impl<T> @rt::Error for S<T> where for<'workaround> S<T> : ::core::fmt::Debug, {}
        @derived impl<T> ::core::fmt::Display for S<T> { @fmt_fn ::core::unreachable!() } })"},
    {"a union gets both stand-ins for its name", "union U { a: u32, b: f32 }",
     R"(@rt::compile_error! { "union as errors are not supported" }
        @derived impl @rt::Error for U where for<'workaround> U: ::core::fmt::Debug, {}
        @derived impl ::core::fmt::Display for U { @fmt_fn ::core::unreachable!() } })"},
};

// `From` stand-ins: one for each `#[from]` field, whatever the mistake, so
// that `?` keeps converting.
const Case kFromCases[] = {
    {"a mistake in one variant keeps the other variants' conversions",
     R"(enum E {
          #[error("io failed {source:z}")] Io { #[from] source: std::io::Error },
          #[error("parse")] Parse(#[from] std::num::ParseIntError),
        })",
     R"(@rt::compile_error! { "unknown format trait `z`" }
        @derived impl @rt::Error for E where for<'workaround> E: ::core::fmt::Debug, {}
        @derived impl ::core::fmt::Display for E { @fmt_fn ::core::unreachable!() } }
        @derived impl ::core::convert::From<std::io::Error> for E {
          fn from(_: std::io::Error) -> Self { ::core::unreachable!() } }
        @derived impl ::core::convert::From<std::num::ParseIntError> for E {
          fn from(_: std::num::ParseIntError) -> Self { ::core::unreachable!() } })"},
    {"#[from] beside an extra field, its Option taken off",
     R"(#[error("x")] struct S { #[from] source: Option<Inner>, extra: u8 })",
     R"(@rt::compile_error! { "deriving From requires no fields other than source and backtrace\nhelp: to fill the other fields with `Default::default()`, write `#[from(others = default)]`" }
        @derived impl @rt::Error for S where for<'workaround> S: ::core::fmt::Debug, {}
        @derived impl ::core::fmt::Display for S { @fmt_fn ::core::unreachable!() } }
        @derived impl ::core::convert::From<Inner> for S {
          fn from(_: Inner) -> Self { ::core::unreachable!() } })"},
    {"the opt-in's #[from] too, other derives' lists not",
     R"(enum E {
          #[error("a {x:z}")] A { #[from(others = default)] source: Inner, x: u8 },
          #[error("b")] B(#[from(forward)] Other),
        })",
     R"(@rt::compile_error! { "unknown format trait `z`" }
        @derived impl @rt::Error for E where for<'workaround> E: ::core::fmt::Debug, {}
        @derived impl ::core::fmt::Display for E { @fmt_fn ::core::unreachable!() } }
        @derived impl ::core::convert::From<Inner> for E {
          fn from(_: Inner) -> Self { ::core::unreachable!() } })"},
    {"the item's generics; a type converted once; both #[from] of a variant",
     R"(enum E<'a, T: Clone> where T: Default {
          #[error("a")] A(#[from] Box<T>),
          #[error("b")] B(#[from] Box<T>),
          #[error("c")] C(#[from] &'a str, #[from] u8),
          D(#[from] u16),
        })",
     R"(@rt::compile_error! { "duplicate #[from] attribute" }
        @derived impl<'a, T: Clone> @rt::Error for E<'a, T>
          where T: Default, for<'workaround> E<'a, T> : ::core::fmt::Debug, {}
        @derived impl<'a, T: Clone> ::core::fmt::Display for E<'a, T> where T: Default {
          @fmt_fn ::core::unreachable!() } }
        @derived impl<'a, T: Clone> ::core::convert::From<Box<T> > for E<'a, T> where T: Default {
          fn from(_: Box<T>) -> Self { ::core::unreachable!() } }
        @derived impl<'a, T: Clone> ::core::convert::From< &'a str> for E<'a, T> where T: Default {
          fn from(_: &'a str) -> Self { ::core::unreachable!() } }
        @derived impl<'a, T: Clone> ::core::convert::From<u8> for E<'a, T> where T: Default {
          fn from(_: u8) -> Self { ::core::unreachable!() } }
        @derived impl<'a, T: Clone> ::core::convert::From<u16> for E<'a, T> where T: Default {
          fn from(_: u16) -> Self { ::core::unreachable!() } })"},
    {"no conversion that would be an error of its own, nor another derive's",
     R"(#[error("x")] enum E {
          A(#[from] _), B(#[from] impl Error), C(#[from] Box<Self>), D(#[from] E),
          F(#[from(other)] u8), G(#[from] #[from] u16),
        })",
     R"(@rt::compile_error! { "duplicate #[from] attribute" }
        @derived impl @rt::Error for E where for<'workaround> E: ::core::fmt::Debug, {}
        @derived impl ::core::fmt::Display for E { @fmt_fn ::core::unreachable!() } }
        @derived impl ::core::convert::From<u16> for E {
          fn from(_: u16) -> Self { ::core::unreachable!() } })"},
    {"a union converts nothing", "union U { #[from] a: u32 }",
     R"(@rt::compile_error! { "union as errors are not supported" }
        @derived impl @rt::Error for U where for<'workaround> U: ::core::fmt::Debug, {}
        @derived impl ::core::fmt::Display for U { @fmt_fn ::core::unreachable!() } })"},
};

TEST(Fallback, FromStandIns) {
  for (const Case& c : kFromCases) {
    Item item(c.item);
    ASSERT_TRUE(item.ok) << c.what;
    EXPECT_EQ(test::print(item.out), test::canon(expand_shorthands(c.expected)))
        << c.what << "\n  item: " << c.item;
  }
  // Located at the `#[from]`, as the real one is, so that rustc reports a
  // conflict with another impl there.
  Item item("#[error(\"{x:z}\")] struct S { #[from] x: std::io::Error }", /*can_join=*/true);
  ASSERT_TRUE(item.ok);
  EXPECT_EQ(item.at("#[from]"),
            "# [automatically_derived] impl :: core :: convert :: From < > for {}");
  EXPECT_EQ(item.at("std"), "std std");
}

TEST(Fallback, StandInImplementations) {
  for (const Case& c : kCases) {
    Item item(c.item);
    ASSERT_TRUE(item.ok) << c.what;
    EXPECT_EQ(test::print(item.out), test::canon(expand_shorthands(c.expected)))
        << c.what << "\n  item: " << c.item;
  }
}

TEST(Fallback, ErrorUnderlinesItsRangeAndComesFirst) {
  Item item("#[repr(C)] union U<T: Copy> where T: Default { a: T }");
  ASSERT_TRUE(item.ok);
  ASSERT_GE(item.out.size(), 10u);
  // `::morvane::__private17::compile_error!` at the range's start, the
  // module name at the call site; the braces and the message at its end.
  for (int i = 0; i < 10; ++i) {
    if (i == 5) {
      EXPECT_EQ(item.out[i].span, item.src.cx().call_site());
    } else {
      EXPECT_EQ(item.src.text_of(item.out[i].span), "#") << i;
    }
  }
  EXPECT_TRUE(item.out[10].is_group(syntax::Delimiter::Brace));
  EXPECT_EQ(item.src.text_of(item.out[10].span), "{ a: T }");
  EXPECT_EQ(item.src.text_of(item.out[11].span), "{ a: T }");
  EXPECT_EQ(item.out[12].text, "#");  // the first stand-in follows directly
}

TEST(Fallback, SpansOfTheStandIns) {
  Item item("#[error(transparent)] struct Bad<T>(T, T);");
  ASSERT_TRUE(item.ok);
  // The name sits at the item's name and resolves at the call site.
  int seen = 0;
  for (const syntax::Token& t : item.out) {
    if (!t.is_ident() || t.text != "Bad") continue;
    ++seen;
    const syntax::SpanEntry* e = item.src.cx().entry(t.span);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, syntax::SpanKind::Located);
    EXPECT_EQ(item.src.text_of(e->a), "Bad");
    EXPECT_EQ(e->b, item.src.cx().call_site());
  }
  EXPECT_EQ(seen, 3);
  // Everything the templates write is at the call site, the module name
  // (the error's first) and the workaround lifetime included; the generics
  // keep the item's spans and the error its own.
  EXPECT_EQ(
      item.at("<call site>"),
      test::canon(expand_shorthands(
          R"(__private17 @derived impl ::morvane::__private17::Error for where for<'workaround> :
                   ::core::fmt::Debug, {}
                   @derived impl ::core::fmt::Display for {
                     @fmt_fn ::core::unreachable!() } })")));
  EXPECT_EQ(item.at("T"), "T T T T T");  // two impl headers, three type names
}

// ---- items being typed ----

// An item as an editor's server hands it over while the user types, through
// the entry point's expansion. In the text, `@{...}` (`@(...)`, `@[...]`) is a
// group the host found unclosed, which it hands over as its opening
// delimiter followed by the contents, and `@")"` a lone delimiter it found
// no partner for: punctuation either way, as rust-analyzer does.
struct Typed {
  explicit Typed(std::string_view text) : src(text) {
    syntax::TokenStream tokens = unbalance(src.stream());
    // Through the decoder, which marks the first stray delimiter; the
    // lexer's spans, which it numbers afresh, go back on afterwards.
    syntax::encode_input(tokens, false, bytes);
    const char* why = nullptr;
    EXPECT_TRUE(syntax::decode_input(bytes, input, &why)) << why;
    EXPECT_EQ(input.tokens.size(), tokens.size());
    for (size_t i = 0; i < tokens.size() && i < input.tokens.size(); ++i) {
      input.tokens[i].span = tokens[i].span;
      input.tokens[i].open = tokens[i].open;
      input.tokens[i].close = tokens[i].close;
    }
    input.span_count = src.cx().input_spans();
    expand_tokens(input, src.cx(), out);
  }

  static syntax::TokenStream unbalance(const syntax::TokenStream& in) {
    const size_t n = in.size();
    std::vector<bool> drop(n, false);
    syntax::TokenStream out;
    for (size_t i = 0; i < n; ++i) {
      if (in[i].is_punct('@') && i + 1 < n && (in[i + 1].is_group() || in[i + 1].is_literal()))
        drop[i] = true;
    }
    std::vector<size_t> index(n + 1);  // input index -> output index
    for (size_t i = 0; i < n; ++i) {
      index[i] = out.size();
      if (drop[i]) continue;
      syntax::Token t = in[i];
      if (i > 0 && drop[i - 1]) {
        if (t.is_group()) {
          t.text = t.delim == syntax::Delimiter::Brace     ? "{"
                   : t.delim == syntax::Delimiter::Bracket ? "["
                                                           : "(";
          t.span = t.open;
        } else {
          t.text = t.text.substr(1, 1);  // the literal's one character
        }
        t.kind = syntax::TokenKind::Punct;
        t.spacing = syntax::Spacing::Alone;
        t.extent = 0;
      }
      out.push_back(t);
    }
    index[n] = out.size();
    for (size_t i = 0; i < n; ++i)
      if (out[index[i]].is_group() && !drop[i])
        out[index[i]].extent = static_cast<uint32_t>(index[i + 1 + in[i].extent] - index[i] - 1);
    return out;
  }

  test::Source src;
  syntax::String bytes;  // the decoded tokens' texts view it
  syntax::DecodedInput input;
  syntax::TokenStream out;
};

constexpr test::Shorthand kTyped[] = {
    {"@for_S",
     "@derived impl @rt::Error for S where for<'workaround> S: ::core::fmt::Debug, {} "
     "@derived impl ::core::fmt::Display for S { @fmt_fn ::core::unreachable!() } }"},
    {"@for_E",
     "@derived impl @rt::Error for E where for<'workaround> E: ::core::fmt::Debug, {} "
     "@derived impl ::core::fmt::Display for E { @fmt_fn ::core::unreachable!() } }"},
    {"@never", "-> Self { ::core::unreachable!() } }"},
    {"@derived", "#[automatically_derived]"},
    {"@fmt_fn", "fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {"},
    {"@rt", "::morvane::__private17"},
};

constexpr const char* kNoType =
    "unexpected end of input, expected one of: `for`, parentheses, `fn`, `unsafe`, `extern`, "
    "identifier, `::`, `<`, `dyn`, square brackets, `*`, `&`, `!`, `impl`, `_`, lifetime";
constexpr const char* kNoTypeHere =
    "expected one of: `for`, parentheses, `fn`, `unsafe`, `extern`, identifier, `::`, `<`, `dyn`, "
    "square brackets, `*`, `&`, `!`, `impl`, `_`, lifetime";

struct TypedCase {
  const char* item;
  const char* message;    // the parser's error
  const char* at;         // the source text it underlines
  const char* stand_ins;  // what follows it; empty when the name cannot be read
};

// Items as the user types them. rustc runs the derive on some of them after
// its own error (fields that do not parse); an editor on every one.
const TypedCase kTypedCases[] = {
    // A field being typed.
    {"struct S { a: }", kNoType, "}", "@for_S"},
    {"struct S { a }", "unexpected end of input, expected `:`", "}", "@for_S"},
    {"struct S { a: u8, b }", "unexpected end of input, expected `:`", "}", "@for_S"},
    {"struct S { a: u8 b: u8 }", "expected `,`", "b", "@for_S"},
    {"struct S { a: Vec<u8 }", "unexpected end of input, expected `,`", "}", "@for_S"},
    {"struct S { a: &'a }", kNoType, "}", "@for_S"},
    {"struct S { pub }", "unexpected end of input, expected identifier", "}", "@for_S"},
    {"struct S { a: u8, : u8 }", "expected identifier", ":", "@for_S"},
    {"pub(crate) struct S { a: u8,, }", "expected identifier", ",", "@for_S"},
    {"pub struct S(pub);", kNoType, ")", "@for_S"},
    {"pub struct S(pub u8, pub);", kNoType, ")", "@for_S"},
    {"struct r#S { a: }", kNoType, "}",
     "@derived impl @rt::Error for r#S where for<'workaround> r#S: ::core::fmt::Debug, {} "
     "@derived impl ::core::fmt::Display for r#S { @fmt_fn ::core::unreachable!() } }"},
    // An attribute on nothing yet.
    {"struct S { #[from] }", "unexpected end of input, expected identifier", "}", "@for_S"},
    {"struct S(#[from]);", kNoType, ")", "@for_S"},
    {"struct S { a: u8, #[error(\"x\")] }", "unexpected end of input, expected identifier", "}",
     "@for_S"},
    {"enum E { #[error(\"x\")] }", "unexpected end of input, expected identifier", "}", "@for_E"},
    {"enum E { A(#[from]) }", kNoType, ")", "@for_E"},
    // Variants.
    {"enum E { A = , B }", "expected an expression", ",", "@for_E"},
    {"enum E { A = }", "unexpected end of input, expected an expression", "}", "@for_E"},
    {"enum E { A, B(u8,) C }", "expected `,`", "C", "@for_E"},
    {"enum E { A(pub) }", kNoType, ")", "@for_E"},
    {"enum E { A: u8 }", "expected `,`", ":", "@for_E"},
    // The head: a body, a where clause or a stray token being typed. The
    // where clause keeps its predicates up to the broken one.
    {"struct S",
     "unexpected end of input, expected one of: `where`, parentheses, curly braces, `;`",
     "<call site>", "@for_S"},
    {"enum E", "unexpected end of input, expected curly braces", "<call site>", "@for_E"},
    {"# struct S;", "expected square brackets", "struct", "@for_S"},
    {"struct S; 1", "unexpected token", "1", "@for_S"},
    {"#[error(\"{a}\")] struct S<T: Debug> { a: T, b: }", kNoType, "}",
     "@derived impl<T: Debug> @rt::Error for S<T> where for<'workaround> S<T> : "
     "::core::fmt::Debug, {} @derived impl<T: Debug> ::core::fmt::Display for S<T> { "
     "@fmt_fn ::core::unreachable!() } }"},
    {"struct S<T, U> where T: Clone, U { a: T, b: U }", "expected `:`", "{ a: T, b: U }",
     "@derived impl<T, U> @rt::Error for S<T, U> where T: Clone, for<'workaround> S<T, U> : "
     "::core::fmt::Debug, {} @derived impl<T, U> ::core::fmt::Display for S<T, U> where T: Clone, "
     "{ @fmt_fn ::core::unreachable!() } }"},
    {"struct S<T>(T) where T;", "expected `:`", ";",
     "@derived impl<T> @rt::Error for S<T> where for<'workaround> S<T> : ::core::fmt::Debug, {} "
     "@derived impl<T> ::core::fmt::Display for S<T> { @fmt_fn ::core::unreachable!() } }"},
    {"union U { a: }", kNoType, "}",
     "@derived impl @rt::Error for U where for<'workaround> U: ::core::fmt::Debug, {} "
     "@derived impl ::core::fmt::Display for U { @fmt_fn ::core::unreachable!() } }"},
    // The fields that parse keep their conversions, in the broken variant
    // too, and after a field whose comma is missing.
    {"enum E { Io(#[from] io::Error), New { a: } }", kNoType, "}",
     "@for_E @derived impl ::core::convert::From<io::Error> for E { fn from(_: io::Error) @never"},
    {"enum E { Io { #[from] source: io::Error, extra: } }", kNoType, "}",
     "@for_E @derived impl ::core::convert::From<io::Error> for E { fn from(_: io::Error) @never"},
    {"struct S { #[from] source: Box<dyn Error> note: u8 }", "expected `,`", "note",
     "@for_S @derived impl ::core::convert::From<Box<dyn Error> > for S { "
     "fn from(_: Box<dyn Error>) @never"},
    // Delimiters the host found no partner for: an unclosed one reads as
    // the start of a body that runs to the end.
    {"enum E @{ Io(#[from] io::Error), New @( ) }", "unclosed delimiter", "{",
     "@for_E @derived impl ::core::convert::From<io::Error> for E { fn from(_: io::Error) @never"},
    {"struct S { a: u8 @\")\" }", "unexpected closing delimiter: `)`", "\")\"", "@for_S"},
    // A trailing `#[error(`: rust-analyzer closes it where the body around
    // it closes, or, at the end of the file, hands every open delimiter over.
    {"enum E { A, #[error(B,)] }", "unexpected end of input, expected identifier", "}", "@for_E"},
    {"enum E @{ Io(#[from] io::Error), #@[error@(B, )] }", "unclosed delimiter", "{",
     "@for_E @derived impl ::core::convert::From<io::Error> for E { fn from(_: io::Error) @never"},
    // No name or no generics: the error alone.
    {"struct { a: u8 }", "expected identifier", "{ a: u8 }", ""},
    {"pub struct", "unexpected end of input, expected identifier", "<call site>", ""},
    {"struct fn { a: u8 }", "expected identifier", "fn", ""},
    {"fn f() {}", "expected one of: `struct`, `enum`, `union`", "fn", ""},
    {"struct S<T { a: T }", "expected `,`", "{ a: T }", ""},
    {"struct S<const N: > { }", kNoTypeHere, ">", ""},
    // A stray delimiter inside a piece the stand-ins would repeat: nothing
    // holding it goes back to the host.
    {"struct S<T> where T: Tr<m!{ @\"}\" }> { a: T }", "unexpected closing delimiter: `}`", "\"}\"",
     ""},
};

TEST(FallbackWhileTyping, StandInsWhereTheNameAndGenericsParse) {
  for (const TypedCase& c : kTypedCases) {
    Typed t(c.item);
    std::string expected =
        std::string("@rt::compile_error! { \"") + c.message + "\" } " + c.stand_ins;
    // Twice: the stand-ins' shorthands hold others.
    expected = test::expand_shorthands(test::expand_shorthands(expected, kTyped), kTyped);
    EXPECT_EQ(test::print(t.out), test::canon(expected)) << c.item;
    ASSERT_GE(t.out.size(), 12u) << c.item;
    EXPECT_EQ(t.src.text_between(t.out[0].span, t.out[10].span), c.at) << c.item;
  }
}

// Nesting past the limit in one field of an item being typed is the error;
// the recovery meets the same limit there, passes the field over and still
// writes the stand-ins, with the conversions of the fields after it.
TEST(FallbackWhileTyping, NestingPastTheLimitInOneField) {
  const size_t depth = syntax::kMaxDepth + 10;
  std::string text = "enum E { A(" + std::string(depth, '(') + std::string(depth, ')') +
                     "), B(#[from] u8), C { c: } }";
  Typed t(text);
  const std::string out = test::print(t.out);
  EXPECT_NE(out.find(syntax::kTooDeep), std::string::npos);
  EXPECT_NE(out.find("Display for E"), std::string::npos) << out;
  EXPECT_NE(out.find("From < u8 > for E"), std::string::npos) << out;
}

}  // namespace
}  // namespace morvane::expand
