// Enum generation: items written as Rust in, the generated implementations
// out, compared as canonical token text; then the spans that decide where
// the compiler reports type errors in generated code.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "ast.h"
#include "attr.h"
#include "expand.h"
#include "expand_support.h"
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
    {"@source_fn",
     "fn source(&self) -> ::core::option::Option<&(dyn ::morvane::__private17::Error + "
     "'static)> {"},
    {"@use_dyn", "use ::morvane::__private17::AsDynError as _;"},
    {"@provide_fn",
     "::morvane::__private17::provide! { fn provide<'_request>(&'_request self, request: &mut "
     "::core::error::Request<'_request>) {"},
    {"@fmt_fn", "fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {"},
    {"@use_provide", "use ::morvane::__private17::MorvaneProvide as _;"},
    {"@self_bounds", "Self: ::core::fmt::Debug + ::core::fmt::Display"},
    {"@some", "::core::option::Option::Some"},
    {"@offer",
     "let backtrace: &::morvane::__private17::Backtrace = backtrace; "
     "request.provide_ref::<::morvane::__private17::Backtrace>(backtrace);"},
    {"@checked", "let _: &::morvane::__private17::Backtrace = backtrace;"},
    {"@stable_impl", "::morvane::__private17::provide! { @unprovided"},
    {"@fields_impl",
     "#[doc(hidden)] #[automatically_derived] impl ::morvane::__private17::BacktraceFields for"},
    {"@stable_fn", "{ fn backtrace_fields(&self) {"},
    {"@end_check", "} } }"},
    {"@bt", "::morvane::__private17::Backtrace"},
    {"@rt", "::morvane::__private17"},
};

// For expected texts written inside a test; the rows of the case tables are checked through
// `check`, which passes the same shorthands along.
std::string expand_shorthands(std::string_view text) {
  return test::expand_shorthands(text, kShorthands);
}

// One item, parsed and modelled; `run` generates from the model.
struct Item : test::Item {
  using test::Item::Item;
  // Generates from `input` as it stands at the moment of the call, so a test may change the model
  // between parsing and this. Call it only when `ok` holds, and before reading `out` or looking up
  // spans. The count of open groups catches a path through the generator that opens a group and
  // never closes it.
  void run() {
    syntax::Builder b(src.cx(), out);
    impl_enum(input.enum_, tree, b);
    EXPECT_EQ(b.open_groups(), 0u);
  }
};

using Case = test::GoldenCase;

void check(const Case& c) { test::check_golden(c, kShorthands); }

// Each row is a title, an item and the expected output. A message without arguments becomes
// `write_str`, one with arguments `write!`. In Tuple the pattern binds `_0` and `_1`, and `.0, .1`
// turn into `(_0,).0, (_1,).0`. Never matches on `*self` because Rust accepts a match without arms
// only for a type without values, and the reference `&Never` does not count as one. Quiet has
// variants but no message, so it gets no Display at all, while the empty enum does.
const Case kShapes[] = {
    {"unit, tuple and struct variants: one display arm each, braced patterns",
     R"(enum E {
          #[error("unit")] Unit,
          #[error("{} {}", .0, .1)] Tuple(u8, u16),
          #[error("named")] Named { a: u8, r#type: u8 },
        })",
     R"(@derived impl @rt::Error for E {} @derived impl ::core::fmt::Display for E { @fmt_fn
        match self { E::Unit {} => __formatter.write_str("unit"), E::Tuple(_0, _1) =>
        ::core::write!(__formatter, "{} {}", (_0,).0, (_1,).0), E::Named { a: a, r#type:
        r#type } => __formatter.write_str("named"), } } })"},
    {"an enum without variants: match on *self with no arm", "enum Never {}",
     R"(@derived impl @rt::Error for Never {} @derived impl ::core::fmt::Display for Never {
        @fmt_fn match *self {} } })"},
    {"no display attribute anywhere: the error impl alone", "enum Quiet { A, B(u8) }",
     R"(@derived impl @rt::Error for Quiet {})"},
    {"an enum-level message reaches every variant without its own",
     R"(#[error("shared")] enum E { A, #[error("own")] B(u8), C { x: u8 } })",
     R"(@derived impl @rt::Error for E {} @derived impl ::core::fmt::Display for E { @fmt_fn
        match self { E::A {} => __formatter.write_str("shared"), E::B(_0) =>
        __formatter.write_str("own"), E::C { x: x } => __formatter.write_str("shared"), } }
        })"},
    {"fmt = path gets every field binding, then the formatter",
     R"(enum E {
          #[error(fmt = render)] Pair(u8, u16),
          #[error(fmt = crate::text::named)] Named { a: u8, b: u8 },
          #[error(fmt = unit)] Unit,
        })",
     R"(@derived impl @rt::Error for E {} @derived impl ::core::fmt::Display for E { @fmt_fn
        match self { E::Pair { 0: _0, 1: _1, } => render(_0, _1, __formatter), E::Named { a, b } =>
        crate::text::named(a, b, __formatter), E::Unit {} => unit(__formatter), } } })"},
};

