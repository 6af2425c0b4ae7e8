// Struct generation: items written as Rust in, the generated implementations
// out, compared as canonical token text; then the spans that decide where
// the compiler reports type errors in generated code.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast.h"
#include "attr.h"
#include "expand.h"
#include "expand_support.h"
#include "generics.h"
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
    {"@typed_bt", "let backtrace: &::morvane::__private17::Backtrace ="},
    {"@offer", "request.provide_ref::<::morvane::__private17::Backtrace>(backtrace);"},
    {"@checked", "let _: &::morvane::__private17::Backtrace ="},
    {"@stable_impl", "::morvane::__private17::provide! { @unprovided"},
    {"@fields_impl",
     "#[doc(hidden)] #[automatically_derived] impl ::morvane::__private17::BacktraceFields for"},
    {"@stable_fn", "{ fn backtrace_fields(&self) {"},
    {"@end_check", "} } }"},
    {"@bt", "::morvane::__private17::Backtrace"},
    {"@rt", "::morvane::__private17"},
};

// Binds the shared expander to this file's table, for the tests that compare printed output
// themselves; check hands the table on instead. Several shorthands open braces they don't close,
// so the expected text must close them: @source_fn and @fmt_fn leave one open, @provide_fn two,
// and @stable_impl followed by @stable_fn three in all. The `} } }` that ends many expected texts
// is there for this reason.
std::string expand_shorthands(std::string_view text) {
  return test::expand_shorthands(text, kShorthands);
}

// One item, parsed and modelled; `run` generates from the model.
struct Item : test::Item {
  using test::Item::Item;
  // Generates from `input` and `tree` as they stand at the time of the call, so a test can parse
  // an item, change its display record and then run. Tests assert `ok` first, because the model is
  // only worth reading after a successful parse.
  void run() {
    syntax::Builder b(src.cx(), out);
    impl_struct(input.struct_, tree, b);
    // Checked here so that tests which look at a few picked tokens still notice a group the
    // generator opened and never closed.
    EXPECT_EQ(b.open_groups(), 0u);
  }
};

using Case = test::GoldenCase;

// The expected text goes in with its shorthands unexpanded, since the table is passed along with
// it.
void check(const Case& c) { test::check_golden(c, kShorthands); }

// Rows are description, item, expected text. In the third, `path` is shown by two traits, so
// `match (path, path,)` gives it two locals, `__display_path` for `{path}` and `__field_path` for
// `{path:?}`. `code` is shown once, as `{code:x}`, and is renamed right in the pattern to
// `__field_code`. `extra` is not shown and is bound under its own name. A message with nothing to
// format becomes `write_str`, anything else `write!`.
const Case kMessages[] = {
    {"a unit struct with a message: empty error impl, then Display",
     R"(#[error("plain")] struct Plain;)",
     R"(@derived impl @rt::Error for Plain {} @derived impl ::core::fmt::Display for Plain {
        @fmt_fn __formatter.write_str("plain") } })"},
    {"no display attribute: the error impl alone", "struct Bare { a: u8 }",
     R"(@derived impl @rt::Error for Bare {})"},
    {"a field shown once as it is is bound as the message's local; one shown twice goes through "
     "the match; one not shown is still read",
     R"(#[error("{path}: {code:x} {path:?}")] struct R { path: String, code: u32, extra: u8 })",
     R"(@derived impl @rt::Error for R {}
        @derived impl ::core::fmt::Display for R { @fmt_fn
          let Self { path, code: __field_code, extra: extra } = self;
          match (path, path,) {
            (__display_path, __field_path,) =>
              ::core::write!(__formatter, "{__display_path}: {__field_code:x} {__field_path:?}") } } })"},
    {"explicit arguments go through write! and bind positional fields",
     R"(#[error("{} of {}", .0, .1)] struct Pair(u8, u16);)",
     R"(@derived impl @rt::Error for Pair {} @derived impl ::core::fmt::Display for Pair {
        @fmt_fn let Self(_0, _1) = self; ::core::write!(__formatter, "{} of {}", (_0,).0,
        (_1,).0) } })"},
    {"keyword fields bind in raw form, as does every field written raw",
     R"(#[error("kw")] struct Kw { r#type: u8, r#source: u8, gen: u8 })",
     R"(@derived impl @rt::Error for Kw {} @derived impl ::core::fmt::Display for Kw {
        @fmt_fn let Self { r#type: r#type, r#source: r#source, r#gen: r#gen } = self;
        __formatter.write_str("kw") } })"},
};

// The rows differ in how a field becomes a `&dyn Error`. A type known for certain to be std's
// coerces from `&self.cause`. Other types go through `(&&&(&self.cause,)).as_dyn_error()`, where
// Rust's method lookup picks the trait implementation by how many references it has to strip. An
// `Option` adds `.as_ref()?`, so `None` makes `source` return `None`. A source found by its name
// alone is also wrapped in `ErrorSource::error_source`; one marked by an attribute is not. None of
// these rows has a backtrace, so none gets a `provide` method.
const Case kSources[] = {
    {"a #[source] field of std's type, from the crate root",
     R"(#[error("read")] struct Read { #[source] cause: ::std::io::Error, path: String })",
     R"(@derived impl @rt::Error for Read { @source_fn @some(&self.cause) } } @derived impl
        ::core::fmt::Display for Read { @fmt_fn let Self { cause: cause, path: path } =
        self; __formatter.write_str("read") } })"},
    {"a std path that may start at a module of the user's: the method every error has",
     R"(#[error("read")] struct Read { #[source] cause: std::io::Error })",
     R"(@derived impl @rt::Error for Read { @source_fn use @rt::DynError as _;
        @some(self.cause.dyn_error()) } } @derived impl ::core::fmt::Display for Read {
        @fmt_fn let Self { cause: cause } = self; __formatter.write_str("read") } })"},
    {"and transparent", R"(#[error(transparent)] struct Fwd(core::fmt::Error);)",
     R"(@derived impl @rt::Error for Fwd { @source_fn use @rt::DynError as _;
        self.0.dyn_source() } } @derived impl ::core::fmt::Display for Fwd { @fmt_fn
        ::core::fmt::Display::fmt(&self.0, __formatter) } })"},
    {"a field named source, optional and boxed",
     "struct Opt { source: Option<Box<dyn std::error::Error + Send + Sync>> }",
     R"(@derived impl @rt::Error for Opt { @source_fn @use_dyn
        @some(@rt::ErrorSource::error_source((&&&(self.source.as_ref()?,)).as_dyn_error())) } })"},
    {"a positional #[source]", "struct Pos(u8, #[source] Inner);",
     R"(@derived impl @rt::Error for Pos { @source_fn @use_dyn
        @some((&&&(&self.1,)).as_dyn_error()) } })"},
    {"a field named r#source is no source", "struct Raw { r#source: Inner }",
     R"(@derived impl @rt::Error for Raw {})"},
    {"transparent: forward source and Display to the one field",
     "#[error(transparent)] struct Fwd(Inner);",
     R"(@derived impl @rt::Error for Fwd { @source_fn @use_dyn
        @rt::Error::source((&&&(&self.0,)).as_dyn_error()) } } @derived impl
        ::core::fmt::Display for Fwd { @fmt_fn ::core::fmt::Display::fmt(&self.0,
        __formatter) } })"},
};

