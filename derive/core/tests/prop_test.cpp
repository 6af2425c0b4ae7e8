// Field roles of fields written as Rust: which field is the `From` field,
// the source and the backtrace, and what an enum needs as a whole.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ast.h"
#include "expand.h"
#include "prop.h"
#include "support.h"
#include "syntax/parse.h"
#include "syntax/printer.h"
#include "syntax/tree.h"

namespace morvane::prop {
namespace {

// `$(...)` stands for a macro fragment (support.h).
struct Model {
  explicit Model(std::string_view text, bool can_join = false) : src(text, can_join, true) {
    syntax::ParseStream s(src.tokens(), src.cx().call_site());
    err = syntax::parse_derive_input(s, tree);
    if (!err) err = Input::from_syntax(tree, src.cx(), input);
    EXPECT_FALSE(err) << text << ": " << err->message;
  }
  test::Source src;
  syntax::Tree tree;
  Input input;
  syntax::Err err;
};

// "-" for no field; otherwise the member as written (`r#` kept) or its position.
std::string name_of(const Field* f) {
  if (!f) return "-";
  if (!f->member.is_named()) return std::to_string(f->member.index());
  return std::string(f->member.ident().token().raw ? "r#" : "") +
         std::string(syntax::sv(f->member.ident().text()));
}

struct RoleCase {
  const char* body;  // `{ named fields }` or `(positional fields)`
  const char* from;
  const char* source;
  const char* backtrace;
  const char* distinct_backtrace;
};

const RoleCase kRoleCases[] = {
    {"{ a: A, b: B }", "-", "-", "-", "-"},
    {"()", "-", "-", "-", "-"},
    // A `#[source]` before a `#[from]` is the source; the pair is invalid later.
    {"{ #[source] a: A, #[from] b: B }", "b", "a", "-", "-"},
    {"{ #[from] a: A, #[source] b: B }", "a", "a", "-", "-"},
    // A marked field beats one merely named `source`, wherever it stands.
    {"{ source: A, #[from] b: B }", "b", "b", "-", "-"},
    {"{ source: A, #[source] b: B }", "-", "b", "-", "-"},
    {"{ a: A, source: B }", "-", "source", "-", "-"},
    {"{ r#source: A }", "-", "-", "-", "-"},
    {"(#[source] A, B)", "-", "0", "-", "-"},
    {"(A, #[from] B)", "1", "1", "-", "-"},
    // Backtraces: the marker first, then the first field of a backtrace type.
    {"{ bt: std::backtrace::Backtrace }", "-", "-", "bt", "bt"},
    {"{ bt: Option<Backtrace> }", "-", "-", "-", "-"},
    {"{ #[backtrace] bt: Option<Backtrace> }", "-", "-", "bt", "bt"},
    {"{ a: Backtrace, b: Backtrace }", "-", "-", "a", "a"},
    {"{ a: Backtrace, #[backtrace] b: Option<Backtrace> }", "-", "-", "b", "b"},
    // The `From` field that is itself the backtrace gets nothing extra.
    {"(#[from] Backtrace)", "0", "0", "0", "-"},
    {"{ #[from] e: E, bt: Backtrace }", "e", "e", "bt", "bt"},
    {"{ #[from] #[backtrace] e: E, bt: Backtrace }", "e", "e", "e", "-"},
    {"(#[from] E, #[backtrace] Option<Backtrace>)", "0", "0", "1", "1"},
};

TEST(FieldRoles, OfStructsAndVariants) {
  for (const RoleCase& c : kRoleCases) {
    const std::string body = c.body;
    const bool braced = body[0] == '{';
    // The same fields as a struct and as the only variant of an enum.
    Model st("struct S " + body + (braced ? "" : ";"));
    Model en("enum E { V " + body + " }");
    ASSERT_FALSE(st.err || en.err) << body;
    const Struct& s = st.input.struct_;
    const Variant& v = en.input.enum_.variants[0];
    SCOPED_TRACE(body);
    EXPECT_EQ(name_of(s.from_field()), c.from);
    EXPECT_EQ(name_of(s.source_field()), c.source);
    EXPECT_EQ(name_of(s.backtrace_field(st.tree)), c.backtrace);
    EXPECT_EQ(name_of(s.distinct_backtrace_field(st.tree)), c.distinct_backtrace);
    EXPECT_EQ(name_of(v.from_field()), c.from);
    EXPECT_EQ(name_of(v.source_field()), c.source);
    EXPECT_EQ(name_of(v.backtrace_field(en.tree)), c.backtrace);
    EXPECT_EQ(name_of(v.distinct_backtrace_field(en.tree)), c.distinct_backtrace);
  }
}

TEST(FieldRoles, DistinctBacktraceComparesMembers) {
  Model m("struct S { a: A, b: Backtrace }");
  ASSERT_FALSE(m.err);
  const auto& f = m.input.struct_.fields;
  EXPECT_EQ(distinct_backtrace_field(f[1], nullptr), &f[1]);
  EXPECT_EQ(distinct_backtrace_field(f[1], &f[0]), &f[1]);
  EXPECT_EQ(distinct_backtrace_field(f[1], &f[1]), nullptr);
  // Another list's field with the same member is the same field.
  Model n("struct T { b: B }");
  ASSERT_FALSE(n.err);
  EXPECT_EQ(distinct_backtrace_field(f[1], &n.input.struct_.fields[0]), nullptr);
}

struct TypeCase {
  const char* type;
  bool backtrace;
};

const TypeCase kTypeCases[] = {
    {"Backtrace", true},
    {"std::backtrace::Backtrace", true},
    {"::std::backtrace::Backtrace", true},
    {"<X as Trait>::Backtrace", true},
    {"Backtrace<>", true},
    {"Option<Backtrace>", false},
    {"Box<Backtrace>", false},
    {"Backtrace<T>", false},
    {"Backtrace<'a>", false},
    {"Backtrace()", false},
    {"Backtrace::Inner", false},
    {"backtrace", false},
    {"&Backtrace", false},
    {"(Backtrace,)", false},
    {"[Backtrace; 1]", false},
    {"dyn Backtrace", false},
    // A macro's `$t:ty` is the type it holds.
    {"$(Backtrace)", true},
    {"$($(std::backtrace::Backtrace))", true},
    {"$(Option<Backtrace>)", false},
    {"$(&Backtrace)", false},
};

TEST(FieldRoles, BacktraceTypes) {
  for (const TypeCase& c : kTypeCases) {
    Model m(std::string("struct S { f: ") + c.type + " }");
    ASSERT_FALSE(m.err) << c.type;
    const Field& f = m.input.struct_.fields[0];
    EXPECT_EQ(type_is_backtrace(*f.ty, m.tree), c.backtrace) << c.type;
    EXPECT_EQ(f.is_backtrace(m.tree), c.backtrace) << c.type;
  }
}

const TypeCase kLocationCases[] = {
    // (`backtrace` reads "is a location" here.)
    {"&'static Location<'static>", true},
    {"&'static core::panic::Location<'static>", true},
    {"&'static ::std::panic::Location<'static>", true},
    {"&'static $(Location<'static>)", true},
    {"$(&'static panic::Location<'static>)", true},
    {"&'static Location", false},
    {"&'static mut Location<'static>", false},
    {"&Location<'static>", false},
    {"&'a Location<'static>", false},
    {"&'static Location<'a>", false},
    {"&'static Location<'static, T>", false},
    {"&'static Location<T>", false},
    {"Location<'static>", false},
    {"Option<&'static Location<'static>>", false},
    {"&'static Box<Location<'static>>", false},
    {"&'static location<'static>", false},
};

TEST(FieldRoles, LocationTypes) {
  for (const TypeCase& c : kLocationCases) {
    Model m(std::string("struct S { f: ") + c.type + " }");
    ASSERT_FALSE(m.err) << c.type;
    const Field& f = m.input.struct_.fields[0];
    EXPECT_EQ(type_is_location(*f.ty, m.tree), c.backtrace) << c.type;
  }
  // The marker first, then the first field of the type.
  Model m("struct S { a: u8, b: &'static Location<'static>, #[location] c: L }");
  ASSERT_FALSE(m.err);
  EXPECT_EQ(name_of(m.input.struct_.location_field(m.tree)), "c");
  Model n("enum E { A(u8), B(u8, &'static Location<'static>) }");
  ASSERT_FALSE(n.err);
  EXPECT_EQ(name_of(n.input.enum_.variants[1].location_field(n.tree)), "1");
  EXPECT_EQ(n.input.enum_.variants[0].location_field(n.tree), nullptr);
  EXPECT_TRUE(n.input.enum_.has_location(n.tree));
}

struct SpanCase {
  const char* item;
  bool can_join;
  const char* text;  // what the source span covers
};

const SpanCase kSpanCases[] = {
    {"struct S { #[source] a: A }", true, "#[source]"},
    {"struct S { #[source] a: A }", false, "source"},
    // The source marker wins over the from marker, in either order.
    {"struct S { #[from] #[source] a: A }", true, "#[source]"},
    {"struct S { #[source] #[from] a: A }", true, "#[source]"},
    // A positional `From` field points at its attribute, not the call site.
    {"struct S(#[from] A);", true, "#[from]"},
    {"struct S(#[from] A);", false, "from"},
    {"struct S { source: A }", true, "source"},
    {"struct S(A);", true, "<call site>"},
};

TEST(FieldRoles, SourceSpan) {
  for (const SpanCase& c : kSpanCases) {
    Model m(c.item, c.can_join);
    ASSERT_FALSE(m.err) << c.item;
    EXPECT_EQ(m.src.text_of(m.input.struct_.fields[0].source_span()), c.text)
        << c.item << " (can_join " << c.can_join << ")";
  }
}

struct EnumCase {
  const char* item;
  bool has_source;
  bool has_display;
  bool has_backtrace;
};

const EnumCase kEnumCases[] = {
    {"enum E {}", false, true, false},
    {"enum E { A, B }", false, false, false},
    {"#[error(\"e\")] enum E {}", false, true, false},
    {"#[error(transparent)] enum E { A(X) }", true, true, false},
    {"#[error(fmt = f)] enum E { A }", false, true, false},
    {"enum E { #[error(\"a\")] A, B }", false, true, false},
    {"enum E { A, #[error(fmt = f)] B }", false, true, false},
    {"enum E { #[error(transparent)] A(X), #[error(transparent)] B(Y) }", true, true, false},
    // Transparent variants alone display the enum only if all of them are.
    {"enum E { #[error(transparent)] A(X), B }", true, false, false},
    {"enum E { A { source: X }, B(Backtrace) }", true, false, true},
    {"enum E { A { r#source: X } }", false, false, false},
    {"enum E { A, B(#[from] X) }", true, false, false},
    {"enum E { A(#[backtrace] Option<Backtrace>) }", false, false, true},
    {"enum E { A(Option<Backtrace>) }", false, false, false},
};

TEST(FieldRoles, EnumWide) {
  for (const EnumCase& c : kEnumCases) {
    Model m(c.item);
    ASSERT_FALSE(m.err) << c.item;
    const Enum& e = m.input.enum_;
    EXPECT_EQ(e.has_source(), c.has_source) << c.item;
    EXPECT_EQ(e.has_display(), c.has_display) << c.item;
    EXPECT_EQ(e.has_backtrace(m.tree), c.has_backtrace) << c.item;
  }
}

// An optional source or `From` type is recognised inside a macro's `$t:ty`
// too; the tokens the bound or conversion names are the inner type's.
TEST(FieldRoles, OptionalTypesThroughFragments) {
  struct Case {
    const char* type;
    const char* inner;  // null: not optional
  };
  const Case cases[] = {
      {"Option<E>", "E"},
      {"$(Option<E>)", "E"},
      {"$($(std::option::Option<Box<E>>))", "Box<E>"},
      {"Option<$(E)>", "E"},
      {"$(&Option<E>)", nullptr},
      {"(Option<E>)", nullptr},
      {"$(Option<E, F>)", nullptr},
  };
  for (const Case& c : cases) {
    Model m(std::string("struct S { f: ") + c.type + " }");
    ASSERT_FALSE(m.err) << c.type;
    const syntax::Type& ty = *m.input.struct_.fields[0].ty;
    const syntax::Type* inner = expand::type_parameter_of_option(ty, m.tree);
    EXPECT_EQ(inner != nullptr, c.inner != nullptr) << c.type;
    std::string want = c.inner ? test::canon(c.inner) : syntax::print(ty.tokens);
    EXPECT_EQ(syntax::print(expand::unoptional_type(ty, m.tree)), want) << c.type;
  }
}

}  // namespace
}  // namespace morvane::prop