// In the first item A and B return their own source, D passes the question on to its field's
// `source()`, and C has none. Variants without a source are gathered in the last arm, which is why
// `E::C {..}` follows D although it is declared before it. In B, `source.as_ref()?` leaves the
// method with None when the option is empty, so Some is built only around a filled one. The second
// item shows the same forward for a tuple field and a named one, bound as `transparent` in both.
const Case kSources[] = {
    {"one source arm per variant, in order, no wildcard",
     R"(enum E {
          #[error("a")] A(#[source] Inner),
          #[error("b")] B { source: Option<Inner> },
          #[error("c")] C,
          #[error(transparent)] D(Other),
        })",
     R"(@derived impl @rt::Error for E { @source_fn @use_dyn match self { E::A { 0: source,
        ..} => @some((&&&(source,)).as_dyn_error()), E::B { source: source, ..} =>
        @some(@rt::ErrorSource::error_source((&&&(source.as_ref()?,)).as_dyn_error())), E::D { 0: transparent } =>
        @rt::Error::source((&&&(transparent,)).as_dyn_error()), E::C {..} =>
        ::core::option::Option::None, } } } @derived impl ::core::fmt::Display for E {
        @fmt_fn match self { E::A(_0) => __formatter.write_str("a"), E::B { source: source }
        => __formatter.write_str("b"), E::C {} => __formatter.write_str("c"), E::D(_0) =>
        ::core::fmt::Display::fmt(_0, __formatter), } } })"},
    {"an enum-level transparent forwards in every variant",
     "#[error(transparent)] enum E { A(Inner), B { e: Other } }",
     R"(@derived impl @rt::Error for E { @source_fn @use_dyn match self { E::A { 0:
        transparent } => @rt::Error::source((&&&(transparent,)).as_dyn_error()), E::B { e:
        transparent } => @rt::Error::source((&&&(transparent,)).as_dyn_error()), } } }
        @derived impl ::core::fmt::Display for E { @fmt_fn match self { E::A(_0) =>
        ::core::fmt::Display::fmt(_0, __formatter), E::B { e } =>
        ::core::fmt::Display::fmt(e, __formatter), } } })"},
};

