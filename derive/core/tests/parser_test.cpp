// The syntax parser: items, types, paths and predicates written as Rust.
#include <string>
#include <string_view>
#include <vector>

#include "support.h"
#include "syntax/builder.h"
#include "syntax/parse.h"
#include "syntax/printer.h"
#include "syntax/tree.h"

namespace morvane::test {
namespace {

using syntax::Attribute;
using syntax::Delimiter;
using syntax::Fields;
using syntax::GenericArg;
using syntax::GenericParam;
using syntax::kNone;
using syntax::ParseStream;
using syntax::PathSegment;
using syntax::TokenRange;
using syntax::Tree;
using syntax::Type;
using Kind = syntax::Type::Kind;

// Keeps the error instead of checking it, so the same helper serves items that must parse and
// items that must not. `src` is declared before `tree` because the tree's ranges point into the
// source's tokens, which have to live longer.
struct Item {
  explicit Item(std::string_view text, bool fragments = false) : src(text, false, fragments) {
    ParseStream s(src.tokens(), src.cx().call_site());
    err = syntax::parse_derive_input(s, tree);
  }
  // `ty` is an index into the tree's types, as stored in `Field::type`, and not a pointer.
  std::string type_text(uint32_t ty) const { return syntax::print(tree.type(ty).tokens); }
  Source src;
  Tree tree;
  syntax::Err err;
};

// Printing goes by tokens and loses the original spacing: `{ 1 }` comes out as `{1}` and `-1` as
// `- 1`. Expected text written by hand therefore goes through `canon` before it is compared,
// unless it is already in the printed form.
std::string text(TokenRange r) { return syntax::print(r); }

// The table is indexed by the enum's numeric value, so its order must match the declaration of
// `Type::Kind`. A new kind needs a name at the same position; without one, names shift or the
// lookup runs past the end.
const char* kind_name(Kind k) {
  static constexpr const char* kNames[] = {
      "Path",        "Reference", "Ptr",   "Tuple", "Array", "Slice", "BareFn",
      "TraitObject", "ImplTrait", "Never", "Infer", "Paren", "Macro", "Group"};
  return kNames[static_cast<int>(k)];
}

// The structure of a type as the tree records it, independent of its
// tokens: paths by their segments and arguments, the other kinds by their
// element links. Any list that is not contiguous, or any wrong link, shows.
std::string describe(const Tree& t, uint32_t ty);

// Calls `describe` for the qualified type and for type arguments, which calls back here for nested
// paths. The trait of a qualified path is not set apart, since its segments stand in the same list
// as the rest: `<T as Trait<U>>::Assoc` gives `<T>::Trait<U>::Assoc`.
std::string describe_path(const Tree& t, const syntax::Path& p) {
  std::string out;
  if (p.qself != kNone) out += "<" + describe(t, p.qself) + ">::";
  if (p.leading_colon) out += "::";
  for (uint32_t i = 0; i < p.segments.count; ++i) {
    // A path stores just a start and a count into the tree's shared segment list. Its segments
    // must therefore lie side by side, even when paths inside its arguments were parsed between
    // them.
    const PathSegment& seg = t.segments[p.segments.begin + i];
    if (i) out += "::";
    // The text of an identifier leaves out the raw prefix, so `r#fn` is shown as `fn`.
    out += syntax::sv(seg.ident->text);
    if (seg.args == PathSegment::Args::Paren) out += "(..)";
    // Segments without angle brackets end here. An empty pair of brackets still counts as `Angle`,
    // which is why `T<>` keeps its brackets in the output and differs from `T`.
    if (seg.args != PathSegment::Args::Angle) continue;
    out += "<";
    for (uint32_t j = 0; j < seg.generic_args.count; ++j) {
      // Arguments are a contiguous run like segments. In `HashMap<Vec<Option<A>>, (B, Box<C>), D>`
      // the three outer arguments must be neighbours in `args`, though those of `Vec`, `Option`
      // and `Box` are parsed in between; a stray one would show up in the text.
      const GenericArg& a = t.args[seg.generic_args.begin + j];
      if (j) out += ",";
      switch (a.kind) {
        case GenericArg::Kind::Lifetime:
          out += "'" + std::string(syntax::sv(a.lifetime->text));
          break;
        case GenericArg::Kind::Type: out += describe(t, a.type); break;
        // Shows the linked type without the name, so `Item = u8` becomes `assoc u8`. The two cases
        // below have no type link to follow and print all their tokens, name included, as in
        // `assoc_const M = 3`.
        case GenericArg::Kind::AssocType: out += "assoc " + describe(t, a.type); break;
        case GenericArg::Kind::Const: out += "const " + text(a.tokens); break;
        case GenericArg::Kind::AssocConst: out += "assoc_const " + text(a.tokens); break;
        case GenericArg::Kind::Constraint: out += "constraint " + text(a.tokens); break;
      }
    }
    out += ">";
  }
  return out;
}

// Follows the links of a type down to its parts. Some detail is dropped on purpose of comparing
// structure: `mut` and `const` are not shown, and an array's length becomes `..`. A mistake in
// those is caught by the tests that compare tokens.
std::string describe(const Tree& t, uint32_t ty) {
  const Type& x = t.type(ty);
  switch (x.kind) {
    case Kind::Path: return describe_path(t, x.path);
    case Kind::Reference:
      // The lifetime is optional and null when not written. Its text has no apostrophe, so one is
      // added here.
      return "&" + (x.lifetime ? "'" + std::string(syntax::sv(x.lifetime->text)) + " " : "") +
             describe(t, x.elem);
    case Kind::Ptr: return "*" + describe(t, x.elem);
    case Kind::Slice: return "[" + describe(t, x.elem) + "]";
    case Kind::Array: return "[" + describe(t, x.elem) + ";..]";
    case Kind::Paren: return "paren(" + describe(t, x.elem) + ")";
    case Kind::Group: return "group(" + describe(t, x.elem) + ")";
    case Kind::Tuple: {
      std::string out = "(";
      for (uint32_t i = 0; i < x.elems.count; ++i) {
        if (i) out += ",";
        // Tuple elements take one more step than other links: `type_lists` holds type indices, and
        // these lead to the types. The indices of one tuple are adjacent even if the types are
        // not, as with the nested pair in `(A, (B, C), D, (E,))`.
        out += describe(t, t.type_lists[x.elems.begin + i]);
      }
      return out + ")";
    }
    case Kind::Macro: return "macro " + describe_path(t, x.path);
    // Function pointers, trait objects, `impl` types, `!` and `_` end up here. They are shown by
    // kind name and tokens, without a look at their inner structure.
    default: return std::string(kind_name(x.kind)) + "{" + text(x.tokens) + "}";
  }
}

// ---------------------------------------------------------------------------
// Items that must parse, printed back whole and field type by field type.

struct RoundTrip {
  const char* item;
  std::vector<const char*> field_types;  // in Tree::field_list order
};

// An empty list is a claim too: the item must record no fields at all. Fields of an enum's
// variants go into the one list in source order, so `B(u8), C { x: u16 }` gives `u8` and then
// `u16`. Types in generics, bounds and discriminants must not appear there.
const RoundTrip kRoundTrips[] = {
    {"struct S;", {}},
    {"struct S {}", {}},
    {"struct S();", {}},
    {"pub struct S { a: u8, pub b: String, }", {"u8", "String"}},
    {"struct S(u8, pub(crate) u16,);", {"u8", "u16"}},
    {"pub(crate) struct S(pub(self) u8, pub(super) u8, pub(in crate::a) u8, pub(in ::a) u8);",
     {"u8", "u8", "u8", "u8"}},
    {"struct S(pub (u8, u16));", {"(u8, u16)"}},
    {"/// doc\n#[derive(Debug)]\n#[error(\"{0}\")]\nstruct S(#[source] #[doc = \"x\"] E);", {"E"}},
    {"struct S<'a, T: 'a + ?Sized>(&'a T);", {"&'a T"}},
    {"struct S<T>(T) where T: Clone;", {"T"}},
    {"struct S<T> where T: Clone { a: T }", {"T"}},
    {"struct S<T> where T: Clone, ;", {}},
    {"struct S where {}", {}},
    {"struct S<'a: 'b + 'c, 'b: 'c, 'c>(&'a &'b &'c u8);", {"&'a &'b &'c u8"}},
    {"struct S<T: Clone + ?Sized + for<'a> Fn(&'a u8) + 'static = u8>(Box<T>);", {"Box<T>"}},
    {"struct S<T: (Clone) + (Copy)>(T);", {"T"}},
    {"struct S<T:, U: = u8>(T, U);", {"T", "U"}},
    {"struct S<const N: usize = 3, const M: u8 = { 1 + 2 }, const K: bool = X, const L: i8 = -1>;",
     {}},
    {"struct S<#[cfg(a)] 'a, #[cfg(b)] T, #[cfg(c)] const N: u8>(&'a [T; N]);", {"&'a [T; N]"}},
    {"struct S<T>(T) where for<'a> &'a T: Into<u8>, 'static: 'static, T: Iterator<Item = u8>,;",
     {"T"}},
    {"struct S<T> where <T as Tr>::A: Copy, T::B: Copy, [T; 2]: Copy { x: T }", {"T"}},
    // Binders with type and const parameters: rustc's parser takes them.
    {"struct S<U>(U) where for<#[cfg(all())] T: Copy, const N: usize, 'a> u8: Copy;", {"U"}},
    {"enum E { A, B(u8), C { x: u16 }, D = 3, }", {"u8", "u16"}},
    {"enum E<T> where T: X { #[error(\"a\")] A { #[from] a: T }, #[b] B(#[c] pub(crate) T) }",
     {"T", "T"}},
    {"enum E { A = 1 << 2, B = foo::<u8, u16>(), C = <X<u8, u16> as T>::V, D = { 1; 2 } }", {}},
    {"pub enum E {}", {}},
    {"union U { a: u8, b: std::mem::ManuallyDrop<String> }",
     {"u8", "std::mem::ManuallyDrop<String>"}},
    {"union U<T> where T: Copy { a: T }", {"T"}},
    {"struct r#S { r#type: u8, r#struct: u8 }", {"u8", "u8"}},
    {"struct S(\n"
     "  Vec<T>, a::b::C<'a, T, N, { 1 }, Item = u8, Item: Bound>, Fn(A, B) -> C,\n"
     "  ::std::x, <T as Trait>::Assoc, <T>::Assoc, &'a mut T, *const T, *mut T,\n"
     "  (), (T,), (T), [T; N], [T], for<'a> unsafe extern \"C\" fn(x: u8, ...) -> R,\n"
     "  dyn A + B + 'a, dyn for<'a> Fn(&'a u8), Box<Error + Send>, impl Trait + 'a,\n"
     "  !, _, m!(...), a::m![x], m! {}, Self, self::A, super::A, crate::A,\n"
     ");",
     {"Vec<T>",
      "a::b::C<'a, T, N, { 1 }, Item = u8, Item: Bound>",
      "Fn(A, B) -> C",
      "::std::x",
      "<T as Trait>::Assoc",
      "<T>::Assoc",
      "&'a mut T",
      "*const T",
      "*mut T",
      "()",
      "(T,)",
      "(T)",
      "[T; N]",
      "[T]",
      "for<'a> unsafe extern \"C\" fn(x: u8, ...) -> R",
      "dyn A + B + 'a",
      "dyn for<'a> Fn(&'a u8)",
      "Box<Error + Send>",
      "impl Trait + 'a",
      "!",
      "_",
      "m!(...)",
      "a::m![x]",
      "m! {}",
      "Self",
      "self::A",
      "super::A",
      "crate::A"}},
    {"struct S { f: Box<dyn Fn() -> u8 + Send>, g: Vec<Vec<u8>>, h: HashMap<K, Vec<V>>, }",
     {"Box<dyn Fn() -> u8 + Send>", "Vec<Vec<u8>>", "HashMap<K, Vec<V>>"}},
};

TEST(Parser, RoundTripsEveryForm) {
  for (const RoundTrip& c : kRoundTrips) {
    SCOPED_TRACE(c.item);
    Item it(c.item);
    // The message after `<<` is evaluated only when the check fails, so reading through `err` is
    // fine although it is null on success. The other tests here rely on the same behaviour of
    // gtest.
    ASSERT_FALSE(it.err) << it.err->message << " at " << it.src.text_of(*it.err);
    // Comparing the whole item shows that its range leaves nothing out, from the first attribute
    // to a closing `;`.
    EXPECT_EQ(text(it.tree.tokens), canon(c.item));
    // Fatal, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(it.tree.field_list.size(), c.field_types.size());
    for (size_t i = 0; i < c.field_types.size(); ++i) {
      const syntax::Field& f = it.tree.field_list[i];
      EXPECT_EQ(it.type_text(f.type), canon(c.field_types[i]));
      // The field's own range ends with its type.
      EXPECT_EQ(f.tokens.end, it.tree.type(f.type).tokens.end);
    }
  }
}

// More items the compiler accepts, each with a trap for a parser.
const char* const kAccepted[] = {
    "struct S<T>(T) where T: Fn() -> u8, ;",
    "struct S(<Vec<u8> as IntoIterator>::Item);",
    "struct S(Vec<<T as Tr>::A>);",  // `<<` arrives as two joint puncts
    "struct S(Box<dyn for<'a> Fn(&'a u8) -> &'a u8 + Send + 'static>);",
    "struct S(&'static (dyn Error + Send));",
    "struct S(fn(&mut u8) -> Result<(), ()>);",
    "struct S([[u8; 4]; N * 2]);",
    "struct S(PhantomData<fn() -> T>);",
    "struct S(r#dyn, r#impl);",
    "enum E { A = 1isize, B = -0x10, C = (1 << 3) | 2, D = Self::A as isize + 1 }",
    "enum E { A(u8) = 1, B { x: u8 } = 2 }",
    "struct S(impl Fn());",
    "struct S<T: Iterator<Item: Clone>>(T);",
    "struct S<T>(T) where T: for<'a> Tr<'a, Out = &'a u8>;",
    "struct S(std::ops::Range<usize>, core::cell::Cell<Option<&'static str>>);",
    "struct S { #[cfg(feature = \"x\")] a: u8 }",
    "struct S<T: 'static,>(T);",
    "pub(crate) enum E<'a> { A(&'a str) }",
    "struct S(dyn Fn(u8,) -> u8);",
    "struct S(Option<fn(u8) -> !>);",
    "struct S<const N: usize>([u8; N], [u8; { N + 1 }], Foo<{ N }>, Bar<N>);",
    "struct S<T: Tr>(T::Assoc<'static>, <T as Tr>::Assoc<u8>, <u8>::X);",
    "struct S<'a>(&'a mut dyn FnMut(u8), &'_ u8, Foo<'_>);",
    "struct S(extern \"C\" fn(*const u8, ...) -> i32, unsafe extern \"C-unwind\" fn());",
    "struct S(Box<dyn Error + Send + Sync + 'static,>);",
    "enum E { #[default] A, B }",
    "struct S<T = Box<dyn Fn()>>(T);",
    "enum E { A {}, B(), }",
    "struct S(Self, crate::a::B, self::C, super::D, ::e::F);",
    "struct S(dyn ::std::error::Error, &dyn ::std::error::Error);",
    "struct S<T>(T) where T: ::std::fmt::Debug;",
    "struct S<T:Clone,U:'static>(T, U);",
    "struct S<'a>(&'a u8) where Self: 'a;",
    "struct S(m!{}, [(); 0], Foo<()>);",
    "struct S { a: u8, } ",
    "struct S(u8) ;",
    "struct S<'a, 'b: 'a, T: 'a + ?Sized + Tr<'b>>(&'a &'b T);",
    "struct S<#[may_dangle] T>(T);",
    "struct S<F: FnOnce() -> Result<(), Box<dyn Error + Send + Sync>>>(F);",
    "struct S<T>(T) where [T; 2]: Sized, (T, T): Copy, fn(T): Copy, &'static T: Send;",
    "struct S(Foo<N, -1, 'c', b'x', \"s\", 1.5, true>);",
    "#[doc = concat!(\"a\", \"b\")] #[unsafe(no_mangle)] struct S;",
    "struct S(for<'a> fn(&'a u8), for<'a> unsafe fn(&'a u8));",
    "union U<'a> { a: &'a u8, b: ::core::mem::ManuallyDrop<String>, }",
    "struct S<T> where #[cfg(all())] T: Copy, #[cfg(any())] T: Clone { a: T }",
    "enum E { pub A, pub(crate) B }",  // the compiler rejects it after expansion
    "struct S(pub(in self) u8);",
};

// These items carry no expected field types. The test asks that each parses, that its range prints
// back whole, and that every field ends exactly where its type does, which catches a type that
// stops too early or runs on.
TEST(Parser, AcceptsWhatTheCompilerAccepts) {
  for (const char* item : kAccepted) {
    SCOPED_TRACE(item);
    Item it(item);
    ASSERT_FALSE(it.err) << it.err->message << " at " << it.src.text_of(*it.err);
    EXPECT_EQ(text(it.tree.tokens), canon(item));
    for (const syntax::Field& f : it.tree.field_list)
      EXPECT_EQ(f.tokens.end, it.tree.type(f.type).tokens.end);
  }
}

// ---------------------------------------------------------------------------
// What the tree says about items.

TEST(Parser, ItemHeadAndBodies) {
  {
    Item it("#[a] pub(crate) struct S { #[x] #[y] pub a: u8, b: u16 }");
    ASSERT_FALSE(it.err);
    EXPECT_EQ(it.tree.body, Tree::Body::Struct);
    EXPECT_EQ(it.tree.keyword->text, "struct");
    EXPECT_EQ(it.tree.ident->text, "S");
    EXPECT_EQ(text(it.tree.vis), canon("pub(crate)"));
    EXPECT_EQ(it.tree.attrs.count, 1u);
    EXPECT_EQ(it.tree.fields.kind, Fields::Kind::Named);
    // The span of a group token covers both braces and everything between them.
    EXPECT_EQ(it.src.text_of(it.tree.fields.group->span), "{ #[x] #[y] pub a: u8, b: u16 }");
    ASSERT_EQ(it.tree.fields.list.count, 2u);
    const syntax::Field& a = it.tree.field_list[0];
    const syntax::Field& b = it.tree.field_list[1];
    EXPECT_EQ(a.ident->text, "a");
    EXPECT_EQ(text(a.vis), "pub");
    // A field's range starts at its first attribute and stops before the separating comma.
    EXPECT_EQ(text(a.tokens), canon("#[x] #[y] pub a: u8"));
    EXPECT_EQ(a.attrs.count, 2u);
    // Attributes of the item and of its fields are reached through the same `attr` lookup, so a
    // field's attributes have to be counted from its own `begin`. The item's `#[a]` is not among
    // them.
    EXPECT_TRUE(it.tree.attr(a.attrs.begin).path_is("x"));
    EXPECT_TRUE(it.tree.attr(a.attrs.begin + 1).path_is("y"));
    EXPECT_TRUE(b.vis.empty());
    EXPECT_EQ(b.attrs.count, 0u);
    EXPECT_EQ(text(b.tokens), canon("b: u16"));
  }
  {
    Item it("struct S(pub u8, #[a] u16);");
    ASSERT_FALSE(it.err);
    EXPECT_EQ(it.tree.fields.kind, Fields::Kind::Unnamed);
    ASSERT_EQ(it.tree.field_list.size(), 2u);
    // A positional field has a null `ident`; code that handles both shapes must check before
    // reading a name.
    EXPECT_EQ(it.tree.field_list[0].ident, nullptr);
    EXPECT_EQ(text(it.tree.field_list[1].tokens), canon("#[a] u16"));
    EXPECT_TRUE(it.tree.vis.empty());
  }
  {
    Item it("struct S;");
    ASSERT_FALSE(it.err);
    EXPECT_EQ(it.tree.fields.kind, Fields::Kind::Unit);
    // Parts that were not written are null pointers: no body group for a unit struct, no `<`
    // without generics, no `where` without a clause.
    EXPECT_EQ(it.tree.fields.group, nullptr);
    EXPECT_EQ(it.tree.generics.lt, nullptr);
    EXPECT_EQ(it.tree.generics.where, nullptr);
  }
  {
    Item it("union U { a: u8 }");
    ASSERT_FALSE(it.err);
    EXPECT_EQ(it.tree.body, Tree::Body::Union);
    EXPECT_EQ(it.tree.fields.kind, Fields::Kind::Named);
  }
  {
    // `union` is an ordinary word unless an item name follows it.
    Item it("struct union { union: union }");
    ASSERT_FALSE(it.err);
    EXPECT_EQ(it.tree.body, Tree::Body::Struct);
  }
}

TEST(Parser, EnumVariants) {
  // The discriminants hold commas that must not end the variant. In `f(2, 3)` the comma is inside
  // a group, but in `foo::<u8, u16>()`, `<X<u8, u16> as T>::V` and `x as Y<u8, u16>` it stands
  // among loose `<` and `>` tokens, so the parser has to recognise the generic arguments to step
  // over it.
  Item it(
      "enum E {\n"
      "  #[a] A,\n"
      "  B(#[x] u8, String),\n"
      "  #[b] #[c] C { x: u8 },\n"
      "  D = 1 + f(2, 3),\n"
      "  E = foo::<u8, u16>() as isize,\n"
      "  F = <X<u8, u16> as T>::V,\n"
      "  G = x as Y<u8, u16>,\n"
      "  H = -1\n"
      "}");
  ASSERT_FALSE(it.err) << it.err->message << " at " << it.src.text_of(*it.err);
  const Tree& t = it.tree;
  EXPECT_EQ(t.body, Tree::Body::Enum);
  // Counts whole tokens: `enum`, then `E`, then the brace group.
  EXPECT_EQ(t.brace, t.tokens.begin + 2);
  ASSERT_EQ(t.variants.count, 8u);
  struct Want {
    const char* ident;
    Fields::Kind kind;
    uint32_t attrs, fields;
    const char* discriminant;
    const char* tokens;
  };
  const Want want[] = {
      {"A", Fields::Kind::Unit, 1, 0, "", "#[a] A"},
      {"B", Fields::Kind::Unnamed, 0, 2, "", "B(#[x] u8, String)"},
      {"C", Fields::Kind::Named, 2, 1, "", "#[b] #[c] C { x: u8 }"},
      {"D", Fields::Kind::Unit, 0, 0, "1 + f(2, 3)", "D = 1 + f(2, 3)"},
      {"E", Fields::Kind::Unit, 0, 0, "foo::<u8, u16>() as isize", "E = foo::<u8, u16>() as isize"},
      {"F", Fields::Kind::Unit, 0, 0, "<X<u8, u16> as T>::V", "F = <X<u8, u16> as T>::V"},
      {"G", Fields::Kind::Unit, 0, 0, "x as Y<u8, u16>", "G = x as Y<u8, u16>"},
      {"H", Fields::Kind::Unit, 0, 0, "-1", "H = -1"},
  };
  // Fields of all variants share one list without gaps, so each variant's run must begin where the
  // previous one ended. B takes entries 0 and 1, so C must begin at 2.
  uint32_t next_field = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(want[i].ident);
    const syntax::Variant& v = t.variant_list[t.variants.begin + i];
    EXPECT_EQ(v.ident->text, want[i].ident);
    EXPECT_EQ(v.fields.kind, want[i].kind);
    EXPECT_EQ(v.attrs.count, want[i].attrs);
    EXPECT_EQ(v.fields.list.count, want[i].fields);
    // For a variant without fields the start of the empty run is left open, so it is compared only
    // when there is something in it.
    if (v.fields.list.count) {
      EXPECT_EQ(v.fields.list.begin, next_field);
    }
    next_field += v.fields.list.count;
    EXPECT_EQ(text(v.discriminant), canon(want[i].discriminant));
    EXPECT_EQ(text(v.tokens), canon(want[i].tokens));
  }
  EXPECT_TRUE(t.attr(t.variant_list[2].attrs.begin + 1).path_is("c"));
  // Entry 1 is the `String` of variant B. Its neighbour's `#[x]` must not be counted for it.
  EXPECT_EQ(t.field_list[1].attrs.count, 0u);
  EXPECT_EQ(it.type_text(t.field_list[2].type), "u8");
  EXPECT_EQ(t.field_list[2].ident->text, "x");
}

// The shape of an attribute decides which members are set: a bare path has neither `list` nor
// `eq`, a delimited one has its group in `list`, and one with `=` has `eq` and `value`. Any of the
// three bracket kinds makes a list, as `#[e[1]]` and `#[f { }]` show.
TEST(Parser, AttributeMeta) {
  Item it(
      "#[doc = \"x\"] #[derive(Debug, Error)] #[a::b] #[::c::d = 1 + 2] #[e[1]] #[f { }] "
      "#[r#type] #[self::x] struct S;");
  ASSERT_FALSE(it.err) << it.err->message;
  struct Want {
    const char* path;
    Attribute::Meta meta;
    const char* rest;  // the list group or the value
  };
  const Want want[] = {
      {"doc", Attribute::Meta::NameValue, "\"x\""},
      {"derive", Attribute::Meta::List, "(Debug, Error)"},
      {"a::b", Attribute::Meta::Path, ""},
      {"::c::d", Attribute::Meta::NameValue, "1 + 2"},
      {"e", Attribute::Meta::List, "[1]"},
      {"f", Attribute::Meta::List, "{}"},
      {"r#type", Attribute::Meta::Path, ""},
      {"self::x", Attribute::Meta::Path, ""},
  };
  ASSERT_EQ(it.tree.attrs.count, 8u);
  for (uint32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(want[i].path);
    const Attribute& a = it.tree.attr(it.tree.attrs.begin + i);
    EXPECT_EQ(a.pound->ch(), '#');
    // The bracket group must be the very next token after `#`.
    EXPECT_EQ(a.bracket, a.pound + 1);
    EXPECT_EQ(text(a.path), canon(want[i].path));
    EXPECT_EQ(a.meta, want[i].meta);
    switch (a.meta) {
      case Attribute::Meta::Path:
        EXPECT_EQ(a.list, nullptr);
        EXPECT_EQ(a.eq, nullptr);
        break;
      case Attribute::Meta::List:
        // The contents of a group follow its token in the stream, and `tree_end` gives the
        // position after the last of them. The range therefore covers the group with all it holds.
        EXPECT_EQ(text({a.list, syntax::tree_end(a.list)}), canon(want[i].rest));
        break;
      case Attribute::Meta::NameValue:
        EXPECT_EQ(a.eq->ch(), '=');
        EXPECT_EQ(text(a.value), canon(want[i].rest));
        break;
    }
  }
  EXPECT_TRUE(it.tree.attr(0).path_is("doc"));
  // `path_is` asks for the whole path: `a::b` is not `a`.
  EXPECT_FALSE(it.tree.attr(2).path_is("a"));
  EXPECT_FALSE(it.tree.attr(6).path_is("type"));  // raw
}

TEST(Parser, GenericsSplit) {
  // Puts every kind of parameter, with and without a default, into one item, with a trailing comma
  // in both the parameter list and the where clause. In a tuple struct the where clause comes
  // after the field group.
  Item it(
      "struct S<'a: 'b + 'c, 'b, #[cfg(x)] T: Clone + ?Sized = Vec<u8>, U, "
      "const N: usize = 3, const M: u8 = { 1 + 2 }, const K: bool = X,>(T) "
      "where T: Copy, for<'x> &'x T: Into<u8>, 'a: 'b,;");
  ASSERT_FALSE(it.err) << it.err->message << " at " << it.src.text_of(*it.err);
  const syntax::Generics& g = it.tree.generics;
  EXPECT_EQ(it.src.text_of(g.lt->span), "<");
  EXPECT_EQ(it.src.text_of(g.gt->span), ">");
  // The body group directly follows the closing `>`, so `gt` is the bracket that ends the list and
  // not one inside it, such as that of `Vec<u8>`.
  EXPECT_EQ(g.gt + 1, it.tree.fields.group);
  struct Want {
    GenericParam::Kind kind;
    const char* name;
    const char* decl;
    const char* tokens;
  };
  // `decl` is the parameter without its default but with its attributes and bounds, the form that
  // an `impl<...>` can repeat, as Rust allows no defaults there. For T that is `#[cfg(x)] T: Clone
  // + ?Sized`, while `tokens` also has `= Vec<u8>`. Lifetime names come without the apostrophe.
  const Want want[] = {
      {GenericParam::Kind::Lifetime, "a", "'a: 'b + 'c", "'a: 'b + 'c"},
      {GenericParam::Kind::Lifetime, "b", "'b", "'b"},
      {GenericParam::Kind::Type, "T", "#[cfg(x)] T: Clone + ?Sized",
       "#[cfg(x)] T: Clone + ?Sized = Vec<u8>"},
      {GenericParam::Kind::Type, "U", "U", "U"},
      {GenericParam::Kind::Const, "N", "const N: usize", "const N: usize = 3"},
      {GenericParam::Kind::Const, "M", "const M: u8", "const M: u8 = { 1 + 2 }"},
      {GenericParam::Kind::Const, "K", "const K: bool", "const K: bool = X"},
  };
  ASSERT_EQ(g.params.count, 7u);
  for (uint32_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(want[i].name);
    const GenericParam& p = it.tree.params[g.params.begin + i];
    EXPECT_EQ(p.kind, want[i].kind);
    EXPECT_EQ(p.name->text, want[i].name);
    EXPECT_EQ(text(p.decl), canon(want[i].decl));
    EXPECT_EQ(text(p.tokens), canon(want[i].tokens));
  }
  EXPECT_EQ(it.src.text_of(g.where->span), "where");
  const char* preds[] = {"T: Copy", "for<'x> &'x T: Into<u8>", "'a: 'b"};
  ASSERT_EQ(g.predicates.count, 3u);
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(text(it.tree.predicates[g.predicates.begin + i].tokens), canon(preds[i]));
  EXPECT_TRUE(g.trailing_comma);
  // The range includes the keyword and a trailing comma but not the `;` of the item. Code that
  // adds predicates after it needs `trailing_comma` to know whether a separator is already there.
  EXPECT_EQ(text(g.where_tokens), canon("where T: Copy, for<'x> &'x T: Into<u8>, 'a: 'b,"));
}

TEST(Parser, WhereClauseForms) {
  struct Case {
    const char* item;
    uint32_t predicates;
    bool trailing_comma;
    const char* where_tokens;
  };
  // `where T:` is a full predicate with no bounds and counts as one, while `where {}` has none and
  // still records the keyword. A clause may stand before a braced body or after a tuple body, and
  // the results must look the same.
  const Case cases[] = {
      {"struct S<T> where T: A { a: T }", 1, false, "where T: A"},
      {"struct S<T> where T: A, { a: T }", 1, true, "where T: A,"},
      {"struct S<T>(T) where T: A + B, T: C;", 2, false, "where T: A + B, T: C"},
      {"struct S<T> where T: ;", 1, false, "where T:"},
      {"struct S where {}", 0, false, "where"},
      {"enum E<T> where T: A, {}", 1, true, "where T: A,"},
      {"union U<T> where T: Copy { a: T }", 1, false, "where T: Copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Item it(c.item);
    ASSERT_FALSE(it.err) << it.err->message;
    const syntax::Generics& g = it.tree.generics;
    // The keyword alone tells that a clause was written; the predicate count may be zero.
    ASSERT_NE(g.where, nullptr);
    EXPECT_EQ(g.predicates.count, c.predicates);
    EXPECT_EQ(g.trailing_comma, c.trailing_comma);
    EXPECT_EQ(text(g.where_tokens), canon(c.where_tokens));
  }
}

TEST(Parser, FieldVisibility) {
  struct Case {
    const char* item;
    const char* vis;
    const char* type;
  };
  // Parentheses after `pub` are ambiguous, and their contents decide. A lone `crate`, `self` or
  // `super`, or a path after `in`, restricts the visibility. `(crate::A)` starts with the same
  // word but goes on, so it is the field's type.
  const Case cases[] = {
      {"struct S(u8);", "", "u8"},
      {"struct S(pub u8);", "pub", "u8"},
      {"struct S(pub(crate) u8);", "pub(crate)", "u8"},
      {"struct S(pub(self) u8);", "pub(self)", "u8"},
      {"struct S(pub(super) u8);", "pub(super)", "u8"},
      {"struct S(pub(in a::b) u8);", "pub(in a::b)", "u8"},
      {"struct S(pub(in super::super) u8);", "pub(in super::super)", "u8"},
      // Not a restriction: the group is the field's tuple type.
      {"struct S(pub (u8, u16));", "pub", "(u8, u16)"},
      {"struct S(pub (crate::A));", "pub", "(crate::A)"},
      {"struct S(crate::A);", "", "crate::A"},
      {"struct S { pub(crate) a: u8 }", "pub(crate)", "u8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Item it(c.item);
    ASSERT_FALSE(it.err) << it.err->message;
    ASSERT_EQ(it.tree.field_list.size(), 1u);
    EXPECT_EQ(text(it.tree.field_list[0].vis), canon(c.vis));
    EXPECT_EQ(it.type_text(it.tree.field_list[0].type), canon(c.type));
  }
}

// ---------------------------------------------------------------------------
// Types on their own.

struct TypeCase {
  const char* input;
  bool bounds;           // parse_type, or parse_type_no_bounds
  // A shorter text than the input is intended in many rows: the parser must stop there and leave
  // the rest to its caller.
  const char* consumed;  // what the parser takes; the rest stays
  Kind kind;
};

// The flag decides what a `+` means. With bounds, `Error + Send` is one trait object; without, the
// parser takes the path `Error` and stops. What follows `&` or a function's `->` is read without
// bounds, so `&dyn A + B` ends after `A`, whereas parentheses, as in `(dyn A + B)`, allow them
// again. A trailing comma turns `(T)` into a tuple.
const TypeCase kTypes[] = {
    {"Vec<T>", true, "Vec<T>", Kind::Path},
    {"::std::x", true, "::std::x", Kind::Path},
    {"<T as Trait>::Assoc", true, "<T as Trait>::Assoc", Kind::Path},
    {"<T>::Assoc", true, "<T>::Assoc", Kind::Path},
    {"T::Assoc<'a>", true, "T::Assoc<'a>", Kind::Path},
    {"Fn(A, B) -> C", true, "Fn(A, B) -> C", Kind::Path},
    {"FnOnce() + Send", true, "FnOnce() + Send", Kind::TraitObject},
    {"Self", true, "Self", Kind::Path},
    {"r#type", true, "r#type", Kind::Path},
    {"&'a mut T", true, "&'a mut T", Kind::Reference},
    {"&&T", true, "&&T", Kind::Reference},
    {"&dyn A + B", true, "&dyn A", Kind::Reference},
    {"*const T", true, "*const T", Kind::Ptr},
    {"*mut *const T", true, "*mut *const T", Kind::Ptr},
    {"()", true, "()", Kind::Tuple},
    {"(T,)", true, "(T,)", Kind::Tuple},
    {"(T, U, )", true, "(T, U, )", Kind::Tuple},
    {"(T)", true, "(T)", Kind::Paren},
    {"(dyn A + B)", true, "(dyn A + B)", Kind::Paren},
    {"(A) + B", true, "(A) + B", Kind::TraitObject},
    {"(A) + B", false, "(A)", Kind::Paren},
    {"(?Sized)", true, "(?Sized)", Kind::TraitObject},
    {"[T; N]", true, "[T; N]", Kind::Array},
    {"[T; 1 + { 2 }]", true, "[T; 1 + { 2 }]", Kind::Array},
    {"[T]", true, "[T]", Kind::Slice},
    {"[dyn A + B]", true, "[dyn A + B]", Kind::Slice},
    {"fn()", true, "fn()", Kind::BareFn},
    {"for<'a> unsafe extern \"C\" fn(x: u8, ...) -> R", true,
     "for<'a> unsafe extern \"C\" fn(x: u8, ...) -> R", Kind::BareFn},
    {"extern fn(_: u8)", true, "extern fn(_: u8)", Kind::BareFn},
    {"unsafe fn(#[a] x: u8, &'static str,) -> !", true, "unsafe fn(#[a] x: u8, &'static str,) -> !",
     Kind::BareFn},
    {"extern \"C\" fn(u8, ...,)", true, "extern \"C\" fn(u8, ...,)", Kind::BareFn},
    {"fn(a::B, c: ::d::E)", true, "fn(a::B, c: ::d::E)", Kind::BareFn},
    {"fn() -> A + B", true, "fn() -> A", Kind::BareFn},
    {"dyn A + B + 'a", true, "dyn A + B + 'a", Kind::TraitObject},
    {"dyn A + B", false, "dyn A", Kind::TraitObject},
    {"dyn for<'a> Fn(&'a u8)", true, "dyn for<'a> Fn(&'a u8)", Kind::TraitObject},
    {"dyn Fn() -> u8 + Send", true, "dyn Fn() -> u8 + Send", Kind::TraitObject},
    {"dyn A +", true, "dyn A +", Kind::TraitObject},
    {"dyn ?Sized + (A) + 'a", true, "dyn ?Sized + (A) + 'a", Kind::TraitObject},
    {"Error + Send", true, "Error + Send", Kind::TraitObject},
    {"Error + Send", false, "Error", Kind::Path},
    {"for<'a> Fn(&'a u8)", true, "for<'a> Fn(&'a u8)", Kind::TraitObject},
    {"'a + Trait", true, "'a + Trait", Kind::TraitObject},
    {"?Sized + Trait", true, "?Sized + Trait", Kind::TraitObject},
    {"impl Trait + 'a", true, "impl Trait + 'a", Kind::ImplTrait},
    {"impl A + B", false, "impl A", Kind::ImplTrait},
    {"impl Iterator<Item = u8> + use<'a, T>", true, "impl Iterator<Item = u8> + use<'a, T>",
     Kind::ImplTrait},
    {"impl ~const Tr + const Tr + async Fn()", true, "impl ~const Tr + const Tr + async Fn()",
     Kind::ImplTrait},
    {"!", true, "!", Kind::Never},
    {"_", true, "_", Kind::Infer},
    {"m!(...)", true, "m!(...)", Kind::Macro},
    {"a::m![x y]", true, "a::m![x y]", Kind::Macro},
    {"m! {} x", true, "m! {}", Kind::Macro},
    {"Vec<u8> , rest", true, "Vec<u8>", Kind::Path},
    {"u8 { }", true, "u8", Kind::Path},
    {"S<{ N + 1 }, -1, true, 'x', \"s\">", true, "S<{ N + 1 }, -1, true, 'x', \"s\">", Kind::Path},
    {"Vec<Vec<u8>>= x", true, "Vec<Vec<u8>>", Kind::Path},
    {"<<T as A>::B as C<D>>::E", true, "<<T as A>::B as C<D>>::E", Kind::Path},
    {"<T as ::a::Tr>::X", true, "<T as ::a::Tr>::X", Kind::Path},
};

TEST(Parser, TypeForms) {
  for (const TypeCase& c : kTypes) {
    SCOPED_TRACE(c.input);
    Source src(c.input);
    ParseStream s(src.tokens(), src.cx().call_site());
    Tree tree;
    uint32_t ty = kNone;
    syntax::Err err =
        c.bounds ? syntax::parse_type(s, tree, ty) : syntax::parse_type_no_bounds(s, tree, ty);
    ASSERT_FALSE(err) << err->message << " at " << src.text_of(*err);
    // From the start of the input to the cursor is exactly what was consumed, so this catches a
    // parser that takes too much as well as one that stops short.
    EXPECT_EQ(text({src.tokens().begin, s.cursor()}), canon(c.consumed));
    // Makes sure that an index was handed out before it is used to look up the type.
    ASSERT_LT(ty, tree.types.size());
    EXPECT_EQ(text(tree.type(ty).tokens), canon(c.consumed));
    // Compared by name, so that a failure prints words instead of enum values.
    EXPECT_STREQ(kind_name(tree.type(ty).kind), kind_name(c.kind));
  }
}

TEST(Parser, TypeStructure) {
  struct Case {
    const char* input;
    const char* structure;
  };
  // The second column is the output of `describe`, so nesting is checked through the links and not
  // through the tokens. The qualified and doubly nested rows matter most: `<<T as A<X>>::B as
  // C<Y>>::D<Z>` has three argument lists at different depths, and each must stay with its own
  // segment.
  const Case cases[] = {
      {"HashMap<Vec<Option<A>>, (B, Box<C>), D>", "HashMap<Vec<Option<A>>,(B,Box<C>),D>"},
      {"a::b::C<'a, T, N, { 1 }, Item = u8, Item: Bound + 'x, Item<'a> = &'a u8, M = 3, -1, true>",
       "a::b::C<'a,T,N,const {1},assoc u8,constraint Item : Bound + 'x,assoc &'a u8,"
       "assoc_const M = 3,const - 1,const true>"},
      {"::std::collections::HashMap<K, V>", "::std::collections::HashMap<K,V>"},
      {"<T as Trait<U>>::Assoc", "<T>::Trait<U>::Assoc"},
      {"<Vec<T>>::Item", "<Vec<T>>::Item"},
      {"<<T as A<X>>::B as C<Y>>::D<Z>", "<<T>::A<X>::B>::C<Y>::D<Z>"},
      {"a::<b>::c<d>", "a<b>::c<d>"},
      {"Fn(A, B) -> C", "Fn(..)"},
      {"&'a mut Vec<&'b T>", "&'a Vec<&'b T>"},
      {"&T", "&T"},
      {"(A, (B, C), D, (E,))", "(A,(B,C),D,(E))"},
      {"[(A, B); 3]", "[(A,B);..]"},
      {"[Vec<(A, B)>]", "[Vec<(A,B)>]"},
      {"((A))", "paren(paren(A))"},
      {"*const [u8]", "*[u8]"},
      {"Option<(A, Vec<B>)>", "Option<(A,Vec<B>)>"},
      {"a::m!(x)", "macro a::m"},
      {"'a + Tr", "TraitObject{'a + Tr}"},
      {"T::Err", "T::Err"},
      {"T<>", "T<>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Source src(c.input);
    ParseStream s(src.tokens(), src.cx().call_site());
    Tree tree;
    uint32_t ty = kNone;
    syntax::Err err = syntax::parse_type(s, tree, ty);
    ASSERT_FALSE(err) << err->message << " at " << src.text_of(*err);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(describe(tree, ty), c.structure);
  }
}

TEST(Parser, SegmentArgumentTokens) {
  Source src("a::b::<T>::C<'x>::D(u8) -> u16");
  ParseStream s(src.tokens(), src.cx().call_site());
  Tree tree;
  uint32_t ty;
  ASSERT_FALSE(syntax::parse_type(s, tree, ty));
  const syntax::Path& p = tree.type(ty).path;
  ASSERT_EQ(p.segments.count, 4u);
  // The range starts at the `::` of a turbofish when there is one, so `::<T>` and `<'x>` both
  // print as they were written. For the parenthesised form it runs through the return type. A
  // segment without arguments has an empty range.
  const char* args[] = {"", "::<T>", "<'x>", "(u8) -> u16"};
  const PathSegment::Args kinds[] = {PathSegment::Args::None, PathSegment::Args::Angle,
                                     PathSegment::Args::Angle, PathSegment::Args::Paren};
  for (uint32_t i = 0; i < 4; ++i) {
    const PathSegment& seg = tree.segments[p.segments.begin + i];
    EXPECT_EQ(text(seg.args_tokens), canon(args[i])) << i;
    EXPECT_EQ(seg.args, kinds[i]) << i;
  }
  EXPECT_FALSE(p.leading_colon);
  EXPECT_EQ(p.qself, kNone);
  // The path covers the input to its end, return type of the last segment included.
  EXPECT_EQ(text(p.tokens), text(src.tokens()));
}

// ---------------------------------------------------------------------------
// Expression paths, turbofish, generic arguments and predicates.

TEST(Parser, PathExpressions) {
  struct Case {
    const char* input;
    const char* consumed;
    const char* structure;
  };
  // In an expression `<` may be a comparison, so arguments are taken only after `::`: `a < b`
  // gives just `a`, and `a::b::<T>` keeps its list. Inside a leading `<... as ...>` the type rules
  // apply, which is why `Tr<U>` needs no `::` there. Calls and struct literals stay behind for the
  // caller.
  const Case cases[] = {
      {"a", "a", "a"},
      {"a::b::c", "a::b::c", "a::b::c"},
      {"::a::b", "::a::b", "::a::b"},
      {"a::b::<T>::c", "a::b::<T>::c", "a::b<T>::c"},
      {"Vec::<u8>::new", "Vec::<u8>::new", "Vec<u8>::new"},
      {"<T as Trait>::f", "<T as Trait>::f", "<T>::Trait::f"},
      {"<Vec<u8>>::new", "<Vec<u8>>::new", "<Vec<u8>>::new"},
      {"<T as a::Tr<U>>::f::<V>", "<T as a::Tr<U>>::f::<V>", "<T>::a::Tr<U>::f<V>"},
      {"self::f", "self::f", "self::f"},
      {"Self::new", "Self::new", "Self::new"},
      {"super::x", "super::x", "super::x"},
      {"crate::y", "crate::y", "crate::y"},
      {"r#fn", "r#fn", "fn"},
      {"a::<u8, u16>, rest", "a::<u8, u16>", "a<u8,u16>"},
      {"a < b", "a", "a"},
      {"f(x)", "f", "f"},
      {"a::b::<T>(x)", "a::b::<T>", "a::b<T>"},
      {"a::B { x }", "a::B", "a::B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Source src(c.input);
    ParseStream s(src.tokens(), src.cx().call_site());
    Tree tree;
    syntax::Path path;
    syntax::Err err = syntax::parse_path_expr(s, tree, path);
    ASSERT_FALSE(err) << err->message;
    EXPECT_EQ(text({src.tokens().begin, s.cursor()}), canon(c.consumed));
    EXPECT_EQ(text(path.tokens), canon(c.consumed));
    EXPECT_EQ(describe_path(tree, path), c.structure);
  }
}

// `<call site>` is what `text_of` gives for an error placed at the call site, used when the input
// ran out and no token is left to point at.
struct ErrorCase {
  const char* input;
  const char* message;
  const char* covers;  // the text the error underlines
};

// Parses `input` with `parse` and checks the error.
template <class F>
void expect_errors(const ErrorCase* begin, const ErrorCase* end, F parse) {
  for (const ErrorCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->input);
    Source src(c->input);
    ParseStream s(src.tokens(), src.cx().call_site());
    Tree tree;
    syntax::Err err = parse(s, tree);
    // A fatal check returns from this helper, so the rows after one that unexpectedly parses are
    // not run.
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, c->message);
    EXPECT_EQ(src.text_of(*err), c->covers);
  }
}

TEST(Parser, PathExpressionErrors) {
  // A trailing `::` is an error and not a path `a` with something left over. When the input ends
  // after a complete argument, the message names the comma, although a closing `>` would also have
  // been accepted there.
  const ErrorCase cases[] = {
      {"", "unexpected end of input, expected identifier", "<call site>"},
      {",", "expected identifier", ","},
      {"fn", "expected identifier", "fn"},
      {"_", "expected identifier", "_"},
      {"1", "expected identifier", "1"},
      {"a::", "unexpected end of input, expected identifier", "<call site>"},
      {"a::,", "expected identifier", ","},
      {"a::<u8", "unexpected end of input, expected `,`", "<call site>"},
      {"a::<u8 u16>", "expected `,`", "u16"},
      {"<T as>::f", "expected identifier", ">"},
      {"<T>f", "expected `::`", "f"},
      {"<T as U", "unexpected end of input, expected `>`", "<call site>"},
      {"(a)", "expected identifier", "(a)"},
  };
  expect_errors(std::begin(cases), std::end(cases), [](ParseStream& s, Tree& t) {
    syntax::Path p;
    return syntax::parse_path_expr(s, t, p);
  });
}

TEST(Parser, Turbofish) {
  struct Case {
    const char* input;
    const char* consumed;
  };
  // Finding no turbofish is a success that consumes nothing. The parser must see both `::` and `<`
  // before it takes either, or `::x` would lose its colons. `<u8>` without the colons is left
  // alone too.
  const Case cases[] = {
      {"::<u8, Vec<T>>()", "::<u8, Vec<T>>"},
      {"::<>", "::<>"},
      {"::x", ""},
      {"x", ""},
      {"<u8>", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Source src(c.input);
    ParseStream s(src.tokens(), src.cx().call_site());
    Tree tree;
    ASSERT_FALSE(syntax::parse_turbofish(s, tree));
    EXPECT_EQ(text({src.tokens().begin, s.cursor()}), canon(c.consumed));
  }
  // Once `::<` has been seen, the list must be complete, and a mistake in it is an error.
  const ErrorCase errors[] = {
      {"::<u8", "unexpected end of input, expected `,`", "<call site>"},
      {"::<,>",
       "expected one of: `for`, parentheses, `fn`, `unsafe`, `extern`, identifier, `::`, "
       "`<`, `dyn`, square brackets, `*`, `&`, `!`, `impl`, `_`, lifetime",
       ","},
  };
  expect_errors(std::begin(errors), std::end(errors),
                [](ParseStream& s, Tree& t) { return syntax::parse_turbofish(s, t); });
}

TEST(Parser, GenericArgsEntry) {
  // The entry point starts at `<` and consumes up to the matching `>`, leaving `rest` in the
  // stream.
  Source src("<'a, T, Item = U> rest");
  ParseStream s(src.tokens(), src.cx().call_site());
  Tree tree;
  syntax::IndexRange args;
  ASSERT_FALSE(syntax::parse_generic_args(s, tree, args));
  ASSERT_EQ(args.count, 3u);
  EXPECT_EQ(tree.args[args.begin].kind, GenericArg::Kind::Lifetime);
  EXPECT_EQ(tree.args[args.begin + 1].kind, GenericArg::Kind::Type);
  EXPECT_EQ(tree.args[args.begin + 2].kind, GenericArg::Kind::AssocType);
  EXPECT_EQ(text(tree.args[args.begin + 2].tokens), "Item = U");
  EXPECT_EQ(text(s.rest()), "rest");

  Source bad("T>");
  ParseStream b(bad.tokens(), bad.cx().call_site());
  // Here the opening bracket is required: a missing `<` is an error, whereas `parse_turbofish`
  // treats its absence as nothing to do.
  syntax::Err err = syntax::parse_generic_args(b, tree, args);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "expected `<`");
}

TEST(Parser, WherePredicateEntry) {
  struct Case {
    const char* input;
    const char* predicate;
  };
  // A predicate ends before the token that cannot continue it, be it a comma, a semicolon or a
  // brace. Bounds may contain binders, function sugar and nested constraints, and may be missing
  // altogether, as in `T:`.
  const Case cases[] = {
      {"T: Clone + 'a, U: X", "T: Clone + 'a"},
      {"'a: 'b + 'c {}", "'a: 'b + 'c"},
      {"for<'x> &'x T: Fn(&'x u8) -> u8;", "for<'x> &'x T: Fn(&'x u8) -> u8"},
      {"<T as Tr>::A: Copy", "<T as Tr>::A: Copy"},
      {"T: ?Sized + for<'a> Tr<'a>", "T: ?Sized + for<'a> Tr<'a>"},
      {"T: Iterator<Item: Clone + Send>", "T: Iterator<Item: Clone + Send>"},
      {"T:", "T:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Source src(c.input);
    ParseStream s(src.tokens(), src.cx().call_site());
    Tree tree;
    syntax::WherePredicate pred;
    ASSERT_FALSE(syntax::parse_where_predicate(s, tree, pred));
    EXPECT_EQ(text(pred.tokens), canon(c.predicate));
    // The separator stays in the stream, so the caller can tell whether another predicate follows.
    EXPECT_EQ(pred.tokens.end, s.cursor());
  }
  // The colon is required even though the bounds after it are not, and a lifetime can be bounded
  // by lifetimes only.
  const ErrorCase errors[] = {
      {"T Clone", "expected `:`", "Clone"},
      {"T", "unexpected end of input, expected `:`", "<call site>"},
      {"'a: T", "expected lifetime", "T"},
  };
  expect_errors(std::begin(errors), std::end(errors), [](ParseStream& s, Tree& t) {
    syntax::WherePredicate pred;
    return syntax::parse_where_predicate(s, t, pred);
  });
}

// ---------------------------------------------------------------------------
// Malformed items: message and position.

constexpr const char* kTypeExpected =
    "expected one of: `for`, parentheses, `fn`, `unsafe`, `extern`, identifier, `::`, `<`, "
    "`dyn`, square brackets, `*`, `&`, `!`, `impl`, `_`, lifetime";

TEST(Parser, ItemErrors) {
  // Kept in a named string because the rows hold bare pointers: `c_str()` of a temporary would
  // dangle before the loop reads it.
  const std::string type_at_end = std::string("unexpected end of input, ") + kTypeExpected;
  // An error covers the first token that does not fit. Where a group ends too soon, it covers the
  // closing delimiter, as `]` in `#[a =]`; where the whole input ends, there is none and the call
  // site stands in. Tokens after a complete item are refused here, as in `struct S; x`.
  const ErrorCase cases[] = {
      {"", "unexpected end of input, expected one of: `struct`, `enum`, `union`", "<call site>"},
      {"fn f() {}", "expected one of: `struct`, `enum`, `union`", "fn"},
      {"pub(crate)", "unexpected end of input, expected one of: `struct`, `enum`, `union`",
       "<call site>"},
      {"struct", "unexpected end of input, expected identifier", "<call site>"},
      {"struct fn;", "expected identifier", "fn"},
      {"struct S",
       "unexpected end of input, expected one of: `where`, parentheses, curly braces, `;`",
       "<call site>"},
      {"struct S [u8];", "expected one of: `where`, parentheses, curly braces, `;`", "[u8]"},
      {"struct S(u8)", "unexpected end of input, expected `where` or `;`", "<call site>"},
      {"struct S(u8) {}", "expected `where` or `;`", "{}"},
      {"struct S(u8) where u8: X {}", "expected `;`", "{}"},
      {"struct S<T> where T: X [T];", "expected curly braces or `;`", "[T]"},
      // `X (T)` is a bound in the sugar of `Fn(T)`; the body must follow.
      {"struct S<T> where T: X (T) (T);", "expected curly braces or `;`", "(T)"},
      {"struct S<T> where T X {}", "expected `:`", "X"},
      {"struct S; x", "unexpected token", "x"},
      {"struct S {} ;", "unexpected token", ";"},
      {"struct S { a u8 }", "expected `:`", "u8"},
      {"struct S { a: u8 b: u8 }", "expected `,`", "b"},
      {"struct S { a: }", type_at_end.c_str(), "}"},
      {"struct S { fn: u8 }", "expected identifier", "fn"},
      {"struct S { a: u8,, }", "expected identifier", ","},
      {"struct S(,);", kTypeExpected, ","},
      {"struct S(u8 u8);", "expected `,`", "u8"},
      {"#![inner] struct S;", "expected square brackets", "!"},
      {"#", "unexpected end of input, expected square brackets", "<call site>"},
      {"#[] struct S;", "unexpected end of input, expected identifier", "]"},
      {"#[1] struct S;", "expected identifier", "1"},
      {"#[a b] struct S;", "unexpected token", "b"},
      {"#[a(b) c] struct S;", "unexpected token", "c"},
      {"#[a =] struct S;", "unexpected end of input, expected an expression", "]"},
      {"#[a::] struct S;", "unexpected end of input, expected identifier", "]"},
      {"struct S<1>;", "expected one of: lifetime, identifier, `const`", "1"},
      {"struct S<T U>;", "expected `,`", "U"},
      {"struct S<T;", "expected `,`", ";"},
      {"struct S<const N>;", "expected `:`", ">"},
      {"struct S<const N: usize = +>;", "expected one of: literal, identifier, curly braces", "+"},
      {"struct S<'a: T>;", "expected lifetime", "T"},
      {"struct S<T: 3>;", "expected identifier", "3"},
      {"struct S(Vec<u8);", "unexpected end of input, expected `,`", ")"},
      {"struct S(*u8);", "expected `const` or `mut`", "u8"},
      {"struct S([u8 4]);", "expected `;`", "4"},
      {"struct S([u8;]);", "unexpected end of input, expected an expression", "]"},
      {"struct S((u8 u16));", "expected `,`", "u16"},
      {"struct S((u8, u16 u32));", "expected `,`", "u32"},
      {"struct S(m! x);", "expected one of: parentheses, square brackets, curly braces", "x"},
      {"struct S(for<'a> [u8]);", "expected one of: `fn`, `unsafe`, `extern`, identifier", "[u8]"},
      {"struct S(for<, > fn());", "expected one of: lifetime, identifier, `const`", ","},
      {"struct S(fn(u8 u8));", "expected `,`", "u8"},
      {"struct S(unsafe u8);", "expected `fn`", "u8"},
      {"struct S(fn);", "unexpected end of input, expected parentheses", ")"},
      {"struct S(fn(..., u8));", "unexpected token", "u8"},
      {"struct S(dyn);", "unexpected end of input, expected identifier", ")"},
      {"struct S(<T as Tr>);", "unexpected end of input, expected `::`", ")"},
      {"struct S(Fn(u8) ->);", type_at_end.c_str(), ")"},
      {"struct S(&dyn A + B);", "expected `,`", "+"},
      {"struct S(pub(in) u8);", "unexpected end of input, expected identifier", ")"},
      {"struct S(pub(in a b) u8);", "unexpected token", "b"},
      {"enum E;", "expected curly braces", ";"},
      {"enum E { A B }", "expected `,`", "B"},
      {"enum E { A = }", "unexpected end of input, expected an expression", "}"},
      {"enum E { A = , B }", "expected an expression", ","},
      {"enum E { fn }", "expected identifier", "fn"},
      {"enum E { A(u8) { } }", "expected `,`", "{ }"},
      {"union U(u8);", "expected curly braces", "(u8)"},
      {"union U;", "expected curly braces", ";"},
  };
  expect_errors(std::begin(cases), std::end(cases),
                [](ParseStream& s, Tree& t) { return syntax::parse_derive_input(s, t); });
}

// ---------------------------------------------------------------------------
// Nesting: deep inputs parse, too deep ones get an error, never a crash.

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  // Reserves the full size at once, as the callers ask for up to 100,000 copies.
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// `lead` then `open` n times, `core`, `close` n times: n levels of nesting.
struct Nesting {
  const char* lead;
  const char* open;
  const char* core;
  const char* close;
};

// Each row leads the parser into recursion by another route: generic arguments, parentheses,
// tuples, references, pointers, slices, arrays, function sugar, return types, trait objects,
// constraints, qualified types and bounds. A new recursive form needs a row here, or its depth
// goes untested. Prefix forms such as `&` have no closing part.
const Nesting kNestings[] = {
    {"", "Option<", "u8", ">"},
    {"", "(", "u8", ")"},
    {"", "(", "u8", ",)"},
    {"", "&", "u8", ""},
    {"", "*const ", "u8", ""},
    {"", "[", "u8", "]"},
    {"", "[", "u8", "; 1]"},
    {"", "Fn(", "u8", ")"},
    {"", "fn() -> ", "u8", ""},
    {"", "dyn A<", "u8", ">"},
    {"", "Iterator<Item: ", "Sized", ">"},
    {"", "<", "u8", " as Tr>::A"},
    {"dyn ", "(", "A", ")"},
    {"", "a::<", "b", ">::c"},
};

// For the tuple row, two levels give `struct S(((u8,),));`. The outermost parentheses are the
// struct's body and add one level to the ones asked for.
std::string nested(const Nesting& n, size_t levels) {
  return std::string("struct S(") + n.lead + repeat(n.open, levels) + n.core +
         repeat(n.close, levels) + ");";
}

TEST(Parser, DeepNestingParses) {
  for (const Nesting& n : kNestings) {
    SCOPED_TRACE(n.open);
    // Deep enough to burden a recursive parser, yet inside the limit for every row.
    Item it(nested(n, 3000));
    ASSERT_FALSE(it.err) << it.err->message << " at " << it.err->start;
    ASSERT_EQ(it.tree.field_list.size(), 1u);
    // A closing delimiter is no token of its own, so after the field only the final `;` remains,
    // however many levels were closed before it.
    EXPECT_EQ(it.tree.field_list[0].tokens.end, it.tree.tokens.end - 1);
  }
}

TEST(Parser, TooDeepNestingIsAnError) {
  for (const Nesting& n : kNestings) {
    SCOPED_TRACE(n.open);
    Item it(nested(n, 100000));
    // The failure has to come back as an ordinary error: running out of stack would end the whole
    // test program.
    ASSERT_TRUE(it.err);
    EXPECT_EQ(it.err->message, syntax::kTooDeep);
  }
}

TEST(Parser, TooDeepErrorIsAtTheOffendingToken) {
  // The body's group is one level, each type in it one more.
  std::string item = "struct S(" + repeat("Option<", 5000) + "u8" + repeat(">", 5000) + ");";
  Item it(item);
  ASSERT_TRUE(it.err);
  EXPECT_EQ(it.err->message, syntax::kTooDeep);
  size_t seen = 0;
  const syntax::Token* at = nullptr;
  for (const syntax::Token& t : it.src.stream()) {
    // The body is level 1, so the first `Option` is level 2 and the one numbered `kMaxDepth` is
    // the first beyond the limit. Counting identifiers in the token stream finds it without using
    // the parser's result.
    if (t.is_ident() && t.text == "Option" && ++seen == syntax::kMaxDepth) {
      at = &t;
      break;
    }
  }
  // Fails if the input has fewer than `kMaxDepth` levels of `Option`, in which case 5000 would
  // have to grow with the limit.
  ASSERT_NE(at, nullptr);
  // Start and end are the same span, so the error marks one token and not the whole nested type.
  EXPECT_EQ(it.err->start, at->span);
  EXPECT_EQ(it.err->end, at->span);

  // With the body and `u8`, kMaxDepth - 2 arguments fill the limit exactly.
  auto options = [](size_t n) {
    return "struct S(" + repeat("Option<", n) + "u8" + repeat(">", n) + ");";
  };
  Item fits(options(syntax::kMaxDepth - 2));
  EXPECT_FALSE(fits.err);
  // One more argument than fits: the last `Option` still takes the final level, and the `u8`
  // inside it is the first to exceed it.
  Item over(options(syntax::kMaxDepth - 1));
  ASSERT_TRUE(over.err);
  EXPECT_EQ(over.src.text_of(*over.err), "u8");
}

// The contents of attribute arguments and of groups in a discriminant are stepped over, not
// parsed, so they do not count toward the depth. 10,000 levels pass here, though half as many
// nested types are already too deep.
TEST(Parser, DeepDiscriminantAndAttributesAreOpaque) {
  std::string item = "#[a" + repeat("(", 10000) + repeat(")", 10000) +
                     "] enum E { A = " + repeat("(", 10000) + "1" + repeat(")", 10000) + " }";
  Item it(item);
  ASSERT_FALSE(it.err) << it.err->message;
  // 10,000 group tokens and the `1`; closing parentheses add nothing to the count.
  EXPECT_EQ(it.tree.variant_list[0].discriminant.size(), 10001u);
}

// Trials of generic arguments inside a discriminant that fail (unclosed
// `::<`, `<`) must not be retried at every later token: this input would
// take minutes if they were.
TEST(Parser, DiscriminantTrialsStayLinear) {
  // Each body opens a `<` that is never closed, so an attempt to read generic arguments there has
  // to fail. Nothing measures the time: a parser that retries at each token shows itself by a run
  // that hardly ends.
  const char* bodies[] = {"a::<", "<", "x as T<", "- <"};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    Item it("enum E { B, A = " + repeat(body, 50000) + "1 }");
    ASSERT_FALSE(it.err) << it.err->message;
    ASSERT_EQ(it.tree.variant_list.size(), 2u);
    // The failed attempts must leave the cursor where it was, so that the discriminant takes all
    // tokens up to the end of the enum.
    EXPECT_EQ(it.tree.variant_list[1].discriminant.end, it.tree.tokens.end);
  }
}

// ---------------------------------------------------------------------------
// Invisible groups, as macro expansions hand them over.

struct Built {
  // The builder is given the context and the stream, so both are declared before it. It then
  // writes straight into `tokens`.
  Built() : cx(0, false), b(cx, tokens) {}
  syntax::Context cx;
  syntax::TokenStream tokens;
  syntax::Builder b;
  // Call this once the stream is complete. The tree keeps pointers into `tokens`, and adding more
  // tokens afterwards could move them.
  syntax::Err parse(Tree& tree) {
    ParseStream s(TokenRange(tokens), cx.call_site());
    return syntax::parse_derive_input(s, tree);
  }
};

TEST(Parser, InvisibleGroups) {
  {
    Built x;  // struct S(«Vec<u8>»);
    x.b.code("struct S(").open(Delimiter::None).code("Vec<u8>").close().code(");");
    Tree tree;
    ASSERT_FALSE(x.parse(tree));
    const Type& ty = tree.type(tree.field_list[0].type);
    // The group stays in the tree as a type of its own around the path, so code that looks for a
    // particular path has to step through it.
    EXPECT_EQ(ty.kind, Kind::Group);
    EXPECT_EQ(describe(tree, tree.field_list[0].type), "group(Vec<u8>)");
    EXPECT_TRUE(ty.tokens.begin->is_group(Delimiter::None));
  }
  {
    Built x;  // struct S(«pub(crate)» u8);
    x.b.code("struct S(").open(Delimiter::None).code("pub(crate)").close().code("u8);");
    Tree tree;
    ASSERT_FALSE(x.parse(tree));
    const syntax::Field& f = tree.field_list[0];
    // Four tokens: the invisible group, `pub`, the parenthesis group and `crate`. The range keeps
    // the group itself and not just its contents.
    EXPECT_EQ(f.vis.size(), 4u);
    EXPECT_TRUE(f.vis.begin->is_group(Delimiter::None));
    EXPECT_EQ(describe(tree, f.type), "u8");
  }
  {
    Built x;  // «» struct S { «» a: u8 }: an empty `$vis`
    x.b.open(Delimiter::None).close().code("struct S {");
    x.b.open(Delimiter::None).close().code("a: u8 }");
    Tree tree;
    ASSERT_FALSE(x.parse(tree));
    // An empty group reads as no visibility at all, and the parser goes on with what follows it.
    EXPECT_TRUE(tree.vis.empty());
    EXPECT_TRUE(tree.field_list[0].vis.empty());
    EXPECT_EQ(tree.field_list[0].ident->text, "a");
    // The item's range still includes the empty groups, although no part of the tree refers to
    // them as a visibility.
    EXPECT_EQ(tree.tokens.size(), x.tokens.size());
  }
  {
    Built x;  // #[«doc = "x"»] struct S;
    x.b.code("#[").open(Delimiter::None).code("doc =").literal("\"x\"", x.cx.call_site());
    x.b.close().code("] struct S;");
    Tree tree;
    ASSERT_FALSE(x.parse(tree));
    const Attribute& a = tree.attr(0);
    // The parser looks through the group to find the path and the value; the attribute comes out
    // as if written without it.
    EXPECT_TRUE(a.path_is("doc"));
    EXPECT_EQ(a.meta, Attribute::Meta::NameValue);
    EXPECT_EQ(text(a.value), "\"x\"");
  }
  {
    Built x;  // struct S(A<«-1», «{ N }», «u8»>);
    x.b.code("struct S(A<").open(Delimiter::None).code("-1").close().code(",");
    x.b.open(Delimiter::None).code("{ N }").close().code(",");
    x.b.open(Delimiter::None).code("u8").close().code(">);");
    Tree tree;
    ASSERT_FALSE(x.parse(tree));
    // What the group holds decides the kind of argument: a negative number or a block is a
    // constant and shown without a group, while a type stays wrapped as `group(u8)`.
    EXPECT_EQ(describe(tree, tree.field_list[0].type), "A<const - 1,const {N},group(u8)>");
  }
  {
    Built x;  // «a::b::<T>» rest
    x.b.open(Delimiter::None).code("a::b::<T>").close().code("rest");
    ParseStream s(TokenRange(x.tokens), x.cx.call_site());
    Tree tree;
    syntax::Path path;
    ASSERT_FALSE(syntax::parse_path_expr(s, tree, path));
    EXPECT_EQ(describe_path(tree, path), "a::b<T>");
    // The path's range starts at the invisible group and not at `a`, so copying the range copies
    // the group as well. The cursor moves past the whole group.
    EXPECT_EQ(path.tokens.begin, x.tokens.data());
    EXPECT_EQ(path.tokens.end, s.cursor());
    EXPECT_EQ(s.cursor()->text, "rest");
  }
  {
    Built x;  // «a b»
    x.b.open(Delimiter::None).code("a b").close();
    ParseStream s(TokenRange(x.tokens), x.cx.call_site());
    Tree tree;
    syntax::Path path;
    syntax::Err err = syntax::parse_path_expr(s, tree, path);
    // The group must hold one path and nothing more. The leftover `b` is an error, whereas in an
    // open stream it would be left for the caller.
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unexpected token");
  }
  {
    Built x;  // struct S(«u8 u8»);
    x.b.code("struct S(").open(Delimiter::None).code("u8 u8").close().code(");");
    Tree tree;
    syntax::Err err = x.parse(tree);
    ASSERT_TRUE(err);
    // The same rule for types: without the group, the second `u8` would be reported as a missing
    // comma.
    EXPECT_EQ(err->message, "unexpected token");
  }
}

// A macro fragment, `$(...)` here, parses wherever its contents would: the
// item, and the structure of its last field's type ("" for no field).
struct FragmentCase {
  const char* item;
  const char* last_field;
};

// Fragments in type position remain visible as `group(...)`, also when nested. Lifetimes, trait
// paths in bounds and constants are seen through, so `&$('a) str` gives the same structure as `&'a
// str`. A lone name such as `$(N)` is taken as a type even if it might stand for a constant, since
// the syntax alone cannot tell.
const FragmentCase kFragmentCases[] = {
    // lifetimes
    {"struct S<$('a)>(&$('a) str);", "&'a str"},
    {"struct S<$($('a))>(&$($('a)) str);", "&'a str"},
    {"struct S<'a, T: $('a)>(&'a T);", "&'a T"},
    {"struct S<'a, 'b: $('a)>(&'a &'b u8);", "&'a &'b u8"},
    {"struct S<'a>(Box<dyn Tr + $('a)>);", "Box<TraitObject{dyn Tr + 'a}>"},
    {"struct S(for<$('a)> fn(&$('a) u8));", "BareFn{for <'a > fn (&'a u8)}"},
    {"struct S<T>(T) where for<$('a)> T: Tr<$('a)>, T: $('static);", "T"},
    {"struct S<'a, 'b>(&'a &'b u8) where $('a): $('b);", "&'a &'b u8"},
    {"struct S<'a>(Cow<$('a), str>);", "Cow<'a,str>"},
    // paths in bounds and qualified paths
    {"struct S<T: $(Clone)>(T);", "T"},
    {"struct S<T>(T) where T: $(a::Tr<u8>) + Send;", "T"},
    {"struct S<T: Send + $(Clone)>(T);", "T"},
    {"struct S<T: ?$(Sized)>(Box<T>);", "Box<T>"},
    {"struct S(Box<dyn $(Tr)>);", "Box<TraitObject{dyn Tr}>"},
    {"struct S(Box<$(Tr) + Send>);", "Box<TraitObject{Tr + Send}>"},
    {"struct S(<u8 as $(Tr)>::Output);", "<u8>::Tr::Output"},
    {"struct S(<$(Vec<u8>) as $(IntoIterator)>::Item);", "<group(Vec<u8>)>::IntoIterator::Item"},
    {"struct S(Box<dyn Fn($(u8)) -> $(u8)>);", "Box<TraitObject{dyn Fn (u8) -> u8}>"},
    // constants: literal, block and expression fragments
    {"struct S<const N: usize = $(3)>([u8; N]);", "[u8;..]"},
    {"struct S<const N: usize = $({ 1 + 2 })>([u8; N]);", "[u8;..]"},
    {"struct S<const N: usize = $(1 + 2)>([u8; $(N + 1)]);", "[u8;..]"},
    {"struct S(A<$(1 + 1), $({ 2 }), $(-1), $(u8), $(N)>);",
     "A<const 1 + 1,const {2},const - 1,group(u8),group(N)>"},
    {"struct S(I<Item = $(u8)>, I<N = $(3)>);", "I<assoc_const N = 3>"},
    {"enum E { A = $(1 + 1), B = $(x as u8) }", ""},
    {"struct S(extern $(\"C\") fn());", "BareFn{extern \"C\" fn ()}"},
    // types, visibility, attributes
    {"struct S(&$(dyn Tr + Send));", "&group(TraitObject{dyn Tr + Send})"},
    {"struct S($($(u8)),);", "group(group(u8))"},
    {"struct S<T = $(u8)>(fn($(T)) -> $(T));", "BareFn{fn (T) -> T}"},
    {"struct S<T>(T) where $(T): Clone, $(Vec<T>): $(Clone);", "T"},
    {"$(pub(crate)) struct S { $(pub) a: u8, $() b: u16 }", "u16"},
    {"pub(in $(a::b)) struct S;", ""},
    {"#[$(error(\"x\"))] #[$(doc = \"d\")] struct S;", ""},
};

TEST(Parser, FragmentsParseWhereTheirContentsWould) {
  for (const FragmentCase& c : kFragmentCases) {
    SCOPED_TRACE(c.item);
    Item it(c.item, true);
    ASSERT_FALSE(it.err) << it.err->message << " at " << it.src.text_of(*it.err);
    // The item must reach the end of the source, so no fragment is left unread.
    EXPECT_EQ(it.tree.tokens.end, it.src.tokens().end);
    if (*c.last_field) {
      // Reading the last element of an empty list is undefined, so this has to be fatal.
      ASSERT_FALSE(it.tree.field_list.empty());
      EXPECT_EQ(describe(it.tree, it.tree.field_list.back().type), c.last_field);
    }
  }
  // The table compares field types alone; attributes and parameters from fragments are checked
  // here. The attribute is found by its name and has its arguments as a list, although both came
  // in one fragment.
  Item attrs("#[$(error(\"x\"))] struct S;", true);
  ASSERT_FALSE(attrs.err);
  EXPECT_TRUE(attrs.tree.attr(0).path_is("error"));
  EXPECT_EQ(attrs.tree.attr(0).meta, Attribute::Meta::List);
  Item lifetime("struct S<$('a)>(&$('a) str);", true);
  ASSERT_FALSE(lifetime.err);
  EXPECT_EQ(lifetime.tree.params[0].kind, GenericParam::Kind::Lifetime);
  EXPECT_EQ(lifetime.tree.params[0].name->text, "a");
}

// One item at the cursor, and the parse stops after it.
TEST(Parser, ItemEndsWhereTheCompilerEndsIt) {
  // Each item has something that looks like an early end or a second body: braces in a where
  // clause, `m!{}` among the arguments, a block as an array length, braces in a discriminant.
  // Stopping at the first brace group would cut it short.
  const char* items[] = {
      "struct A<T>(T) where T: Tr<{ 1 + 1 }>;",
      "struct B<T> where Vec<m!{}>: Clone, T: Tr<{ N }> { t: T }",
      "enum C where [u8; { 2 }]: Sized { X = { 3 } }",
      "#[a] pub(crate) union D { a: u8 }",
  };
  for (const char* item : items) {
    SCOPED_TRACE(item);
    Source src(std::string(item) + " fn after() {}");
    ParseStream s(src.tokens(), src.cx().call_site());
    Tree tree;
    // Unlike `parse_derive_input`, which refuses anything after the item, this call leaves the
    // following tokens in the stream.
    ASSERT_FALSE(syntax::parse_item(s, tree));
    ASSERT_NE(s.peek(), nullptr);
    // The cursor must rest exactly on the next item: a `;` left behind, or a token too many taken,
    // would fail here.
    EXPECT_TRUE(s.peek()->is_keyword("fn"));
    EXPECT_EQ(text(tree.tokens), canon(item));
  }
}

}  // namespace
}  // namespace morvane::test