// The order inside `provide` matters: a `Request` keeps the first value offered for a type, so
// forwarding to the source before offering our own field lets the backtrace nearest the failure
// win. Next to `provide`, a `BacktraceFields` implementation under `@unprovided` puts the same
// field through a typed `let _`. A field that is both source and backtrace gets neither the offer
// nor that implementation, since forwarding already reaches it.
const Case kBacktraces[] = {
    {"a backtrace without a source: no MorvaneProvide import",
     "struct Bt { backtrace: std::backtrace::Backtrace }",
     R"(@derived impl @rt::Error for Bt { @provide_fn let backtrace: &@bt = &self.backtrace;
        request.provide_ref::<@bt>(backtrace); } } } @stable_impl @fields_impl Bt @stable_fn
        let _: &@bt = &self.backtrace; } } })"},
    {"an optional #[backtrace] without a source",
     "struct OptBt { #[backtrace] trace: Option<Backtrace> }",
     R"(@derived impl @rt::Error for OptBt { @provide_fn if let @some(backtrace) =
        &self.trace { let backtrace: &@bt = backtrace;
        request.provide_ref::<@bt>(backtrace); } } } } @stable_impl @fields_impl OptBt
        @stable_fn if let @some(backtrace) = &self.trace { let _: &@bt = backtrace; } } } })"},
    {"a source and a backtrace: forward, then offer our own",
     "struct Chain { #[source] cause: Inner, backtrace: Backtrace }",
     R"(@derived impl @rt::Error for Chain { @source_fn @use_dyn
        @some((&&&(&self.cause,)).as_dyn_error()) } @provide_fn @use_provide
        (&&&(&self.cause,)).morvane_provide(request); let backtrace: &@bt = &self.backtrace;
        request.provide_ref::<@bt>(backtrace); } } } @stable_impl @fields_impl Chain
        @stable_fn let _: &@bt = &self.backtrace; } } })"},
    {"an optional source and an optional backtrace",
     "struct Maybe { source: Option<Inner>, #[backtrace] trace: Option<Backtrace> }",
     R"(@derived impl @rt::Error for Maybe { @source_fn @use_dyn
        @some(@rt::ErrorSource::error_source((&&&(self.source.as_ref()?,)).as_dyn_error())) } @provide_fn @use_provide if
        let @some(source) = &self.source { (&&&(source,)).morvane_provide(request); } if let
        @some(backtrace) = &self.trace { let backtrace: &@bt = backtrace;
        request.provide_ref::<@bt>(backtrace); } } } } @stable_impl @fields_impl Maybe
        @stable_fn if let @some(backtrace) = &self.trace { let _: &@bt = backtrace; } } } })"},
    {"one field that is source and backtrace: forward only",
     "struct Same { #[source] #[backtrace] cause: Inner }",
     R"(@derived impl @rt::Error for Same { @source_fn @use_dyn
        @some((&&&(&self.cause,)).as_dyn_error()) } @provide_fn @use_provide
        (&&&(&self.cause,)).morvane_provide(request); } } })"},
};

// Inferred bounds differ by implementation. `Error` gets bounds for a source whose type mentions a
// type parameter, plus `Self: Debug + Display`, the supertraits of `Error`, which a generic struct
// may meet only for some arguments. A source is returned as `&(dyn Error + 'static)` and so needs
// `'static`; a transparent field only has its own `source` called and does not. In the row with
// `U: ::std::error::Error + 'static + fmt::Debug` the needed bounds are already stated, so only
// the `Self` bounds are added.
const Case kGenerics[] = {
    {"a transparent generic field: Error without 'static, and Display",
     "#[error(transparent)] struct Wrap<E> { inner: E }",
     R"(@derived impl<E> @rt::Error for Wrap<E> where E: @rt::Error, @self_bounds {
        @source_fn @rt::Error::source(&self.inner) } } @derived impl<E> ::core::fmt::Display
        for Wrap<E> where E: ::core::fmt::Display { @fmt_fn
        ::core::fmt::Display::fmt(&self.inner, __formatter) } })"},
    {"an optional generic source: the bound is on the inner type",
     R"(#[error("g")] struct Gen<T> { #[source] cause: Option<T> })",
     R"(@derived impl<T> @rt::Error for Gen<T> where T: @rt::Error + 'static, @self_bounds {
        @source_fn @some(self.cause.as_ref()?) } } @derived impl<T> ::core::fmt::Display for
        Gen<T> { @fmt_fn let Self { cause: cause } = self; __formatter.write_str("g") } })"},
    {"a source that does not mention the parameter adds nothing",
     "struct Mixed<T> { #[source] cause: Inner, extra: T }",
     R"(@derived impl<T> @rt::Error for Mixed<T> where @self_bounds { @source_fn @use_dyn
        @some((&&&(&self.cause,)).as_dyn_error()) } })"},
    {"lifetime and const parameters alone get no Self bounds",
     R"(#[error("l")] struct Borrow<'a, const N: usize> { name: &'a [u8; N] })",
     R"(@derived impl<'a, const N: usize> @rt::Error for Borrow<'a, N> {} @derived impl<'a,
        const N: usize> ::core::fmt::Display for Borrow<'a, N> { @fmt_fn let Self { name:
        name } = self; __formatter.write_str("l") } })"},
    {"defaults are dropped, bounds kept",
     "struct Def<T: Clone = u8, const N: usize = 3> { #[source] cause: T }",
     R"(@derived impl<T: Clone, const N: usize> @rt::Error for Def<T, N> where T: @rt::Error
        + 'static, @self_bounds { @source_fn @some(&self.cause) } })"},
    {"the item's predicates come first; a type they bound takes its inferred bounds there",
     "struct W<T> where T: Clone { #[source] cause: T }",
     R"(@derived impl<T> @rt::Error for W<T> where T: Clone + @rt::Error + 'static,
        @self_bounds { @source_fn @some(&self.cause) } })"},
    {"a trailing comma of the item's where clause is not doubled",
     "struct W<T> where T: Clone, { #[source] cause: T }",
     R"(@derived impl<T> @rt::Error for W<T> where T: Clone + @rt::Error + 'static,
        @self_bounds { @source_fn @some(&self.cause) } })"},
    {"a bound the item states is not inferred again",
     R"(#[error("{0} {1:?}")] struct D<T: std::fmt::Display, U>(T, #[source] U) where U:
        ::std::error::Error + 'static + fmt::Debug;)",
     R"(@derived impl<T: std::fmt::Display, U> @rt::Error for D<T, U> where U:
        ::std::error::Error + 'static + fmt::Debug, @self_bounds { @source_fn @some(&self.1)
        } } @derived impl<T: std::fmt::Display, U> ::core::fmt::Display for D<T, U> where U:
        ::std::error::Error + 'static + fmt::Debug { @fmt_fn let Self(__display0, __field1) =
        self; ::core::write!(__formatter, "{__display0} {__field1:?}") } })"},
    {"a bare `Error` may be another crate's trait",
     R"(#[error("e")] struct B<T: Error>(#[source] T);)",
     R"(@derived impl<T: Error> @rt::Error for B<T> where T: @rt::Error + 'static,
        @self_bounds { @source_fn @some(&self.0) } } @derived impl<T: Error>
        ::core::fmt::Display for B<T> { @fmt_fn let Self(_0) = self;
        __formatter.write_str("e") } })"},
    {"nothing inferred: the where clause as written, trailing comma included",
     R"(#[error("k")] struct K<'a> where 'a: 'a, { s: &'a str })",
     R"(@derived impl<'a> @rt::Error for K<'a> where 'a: 'a, {} @derived impl<'a>
        ::core::fmt::Display for K<'a> where 'a: 'a, { @fmt_fn let Self { s: s } = self;
        __formatter.write_str("k") } })"},
};