// Order within an arm matters: the standard Request keeps the first value offered for a type, so
// Typed and Opt ask the source first and offer their own backtrace after it. Own marks a field
// other than its source, and its source is not asked. Marked has both roles on one field and only
// forwards. The closing `backtrace_fields` part binds each separate backtrace field to a typed
// reference, so a field that cannot be borrowed as a backtrace fails to compile. Marked has an
// empty arm there, and the `V` item, with no separate field, has no such impl.
const Case kProvides[] = {
    {"the provide cases: typed backtrace with source, shared field, own marked "
     "backtrace, backtrace alone, nothing, optional source with typed backtrace",
     R"(enum E {
          #[error("a")] Typed { #[source] cause: Inner, backtrace: Backtrace },
          #[error("b")] Marked { #[source] #[backtrace] cause: Inner },
          #[error("c")] Own { #[source] cause: Inner, #[backtrace] trace: Option<Backtrace> },
          #[error("d")] Alone(Backtrace),
          #[error("e")] Nothing,
          #[error("f")] Opt { source: Option<Inner>, backtrace: Backtrace },
        })",
     R"(@derived impl @rt::Error for E { @source_fn @use_dyn match self { E::Typed { cause:
        source, ..} => @some((&&&(source,)).as_dyn_error()), E::Marked { cause: source, ..}
        => @some((&&&(source,)).as_dyn_error()), E::Own { cause: source, ..} =>
        @some((&&&(source,)).as_dyn_error()), E::Opt { source: source, ..} =>
        @some(@rt::ErrorSource::error_source((&&&(source.as_ref()?,)).as_dyn_error())), E::Alone {..} | E::Nothing {..} =>
        ::core::option::Option::None, } } @provide_fn match self { E::Typed { backtrace:
        backtrace, cause: source, ..} => { @use_provide
        (&&&(source,)).morvane_provide(request); let backtrace: &@bt = backtrace;
        request.provide_ref::<@bt>(backtrace); } E::Marked { cause: source, ..} => {
        @use_provide (&&&(source,)).morvane_provide(request); } E::Own { trace: backtrace,
        ..} => { if let @some(backtrace) = backtrace { let backtrace: &@bt = backtrace;
        request.provide_ref::<@bt>(backtrace); } } E::Alone { 0: backtrace, ..} => { let
        backtrace: &@bt = backtrace; request.provide_ref::<@bt>(backtrace); } E::Nothing
        {..} => {} E::Opt { backtrace: backtrace, source: source, ..} => { @use_provide if
        let @some(source) = source { (&&&(source,)).morvane_provide(request); } let
        backtrace: &@bt = backtrace; request.provide_ref::<@bt>(backtrace); } } } } }
        @derived impl ::core::fmt::Display for E { @fmt_fn match self { E::Typed { cause:
        cause, backtrace: backtrace } => __formatter.write_str("a"), E::Marked { cause:
        cause } => __formatter.write_str("b"), E::Own { cause: cause, trace: trace } =>
        __formatter.write_str("c"), E::Alone(_0) => __formatter.write_str("d"), E::Nothing
        {} => __formatter.write_str("e"), E::Opt { source: source, backtrace: backtrace } =>
        __formatter.write_str("f"), } } } @stable_impl @fields_impl E @stable_fn match self
        { E::Typed { backtrace: backtrace, ..} => { let _: &@bt = backtrace; } E::Marked
        {..} => {} E::Own { trace: backtrace, ..} => { if let @some(backtrace) = backtrace {
        let _: &@bt = backtrace; } } E::Alone { 0: backtrace, ..} => { let _: &@bt =
        backtrace; } E::Nothing {..} => {} E::Opt { backtrace: backtrace, ..} => { let _:
        &@bt = backtrace; } } } } })"},
    // The field is the backtrace by its type and the source by `#[from]`:
    // bound once, as the source, never twice in one pattern.
    {"a #[from] field of a backtrace type is bound once", "enum E { V(#[from] Backtrace) }",
     R"(@derived impl @rt::Error for E { @source_fn @use_dyn match self { E::V { 0: source,
        ..} => @some((&&&(source,)).as_dyn_error()), } } @provide_fn match self { E::V { 0:
        source, ..} => { @use_provide (&&&(source,)).morvane_provide(request); } } } } }
        @derived impl ::core::convert::From<Backtrace> for E { fn from(source: Backtrace) ->
        Self { E::V { 0: source, } } })"},
};

