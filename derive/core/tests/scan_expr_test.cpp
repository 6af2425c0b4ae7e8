// The expression extent scanner: one argument's text in, where the scan
// stopped (the text left over) or the error it gave out.
#include <gtest/gtest.h>

#include <string>

#include "scan_expr.h"
#include "support.h"
#include "syntax/builder.h"
#include "syntax/parse.h"
#include "syntax/printer.h"

namespace morvane {
namespace {

using test::Source;

// A non-null `rest` marks a case that must succeed, and then `error` and `at` are null; otherwise
// those two are set. `run` chooses its checks by `rest` alone.
struct ScanCase {
  const char* input;
  // On success: the canonical text left in the stream.
  const char* rest;
  // On failure: the message and the text it points at ("<call site>" for
  // the end of the input).
  const char* error;
  const char* at;
};

// An empty `rest` is not a null one: `stops("return", "")` expects success with the whole input
// consumed.
ScanCase stops(const char* input, const char* rest) { return {input, rest, nullptr, nullptr}; }
ScanCase fails(const char* input, const char* error, const char* at) {
  return {input, nullptr, error, at};
}

// Expected when the tokens stop fitting an expression or end inside one, as opposed to the
// messages below, which come from reading a path or a type.
constexpr const char* kUnsupported = "unsupported expression";
// The parser's message where a type should start.
constexpr const char* kExpectedType =
    "expected one of: `for`, parentheses, `fn`, `unsafe`, `extern`, identifier, `::`, `<`, "
    "`dyn`, square brackets, `*`, `&`, `!`, `impl`, `_`, lifetime";
// The same list of type starts, for input that ends where the type should begin: `x as` gives this
// one, `x as , c` the one above.
constexpr const char* kEndExpectedType =
    "unexpected end of input, expected one of: `for`, parentheses, `fn`, `unsafe`, `extern`, "
    "identifier, `::`, `<`, `dyn`, square brackets, `*`, `&`, `!`, `impl`, `_`, lifetime";

// The scan advances `s` itself, so on success whatever `s` still holds is the text after the
// argument. The call site given to the stream is the place reported for errors at the end of
// input. A failed ASSERT returns from this function only, so the caller's loop still runs its
// remaining cases.
void run(const ScanCase& c) {
  SCOPED_TRACE(c.input);
  Source src(c.input);
  syntax::ParseStream s(src.tokens(), src.cx().call_site());
  syntax::Err err = scan_expr::scan_expr(s);
  if (c.rest) {
    ASSERT_FALSE(err) << err->message << " at " << src.text_of(*err);
    EXPECT_EQ(syntax::print(s.rest()), c.rest);
  } else {
    ASSERT_TRUE(err) << "stopped before: " << syntax::print(s.rest());
    EXPECT_EQ(err->message, c.error);
    EXPECT_EQ(src.text_of(*err), c.at);
  }
}

// Operators that look like something else are the point of several cases. `a < b` is a comparison,
// while `Vec::<u8>::new()` and `<T as Trait>::f()` open generic or qualified paths. `&raw const a`
// takes a raw borrow, but in `&raw, b` the word `raw` is an ordinary variable.
TEST(ScanExpr, OperandsAndOperators) {
  const ScanCase cases[] = {
      stops("a", ""),
      stops("a + b, c", ", c"),
      stops("a + b * -c / d % e, c", ", c"),
      stops("a && b || !c, d", ", d"),
      stops("a << 2 >> 1 ^ b & c | d, e", ", e"),
      stops("a == b, c", ", c"),
      stops("a != b, c", ", c"),
      stops("a <= b, c", ", c"),
      stops("a >= b, c", ", c"),
      stops("a < b, c", ", c"),
      stops("a > b, c", ", c"),
      stops("a = 1, b", ", b"),
      stops("a += 1, b", ", b"),
      stops("a <<= 1, b", ", b"),
      stops("a >>= 1, b", ", b"),
      stops("*a, b", ", b"),
      stops("&a, b", ", b"),
      stops("&&a, b", ", b"),
      stops("&mut a, b", ", b"),
      stops("&raw const a, b", ", b"),
      stops("&raw mut a, b", ", b"),
      stops("&raw, b", ", b"),
      stops("-1, b", ", b"),
      stops("- 1.5, b", ", b"),
      stops("1 - -1, b", ", b"),
      stops("true, b", ", b"),
      stops("false && x, b", ", b"),
      stops("\"text\", b", ", b"),
      stops("'c', b", ", b"),
      stops("_, b", ", b"),
      stops("::std::f(), b", ", b"),
      stops("<T as Trait>::f(), b", ", b"),
      stops("Vec::<u8>::new(), b", ", b"),
      stops("self.0, b", ", b"),
      stops("r#type + 1, b", ", b"),
  };
  for (const ScanCase& c : cases) run(c);
}

// A delimited group counts as one step whatever it holds, so in `f(a, b), c` only the second comma
// can end the argument. A struct literal is an operand like any other and may be followed by `.a`.
TEST(ScanExpr, GroupsHideTheirCommas) {
  const ScanCase cases[] = {
      stops("f(a, b), c", ", c"),      stops("[1, 2], c", ", c"),
      stops("(1, 2).0, c", ", c"),     stops("{ a; b }, c", ", c"),
      stops("x[1, 2], c", ", c"),      stops("m!(a, b), c", ", c"),
      stops("m![a, b] + 1, c", ", c"), stops("S { a: 1, b: 2 }, c", ", c"),
      stops("S { a: 1 }.a, c", ", c"), stops("a::S { a }, c", ", c"),
  };
  for (const ScanCase& c : cases) run(c);
}

// Angle brackets are not groups, so their commas have to be recognised as generic arguments: in
// `x.f::<u8, 3>(1), c` the first comma must not end the scan. `x.0.1` reaches the scanner with
// `0.1` as a single number. After `as` a whole type is read, and operators may follow it, as in `x
// as u8 + 1`.
TEST(ScanExpr, Postfix) {
  const ScanCase cases[] = {
      stops("x.y.z(), c", ", c"),
      stops("x.0.1, c", ", c"),
      stops("x.0, c", ", c"),
      stops("x?, c", ", c"),
      stops("x??.y, c", ", c"),
      stops("x.await, c", ", c"),
      stops("x.await?, c", ", c"),
      stops("x.collect::<Vec<_>>(), c", ", c"),
      stops("x.f::<u8, 3>(1), c", ", c"),
      stops("x as u8 + 1, c", ", c"),
      stops("x as *const u8 as usize, c", ", c"),
      stops("x as &dyn Trait, c", ", c"),
      stops("x as [u8; 4], c", ", c"),
      stops("f()()[0], c", ", c"),
  };
  for (const ScanCase& c : cases) run(c);
}

// Either end of a range may be absent, so `..` has to be accepted right before a comma or the end
// of input. In `a.. ..b` the end of the first range is itself a range.
TEST(ScanExpr, Ranges) {
  const ScanCase cases[] = {
      stops("..", ""),          stops(".., c", ", c"),         stops("a.., c", ", c"),
      stops("..b, c", ", c"),   stops("..=b, c", ", c"),       stops("a..b, c", ", c"),
      stops("a..=b, c", ", c"), stops("a..b.len(), c", ", c"), stops("a.. ..b, c", ", c"),
  };
  for (const ScanCase& c : cases) run(c);
}

// The comma in `|a, b| a + b, c` that sits between the bars separates parameters; the one after
// the body ends the argument. `||` where an operand is due is an empty parameter list, not a
// logical or. The body is an expression again, so closures can nest, as in `|a| |b| a + b`.
TEST(ScanExpr, Closures) {
  const ScanCase cases[] = {
      stops("|a, b| a + b, c", ", c"),          stops("|| 1, c", ", c"),
      stops("|(a, b): (u8, u8)| a, c", ", c"),  stops("move || -> u8 { 0 }, c", ", c"),
      stops("|a| -> Vec<u8> { a }, c", ", c"),  stops("async || 1, c", ", c"),
      stops("async move |a| a, c", ", c"),      stops("static || 1, c", ", c"),
      stops("static move |a| a, c", ", c"),     stops("const || 1, c", ", c"),
      stops("for<'a> |a: &'a u8| a, c", ", c"), stops("for<'a, 'b> move |a| a, c", ", c"),
      stops("|a| |b| a + b, c", ", c"),
  };
  for (const ScanCase& c : cases) run(c);
}

// `return` and `break` take an optional value, and `break` an optional label before it, so a comma
// or the end may follow at each stage: `break`, `break 'a` and `break 'a x` are all complete. In a
// `let`, the pattern runs up to the `=`, alternatives joined by `|` included.
TEST(ScanExpr, BlocksAndJumps) {
  const ScanCase cases[] = {
      stops("unsafe { f() }, c", ", c"),
      stops("loop { break }, c", ", c"),
      stops("async { 1 }, c", ", c"),
      stops("async move { 1 }.await, c", ", c"),
      stops("const { 1 }, c", ", c"),
      stops("'outer: loop { break 'outer 5 }, c", ", c"),
      stops("'a: { 1 }, c", ", c"),
      stops("return, c", ", c"),
      stops("return", ""),
      stops("return a + 1, c", ", c"),
      stops("yield a, c", ", c"),
      stops("break, c", ", c"),
      stops("break 'a, c", ", c"),
      stops("break 'a x, c", ", c"),
      stops("break x, c", ", c"),
      stops("break { 1 }, c", ", c"),
      stops("continue, c", ", c"),
      stops("continue 'a, c", ", c"),
      stops("#[attr] x, c", ", c"),
      stops("#[a] #[b] x + 1, c", ", c"),
      stops("let x = 1, c", ", c"),
      stops("let Some(x) = y, c", ", c"),
      stops("let S { a, .. } | T(ref mut a @ 1..=2, _) = y, c", ", c"),
      stops("let &box [x, ..] = y, c", ", c"),
      stops("let -1 = y, c", ", c"),
  };
  for (const ScanCase& c : cases) run(c);
}

// Inside a condition, braces must go to the construct that is waiting for its body. In `match
// break { _ => 1 }` they are the arms, although `break { 1 }` alone takes a block as its value. In
// `if if a { b } else { c } { d }` the inner `if` is the condition and `{ d }` the outer body.
// Once finished, a construct can continue as an operand, as in `if c { 1 } + 2`.
TEST(ScanExpr, BraceBodiedConstructs) {
  const ScanCase cases[] = {
      stops("if c { 1 } else if d { 2 } else { 3 }, c", ", c"),
      stops("if c { 1 }, d", ", d"),
      stops("if c { 1 } + 2, d", ", d"),
      stops("match x { _ => 1 }.len(), c", ", c"),
      stops("match x { a, b }, c", ", c"),
      stops("while x { f() }, c", ", c"),
      stops("while let Some(x) = y { f() }, c", ", c"),
      stops("for x in y { f() }, c", ", c"),
      stops("for (a, b) in y.iter() { f() }, c", ", c"),
      stops("if a == b { x }, c", ", c"),
      // The braces after `S` are the body of the `if`, not a struct literal.
      stops("if a == S { x }", ""),
      stops("if a == S { x } { y }, c", ", c"),
      stops("if if a { b } else { c } { d }, e", ", e"),
      stops("if a.. { b }, c", ", c"),
      stops("if x { break } else { continue }, c", ", c"),
      stops("match break { _ => 1 }, c", ", c"),
      stops("while a != b {}, c", ", c"),
      stops("if m!() {}, c", ", c"),
      stops("if let Some(x) = y { x } else { 0 }, c", ", c"),
  };
  for (const ScanCase& c : cases) run(c);
}

// The error points at the first token that does not fit, or at the call site when the input runs
// out. A comma ends an argument only when nothing is owed: in `if x, y` the body is still due, so
// the comma itself is the error. A group is reported whole, as `(x)` after `unsafe`.
TEST(ScanExpr, Failures) {
  const ScanCase cases[] = {
      // Accepting with a construct still open.
      fails("while x", kUnsupported, "<call site>"),
      fails("if x, y", kUnsupported, ","),
      fails("if a { b } else", kUnsupported, "<call site>"),
      fails("for x in y", kUnsupported, "<call site>"),
      // No transition fits.
      fails("a b", kUnsupported, "b"),
      fails("a b, c", kUnsupported, "b"),
      fails("loop x", kUnsupported, "x"),
      fails("loop", kUnsupported, "<call site>"),
      fails("unsafe (x)", kUnsupported, "(x)"),
      fails("x.", kUnsupported, "<call site>"),
      fails("x.match", kUnsupported, "match"),
      fails("x._", kUnsupported, "_"),
      fails("if a { b } else c", kUnsupported, "c"),
      fails("async x", kUnsupported, "x"),
      fails("const x", kUnsupported, "x"),
      fails("move x", kUnsupported, "x"),
      fails("|a, b", kUnsupported, "<call site>"),
      fails("# x", kUnsupported, "x"),
      fails("'a x", kUnsupported, "x"),
      fails("S {} x", kUnsupported, "x"),
      // What the parser cannot read as a path or a type.
      fails(", c", "expected identifier", ","),
      fails("", "unexpected end of input, expected identifier", "<call site>"),
      fails("a + , c", "expected identifier", ","),
      fails("let x: u8 = 1", "expected identifier", ":"),
      fails("let x", "unexpected end of input, expected identifier", "<call site>"),
      fails("x as", kEndExpectedType, "<call site>"),
      fails("x as , c", kExpectedType, ","),
      fails("|a| -> {}", kExpectedType, "{}"),
      fails("x.f::<,>()", kExpectedType, ","),
      // `::` behind a method name opens generic arguments or fails there.
      fails("x.f::y", "expected `<`", "y"),
      fails("x.f::", "unexpected end of input, expected `<`", "<call site>"),
      fails("x.f::<u8>::g", kUnsupported, ":"),
  };
  for (const ScanCase& c : cases) run(c);
}

// Spliced bare, `a, b` would end the scan at its own comma. Wrapped in a group without visible
// delimiters it counts as a single operand, so the scan passes both groups and the `+` and stops
// at the comma from `after`.
TEST(ScanExpr, InvisibleGroupIsOneOperand) {
  Source inner("a, b");
  Source after(", c");
  syntax::TokenStream tokens;
  syntax::Builder b(inner.cx(), tokens);
  b.open(syntax::Delimiter::None).splice(inner.tokens()).close();
  b.code("+");
  b.open(syntax::Delimiter::None).splice(inner.tokens()).close();
  b.splice(after.tokens());
  syntax::ParseStream s(syntax::TokenRange(tokens), inner.cx().call_site());
  ASSERT_FALSE(scan_expr::scan_expr(s));
  EXPECT_EQ(syntax::print(s.rest()), ", c");
}

// The scan is linear: a long chain of operators and nested constructs
// finishes, and leaves the next argument alone.
TEST(ScanExpr, LongInputs) {
  std::string chain = "a";
  for (int i = 0; i < 20000; ++i) chain += " + a.b(c)?";
  std::string nested;
  for (int i = 0; i < 2000; ++i) nested += "if a { b } else ";
  // The last `else` needs a body; without this block the scan would fail at the following comma
  // instead of stopping there.
  nested += "{ c }";
  for (const std::string& text : {chain, nested}) {
    Source src(text + ", z");
    syntax::ParseStream s(src.tokens(), src.cx().call_site());
    ASSERT_FALSE(scan_expr::scan_expr(s));
    EXPECT_EQ(syntax::print(s.rest()), ", z");
  }
}

}  // namespace
}  // namespace morvane