// The value is built with braces even for tuple structs, as in `Io { 0: source, }`, which Rust
// accepts and which lets one form serve both kinds. For `Option<Inner>` the conversion is from
// `Inner` and stores `Some(source)`. A plain backtrace field is filled through
// `From::from(capture())`, so a type such as `Arc<Backtrace>` can be filled too, while an optional
// one gets `Some(capture())` directly. The `BacktraceFields` implementation follows the `From`
// block.
const Case kFroms[] = {
    {"From for a positional #[from] field",
     R"(#[error("io")] struct Io(#[from] ::std::io::Error);)",
     R"(@derived impl @rt::Error for Io { @source_fn @some(&self.0) } } @derived impl
        ::core::fmt::Display for Io { @fmt_fn let Self(_0) = self;
        __formatter.write_str("io") } } @derived impl ::core::convert::From< ::std::io::Error>
        for Io { fn from(source: ::std::io::Error) -> Self { Io { 0: source, } } })"},
    {"From of an optional source captures a backtrace",
     "struct Load { #[from] source: Option<Inner>, backtrace: Backtrace }",
     R"(@derived impl @rt::Error for Load { @source_fn @use_dyn
        @some((&&&(self.source.as_ref()?,)).as_dyn_error()) } @provide_fn @use_provide if
        let @some(source) = &self.source { (&&&(source,)).morvane_provide(request); } let
        backtrace: &@bt = &self.backtrace; request.provide_ref::<@bt>(backtrace); } } }
        @derived impl ::core::convert::From<Inner> for Load { fn from(source: Inner) -> Self
        { Load { source: @some(source), backtrace:
        ::core::convert::From::from(@bt::capture()) } } } @stable_impl @fields_impl Load
        @stable_fn let _: &@bt = &self.backtrace; } } })"},
    {"an optional #[backtrace] is filled with Some",
     "struct LoadOpt(#[from] Inner, #[backtrace] Option<Backtrace>);",
     R"(@derived impl @rt::Error for LoadOpt { @source_fn @use_dyn
        @some((&&&(&self.0,)).as_dyn_error()) } @provide_fn @use_provide
        (&&&(&self.0,)).morvane_provide(request); if let @some(backtrace) = &self.1 { let
        backtrace: &@bt = backtrace; request.provide_ref::<@bt>(backtrace); } } } } @derived
        impl ::core::convert::From<Inner> for LoadOpt { fn from(source: Inner) -> Self {
        LoadOpt { 0: source, 1: @some(@bt::capture()) } } } @stable_impl @fields_impl
        LoadOpt @stable_fn if let @some(backtrace) = &self.1 { let _: &@bt = backtrace; } }
        } })"},
    {"a #[from] field that is the backtrace gets no capture", "struct Only(#[from] Backtrace);",
     R"(@derived impl @rt::Error for Only { @source_fn @use_dyn
        @some((&&&(&self.0,)).as_dyn_error()) } @provide_fn @use_provide
        (&&&(&self.0,)).morvane_provide(request); } } } @derived impl
        ::core::convert::From<Backtrace> for Only { fn from(source: Backtrace) -> Self {
        Only { 0: source, } } })"},
    {"From keeps the struct's own where clause and nothing inferred",
     R"(#[error("g")] struct GenFrom<T> where T: Copy { #[from] source: T })",
     R"(@derived impl<T> @rt::Error for GenFrom<T> where T: Copy + @rt::Error + 'static,
        @self_bounds { @source_fn @some(&self.source) } } @derived impl<T>
        ::core::fmt::Display for GenFrom<T> where T: Copy { @fmt_fn let Self { source:
        source } = self; __formatter.write_str("g") } } @derived impl<T>
        ::core::convert::From<T> for GenFrom<T> where T: Copy { fn from(source: T) -> Self {
        GenFrom { source: source, } } })"},
};

// A failed assertion inside check leaves only that helper, so the loop still goes on to the
// remaining rows. The same holds for the four tests below.
TEST(ImplStruct, Messages) {
  for (const Case& c : kMessages) check(c);
}
TEST(ImplStruct, Sources) {
  for (const Case& c : kSources) check(c);
}
TEST(ImplStruct, Backtraces) {
  for (const Case& c : kBacktraces) check(c);
}
TEST(ImplStruct, GenericBounds) {
  for (const Case& c : kGenerics) check(c);
}
TEST(ImplStruct, FromConversions) {
  for (const Case& c : kFroms) check(c);
}

