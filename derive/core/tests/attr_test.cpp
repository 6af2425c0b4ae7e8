// Attribute collection and format-argument shorthands, on items written as Rust.
#include <gtest/gtest.h>

#include <string>

#include "ast.h"
#include "attr.h"
#include "support.h"
#include "syntax/parse.h"
#include "syntax/tree.h"

namespace morvane {
namespace {

using test::Source;

// Token texts separated by spaces, ignoring spacing: shorthand rewriting
// drops dots, which leaves the spacing of the token before them behind.
std::string words(const syntax::TokenStream& ts) {
  std::string out;
  std::vector<const syntax::Token*> ends;
  auto sep = [&] {
    if (!out.empty()) out += ' ';
  };
  for (const syntax::Token& t : ts) {
    while (!ends.empty() && ends.back() == &t) {
      sep();
      out += ')';
      ends.pop_back();
    }
    sep();
    if (t.is_group()) {
      out += '(';
      ends.push_back(&t + 1 + t.extent);
    } else {
      if (t.raw) out += "r#";
      out += syntax::sv(t.text);
    }
  }
  while (!ends.empty()) {
    sep();
    out += ')';
    ends.pop_back();
  }
  return out;
}

std::string words(std::string_view rust) {
  Source src(rust);
  return words(src.stream());
}

struct Parsed {
  explicit Parsed(std::string_view text, bool can_join = false) : src(text, can_join) {
    syntax::ParseStream s(src.tokens(), src.cx().call_site());
    auto err = syntax::parse_derive_input(s, tree);
    EXPECT_FALSE(err) << text << ": " << (err ? err->message : "");
    parsed = !err;
  }
  // Reads the attributes of the item (field < 0) or of one field of a struct.
  syntax::Err attrs(attr::Attrs& out, int field = -1) {
    if (!parsed) return syntax::error_at(0, "not parsed");
    syntax::IndexRange list =
        field < 0 ? tree.attrs : tree.field_list[tree.fields.list.begin + field].attrs;
    return attr::get(tree, list, src.cx(), out);
  }
  Source src;
  syntax::Tree tree;
  bool parsed = false;
};

struct ErrorCase {
  const char* item;
  int field;  // -1: the item's own attributes
  const char* message;
  const char* covers;  // the source text the error underlines
};

TEST(AttrGet, RejectsMalformedAndRepeatedAttributes) {
  const ErrorCase cases[] = {
      {"#[error()] struct S;", -1,
       "unexpected end of input, expected one of: string literal, `transparent`, `fmt`", ")"},
      {"#[error(42)] struct S;", -1, "expected one of: string literal, `transparent`, `fmt`", "42"},
      {"#[error] struct S;", -1, "expected attribute arguments in parentheses: #[error(...)]",
       "error"},
      {"#[error = \"x\"] struct S;", -1, "expected parentheses: #[error(...)]", "="},
      {"#[error(transparent, x)] struct S;", -1, "unexpected token", ","},
      {"#[error(fmt path)] enum E {}", -1, "expected `=`", "path"},
      {"#[error(\"a\")] #[error(\"b\")] struct S;", -1,
       "only one #[error(...)] attribute is allowed", "#[error(\"b\")]"},
      {"#[error(transparent)] #[error(transparent)] struct S;", -1,
       "duplicate #[error(transparent)] attribute", "#[error(transparent)]"},
      {"#[error(fmt = a)] #[error(fmt = b)] enum E {}", -1,
       "duplicate #[error(fmt = ...)] attribute", "#[error(fmt = b)]"},
      {"struct S(#[source(x)] E);", 0, "unexpected token in attribute", "("},
      {"struct S(#[backtrace = 1] B);", 0, "unexpected token in attribute", "="},
      {"struct S(#[source] #[source] E);", 0, "duplicate #[source] attribute", "#[source]"},
      {"struct S(#[source] #[source(x)] E);", 0, "unexpected token in attribute", "("},
      {"struct S(#[backtrace] #[backtrace] B);", 0, "duplicate #[backtrace] attribute",
       "#[backtrace]"},
      {"struct S(#[from] #[from] E);", 0, "duplicate #[from] attribute", "#[from]"},
      {"struct S(#[location] #[location] L);", 0, "duplicate #[location] attribute", "#[location]"},
      {"struct S(#[location = 1] L);", 0, "unexpected token in attribute", "="},
      // `others` makes a `from` list this derive's own, which says only
      // `others = default`.
      {"struct S(#[from(others)] E);", 0, "unexpected end of input, expected `=`", ")"},
      {"struct S(#[from(others default)] E);", 0, "expected `=`", "default"},
      {"struct S(#[from(others = Default)] E);", 0, "expected `default`", "Default"},
      {"struct S(#[from(others = default,)] E);", 0, "unexpected token", ","},
      {"struct S(#[from(others = default)] #[from] E);", 0, "duplicate #[from] attribute",
       "#[from]"},
      {"#[error(\"x\", .0u8)] struct S(u8);", -1, "expected unsuffixed integer", "0u8"},
      {"#[error(\"x\", .4294967296)] struct S(u8);", -1, "number too large to fit in target type",
       "4294967296"},
      {"#[error(\"x\", .0x1_0000_0000)] struct S(u8);", -1,
       "number too large to fit in target type", "0x1_0000_0000"},
      {"#[error(\"x\", .0x1u8)] struct S(u8);", -1, "expected unsuffixed integer", "0x1u8"},
      // The arguments are read before the duplicate check.
      {"#[error(\"a\")] #[error(\"b\", .1u8)] struct S;", -1, "expected unsuffixed integer", "1u8"},
  };
  for (const ErrorCase& c : cases) {
    Parsed p(c.item);
    attr::Attrs attrs;
    auto err = p.attrs(attrs, c.field);
    ASSERT_TRUE(err) << c.item;
    EXPECT_EQ(err->message, c.message) << c.item;
    EXPECT_EQ(p.src.text_between(err->start, err->end), c.covers) << c.item;
  }
}

TEST(AttrGet, AcceptsAndSkips) {
  {
    Parsed p("/// doc\n#[derive(Debug)] #[a::error] #[error::x] #[from(x)] #[from = x] struct S;");
    attr::Attrs a;
    ASSERT_FALSE(p.attrs(a));
    EXPECT_FALSE(a.display || a.source || a.backtrace || a.from || a.transparent || a.fmt ||
                 a.location);
  }
  {
    // Other derives' lists stay theirs, `default` without `others =` too.
    Parsed p("struct S(#[from(default)] #[from(x = default)] #[location] E);");
    attr::Attrs a;
    ASSERT_FALSE(p.attrs(a, 0));
    EXPECT_FALSE(a.from);
    ASSERT_TRUE(a.location);
    EXPECT_EQ(p.src.text_of(a.location->pound->span), "#");
  }
  {
    Parsed p("struct S(#[from(others = default)] E, u8);");
    attr::Attrs a;
    ASSERT_FALSE(p.attrs(a, 0));
    ASSERT_TRUE(a.from);
    EXPECT_TRUE(a.from->others_default);
    Parsed q("struct S(#[from] E);");
    ASSERT_FALSE(q.attrs(a, 0));
    EXPECT_FALSE(a.from->others_default);
  }
  {
    Parsed p("struct S(#[from] #[from(x)] E);");
    attr::Attrs a;
    ASSERT_FALSE(p.attrs(a, 0));
    ASSERT_TRUE(a.from);
    EXPECT_EQ(p.src.text_of(a.from->attribute->pound->span), "#");
    EXPECT_TRUE(a.from->attribute->meta == syntax::Attribute::Meta::Path);
  }
  {
    // A message beside transparent is for validation to reject.
    Parsed p("#[error(\"a\")] #[error(transparent)] struct S;");
    attr::Attrs a;
    ASSERT_FALSE(p.attrs(a));
    EXPECT_TRUE(a.display && a.transparent);
    EXPECT_EQ(p.src.text_of(a.transparent->span), "transparent");
  }
  {
    Parsed p("#[error(fmt = <T as Tr>::f::<u8>)] enum E {}");
    attr::Attrs a;
    ASSERT_FALSE(p.attrs(a));
    ASSERT_TRUE(a.fmt);
    EXPECT_EQ(test::print(syntax::TokenStream(a.fmt->path.begin, a.fmt->path.end)),
              test::canon("<T as Tr>::f::<u8>"));
  }
}

TEST(AttrGet, MessageRecord) {
  struct Case {
    const char* item;
    const char* arguments;  // canonical text of the stored arguments
    bool needs_formatting;
  };
  const Case cases[] = {
      {"#[error(\"x\")] struct S;", "", false},
      {"#[error(\"x\",)] struct S;", "", false},
      {"#[error(\"x\", a)] struct S;", ", a", true},
      {"#[error(\"x\" .a)] struct S;", ". a", true},
  };
  for (const Case& c : cases) {
    Parsed p(c.item);
    attr::Attrs a;
    ASSERT_FALSE(p.attrs(a)) << c.item;
    ASSERT_TRUE(a.display) << c.item;
    EXPECT_EQ(words(a.display->arguments), words(c.arguments)) << c.item;
    EXPECT_EQ(a.display->needs_formatting, c.needs_formatting) << c.item;
    EXPECT_EQ(p.src.text_of(a.display->literal.span), "\"x\"");
  }
}

// `#[error(«"m"» args)] struct S(u8);` with the message wrapped in `depth`
// invisible groups, as a declarative macro substitutes a `$msg:literal`.
// The lexer never makes invisible groups, so the item is built by hand
// around a lexed literal that keeps its source span.
struct MacroMessage {
  MacroMessage(int depth, const char* args) : src(R"("m {0}")") {
    syntax::Builder b(src.cx(), item);
    b.code("#").open(syntax::Delimiter::Bracket).code("error").open(syntax::Delimiter::Parenthesis);
    for (int i = 0; i < depth; ++i) b.open(syntax::Delimiter::None);
    b.splice(src.tokens());
    for (int i = 0; i < depth; ++i) b.close();
    b.code(args).close().close().code("struct S(u8);");
    syntax::ParseStream s(syntax::TokenRange(item), src.cx().call_site());
    auto err = syntax::parse_derive_input(s, tree);
    EXPECT_FALSE(err) << (err ? err->message : "");
  }
  Source src;
  syntax::TokenStream item;
  syntax::Tree tree;
};

TEST(AttrGet, MessageSubstitutedByAMacro) {
  struct Case {
    int depth;
    const char* args;
    const char* arguments;  // the stored arguments
  };
  const Case cases[] = {
      {1, "", ""},
      {1, ",", ""},
      {1, ", .0", ", (_0,).0"},
      {2, ", .0", ", (_0,).0"},
  };
  for (const Case& c : cases) {
    MacroMessage m(c.depth, c.args);
    attr::Attrs a;
    auto err = attr::get(m.tree, m.tree.attrs, m.src.cx(), a);
    ASSERT_FALSE(err) << c.depth << " " << c.args << ": " << err->message;
    ASSERT_TRUE(a.display);
    EXPECT_EQ(a.display->literal.text, "\"m {0}\"");
    EXPECT_EQ(m.src.text_of(a.display->literal.span), "\"m {0}\"");
    EXPECT_EQ(words(a.display->arguments), words(c.arguments)) << c.args;
    EXPECT_EQ(a.display->needs_formatting, *c.arguments != '\0') << c.args;
  }
}

TEST(AttrGet, SourceSpanJoinsWhereTheHostCan) {
  for (bool can_join : {false, true}) {
    Parsed p("struct S(#[source] E, #[from] F);", can_join);
    attr::Attrs a, b;
    ASSERT_FALSE(p.attrs(a, 0));
    ASSERT_FALSE(p.attrs(b, 1));
    EXPECT_EQ(p.src.text_of(a.source->span), can_join ? "#[source]" : "source");
    EXPECT_EQ(p.src.text_of(b.from->span), can_join ? "#[from]" : "from");
  }
}

// `.field` shorthands in format arguments: each local stands as `(local,).0`,
// whose tuple sits at the dot, so that the expression spans the shorthand.
TEST(ParseTokenExpr, RewritesShorthandsAtExpressionStart) {
  struct Case {
    const char* args;
    const char* expected;
  };
  const Case cases[] = {
      {", .name", ", (name,).0"},
      {", .0", ", (_0,).0"},
      {", .12", ", (_12,).0"},
      // An index is the literal's value, whatever its base or separators.
      {", .1_0", ", (_10,).0"},
      {", .0x10", ", (_16,).0"},
      {", .0o17", ", (_15,).0"},
      {", .0b11", ", (_3,).0"},
      // The largest index a field can have; one more is an error (below).
      {", .4294967295", ", (_4294967295,).0"},
      {", .0xFFFF_FFFF", ", (_4294967295,).0"},
      {", .0.1", ", (_0,).0 . 1"},
      {", .a.b", ", (a,).0 .b"},
      {", -.a", ", -(a,).0"},
      {", x = .a", ", x = (a,).0"},
      {", !.flag", ", !(flag,).0"},
      {", f(.a, .b)", ", f((a,).0, (b,).0)"},
      {", v[.0]", ", v[(_0,).0]"},
      {", if .a { .b } else { .c }", ", if (a,).0 { (b,).0 } else { (c,).0 }"},
      {", a == .b", ", a == (b,).0"},
      {", .r#type", ", (r#type,).0"},
      {", .match", ", .match"},
      {", ._", ", ._"},
      {", .1e3", ", .1e3"},
      {", .0.1f32", ", .0.1f32"},
      {", x.0", ", x.0"},
  };
  for (const Case& c : cases) {
    std::string item = std::string("#[error(\"m\"") + c.args + ")] struct S;";
    Parsed p(item);
    attr::Attrs a;
    ASSERT_FALSE(p.attrs(a)) << item;
    ASSERT_TRUE(a.display) << item;
    EXPECT_EQ(words(a.display->arguments), words(c.expected)) << item;
  }
}

TEST(ParseTokenExpr, RewrittenTokensKeepUserSpans) {
  Parsed p("#[error(\"m\", .0.1, .7, f(.x))] struct S;");
  attr::Attrs a;
  ASSERT_FALSE(p.attrs(a));
  const syntax::TokenStream& args = a.display->arguments;
  // `, (_0,).0 . 1 , (_7,).0 , f ( (x,).0 )`: each tuple and its comma at
  // the shorthand's dot, the local and `.0` at the literal or name.
  ASSERT_EQ(args.size(), 22u);
  std::vector<std::string> at;
  for (const syntax::Token& t : args) at.push_back(p.src.text_of(t.span));
  EXPECT_EQ(at, (std::vector<std::string>{",",    ".", "0.1", ".", "0.1", "0.1", "0.1", "0.1",
                                          ",",    ".", "7",   ".", "7",   "7",   ",",   "f",
                                          "(.x)", ".", "x",   ".", "x",   "x"}));
  EXPECT_EQ(args[2].text, "_0");
  EXPECT_EQ(args[10].text, "_7");
  EXPECT_EQ(p.src.text_of(args[16].open), "(");
  // Each rewritten local is noted, for the message rewriting to resolve it
  // as its field's binding.
  const syntax::List<attr::Shorthand>& sh = a.display->shorthands;
  ASSERT_EQ(sh.size(), 3u);
  EXPECT_EQ(sh[0].at, 2u);
  EXPECT_EQ(sh[0].number, 0u);
  EXPECT_EQ(sh[1].at, 10u);
  EXPECT_EQ(sh[1].number, 7u);
  EXPECT_EQ(sh[2].at, 18u);
  EXPECT_EQ(sh[2].number, syntax::kNone);
}

TEST(ParseTokenExpr, ReceiverResolvesAtTheCallSite) {
  // `self` the receiver is declared by the generated method; `self::` the
  // module path is the user's, and so is every other token.
  Parsed p("#[error(\"m\", self.a, self::K, (self))] struct S;");
  attr::Attrs a;
  ASSERT_FALSE(p.attrs(a));
  syntax::Context& cx = p.src.cx();
  std::vector<std::string> located;
  for (const syntax::Token& t : a.display->arguments) {
    const syntax::SpanEntry* e = cx.entry(t.span);
    if (!e) continue;
    EXPECT_EQ(e->kind, syntax::SpanKind::Located);
    EXPECT_EQ(e->b, cx.call_site());
    located.push_back(p.src.text_of(e->a));
  }
  EXPECT_EQ(located, (std::vector<std::string>{"self", "self"}));
  EXPECT_TRUE(a.display->shorthands.empty());
}

TEST(ParseTokenExpr, InvisibleGroupsHoldNoShorthands) {
  Parsed p("#[error(\"m\", x)] struct S;");
  // Build `, «.a self»` with an invisible group by hand: the lexer never
  // makes one.
  syntax::TokenStream in;
  syntax::Builder b(p.src.cx(), in);
  b.code(",").open(syntax::Delimiter::None).code(".a self").close();
  in[4].span = 1;  // a token of the user's
  syntax::ParseStream s(syntax::TokenRange(in), p.src.cx().call_site());
  syntax::TokenStream out;
  syntax::List<attr::Shorthand> shorthands;
  ASSERT_FALSE(attr::parse_token_expr(s, false, p.src.cx(), out, shorthands));
  ASSERT_EQ(out.size(), 5u);
  EXPECT_TRUE(out[1].is_group(syntax::Delimiter::None));
  EXPECT_EQ(out[2].text, ".");
  EXPECT_TRUE(shorthands.empty());
  // A receiver inside one still resolves at the call site.
  const syntax::SpanEntry* e = p.src.cx().entry(out[4].span);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, syntax::SpanKind::Located);
  EXPECT_EQ(e->a, 1u);
  EXPECT_EQ(e->b, p.src.cx().call_site());
}

TEST(ParseTokenExpr, DeepNestingIsAnErrorNotACrash) {
  std::string args = ", ";
  for (int i = 0; i < 100000; ++i) args += '(';
  args += ".a";
  for (int i = 0; i < 100000; ++i) args += ')';
  Source src(args);
  syntax::ParseStream s(src.tokens(), src.cx().call_site());
  syntax::TokenStream out;
  syntax::List<attr::Shorthand> shorthands;
  auto err = attr::parse_token_expr(s, false, src.cx(), out, shorthands);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, syntax::kTooDeep);
}

}  // namespace
}  // namespace morvane