// Bounds follow from what the arms do with a field. Transparent `A(T)` needs `T: Error`; the
// source `Option<U>` is returned as a `'static` trait object and needs `U: Error + 'static`. T
// serves A and C yet is listed once. In the second item E gets `Error` from A and `Error +
// 'static` from B, merged into the longer form. The `Self` predicate comes last and only on the
// Error impl, whose supertraits are Debug and Display. W has no source and its message prints no
// field, so its Display carries just the item's `T: Clone`.
const Case kGenerics[] = {
    {"generic variants: error and Display predicates, each type once",
     R"(enum G<T, U> {
          #[error(transparent)] A(T),
          #[error("b")] B { #[source] cause: Option<U> },
          #[error(transparent)] C(T),
        })",
     R"(@derived impl<T, U> @rt::Error for G<T, U> where T: @rt::Error, U: @rt::Error +
        'static, @self_bounds { @source_fn match self { G::A { 0: transparent } =>
        @rt::Error::source(transparent), G::B { cause: source, ..} =>
        @some(source.as_ref()?), G::C { 0: transparent } => @rt::Error::source(transparent),
        } } } @derived impl<T, U> ::core::fmt::Display for G<T, U> where T:
        ::core::fmt::Display { @fmt_fn match self { G::A(_0) =>
        ::core::fmt::Display::fmt(_0, __formatter), G::B { cause: cause } =>
        __formatter.write_str("b"), G::C(_0) => ::core::fmt::Display::fmt(_0, __formatter),
        } } })"},
    {"one type forwarded to and a source, behind a pointer: Error once, then 'static",
     R"(enum G<E> {
          #[error(transparent)] A(E),
          #[error("b")] B(#[source] std::rc::Rc<E>),
        })",
     R"(@derived impl<E> @rt::Error for G<E> where E: @rt::Error + 'static, @self_bounds {
        @source_fn @use_dyn match self { G::A { 0: transparent } =>
        @rt::Error::source(transparent), G::B { 0: source, ..} =>
        @some((&&&(source,)).as_dyn_error()), } } } @derived impl<E> ::core::fmt::Display
        for G<E> where E: ::core::fmt::Display { @fmt_fn match self { G::A(_0) =>
        ::core::fmt::Display::fmt(_0, __formatter), G::B(_0) => __formatter.write_str("b"),
        } } })"},
    {"the item's where clause, then Self bounds",
     R"(#[error("x")] enum W<T> where T: Clone { A(T) })",
     R"(@derived impl<T> @rt::Error for W<T> where T: Clone, @self_bounds {} @derived
        impl<T> ::core::fmt::Display for W<T> where T: Clone { @fmt_fn match self { W::A(_0)
        => __formatter.write_str("x"), } } })"},
};