// A generic source's bound is on what it reaches through the pointers std
// writes around errors; one that names the item itself asks only `'static`.
TEST(ImplStruct, SourceBoundsOnWhatTheSourceReaches) {
  // `field` also serves as the description of the case when a row fails.
  struct Row {
    const char* field;      // the type of `#[source] cause`
    const char* predicate;  // before `Self: Debug + Display`; empty for none
  };
  // Peeling goes on while the outer type is a std pointer: `Rc<Box<Vec<E>>>` loses `Rc`, then
  // `Box`, and stops at `Vec<E>`. `Pin` is peeled only around another pointer, and `Option` only
  // when outermost. The space before a colon is part of the expected text: `Pin<E> :` ends in the
  // field's last `>`, while the `>` of `Vec<E>:` was followed by another `>` in the source and
  // keeps that joint spacing. The item itself gets no `Error` bound, because the implementation
  // would then depend on itself.
  const Row rows[] = {
      {"E", "E: @rt::Error + 'static,"},
      {"Rc<E>", "E: @rt::Error + 'static,"},
      {"std::sync::Arc<E>", "E: @rt::Error + 'static,"},
      {"Box<E>", "E: @rt::Error + 'static,"},
      {"&'static E", "E: @rt::Error + 'static,"},
      {"&'static mut E", "E: @rt::Error + 'static,"},
      {"Pin<Box<E>>", "E: @rt::Error + 'static,"},
      {"core::pin::Pin<&'static E>", "E: @rt::Error + 'static,"},
      {"Rc<Box<Vec<E>>>", "Vec<E>: @rt::Error + 'static,"},
      {"Option<Rc<E>>", "E: @rt::Error + 'static,"},
      {"Rc<Option<E>>", "Option<E>: @rt::Error + 'static,"},
      // Not a pointer, or not one of std's: the type itself, as for any
      // generic error type.
      {"Pin<E>", "Pin<E> : @rt::Error + 'static,"},
      {"Wrapper<E>", "Wrapper<E> : @rt::Error + 'static,"},
      {"Box<E, A>", "Box<E, A> : @rt::Error + 'static,"},
      {"Rc<Leaf>", ""},
      {"&'static (dyn std::error::Error + Send)", ""},
      // The item itself, by name or as `Self`, behind pointers or not.
      {"Option<Box<S<E, A>>>", "S<E, A>: 'static,"},
      {"Rc<Self>", "Self: 'static +"},
      {"Wrapper<S<E, A>>", "Wrapper<S<E, A>> : 'static,"},
      // Another type of the same name, and a trait object's names, are not
      // the item.
      {"Rc<other::S<E>>", "other::S<E>: @rt::Error + 'static,"},
      {"Box<dyn S<E>>", ""},
  };
  for (const Row& row : rows) {
    // Bounds are merged per type, so when the source already puts `'static` on `Self`, `Debug` and
    // `Display` join that predicate instead of forming a second one. The predicate then ends in
    // `+`, and the bounds are appended without the `Self:` that @self_bounds would repeat.
    bool self = std::string_view(row.predicate).starts_with("Self");
    // Tells optional rows by their spelling, so a new row written as `core::option::Option<...>`
    // would need this test widened.
    bool optional = std::string_view(row.field).starts_with("Option<");
    // Both parameters are declared for every row, though many fields mention only `E` and some
    // neither. An unused parameter would stop rustc, but here only the generated text is compared.
    std::string item = std::string("struct S<E, A> { #[source] cause: ") + row.field + " }";
    // A field of the type parameter itself is an error as it is.
    bool plain = std::string_view(row.field) == "E";
    // This expression goes into either form of the result. For `Option<Rc<E>>` it gives
    // `(&&&(self.cause.as_ref()?,)).as_dyn_error()`, for `E` the bare `&self.cause`.
    std::string access = optional ? "self.cause.as_ref()?" : "&self.cause";
    std::string expected =
        std::string("@derived impl<E, A> @rt::Error for S<E, A> where ") + row.predicate +
        (self ? " ::core::fmt::Debug + ::core::fmt::Display" : " @self_bounds") + " { @source_fn " +
        (plain ? "@some(" + access + ")"
               : "@use_dyn @some((&&&(" + access + ",)).as_dyn_error())") +
        " } }";
    // The strings are locals of the loop body and so outlive the call that reads them through
    // these pointers.
    check(Case{row.field, item.c_str(), expected.c_str()});
  }
}

// A field nested deeper than rustc can bind is bound only when the message
// names it; every other field is bound as always.
TEST(ImplStruct, FieldsTooDeepToBindStayUnboundUnlessNamed) {
  // Wraps `u8` in the given number of parentheses, so `deep(2)` is `((u8))`. Each pair counts as
  // one level of nesting in the type.
  auto deep = [](int levels) {
    return std::string(static_cast<size_t>(levels), '(') + "u8" + std::string(levels, ')');
  };
  struct DeepCase {
    std::string item;
    const char* pattern;
  };
  // The first row holds both sides of the limit: `e` at 128 levels is still bound, `d` at 129 is
  // dropped and `..` stands in for it. The second names `d` in its arguments, which forces the
  // binding. A tuple pattern has to keep one entry per position, so there a field left out becomes
  // `_`.
  const DeepCase cases[] = {
      {"#[error(\"x\")] struct S { a: u8, d: " + deep(129) + ", e: " + deep(128) + " }",
       "{a: a, e: e, ..}"},
      {"#[error(\"{}\", .d)] struct S { a: u8, d: " + deep(129) + " }", "{a: a, d}"},
      {"#[error(\"{0}\")] struct S(u8, " + deep(129) + ");", "(__display0, _)"},
      {"#[error(\"x\")] struct S(" + deep(129) + ");", "(_)"},
  };
  for (const DeepCase& c : cases) {
    Item item(c.item);
    ASSERT_TRUE(item.ok) << c.item;
    item.run();
    std::string out = test::print(item.out);
    // Only the `let` is searched for in the output, so a row need not spell out the rest of the
    // implementations. Both sides go through canon, which makes their spacing comparable.
    std::string want = "let Self " + test::canon(c.pattern) + " = self";
    EXPECT_NE(out.find(test::canon(want)), std::string::npos) << c.item << "\n" << out;
  }
}

