// The fallback expansion: a derive that fails emits its one error, then
// stand-in implementations that keep the item usable as an error.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "expand.h"
#include "expand_support.h"
#include "fallback.h"
#include "support.h"
#include "syntax/builder.h"
#include "syntax/parse.h"
#include "syntax/printer.h"
#include "syntax/tree.h"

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

}  // namespace
}  // namespace morvane::expand
