// The input model built from items written as Rust.
#include <gtest/gtest.h>

#include <string>

#include "ast.h"
#include "support.h"
#include "syntax/parse.h"
#include "syntax/tree.h"

namespace morvane {
namespace {

// `$(...)` stands for a macro fragment (support.h).
struct Model {
  // Runs both stages on one item: the parser fills `tree`, then `Input::from_syntax` fills `input`
  // from it.
  explicit Model(std::string_view text) : src(text, false, true) {
    syntax::ParseStream s(src.tokens(), src.cx().call_site());
    auto perr = syntax::parse_derive_input(s, tree);
    // A non-fatal check, since gtest's ASSERT macros cannot be used in a constructor.
    EXPECT_FALSE(perr) << text << ": " << (perr ? perr->message : "");
    // The second stage runs only on a tree that parsed, so `err` holds the first failure of either
    // stage, or null.
    err = perr ? std::move(perr) : Input::from_syntax(tree, src.cx(), input);
  }
  // Declared first and so destroyed last: the tree holds pointers into the tokens that this source
  // owns.
  test::Source src;
  syntax::Tree tree;
  Input input;
  syntax::Err err;
};

// The error must start at the doc comment, ahead of the attributes, and run to the closing brace,
// not just cover the `union` keyword.
TEST(Model, UnionIsRejectedOverTheWholeItem) {
  Model m("/// doc\n#[derive(Error)]\nunion U { a: u8, b: u16 }");
  ASSERT_TRUE(m.err);
  EXPECT_EQ(m.err->message, "union as errors are not supported");
  EXPECT_EQ(m.src.text_between(m.err->start, m.err->end),
            "/// doc\n#[derive(Error)]\nunion U { a: u8, b: u16 }");
}

TEST(Model, MembersAndContainerKinds) {
  {
    Model m("struct S(u8, u16);");
    ASSERT_FALSE(m.err);
    const Struct& s = m.input.struct_;
    ASSERT_EQ(s.fields.size(), 2u);
    EXPECT_FALSE(s.fields[0].member.is_named());
    EXPECT_EQ(s.fields[1].member.index(), 1u);
    // A positional field has no name token to point at, so its member carries the call site.
    EXPECT_EQ(s.fields[0].member.span(), m.src.cx().call_site());
    EXPECT_EQ(container_kind_text(container_kind_from_struct(m.tree.fields)), "tuple struct");
  }
  {
    Model m("struct S;");
    ASSERT_FALSE(m.err);
    EXPECT_TRUE(m.input.struct_.fields.empty());
    EXPECT_EQ(container_kind_text(container_kind_from_struct(m.tree.fields)), "unit struct");
  }
  {
    Model m("enum E { A { x: u8 }, B(u8), C }");
    ASSERT_FALSE(m.err);
    const char* kinds[] = {"struct variant", "tuple variant", "unit variant"};
    for (uint32_t i = 0; i < 3; ++i)
      EXPECT_EQ(container_kind_text(container_kind_from_variant(m.tree.variant_list[i])), kinds[i]);
  }
}

TEST(Model, RawNamesCompareWithoutPrefix) {
  Model m("struct S { r#type: u8, r#source: E, r#match: u8, self_: u8, r#gen: u8, gen: u8 }");
  ASSERT_FALSE(m.err);
  const auto& f = m.input.struct_.fields;
  const MemberUnraw& ty = f[0].member;
  EXPECT_EQ(ty.ident().text(), "type");
  // The text matches but the spelling does not: `eq_written` refuses a name written with `r#`, so
  // a field `r#source` does not count as one written `source`.
  EXPECT_FALSE(ty.eq_written("type"));
  EXPECT_FALSE(f[1].member.eq_written("source"));
  // Locals keep the field's span and every raw prefix written; a word
  // reserved in any edition becomes raw.
  struct {
    size_t field;
    bool raw;
    const char* span_text;
  } const locals[] = {
      {0, true, "r#type"}, {1, true, "r#source"}, {2, true, "r#match"},
      {3, false, "self_"}, {4, true, "r#gen"},    {5, true, "gen"},
  };
  for (const auto& c : locals) {
    // Field 5, written as plain `gen`, becomes raw, yet its span still covers the three letters in
    // the source. `self_` is no reserved word and stays as it is.
    syntax::Token local = f[c.field].member.ident().to_local();
    EXPECT_EQ(local.raw, c.raw) << c.span_text;
    EXPECT_EQ(m.src.text_of(local.span), c.span_text);
  }
  // Members: named by text without prefix, positional by number.
  Model n("struct T { r#type: u8 }");
  // The two members come from different sources, so equality cannot depend on spans or token
  // addresses.
  EXPECT_TRUE(n.input.struct_.fields[0].member == ty);
  EXPECT_FALSE(MemberUnraw::unnamed(0, 1) == ty);
  EXPECT_TRUE(MemberUnraw::unnamed(3, 1) == MemberUnraw::unnamed(3, 2));
}

// The search follows paths: the parameter itself, angle arguments of any segment, and the type
// inside `<T as ...>`. It stops at references, tuples, arrays, function pointers and trait
// objects, so `Vec<&T>` is false. `T<>` is false too, because a name with an argument list is not
// the bare parameter.
TEST(Model, ContainsGeneric) {
  struct Case {
    const char* ty;
    bool generic;
  };
  const Case cases[] = {
      {"T", true},
      {"Vec<T>", true},
      {"Option<Box<T>>", true},
      {"<T as Iterator>::Item", true},
      {"T::Err", true},
      {"a::B<u8>::C<T>", true},
      {"&T", false},
      {"(T,)", false},
      {"[T; 2]", false},
      {"fn(T)", false},
      {"Box<dyn Fn(T)>", false},
      {"Box<dyn Iterator<Item = T>>", false},
      {"Vec<&T>", false},
      {"T<>", false},
      {"U", false},
      {"&'a u8", false},
      {"[u8; N]", false},
      // A macro's `$t:ty` is the type it holds.
      {"$(T)", true},
      {"$($(T))", true},
      {"Vec<$(T)>", true},
      {"$(Vec<T>)", true},
      {"<$(T) as Tr>::X", true},
      {"$(&T)", false},
      {"&$(T)", false},
      {"$((T,))", false},
  };
  for (const Case& c : cases) {
    // The wrapper declares a lifetime and a const parameter besides `T`; the `&'a u8` and `[u8;
    // N]` rows show that neither of them counts.
    std::string item = std::string("struct S<'a, T, const N: usize>(") + c.ty + ");";
    Model m(item);
    ASSERT_FALSE(m.err) << item;
    EXPECT_EQ(m.input.struct_.fields[0].contains_generic, c.generic) << c.ty;
  }
}

TEST(Model, EnumMessagesPassDownToVariantsWithoutTheirOwn) {
  Model m(
      "#[error(\"enum\")] enum E {"
      "  A(u8),"
      "  #[error(transparent)] B(std::io::Error),"
      "  #[error(\"own\")] C,"
      "  #[error(fmt = f)] D,"
      "}");
  ASSERT_FALSE(m.err);
  const auto& v = m.input.enum_.variants;
  ASSERT_EQ(v.size(), 4u);
  ASSERT_TRUE(v[0].attrs.display);
  EXPECT_EQ(m.src.text_of(v[0].attrs.display->literal.span), "\"enum\"");
  // `transparent` or `fmt` on the variant is enough to keep the enum's message out, just as a
  // message of its own is.
  EXPECT_FALSE(v[1].attrs.display);
  EXPECT_TRUE(v[1].attrs.transparent);
  EXPECT_EQ(m.src.text_of(v[2].attrs.display->literal.span), "\"own\"");
  EXPECT_FALSE(v[3].attrs.display);
  EXPECT_TRUE(v[3].attrs.fmt);
  // The enum's own record is untouched.
  EXPECT_TRUE(m.input.enum_.attrs.display);

  // Passing down works for `transparent` as well: A takes it from the enum, while B's own message
  // cancels it.
  Model t("#[error(transparent)] enum E { A(X), #[error(\"b\")] B }");
  ASSERT_FALSE(t.err);
  EXPECT_TRUE(t.input.enum_.variants[0].attrs.transparent);
  EXPECT_FALSE(t.input.enum_.variants[1].attrs.transparent);
}

TEST(Model, FirstErrorInDiscoveryOrder) {
  struct Case {
    const char* item;
    // A row passes only if the earlier mistake wins. In the second, the opening parenthesis of
    // `source(x)` on the first field is reported, and not the `1` on the second field.
    const char* covers;
  };
  const Case cases[] = {
      // Item attributes come before fields.
      {"#[error(42)] struct S(#[source(x)] E);", "42"},
      {"struct S(#[source(x)] E, #[error(1)] F);", "("},
      // Each variant's attributes, then its fields, then the next variant.
      {"enum E { #[error(1)] A(#[source(x)] E), B(#[from(y)] #[source = 1] F) }", "1"},
      {"enum E { A(#[source(x)] E), #[error(1)] B }", "("},
  };
  for (const Case& c : cases) {
    Model m(c.item);
    ASSERT_TRUE(m.err) << c.item;
    EXPECT_EQ(m.src.text_between(m.err->start, m.err->end), c.covers) << c.item;
  }
}

}  // namespace
}  // namespace morvane