// What message rewriting leaves in a display record, set by hand here: the
// traits its placeholders need, the wrapper import, its locals.
TEST(ImplStruct, DisplayBoundsFromFieldTraits) {
  // The traits are inserted out of order on purpose, field 1 before field 0 and `Display` before
  // `Debug`. The expected clause is in field order, with `Debug` before `Display`, so the result
  // must not depend on the order in which placeholders were met. The item is run by hand instead
  // of through check because its record is changed after parsing.
  Item item(R"(#[error("m")] struct D<T, U>(T, Vec<U>, u8);)");
  ASSERT_TRUE(item.ok);
  // The display record exists because the item carries an `#[error(...)]` message; without one
  // there would be nothing to dereference.
  attr::Display& d = *item.input.struct_.attrs.display;
  d.insert_field_trait(1, attr::Trait::LowerHex);
  d.insert_field_trait(0, attr::Trait::Display);
  d.insert_field_trait(2, attr::Trait::Debug);  // `u8` mentions no parameter
  d.insert_field_trait(0, attr::Trait::Debug);
  // Brings in the `AsDisplay` import, which has to stand in the body before any `.as_display()`
  // call can resolve.
  d.needs_as_display = true;
  item.run();
  EXPECT_EQ(test::print(item.out), test::canon(expand_shorthands(R"(
      @derived impl<T, U> @rt::Error for D<T, U> where @self_bounds {}
      @derived impl<T, U> ::core::fmt::Display for D<T, U>
        where T: ::core::fmt::Debug + ::core::fmt::Display, Vec<U>: ::core::fmt::LowerHex {
        @fmt_fn use @rt::AsDisplay as _; let Self (_0, _1, _2) = self;
          __formatter.write_str("m") } })")));
}

// The display body: the write expression, the binding match and the
// recursion warning, in the forms a rewritten message can take.
TEST(ImplStruct, DisplayBodyForms) {
  struct BodyCase {
    const char* what;
    int bindings;  // locals `__display0`.. bound to `(_0,).as_display()`..
    bool needs_formatting;
    bool formats_self;
    const char* arguments;  // appended after the literal
    const char* body;       // expected, after `let Self (_0) = self;`
  };
  // The flags act separately: the literal is the same `"m"` in every row, so what selects `write!`
  // over `write_str` is `needs_formatting` and not the text. The one-binding row pins the comma in
  // `(__display0,)`; without it Rust reads plain parentheses and the two sides of the match would
  // no longer both be tuples.
  const BodyCase cases[] = {
      {"plain text is written as is", 0, false, false, "", R"(__formatter.write_str("m"))"},
      {"escaped braces still go through write!", 0, true, false, "",
       R"(::core::write!(__formatter, "m"))"},
      {"arguments keep their own leading comma", 0, true, false, ", 1",
       R"(::core::write!(__formatter, "m", 1))"},
      {"one binding is a one-element tuple on both sides", 1, true, false, "",
       R"(match ((_0,).as_display(),) { (__display0,) => ::core::write!(__formatter, "m") })"},
      {"three bindings, each followed by a comma, in order", 3, true, false, "",
       R"(match ((_0,).as_display(), (_0,).as_display(), (_0,).as_display(),) {
            (__display0, __display1, __display2,) => ::core::write!(__formatter, "m") })"},
      {"the recursion warning comes before the match", 1, true, true, "",
       R"(#[warn(unconditional_recursion)] fn _fmt() { _fmt() }
          match ((_0,).as_display(),) { (__display0,) => ::core::write!(__formatter, "m") })"},
  };
  // One name per possible binding, so a row may ask for at most three; a larger count would index
  // past the end.
  static constexpr std::string_view kLocals[] = {"__display0", "__display1", "__display2"};
  for (const BodyCase& c : cases) {
    // Parsed afresh for each row, since the loop writes flags, arguments and bindings into the
    // item's display record.
    Item item(R"(#[error("m")] struct D(u8);)");
    ASSERT_TRUE(item.ok);
    attr::Display& d = *item.input.struct_.attrs.display;
    d.needs_formatting = c.needs_formatting;
    d.formats_self = c.formats_self;
    test::Source args(c.arguments);
    d.arguments = args.stream();
    for (int i = 0; i < c.bindings; ++i) {
      attr::Binding binding;
      // The builder writes straight into the binding's value, so it must be done before the
      // binding is moved into the list at the end of the loop body.
      syntax::Builder lb(item.src.cx(), binding.value);
      lb.code("(_0,).as_display()");
      binding.local.kind = syntax::TokenKind::Ident;
      binding.local.text = kLocals[i];
      binding.local.span = item.src.cx().call_site();
      d.local_bindings.push_back(std::move(binding));
    }
    item.run();
    std::string expected =
        std::string(
            "@derived impl @rt::Error for D {} @derived impl ::core::fmt::Display for D {"
            " @fmt_fn let Self (_0) = self; ") +
        c.body + " } }";
    EXPECT_EQ(test::print(item.out), test::canon(expand_shorthands(expected))) << c.what;
    // `_fmt` calls itself so that rustc's `unconditional_recursion` lint fires on it, which is how
    // a message that formats `self` gets its warning. The literal closes the picked text because
    // it sits at the same place as the warning item.
    if (c.formats_self) {
      // The whole warning item sits at the message, so the lint points there.
      EXPECT_EQ(item.at("\"m\""), test::canon(R"(#[warn(unconditional_recursion)] fn _fmt() {
                                                  _fmt() } "m")"));
    }
  }
}

TEST(ImplStruct, TraitPaths) {
  // The leading `::` makes each path start at the crate names, so a module called `core` in the
  // user's code cannot capture it.
  const std::pair<attr::Trait, const char*> table[] = {
      {attr::Trait::Debug, "::core::fmt::Debug"},
      {attr::Trait::Display, "::core::fmt::Display"},
      {attr::Trait::Octal, "::core::fmt::Octal"},
      {attr::Trait::LowerHex, "::core::fmt::LowerHex"},
      {attr::Trait::UpperHex, "::core::fmt::UpperHex"},
      {attr::Trait::Pointer, "::core::fmt::Pointer"},
      {attr::Trait::Binary, "::core::fmt::Binary"},
      {attr::Trait::LowerExp, "::core::fmt::LowerExp"},
      {attr::Trait::UpperExp, "::core::fmt::UpperExp"},
  };
  for (const auto& [t, path] : table) {
    test::Source src("x");
    syntax::TokenStream out;
    syntax::Builder b(src.cx(), out);
    b.at(0);  // the trait path ignores the builder's span
    attr::trait_to_tokens(t, b);
    EXPECT_EQ(test::print(out), test::canon(path));
    // The text alone would not show a token left at the span the builder was set to, so the span
    // of each token is compared as well.
    for (const syntax::Token& tok : out) EXPECT_EQ(tok.span, src.cx().call_site()) << path;
  }
}

// ---- generation helpers ----

TEST(GenerationHelpers, OptionalTypes) {
  // Recognition goes by the last path segment: it must be `Option` with exactly one type argument,
  // whatever the path before it, so `my::Option<...>` counts. In `Option<E>::Item` the last
  // segment is `Item`. References, parentheses and outer types such as `Box` are not looked
  // through.
  const std::pair<const char*, const char*> cases[] = {
      // (field type, the inner type; null when not optional)
      {"Option<E>", "E"},
      {"core::option::Option<Box<dyn Error>>", "Box<dyn Error>"},
      {"my::Option<Vec<u8> >", "Vec<u8>"},
      {"Option", nullptr},
      {"Option<>", nullptr},
      {"Option<A, B>", nullptr},
      {"Option<'a>", nullptr},
      {"Option<N = u8>", nullptr},
      {"&Option<E>", nullptr},
      {"(Option<E>)", nullptr},
      {"Box<Option<E>>", nullptr},
      {"Option<E>::Item", nullptr},
      {"Optional<E>", nullptr},
  };
  for (const auto& [type, inner] : cases) {
    Item item(std::string("struct S { a: ") + type + " }");
    ASSERT_TRUE(item.ok) << type;
    const syntax::Type& ty = *item.input.struct_.fields[0].ty;
    EXPECT_EQ(type_is_option(ty, item.tree), inner != nullptr) << type;
    // For a type that is not optional the function returns the type itself, so callers can use the
    // result without asking first. That is why a null `inner` is compared with the whole type.
    EXPECT_EQ(syntax::print(unoptional_type(ty, item.tree)), test::canon(inner ? inner : type))
        << type;
  }
}