// `from` takes what is inside the option: the field `Option<Other>` gives `From<Other>`, and the
// value is wrapped in Some. The backtrace beside it is filled by `capture()` during the
// conversion. A has no backtrace, so its provide arm is empty; the method is there because of B.
// In the second item the Error impl extends `T: Copy` with Error and the Display impl extends it
// with Display. From repeats `T: Copy` alone, since building the value needs no more and a further
// bound would narrow what can be converted.
const Case kFroms[] = {
    {"two #[from] variants: one From each, in order, after Display",
     R"(enum E {
          #[error("a")] A(#[from] Inner),
          #[error("b")] B { #[from] source: Option<Other>, backtrace: Backtrace },
        })",
     R"(@derived impl @rt::Error for E { @source_fn @use_dyn match self { E::A { 0: source,
        ..} => @some((&&&(source,)).as_dyn_error()), E::B { source: source, ..} =>
        @some((&&&(source.as_ref()?,)).as_dyn_error()), } } @provide_fn match self { E::A
        {..} => {} E::B { backtrace: backtrace, source: source, ..} => { @use_provide if let
        @some(source) = source { (&&&(source,)).morvane_provide(request); } let backtrace:
        &@bt = backtrace; request.provide_ref::<@bt>(backtrace); } } } } } @derived impl
        ::core::fmt::Display for E { @fmt_fn match self { E::A(_0) =>
        __formatter.write_str("a"), E::B { source: source, backtrace: backtrace } =>
        __formatter.write_str("b"), } } } @derived impl ::core::convert::From<Inner> for E {
        fn from(source: Inner) -> Self { E::A { 0: source, } } } @derived impl
        ::core::convert::From<Other> for E { fn from(source: Other) -> Self { E::B { source:
        @some(source), backtrace: ::core::convert::From::from(@bt::capture()) } } }
        @stable_impl @fields_impl E @stable_fn match self { E::A {..} => {} E::B {
        backtrace: backtrace, ..} => { let _: &@bt = backtrace; } } } } })"},
    {"From on a generic enum keeps only the enum's where clause",
     R"(enum G<T> where T: Copy { #[error(transparent)] A(#[from] T) })",
     R"(@derived impl<T> @rt::Error for G<T> where T: Copy + @rt::Error, @self_bounds {
        @source_fn match self { G::A { 0: transparent } => @rt::Error::source(transparent),
        } } } @derived impl<T> ::core::fmt::Display for G<T>
        where T: Copy + ::core::fmt::Display { @fmt_fn match self { G::A(_0) =>
        ::core::fmt::Display::fmt(_0, __formatter), } } } @derived impl<T>
        ::core::convert::From<T> for G<T> where T: Copy { fn from(source: T) -> Self { G::A
        { 0: source, } } })"},
};

TEST(ImplEnum, Shapes) {
  for (const Case& c : kShapes) check(c);
}
TEST(ImplEnum, SourceArms) {
  for (const Case& c : kSources) check(c);
}
TEST(ImplEnum, ProvideArms) {
  for (const Case& c : kProvides) check(c);
}
TEST(ImplEnum, GenericBounds) {
  for (const Case& c : kGenerics) check(c);
}
TEST(ImplEnum, FromConversions) {
  for (const Case& c : kFroms) check(c);
}

