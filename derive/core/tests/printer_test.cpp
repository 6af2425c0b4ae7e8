/*
 * Pins the text that printing a token stream must give. Source text goes through `canon`, streams
 * assembled token by token go straight to `print`, and one input nested 100000 deep checks size as
 * well as content. The expected strings share one spacing rule: tokens are separated by a single
 * space, except after joint punctuation, just inside delimiters, and around invisible groups,
 * which print nothing of their own.
 */
#include <string>
#include <vector>

#include "support.h"
#include "syntax/printer.h"

namespace morvane::test {
namespace {

using syntax::Delimiter;
using syntax::Spacing;
using syntax::Token;
using syntax::TokenKind;

TEST(Printer, CanonicalText) {
  // Spacing between punctuation characters is part of the tokens, so `a+=b` gives `a += b` while
  // `a + = b` keeps its gap. Other white space and plain comments only separate tokens. Doc
  // comments survive as `doc` attributes, and `x.0.1` shows `0.1` read as one number.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"a", "a"},
      {"a  b\n\tc", "a b c"},
      {"a+b", "a + b"},
      {"a += b", "a += b"},
      {"a+=b", "a += b"},
      {"a + = b", "a + = b"},
      {"x::y::<T>", "x :: y ::< T >"},
      {"f( a , b )", "f (a , b)"},
      {"( )  [ ]  { }", "() [] {}"},
      {"{ ( [ x ] ) }", "{([x])}"},
      {"&'a T", "& 'a T"},
      {"&&'a mut T", "&& 'a mut T"},
      {"'label: loop {}", "'label : loop {}"},
      {"r#type r#fn", "r#type r#fn"},
      {"#[derive(Error)] #![inner]", "# [derive (Error)] #! [inner]"},
      {"-> => ..= ::", "-> => ..= ::"},
      {"1..2 x.0.1 1.0 2.", "1 .. 2 x . 0.1 1.0 2."},
      {"'a' b'x' \"s\"suffix r#\"raw\"# 1_000u8", "'a' b'x' \"s\"suffix r#\"raw\"# 1_000u8"},
      {"a/*c*/b // c\nd", "a b d"},
      {"/// doc\nstruct S;", "# [doc = \" doc\"] struct S ;"},
      {"//! inner", "# ! [doc = \" inner\"]"},
      {"a , b ; c", "a , b ; c"},
      {"$crate::x", "$ crate :: x"},
      {"", ""},
  };
  for (const auto& [text, canonical] : cases) {
    EXPECT_EQ(canon(text), canonical) << "input: " << text;
  }
}

// Printing the canonical text's tokens gives the same text again, and the
// layout of the input never matters.
TEST(Printer, CanonicalIsStable) {
  // The two sides of a pair may differ only in layout that leaves joint operators whole: splitting
  // `::<` would make a different stream, not another layout of the same one.
  const std::vector<std::pair<const char*, const char*>> same = {
      {"pub struct S<'a, T: 'a>(&'a T);", "pub   struct S < 'a , T : 'a > ( & 'a T ) ;"},
      {"enum E { A = 1, B { x: u8 } }", "enum E{A=1,B{x:u8}}"},
      {"#[error(\"{0}\")] X", "# [ error ( \"{0}\" ) ]\nX"},
      {"a::<b>::c", "a ::< b >:: c"},
  };
  for (const auto& [a, b] : same) {
    EXPECT_EQ(canon(a), canon(b)) << a << " vs " << b;
    EXPECT_EQ(canon(canon(a)), canon(a)) << a;
  }
}

// Hand-built streams: invisible groups, joint spacing, and subranges.
TEST(Printer, BuiltStreams) {
  auto ident = [](std::string_view name, bool raw = false) {
    Token t;
    t.kind = TokenKind::Ident;
    t.text = name;
    t.raw = raw;
    return t;
  };
  auto punct = [](std::string_view c, Spacing s) {
    Token t;
    t.kind = TokenKind::Punct;
    t.text = c;
    t.spacing = s;
    return t;
  };
  // `extent` counts the tokens after the group token that belong to it, nested group tokens
  // included. In `(x y)` below the parenthesis has extent 3: the invisible group, `x` and `y`.
  auto group = [](Delimiter d, uint32_t extent) {
    Token t;
    t.kind = TokenKind::Group;
    t.delim = d;
    t.extent = extent;
    return t;
  };
  struct Case {
    syntax::TokenStream tokens;
    const char* printed;
  };
  const std::vector<Case> cases = {
      {{ident("a"), group(Delimiter::None, 3), ident("b"), punct("+", Spacing::Joint), ident("c"),
        ident("d")},
       "a b +c d"},
      {{ident("a"), group(Delimiter::None, 0), ident("d")}, "a d"},
      {{group(Delimiter::Parenthesis, 3), group(Delimiter::None, 1), ident("x"), ident("y")},
       "(x y)"},
      {{punct("&", Spacing::Joint), group(Delimiter::None, 1), ident("x")}, "&x"},
      {{group(Delimiter::None, 1), group(Delimiter::None, 0), ident("z")}, "z"},
      {{ident("type", true), punct("=", Spacing::Alone), group(Delimiter::Bracket, 0)},
       "r#type = []"},
      {{punct("'", Spacing::Joint), ident("a"), punct(":", Spacing::Joint),
        punct(":", Spacing::Alone)},
       "'a ::"},
      {{group(Delimiter::Brace, 1), punct("+", Spacing::Joint)}, "{+}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(print(c.tokens), c.printed);
  }

  // A group's contents alone, and appending to existing text.
  Source src("f(a, [b]) g");
  // Token 0 is `f`, so this is the parenthesis group. `contents` drops its delimiters, while the
  // range up to `tree_end` keeps them and stops before `g`.
  const Token* f_args = src.tokens().begin + 1;
  EXPECT_EQ(syntax::print(syntax::TokenRange::contents(f_args)), "a , [b]");
  syntax::String out = "prefix:";
  syntax::print_to(syntax::TokenRange(f_args, syntax::tree_end(f_args)), out);
  EXPECT_EQ(out, "prefix:(a , [b])");
}

// Deep nesting prints without recursion.
TEST(Printer, DeepNesting) {
  constexpr size_t kDepth = 100000;
  std::string text;
  for (size_t i = 0; i < kDepth; ++i) text += "[a ";
  for (size_t i = 0; i < kDepth; ++i) text += "]";
  Source src(text);
  std::string printed = print(src.stream());
  // Each level prints `[a ` and later `]`, four characters, but the innermost `a` has no space
  // after it. Depth 2 gives `[a [a]]`, which is 4 * 2 - 1 = 7.
  ASSERT_EQ(printed.size(), 4 * kDepth - 1);
  EXPECT_EQ(printed.substr(0, 9), "[a [a [a ");
  EXPECT_EQ(printed.substr(3 * (kDepth - 1)), "[a" + std::string(kDepth, ']'));
}

}  // namespace
}  // namespace morvane::test