TEST(GenerationHelpers, FieldPatternsAndInitializers) {
  struct HelperCase {
    const char* item;
    const char* pattern;
    const char* initializer;  // for the first `#[from]` field and the backtrace field
  };
  // The initializer covers the `#[from]` field and the backtrace field and nothing else: the `u8`
  // at index 0 of the third row gets no entry. Tuple fields are named by index, `1: ...`, and raw
  // names keep their `r#`. The comma after the source belongs to that entry and stays when no
  // backtrace follows.
  const HelperCase cases[] = {
      {"struct S;", "{}", nullptr},
      {"struct S(#[from] E);", "(_0)", "{0: source,}"},
      {"struct S(u8, #[from] Option<E>, Backtrace);", "(_0, _1, _2)",
       "{1: ::core::option::Option::Some(source), "
       "2: ::core::convert::From::from(::morvane::__private17::Backtrace::capture())}"},
      {"struct S { #[from] r#type: E, #[backtrace] r#loop: Option<Backtrace> }", "{r#type, r#loop}",
       "{r#type: source, r#loop: ::core::option::Option::Some("
       "::morvane::__private17::Backtrace::capture())}"},
  };
  for (const HelperCase& c : cases) {
    Item item(c.item);
    ASSERT_TRUE(item.ok) << c.item;
    const Struct& st = item.input.struct_;
    syntax::TokenStream pattern;
    syntax::Builder pb(item.src.cx(), pattern);
    fields_pat(st.fields, pb);
    EXPECT_EQ(test::print(pattern), test::canon(c.pattern)) << c.item;
    // A null initializer marks an item without a `#[from]` field, for which the dereference of
    // `from_field()` below would have nothing to point to. A missing backtrace field needs no such
    // guard, as the second row shows.
    if (!c.initializer) continue;
    syntax::Token source;
    source.kind = syntax::TokenKind::Ident;
    source.text = "source";
    source.span = item.src.cx().call_site();
    syntax::TokenStream init;
    syntax::Builder ib(item.src.cx(), init);
    from_initializer(*st.from_field(), st.distinct_backtrace_field(item.tree), source, item.tree,
                     ib);
    EXPECT_EQ(test::print(init), test::canon(c.initializer)) << c.item;
  }
}

TEST(GenerationHelpers, UseAsDisplayAndCallSiteIdent) {
  test::Source src("Name");
  syntax::TokenStream out;
  syntax::Builder b(src.cx(), out);
  // Must leave the stream untouched, so that the same stream can then show exactly what the `true`
  // call writes.
  use_as_display(false, b);
  EXPECT_TRUE(out.empty());
  use_as_display(true, b);
  EXPECT_EQ(test::print(out), test::canon("use ::morvane::__private17::AsDisplay as _;"));

  const syntax::Token& name = src.stream()[0];
  syntax::Token moved = call_site_ident(name, src.cx());
  EXPECT_EQ(moved.text, "Name");
  const syntax::SpanEntry* e = src.cx().entry(moved.span);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, syntax::SpanKind::Located);
  // A located span is a pair: `a` is the place the compiler points at, `b` the context the name is
  // looked up in. The span tests further down rely on this split.
  EXPECT_EQ(e->a, name.span);
  EXPECT_EQ(e->b, src.cx().call_site());
}

// ---- inferred bounds ----

struct BoundsCase {
  const char* what;
  const char* item;  // supplies the generics and the where clause
  std::vector<std::pair<const char*, const char*>> inserts;  // (type, bound)
  const char* where;                                         // expected, "" for no tokens at all
};

TEST(InferredBounds, MergedPerTypeInFirstRecordedOrder) {
  // In the third row `T` already has a predicate, so `Display` and `Debug` are appended to it and
  // the repeated `Display` is dropped, while `U` gets a new predicate at the end. In the fourth,
  // `V` has two predicates: what either one states is left out, and the new `Octal` goes into the
  // first. `U:` with no bounds is filled in place. Types and bounds are compared by their tokens,
  // so `std::vec::Vec<T>` and `Vec<T>` stay two types.
  const BoundsCase cases[] = {
      {"nothing recorded, no where clause: no tokens", "struct S<T>(T);", {}, ""},
      {"nothing recorded: the where clause as written",
       "struct S<T> where T: Clone, { a: T }",
       {},
       "where T: Clone,"},
      {"types in first-recorded order, bounds merged, repeats dropped",
       "struct S<T, U>(T, U) where T: Clone;",
       {{"T", "::core::fmt::Display"},
        {"U", "::core::fmt::Debug"},
        {"T", "::core::fmt::Debug"},
        {"T", "::core::fmt::Display"}},
       "where T: Clone + ::core::fmt::Display + ::core::fmt::Debug, U: ::core::fmt::Debug"},
      {"a bound the item states, on the parameter or in its where clause, is left out",
       "struct S<T: fmt::Debug + Display, U: Clone, V>(T, U, V) where V: core::fmt::LowerHex, "
       "U:, V: 'static +;",
       {{"T", "::core::fmt::Display"},
        {"T", "::core::fmt::Debug"},
        {"U", "::core::fmt::Debug"},
        {"V", "::core::fmt::LowerHex"},
        {"V", "'static"},
        {"V", "::core::fmt::Octal"}},
       "where V: core::fmt::LowerHex + ::core::fmt::Octal, U: ::core::fmt::Debug, V: 'static +"},
      {"a trait of another path is another trait",
       "struct S<T: my::Display + fmt::Display::X>(T);",
       {{"T", "::core::fmt::Display"}},
       "where T: ::core::fmt::Display"},
      {"one type, one bound, recorded twice",
       "struct S<T>(T, T);",
       {{"T", "::core::fmt::Display"}, {"T", "::core::fmt::Display"}},
       "where T: ::core::fmt::Display"},
      {"spacing does not make another type, spelling does",
       "struct S<T>(T);",
       {{"Vec<T>", "A"}, {"Vec < T >", "B"}, {"std::vec::Vec<T>", "A"}, {"Vec<T>", "A"}},
       "where Vec<T> : A + B, std::vec::Vec<T> : A"},  // the types' `>` end their texts
      {"a trailing comma is not doubled",
       "struct S<T> where T: Clone, { a: T }",
       {{"T", "Copy"}},
       "where T: Clone + Copy,"},
      {"the item's empty where clause gets the predicates",
       "struct S<T>(T) where;",
       {{"T", "Copy"}},
       "where T: Copy"},
      {"Self bounds join like any other type",
       "struct S<T>(T);",
       {{"T", "::morvane::__private17::Error + 'static"},
        {"Self", "::core::fmt::Debug"},
        {"Self", "::core::fmt::Display"}},
       "where T: ::morvane::__private17::Error + 'static, "
       "Self: ::core::fmt::Debug + ::core::fmt::Display"},
  };
  for (const BoundsCase& c : cases) {
    Item item(c.item);
    ASSERT_TRUE(item.ok) << c.what;
    // A deque, because adding at its end leaves references to earlier elements valid. `t` is still
    // in use after the second `emplace_back`, and a vector could have moved it by then. The deque
    // also keeps the sources alive while the bounds are written out.
    std::deque<test::Source> pieces;
    generics::InferredBounds bounds;
    for (const auto& [type, bound] : c.inserts) {
      const test::Source& t = pieces.emplace_back(type);
      const test::Source& b = pieces.emplace_back(bound);
      bounds.insert(t.tokens(), b.tokens());
    }
    // Asked twice: each answer starts again from the item's generics.
    for (int round = 0; round < 2; ++round) {
      syntax::TokenStream out;
      syntax::Builder b(item.src.cx(), out);
      bounds.augment_where_clause(item.tree.generics, item.tree, b);
      EXPECT_EQ(test::print(out), test::canon(c.where)) << c.what << ", round " << round;
    }
  }
}