// What message rewriting leaves in display records, set by hand here: the
// display bounds are shared by all arms, and a message that formats `self`
// keeps its recursion warning inside a block of its own.
TEST(ImplEnum, SharedDisplayBoundsAndSelfFormatting) {
  Item item(R"(enum D<T> { #[error("a")] A(T), #[error("b")] B { x: T, z: Vec<T>, y: u8 } })");
  ASSERT_TRUE(item.ok);
  // These are references into the model, so the edits below reach `run`, which has to come after
  // them.
  attr::Display& a = *item.input.enum_.variants[0].attrs.display;
  attr::Display& b = *item.input.enum_.variants[1].attrs.display;
  // The first argument is the field's index. A's field 0 is a T and asks for Debug; B's field 0 is
  // also a T and asks for Display and for Debug again. The result is one predicate, `T: Debug +
  // Display`, with Debug named once. It stands ahead of `Vec<T>: Binary` because A is read before
  // B.
  a.insert_field_trait(0, attr::Trait::Debug);
  // Puts the `_fmt` block into the `D::A` arm alone; `D::B`, where this stays unset, remains a
  // bare expression.
  a.formats_self = true;
  b.insert_field_trait(1, attr::Trait::Binary);
  b.insert_field_trait(2, attr::Trait::Display);  // `u8` mentions no parameter
  b.insert_field_trait(0, attr::Trait::Display);
  b.insert_field_trait(0, attr::Trait::Debug);
  // Set for one variant only, yet the `use` it calls for stands once, before the match, where it
  // covers both arms.
  b.needs_as_display = true;
  item.run();
  // Neither variant has a source, so the Error impl asks nothing of T and carries only the `Self`
  // bounds.
  EXPECT_EQ(test::print(item.out), test::canon(expand_shorthands(R"(
      @derived impl<T> @rt::Error for D<T> where @self_bounds {}
      @derived impl<T> ::core::fmt::Display for D<T>
        where T: ::core::fmt::Debug + ::core::fmt::Display, Vec<T>: ::core::fmt::Binary {
        @fmt_fn use @rt::AsDisplay as _; match self {
          D::A(_0) => { #[warn(unconditional_recursion)] fn _fmt() { _fmt() }
                        __formatter.write_str("a") },
          D::B {x: x, z: z, y: y} => __formatter.write_str("b"),
        } } })")));
}

// ---- spans ----

TEST(ImplEnumSpans, VariantNamesAndSelfType) {
  Item item(R"(enum Kind { #[error("a")] First, #[error("b")] Second(u8) })");
  ASSERT_TRUE(item.ok);
  item.run();
  // `at` gives the generated tokens placed at that source text. A single word back means that one
  // token sits there, the variant's name in its display arm.
  EXPECT_EQ(item.at("First"), "First");
  EXPECT_EQ(item.at("Second"), "Second");
  // `Kind` sits at the name and resolves at the call site, in every arm.
  int seen = 0;
  for (const syntax::Token& t : item.out) {
    if (!t.is_ident() || t.text != "Kind") continue;
    ++seen;
    // In a located entry `a` is the position and `b` the place where the name resolves. A token
    // without an entry must stop the test here, before `e` is read.
    const syntax::SpanEntry* e = item.src.cx().entry(t.span);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, syntax::SpanKind::Located);
    EXPECT_EQ(item.src.text_of(e->a), "Kind");
    EXPECT_EQ(e->b, item.src.cx().call_site());
  }
  // Without this count the loop would also pass on output that has no `Kind` in it. Neither
  // variant has a source, so no source arm adds to the number.
  EXPECT_EQ(seen, 4);  // two impl headers, two display arms
}

TEST(ImplEnumSpans, TransparentForwardAtTheKeyword) {
  Item item(R"(enum E { #[error(transparent)] Io(Inner) })");
  ASSERT_TRUE(item.ok);
  item.run();
  // The binding is written at the call site in the pattern, at the keyword
  // in the forward; the module name stays at the call site.
  EXPECT_EQ(item.at("transparent"),
            ":: morvane :: :: Error :: source ((&&& (transparent ,)) . as_dyn_error ())");
  // Both are located spans at the mixed site, the pattern's at the call
  // site: a host that drops located spans (to the call site) moves the
  // declaration and the use alike, and they still resolve together.
  int seen = 0;
  for (const syntax::Token& t : item.out) {
    if (!t.is_ident() || t.text != "transparent") continue;
    ++seen;
    const syntax::SpanEntry* e = item.src.cx().entry(t.span);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, syntax::SpanKind::Located);
    // Here `b` is a span with an entry of its own, where `Kind` above has the call site itself.
    // The pattern and the use have to agree on it, because in Rust a local variable is not visible
    // to a use with different hygiene.
    EXPECT_EQ(item.src.cx().entry(e->b)->kind, syntax::SpanKind::MixedSite);
  }
  // One stands in the pattern `0: transparent` and one in the forward. The display arm binds the
  // same field as `_0` and adds none.
  EXPECT_EQ(seen, 2);
}