// Both fields have the type `T`, so the two records merge into one predicate. Which tokens survive
// decides which field the compiler names when the bound fails, and it has to be the first.
TEST(InferredBounds, FirstRecordedTokensKeepTheirSpans) {
  Item item("struct S<T>(T, T);");
  ASSERT_TRUE(item.ok);
  const syntax::Field& first = item.tree.field_list[0];
  const syntax::Field& second = item.tree.field_list[1];
  test::Source bound("Copy");
  generics::InferredBounds bounds;
  bounds.insert(item.tree.type(first.type).tokens, bound.tokens());
  bounds.insert(item.tree.type(second.type).tokens, bound.tokens());
  syntax::TokenStream out;
  syntax::Builder b(item.src.cx(), out);
  bounds.augment_where_clause(item.tree.generics, item.tree, b);
  // Fatal on a mismatch, because the checks below index the stream by position: 0 is `where`, 1 is
  // `T`, 2 is the colon.
  ASSERT_EQ(test::print(out), test::canon("where T: Copy"));
  EXPECT_EQ(out[1].span, item.tree.type(first.type).tokens.begin->span);
  EXPECT_EQ(out[0].span, item.src.cx().call_site());  // `where` of our own
  EXPECT_EQ(out[2].span, item.src.cx().call_site());  // the colon
}

// ---- spans ----

TEST(ImplStructSpans, SelfTypeLocatedAtTheNameResolvingAtTheCallSite) {
  Item item(R"(#[error("x")] struct Named(u8);)");
  ASSERT_TRUE(item.ok);
  item.run();
  int seen = 0;
  for (const syntax::Token& t : item.out) {
    if (!t.is_ident() || t.text != "Named") continue;
    ++seen;
    const syntax::SpanEntry* e = item.src.cx().entry(t.span);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, syntax::SpanKind::Located);
    EXPECT_EQ(item.src.text_of(e->a), "Named");
    EXPECT_EQ(e->b, item.src.cx().call_site());
  }
  // Without this count the loop would pass if it met no such token at all. There is no `#[from]`
  // field, hence no third header.
  EXPECT_EQ(seen, 2);  // the error and the Display implementations
}

// The user wrote no expression of their own here, so if the field's type is not an error, the
// keyword is the place in their code that the compiler can point at.
TEST(ImplStructSpans, TransparentForwardAtTheKeyword) {
  Item item("#[error(transparent)] struct Fwd(Inner);");
  ASSERT_TRUE(item.ok);
  item.run();
  // Every token of the forward but the module name and the call-site index.
  EXPECT_EQ(item.at("transparent"),
            ":: morvane :: :: Error :: source ((&&& (& self . ,)) . as_dyn_error ())");
}

TEST(ImplStructSpans, SourceAccessAtTheAttributeAndAsRefAtTheField) {
  // The second argument allows spans to be joined, so the attribute from `#` to `]` is a single
  // location that `at` can find by its full text. The backtrace field is there to make the derive
  // write `provide`, whose forwarding is checked below.
  Item item("struct Opt { #[source] cause: Option<Inner>, backtrace: Backtrace }", true);
  ASSERT_TRUE(item.ok);
  item.run();
  // The member after `self.` keeps its own span, `.as_ref()?` too.
  EXPECT_EQ(item.at("#[source]"), "(&&& (self . ,)) . as_dyn_error ()");
  // `.as_ref()?` and the forwarding in `provide` sit at the field's name.
  EXPECT_EQ(item.at("cause"),
            "cause . as_ref () ? if let :: core :: option :: Option :: Some (source) = & self . "
            "cause {(&&& (source ,)) . morvane_provide () ;}");
}

// `Vec<u8>` is no backtrace, yet the attribute alone makes the derive accept the field. Judging
// the type is left to rustc through the typed `let`, so these tokens must sit at the type for the
// mismatch to be shown there.
TEST(ImplStructSpans, BacktraceCheckAtTheFieldsType) {
  // With the error-request API and without it, the field goes through one
  // typed `let` at its type, the place included, resolving at the call site.
  Item item("struct Bt { #[backtrace] trace: Vec<u8> }", true);
  ASSERT_TRUE(item.ok);
  item.run();
  // (Picked tokens print one by one: `::` shows as `: :`, and the module
  // name, always at the call site, is left out.)
  EXPECT_EQ(item.resolving("Vec", "<call site>"),
            "let backtrace : & : : morvane : : : : Backtrace = & self . trace ; "
            "let _ : & : : morvane : : : : Backtrace = & self . trace ;");
}

// With no attribute to point at, the field's name takes over as the location of the whole access,
// the `ErrorSource` call and the member after `self.` included.
TEST(ImplStructSpans, SourceAccessWithoutAttributeAtTheField) {
  Item item("struct Named { source: Inner }", true);
  ASSERT_TRUE(item.ok);
  item.run();
  EXPECT_EQ(
      item.at("source"),
      ":: morvane :: :: ErrorSource :: error_source ((&&& (& self . source ,)) . as_dyn_error "
      "())");
}