TEST(ImplEnumSpans, SourceAccessAndForwarding) {
  // An optional source beside a backtrace makes one item yield a source arm, a provide arm with
  // `if let`, and a display arm. `#[source]` is looked up as one location, which exists only where
  // spans can be joined; attr_test.cpp shows the attribute at `source` alone otherwise. A token
  // placed elsewhere leaves a gap in the expected text: `(&&& (,))` is `(&&&(source,))` without
  // its binding.
  Item item(R"(enum E {
                 #[error("a")] A { #[source] cause: Option<Inner>, backtrace: Backtrace },
               })",
            true);
  ASSERT_TRUE(item.ok);
  item.run();
  // The binding `source` is the call site's; the receiver around it and
  // what follows are at the attribute, `.as_ref()?` at the field.
  EXPECT_EQ(item.at("#[source]"), "(&&& (,)) . as_dyn_error ()");
  // The member in the source pattern, `.as_ref()?`, the member in the
  // provide pattern and the forwarding (the binding `source` after `=`
  // left out), then the member in the display pattern and the local it is
  // read into.
  EXPECT_EQ(item.at("cause"),
            "cause . as_ref () ? cause if let :: core :: option :: Option :: Some (source) = "
            "{(&&& (source ,)) . morvane_provide () ;} cause cause");
}

TEST(ImplEnumSpans, NamesTheCodeDeclaresResolveAtTheCallSite) {
  // Bindings the arms declare for themselves, where the forwarding code
  // places them at the user's tokens, resolve at the mixed site, out of
  // reach of the user's tokens; the paths written there resolve at the call
  // site, in the derive's edition, and so do a field's local (`_1`), the
  // local of a field the message does not show and the field names in the
  // patterns (`cause`).
  struct {
    const char* item;
    // The source text whose generated tokens are examined: a keyword, a field's name or index, or
    // a whole attribute.
    const char* location;
    const char* resolution;
    // The tokens at `location` that resolve where `resolution` says, in output order and without
    // the delimiters of groups. `.as_ref()?` also sits at `cause`, as the test above shows, but
    // neither row of that item lists it, so it resolves at neither of the two places.
    const char* names;
  } const cases[] = {
      {R"(enum E { #[error(transparent)] Io(Inner) })", "transparent", "mixed site", "transparent"},
      {R"(enum E { #[error("a")] A { #[source] cause: Option<Inner>, backtrace: Backtrace } })",
       "cause", "mixed site", "source source"},
      {R"(enum E { #[error("a")] A { #[source] cause: Option<Inner>, backtrace: Backtrace } })",
       "cause", "<call site>",
       "cause cause if let : : core : : option : : Option : : Some = & & & , . morvane_provide ; "
       "cause cause"},
      {R"(enum E { #[error("a")] A(#[from] Inner) })", "#[from]", "mixed site", "source source"},
      {R"(enum E { #[error("a")] A(#[from] Inner) })", "#[from]", "<call site>",
       ": : core : : convert : : From < > for"},
      {R"(enum E { #[error("{}", .1)] A(u8, u8) })", "1", "<call site>", "_1"},
  };
  // Two of the items appear twice, once for each resolution, because tokens of both kinds share
  // one location. A failure prints only the item, so tell such rows apart by the names expected.
  for (const auto& c : cases) {
    Item item(c.item, true);
    ASSERT_TRUE(item.ok);
    item.run();
    EXPECT_EQ(item.resolving(c.location, c.resolution), c.names) << c.item;
  }
}

TEST(ImplEnumSpans, FromBlockAtTheAttribute) {
  // #[from] also makes its field the source, so `as_dyn_error` from the Error impl sits at the
  // attribute, ahead of the From impl. Gaps are again tokens placed elsewhere: the user's `Inner`
  // between `<` and `>`, and after `for` the enum's name, which VariantNamesAndSelfType finds at
  // its declaration. The two `source` at the end are the parameter of `from` and its use in the
  // body.
  Item item(R"(enum E { #[error("a")] A(#[from] Inner) })", true);
  ASSERT_TRUE(item.ok);
  item.run();
  EXPECT_EQ(item.at("#[from]"),
            "(&&& (,)) . as_dyn_error () # [automatically_derived] impl :: core :: convert :: "
            "From < > "
            "for {source source}");
}

}  // namespace
}  // namespace morvane::expand