TEST(ImplStructSpans, NamesTheCodeDeclaresResolveAtTheCallSite) {
  // The item's tokens may come from another macro context than the derive:
  // what the generated code declares (`self`, its bindings) and places at
  // the user's tokens keeps their location but resolves at the call site,
  // and so do the paths written there, in the derive's edition, and the
  // field names the code writes (`self.cause`), as std's derives write
  // them: a deprecated field's use there is not the user's. The
  // `From` parameter is the derive's own, at the mixed site.
  struct {
    const char* item;
    // Source text of the place the wanted tokens are located at.
    const char* location;
    // Where the wanted tokens resolve. At the mixed site a local variable belongs to the derive
    // alone, so the `From` parameter cannot clash with a name of the user's.
    const char* resolution;
    // The tokens that match both columns, in output order. Delimiters are left out here, unlike in
    // the text `at` gives, so `(&&&(&self.cause,))` shows as `& & & & self . cause ,`.
    const char* names;
  } const cases[] = {
      {"#[error(transparent)] struct Fwd(Inner);", "transparent", "<call site>", "self"},
      {"struct Opt { #[source] cause: Option<Inner>, backtrace: Backtrace }", "#[source]",
       "<call site>", "self"},
      {"struct Opt { #[source] cause: Option<Inner>, backtrace: Backtrace }", "cause",
       "<call site>",
       "cause if let : : core : : option : : Option : : Some source = & self . cause & & & "
       "source , . morvane_provide ;"},
      {"struct Plain { #[source] cause: Inner, backtrace: Backtrace }", "cause", "<call site>",
       "cause & & & & self . cause , . morvane_provide ;"},
      {"struct Io { #[from] source: std::io::Error }", "#[from]", "<call site>",
       "self : : core : : convert : : From < > for"},
      {"struct Io { #[from] source: std::io::Error }", "#[from]", "mixed site", "source source"},
      {R"(#[error("{}", .1)] struct Pair(u8, u8);)", "1", "<call site>", "_1"},
      {R"(#[error("{}", self.0)] struct Recv(u8);)", "self", "<call site>", "self"},
  };
  for (const auto& c : cases) {
    Item item(c.item, true);
    ASSERT_TRUE(item.ok);
    item.run();
    EXPECT_EQ(item.resolving(c.location, c.resolution), c.names) << c.item;
  }
}

TEST(ImplStructSpans, FieldLocalsResolveAsTheFieldsName) {
  // Named fields are bound under their own names, as declared; a `.field`
  // shorthand and a placeholder's value resolve like that declaration, so
  // they find the binding from whatever context the message came.
  Item item(R"(#[error("{code}", .code, .missing)] struct Named { code: u8 })", true);
  ASSERT_TRUE(item.ok);
  item.run();
  // The local made for the placeholder is located at the message literal, since the name inside
  // the string has no token of its own, but it resolves as the member `code`.
  EXPECT_EQ(item.resolving(R"("{code}")", "code"), "code");
  // The shorthand, and the pattern's binding too: a located span at the
  // member itself, of the same make as its uses, so that a host that drops
  // located spans to the call site moves declaration and uses alike.
  EXPECT_EQ(item.resolving("code", "code"), "code code");
  // A shorthand naming no field keeps the user's own span, to be reported
  // there as written.
  const syntax::Token* missing = item.find("missing");
  ASSERT_NE(missing, nullptr);
  // No entry means the span is the one the token came with and not one the derive composed.
  EXPECT_EQ(item.src.cx().entry(missing->span), nullptr);

  // Where the user's own tokens name the binding, which keep their span,
  // the binding and the derive's uses of it are the member's own span.
  Item bare(R"(#[error("{code} {}", .code, code)] struct Named { code: u8 })", true);
  ASSERT_TRUE(bare.ok);
  bare.run();
  EXPECT_EQ(bare.resolving(R"("{code}")", "code"), "");
  EXPECT_EQ(bare.resolving("code", "code"), "");
  // Covers the binding, the uses the derive wrote and the user's own `code` alike. With one shared
  // span they refer to the same variable even if the item comes out of another macro.
  for (const syntax::Token& t : bare.out) {
    if (t.text == "code") {
      EXPECT_EQ(bare.src.cx().entry(t.span), nullptr);
    }
  }
}

TEST(ImplStructSpans, FromBlockAtTheAttribute) {
  // Run both ways because a host may be unable to join spans; the derive then falls back to a
  // narrower location but must place the same tokens there.
  for (bool can_join : {true, false}) {
    Item item("struct Io { #[from] source: ::std::io::Error }", can_join);
    ASSERT_TRUE(item.ok);
    item.run();
    // Joined spans cover the whole attribute; without joining, its word.
    const char* attr_text = can_join ? "#[from]" : "from";
    // The source access (an io error as it is), then the `From` block:
    // attribute, header and braces; inside, the parameter and the value
    // stored from it.
    EXPECT_EQ(item.at(attr_text),
              "& self . # [automatically_derived] impl :: core :: convert :: From < > for "
              "{source source}")
        << attr_text;
  }
}

TEST(ImplStructSpans, GenericSplitsAreTheItemsTokens) {
  // The splits after `impl` and after the type name are the item's tokens,
  // the commas between parameters included (defaults are left out): two
  // headers here, error and `From`, two splits each.
  Item item("struct S<'a, T: Clone = u8, const N: usize = 3>(#[from] &'a [T; N]);");
  ASSERT_TRUE(item.ok);
  item.run();
  // Three parameters need two commas per split, so each header has four, two after `impl` and two
  // after the type name, and the two headers together give the eight expected here. Commas the
  // derive writes itself, such as those between predicates, are located elsewhere and do not
  // count.
  EXPECT_EQ(item.at(","), ", , , , , , , ,");
}

// Guards the rest of the output: a template token that drifts to a user's span goes missing here,
// and a user's token that loses its span turns up.
TEST(ImplStructSpans, TemplatesAtTheCallSite) {
  // What is left at the call site once the item's own pieces (the name, the
  // message, members) are taken out: the templates, module name included.
  const std::pair<const char*, const char*> cases[] = {
      {R"(#[error("m")] struct Plain;)",
       R"(@derived impl @rt::Error for {}
          @derived impl ::core::fmt::Display for { @fmt_fn __formatter.write_str() } })"},
      {"struct Bt { backtrace: Backtrace }",
       R"(@derived impl @rt::Error for { @provide_fn __private17 request.provide_ref::<@bt>(backtrace); } } }
          @stable_impl @fields_impl @stable_fn __private17 @end_check)"},
  };
  for (const auto& [text, expected] : cases) {
    Item item(text, true);
    ASSERT_TRUE(item.ok);
    item.run();
    // The expected text is the output with holes in it, so it is not valid Rust: `for {` lacks the
    // type name and `write_str()` its literal. In the second case the typed `let` sits at the
    // field's type, and only its `__private17` remains.
    EXPECT_EQ(item.at("<call site>"), test::canon(expand_shorthands(expected))) << text;
  }
}

}  // namespace
}  // namespace morvane::expand
