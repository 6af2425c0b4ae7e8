// Validation of items written as Rust. Each case marks the tokens its error
// must underline with «...»; a case without a message must be accepted.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ast.h"
#include "support.h"
#include "syntax/parse.h"
#include "syntax/tree.h"
#include "valid.h"

namespace morvane::valid {
namespace {

// The marks lie outside ASCII, so in UTF-8 each takes two bytes. check() therefore cuts them out
// by size() and not as one character.
constexpr std::string_view kOpen = "«";
constexpr std::string_view kClose = "»";

// A case has either both marks and a message, or neither. At most one pair is removed from an
// item, so a second pair would stay in the Rust text. The item must also start with a token, since
// check() compares a prefix counted from byte 0 with one counted from the first token.
struct Case {
  const char* item;     // Rust text, the expected underline between « and »
  const char* message;  // null: the item is valid
};

// `$(...)` stands for a macro fragment (support.h).
struct Model {
  // Parses the text and fills `input`, stopping at the first step that fails. Fragments are on, so
  // `$(...)` becomes an invisible group. Joining spans is off, yet underlines of several tokens
  // can still be checked, because an error carries a start and an end span and the text between
  // them is read from the source.
  explicit Model(std::string_view text) : src(text, false, true) {
    syntax::ParseStream s(src.tokens(), src.cx().call_site());
    syntax::Err err = syntax::parse_derive_input(s, tree);
    if (!err) err = Input::from_syntax(tree, src.cx(), input);
    // GoogleTest evaluates the streamed operands only when the expectation fails, so
    // `err->message` is not touched while `err` is null.
    EXPECT_FALSE(err) << text << ": " << err->message;
    // A constructor cannot use the ASSERT macros, which return from the enclosing function. The
    // flag passes the result on, so that a test can stop before it reads a half-filled `input`.
    ok = !err;
  }
  // The order of these members matters: the constructor reads `src` to fill `tree`, then `tree` to
  // fill `input`. Destruction runs the other way, so `input` goes before the tree and the tokens
  // it was built from.
  test::Source src;
  syntax::Tree tree;
  Input input;
  bool ok = false;
};

// Runs one case: strips the marks, validates the clean text, then compares message and underline.
// For `«#[source]» struct S;`, `open` is 0 and `close` is 9 once the first mark is gone, so the
// expected underline is `text.substr(0, 9)`, which is `#[source]`.
void check(const Case& c) {
  std::string text = c.item;
  size_t open = text.find(kOpen);
  size_t close = std::string::npos;
  if (open != std::string::npos) {
    // The opening mark goes before the closing one is looked up, so `close` is already an offset
    // into the clean text. Found earlier, it would be too large by the size of the opening mark.
    text.erase(open, kOpen.size());
    close = text.find(kClose);
    ASSERT_NE(close, std::string::npos) << c.item;
    text.erase(close, kClose.size());
  }
  // Guards the table itself: a message without marks, or marks without a message, fails here. Past
  // this line a non-null message also means that `open` and `close` are real offsets, which the
  // substr() calls below depend on.
  ASSERT_EQ(open == std::string::npos, c.message == nullptr) << "case needs marks: " << c.item;
  Model m(text);
  ASSERT_TRUE(m.ok);
  // At most one error comes back, so an item with several faults shows which rule is applied
  // first. The tests named `InOrder` build on this.
  syntax::Err err = validate(m.input);
  if (!c.message) {
    EXPECT_FALSE(err) << text << "\n  rejected with: " << err->message
                      << "\n  at: " << m.src.text_of(*err);
    // A valid case has no underline to compare, and the lines below would dereference a null
    // `err`.
    return;
  }
  ASSERT_TRUE(err) << text << "\n  accepted; expected: " << c.message;
  EXPECT_EQ(err->message, c.message) << text;
  EXPECT_EQ(m.src.text_of(*err), text.substr(open, close - open)) << text;
  // The same text may stand twice (`#[from] a, #[from] b`): the prefix up to
  // the underline's end pins which occurrence it is.
  EXPECT_EQ(m.src.text_between(m.src.stream().front().span, err->end), text.substr(0, close))
      << text;
}

// The array reference lets N be deduced from the table, so adding a case needs no count. A failed
// ASSERT in check() returns from check() alone, so the remaining cases still run.
template <size_t N>
void check_all(const Case (&table)[N]) {
  for (const Case& c : table) {
    // Adds the item with its marks to the failures reported inside check(), whose own output
    // mostly shows the text after the marks were removed.
    SCOPED_TRACE(c.item);
    check(c);
  }
}

// These constants repeat the expected messages in full, so a change of wording in the validator
// has to be made here too.
constexpr const char* kFromHere =
    "not expected here; the #[from] attribute belongs on a specific field";
constexpr const char* kSourceHere =
    "not expected here; the #[source] attribute belongs on a specific field";
constexpr const char* kBacktraceHere =
    "not expected here; the #[backtrace] attribute belongs on a specific field";
constexpr const char* kTransparentDisplay =
    "cannot have both #[error(transparent)] and a display attribute";
constexpr const char* kTransparentFmt =
    "cannot have both #[error(transparent)] and #[error(fmt = ...)]";
// Also expected where the display attribute is a bare message without arguments, such as
// `#[error("x")]`.
constexpr const char* kFmtDisplay =
    "cannot have both #[error(fmt = ...)] and a format arguments attribute";
// Shared by structs and variants, but the underline differs: the attribute for a struct, the whole
// variant for an enum.
constexpr const char* kOneField = "#[error(transparent)] requires exactly one field";
constexpr const char* kStructSource = "transparent error struct can't contain #[source]";
constexpr const char* kVariantSource = "transparent variant can't contain #[source]";
// Expected for a struct whose only error attribute is the fmt one. With a display attribute beside
// it, the clash of the two is reported instead.
constexpr const char* kStructFmt =
    "#[error(fmt = ...)] is only supported in enums; for a struct, handwrite your own "
    "Display impl";
constexpr const char* kMissingDisplay = "missing #[error(\"...\")] display attribute";
// Covers both the message and the fmt form on a field. The transparent form on a field has its own
// message, kFieldTransparent.
constexpr const char* kFieldError =
    "not expected here; the #[error(...)] attribute belongs on top of a struct or an enum "
    "variant";
constexpr const char* kDupFrom = "duplicate #[from] attribute";
constexpr const char* kDupSource = "duplicate #[source] attribute";
constexpr const char* kDupBacktrace = "duplicate #[backtrace] attribute";
constexpr const char* kFieldTransparent =
    "#[error(transparent)] needs to go outside the enum or struct, not on an individual field";
// The underline is on `#[from]` whichever of the two marked fields is declared first.
constexpr const char* kFromNotSource =
    "#[from] is only supported on the source field, not any other field";
// The help after the line break belongs to the message and is compared with it.
constexpr const char* kFromFields =
    "deriving From requires no fields other than source and backtrace\n"
    "help: to fill the other fields with `Default::default()`, write `#[from(others = default)]`";
constexpr const char* kLocationHere =
    "not expected here; the #[location] attribute belongs on a specific field";
constexpr const char* kLocationType =
    "#[location] requires a field of type &'static Location<'static>";
constexpr const char* kSecondLocation = "only one location field is allowed";
// Expected for fields marked `#[source]` and for those marked `#[from]`, with the field's type
// underlined and not its attribute.
constexpr const char* kLifetime =
    "non-static lifetimes are not allowed in the source of an error, because "
    "std::error::Error requires the source is dyn Error + 'static";

// Variants count as containers here, as structs and enums do. When two error attributes clash, the
// kind decides the underline and not the position: beside transparent, the display or fmt
// attribute is marked in either order.
TEST(Validate, AttributesOfContainers) {
  const Case cases[] = {
      {"«#[from]» struct S { a: A }", kFromHere},
      {"«#[source]» struct S;", kSourceHere},
      {"«#[backtrace]» enum E {}", kBacktraceHere},
      {"«#[location]» struct S;", kLocationHere},
      {"enum E { «#[location]» A(&'static Location<'static>) }", kLocationHere},
      {"enum E { «#[from]» A(X) }", kFromHere},
      {"enum E { #[error(\"a\")] «#[source]» A(X) }", kSourceHere},
      {"enum E { «#[backtrace]» #[error(\"a\")] A(X) }", kBacktraceHere},
      // The display attribute is underlined whichever comes first.
      {"#[error(transparent)] «#[error(\"x\")]» struct S(E);", kTransparentDisplay},
      {"«#[error(\"x\")]» #[error(transparent)] struct S(E);", kTransparentDisplay},
      {"enum E { #[error(transparent)] «#[error(\"a {}\", 1)]» A(X) }", kTransparentDisplay},
      {"#[error(transparent)] «#[error(fmt = f)]» enum E { A(X) }", kTransparentFmt},
      {"enum E { «#[error(fmt = a::f)]» #[error(transparent)] A(X) }", kTransparentFmt},
      {"enum E { #[error(fmt = f)] «#[error(\"x\")]» A }", kFmtDisplay},
      {"#[error(fmt = f)] «#[error(\"x\")]» enum E { A }", kFmtDisplay},
      {"#[error(fmt = f)] «#[error(\"x\")]» struct S;", kFmtDisplay},
      {"#[doc = \"d\"] #[error(transparent)] struct S(E);", nullptr},
  };
  check_all(cases);
}

// Each item has more than one fault, and the marks show which is found first. A stray `#[from]`
// comes before `#[source]`, and that before `#[backtrace]`, even when written in the reverse
// order. A stray marker also comes before a clash between error attributes.
TEST(Validate, AttributesOfContainersInOrder) {
  const Case cases[] = {
      {"#[backtrace] #[source] «#[from]» struct S;", kFromHere},
      {"#[backtrace] «#[source]» struct S;", kSourceHere},
      {"#[error(transparent)] #[error(\"x\")] «#[backtrace]» struct S(E);", kBacktraceHere},
      // With all three, the display attribute is the one reported.
      {"#[error(transparent)] #[error(fmt = f)] «#[error(\"x\")]» enum E {}", kTransparentDisplay},
      // The container's own attributes come before its fields.
      {"«#[from]» struct S { #[source] a: A, #[source] b: B }", kFromHere},
      {"«#[source]» enum E { #[error(transparent)] A(X, Y) }", kSourceHere},
  };
  check_all(cases);
}

// Transparent needs exactly one field, so none is refused just as two are. That field may carry
// `#[from]` but not `#[source]`.
TEST(Validate, Structs) {
  const Case cases[] = {
      {"«#[error(transparent)]» struct S { a: A, b: B }", kOneField},
      {"«#[error(transparent)]» struct S;", kOneField},
      {"«#[error(transparent)]» struct S {}", kOneField},
      {"#[error(transparent)] struct S(«#[source]» E);", kStructSource},
      {"#[error(transparent)] struct S(#[from] E);", nullptr},
      {"#[error(transparent)] struct S { e: E }", nullptr},
      {"«#[error(fmt = f)]» struct S;", kStructFmt},
      {"#[error(\"s\")] struct S { #[source] #[backtrace] a: A }", nullptr},
      // In order: the field count, the source marker, fmt, then the fields.
      {"«#[error(transparent)]» struct S(#[source] A, B);", kOneField},
      {"«#[error(fmt = f)]» struct S { #[from] a: A, #[from] b: B }", kStructFmt},
      {"#[error(transparent)] struct S(«#[error(\"x\")]» E);", kFieldError},
  };
  check_all(cases);
}

// One variant with a message or fmt makes a display necessary for the others, including those
// declared before it: in the fourth case `B(u8)` is refused because of the later `A`. The
// underline spans the whole variant, from its attributes to its discriminant, as in `#[cfg(all())]
// B = 2`.
TEST(Validate, EnumsAndVariants) {
  const Case cases[] = {
      {"enum E { #[error(\"a\")] A, «B» }", kMissingDisplay},
      {"enum E { #[error(\"a\")] A, «#[doc = \"b\"] B { x: X }», #[error(\"c\")] C }",
       kMissingDisplay},
      {"enum E { #[error(\"a\")] A = 1, «#[cfg(all())] B = 2» }", kMissingDisplay},
      {"enum E { «B(u8)», #[error(fmt = f)] A }", kMissingDisplay},
      // Without any display anywhere, no variant needs one; transparent
      // variants alone do not make a display unless all are.
      {"enum E { #[error(transparent)] A(X), B }", nullptr},
      {"enum E { A, B(#[source] X) }", nullptr},
      {"#[error(\"e\")] enum E { A, B(u8) }", nullptr},
      {"enum E { #[error(fmt = f)] A, #[error(fmt = g)] B }", nullptr},
      // An enum-wide transparent is wrong for the variant, so the variant is underlined.
      {"#[error(transparent)] enum E { A(X), «B(Y, Z)» }", kOneField},
      {"enum E { «#[error(transparent)] A { x: X, y: Y }» }", kOneField},
      {"enum E { «#[error(transparent)] A» }", kOneField},
      {"enum E { «#[error(transparent)] A()» }", kOneField},
      {"enum E { #[error(transparent)] A(«#[source]» X) }", kVariantSource},
      {"#[error(transparent)] enum E { A { «#[source]» x: X } }", kVariantSource},
      {"#[error(transparent)] enum E { A(#[from] X), #[error(\"b\")] B }", nullptr},
  };
  check_all(cases);
}

// The first and third cases belong together. `B` lacks a display too, but its duplicate `#[from]`
// is reported first. When an earlier `A` lacks a display, that is reported before the duplicate
// inside `B`, because `A` is finished first.
TEST(Validate, EnumsInOrder) {
  const Case cases[] = {
      // A variant's own faults come before its missing display.
      {"enum E { #[error(\"a\")] A, B(#[from] X, «#[from]» Y) }", kDupFrom},
      {"enum E { #[error(\"a\")] A(«#[error(\"x\")]» u8), B }", kFieldError},
      // Variants in declaration order, each checked whole before the next.
      {"enum E { «A», #[error(\"b\")] B(#[from] X, #[from] Y) }", kMissingDisplay},
      {"enum E { A(#[from] X, «#[from]» Y), #[error(\"b\")] B }", kDupFrom},
      {"enum E { «#[error(transparent)] A(#[source] X, Y)» }", kOneField},
      {"«#[from]» enum E { #[error(\"a\")] A, B }", kFromHere},
  };
  check_all(cases);
}

// For a repeated marker the second field's attribute is underlined. `#[from]` and `#[source]` may
// share one field but not sit on two different ones.
TEST(Validate, FieldsTogether) {
  const Case cases[] = {
      {"struct S { #[from] a: A, «#[from]» b: B }", kDupFrom},
      {"struct S(#[source] A, «#[source]» B);", kDupSource},
      {"struct S { #[backtrace] a: A, «#[backtrace]» b: B }", kDupBacktrace},
      {"struct S { «#[error(transparent)]» a: A }", kFieldTransparent},
      {"enum E { A(«#[error(transparent)]» X) }", kFieldTransparent},
      {"struct S { #[source] a: A, «#[from]» b: B }", kFromNotSource},
      {"struct S { «#[from]» a: A, #[source] b: B }", kFromNotSource},
      {"struct S { #[source] #[from] a: A }", nullptr},
      {"struct S { #[from] a: A, #[backtrace] b: B }", nullptr},
  };
  check_all(cases);
}

// In the first case `b` repeats both markers of `a`, and the duplicate `#[from]` wins although
// `#[backtrace]` is written before it. The sixth breaks two rules across fields: `#[from]` is not
// on the source, and `c` is one field too many. The former is reported.
TEST(Validate, FieldsTogetherInOrder) {
  const Case cases[] = {
      // Within a field: from, source, backtrace, then transparent.
      {"struct S { #[from] #[backtrace] a: A, #[backtrace] «#[from]» b: B }", kDupFrom},
      {"struct S { #[source] #[backtrace] a: A, #[backtrace] «#[source]» b: B }", kDupSource},
      {"struct S { #[backtrace] a: A, «#[backtrace]» #[error(transparent)] b: B }", kDupBacktrace},
      // Fields in declaration order, before any rule across them.
      {"struct S { #[source] a: A, #[from] b: B, «#[source]» c: C }", kDupSource},
      {"struct S { «#[error(transparent)]» a: A, #[from] b: B, #[from] c: C }", kFieldTransparent},
      {"struct S { #[source] a: A, «#[from]» b: B, c: C }", kFromNotSource},
      // Lifetimes last.
      {"struct S<'a> { «#[from]» a: &'a A, b: String }", kFromFields},
      {"struct S<'a> { #[source] a: &'a A, «#[from]» b: B }", kFromNotSource},
      // Then each field alone.
      {"struct S { #[error(\"x\")] a: A, #[from] b: B, «#[from]» c: C }", kDupFrom},
  };
  check_all(cases);
}

// Beside the `From` field there is room for one distinct backtrace and one location field. With
// `a: A, b: Backtrace, c: Backtrace` that makes two allowed fields out of three, so the item is
// refused. In `#[from] #[backtrace] a: A, b: Backtrace` the backtrace is `a` itself, so `b` is
// already too many.
TEST(Validate, FromBesideOtherFields) {
  const Case cases[] = {
      {"struct S { «#[from]» a: A, b: String }", kFromFields},
      {"struct S(«#[from]» A, B);", kFromFields},
      {"enum E { A { «#[from]» a: A, b: String } }", kFromFields},
      {"struct S { #[from] a: A, b: Backtrace }", nullptr},
      {"struct S(#[from] A, std::backtrace::Backtrace);", nullptr},
      {"struct S { b: Backtrace, #[from] a: A }", nullptr},
      {"struct S { #[from] a: A, #[backtrace] b: Option<Backtrace> }", nullptr},
      {"struct S { «#[from]» a: A, #[backtrace] b: B, c: C }", kFromFields},
      {"struct S { #[from] #[backtrace] a: A }", nullptr},
      // Only one backtrace field counts beside the `From` field.
      {"struct S { «#[from]» a: A, b: Backtrace, c: Backtrace }", kFromFields},
      {"struct S { «#[from]» a: A, #[backtrace] b: Backtrace, c: Backtrace }", kFromFields},
      // A marked backtrace that is the `From` field leaves no room for another.
      {"struct S { «#[from]» #[backtrace] a: A, b: Backtrace }", kFromFields},
      // A field merely named `source` is no source here.
      {"struct S { «#[from]» a: A, source: B }", kFromFields},
      // A location field has room beside the `From` field, as a backtrace has.
      {"struct S { #[from] a: A, at: &'static Location<'static> }", nullptr},
      {"struct S(#[from] A, Backtrace, #[location] &'static std::panic::Location<'static>);",
       nullptr},
      {"struct S { «#[from]» a: A, at: &'static Location<'static>, b: B }", kFromFields},
      // Opted in, any fields may stand beside it.
      {"struct S { #[from(others = default)] a: A, b: String, c: Vec<u8> }", nullptr},
      {"enum E { A(u8, #[from(others = default)] A, Backtrace, String) }", nullptr},
      {"struct S { #[from(others = default)] a: A }", nullptr},
      // The opt-in lifts the count, not the rule that `#[from]` is the source.
      {"struct S { #[source] a: A, «#[from(others = default)]» b: B }", kFromNotSource},
  };
  check_all(cases);
}

// A field counts as a location by its marker or by its type, so one of each kind is already two.
// The second is underlined at its marker if it has one, otherwise at its type.
TEST(Validate, LocationFields) {
  const Case cases[] = {
      {"struct S { #[location] a: &'static core::panic::Location<'static>, b: u8 }", nullptr},
      {"struct S { a: &'static Location<'static>, «#[location]» b: &'static Location<'static> }",
       kSecondLocation},
      {"struct S(&'static Location<'static>, «&'static std::panic::Location<'static>»);",
       kSecondLocation},
      {"enum E { A { #[location] a: &'static Location<'static>, b: «&'static Location<'static>» } "
       "}",
       kSecondLocation},
      // Within a field: the type comes before the count.
      {"struct S { a: &'static Location<'static>, «#[location]» b: String }", kLocationType},
      {"struct S { «#[location]» at: Option<&'static Location<'static>> }", kLocationType},
      {"struct S { «#[location]» at: &'static mut Location<'static> }", kLocationType},
      {"struct S { «#[location]» at: &'a Location<'static> }", kLocationType},
      {"struct S { «#[location]» at: &'static Location<'a> }", kLocationType},
      {"struct S { «#[location]» at: &'static Location }", kLocationType},
      // Another shape is an ordinary field: two of them are no fault.
      {"struct S { a: Location, b: Location, c: &'static Location<'static> }", nullptr},
      {"struct S { a: &'static Location<'static, u8>, b: &'static Location<'static> }", nullptr},
      {"struct S { #[location] a: &'static $(Location<'static>), b: Location<'static> }", nullptr},
      // A field of another type named `Location` beside `#[from]` still counts.
      {"struct S { «#[from]» a: A, at: Location<'static> }", kFromFields},
  };
  check_all(cases);
}

// An elided `&dyn Error` passes while the written `&'_ E` does not. In the fragment cases the
// opening mark stands after the `$`, because the underline begins at the parenthesis of the group.
TEST(Validate, SourceLifetimes) {
  const Case cases[] = {
      {"struct S<'a> { #[source] e: «&'a dyn Error» }", kLifetime},
      {"struct S<'a>(#[from] «Box<Cow<'a, str>>»);", kLifetime},
      {"struct S<'a> { #[source] e: «Option<&'a E>» }", kLifetime},
      {"struct S { #[source] e: «&'_ E» }", kLifetime},
      {"struct S<'a> { #[source] e: «std::borrow::Cow<'a, str>», #[backtrace] b: B }", kLifetime},
      {"enum E<'a> { A(#[from] «&'a mut X») }", kLifetime},
      {"struct S { #[source] e: &dyn Error }", nullptr},
      {"struct S { #[source] e: &'static str }", nullptr},
      {"struct S<'a> { #[source] e: Box<dyn Error + 'a> }", nullptr},
      {"struct S { #[from] e: Cow<'static, str> }", nullptr},
      // Only a marked field is tested.
      {"struct S<'a> { source: &'a dyn Error }", nullptr},
      {"struct S<'a> { #[backtrace] b: &'a B }", nullptr},
      // Inside a macro's `$t:ty`, the type it holds.
      {"struct S<'a> { #[source] e: $«(&'a dyn Error)» }", kLifetime},
      {"struct S<'a> { #[source] e: $«(Box<$(Cow<$('a), str>)>)» }", kLifetime},
      {"struct S { #[source] e: $(&'static str) }", nullptr},
  };
  check_all(cases);
}

// In the third case the fmt attribute is written first, yet the message is underlined. Between two
// fields, declaration order decides.
TEST(Validate, ErrorAttributeOnFields) {
  const Case cases[] = {
      {"struct S { «#[error(\"x\")]» a: A }", kFieldError},
      {"enum E { A(«#[error(fmt = f)]» u8) }", kFieldError},
      // The message is reported before a fmt, whatever their order.
      {"struct S(#[error(fmt = f)] «#[error(\"x\")]» u8);", kFieldError},
      {"struct S { «#[error(\"a\")]» a: A, #[error(fmt = f)] b: B }", kFieldError},
      {"struct S { #[doc = \"a\"] a: A, «#[error(fmt = f)]» b: B }", kFieldError},
  };
  check_all(cases);
}

// `non_static` is the expected return value, not a statement that the type has no such lifetime:
// `fn(&'a T)` names `'a` and still expects false.
struct LifetimeCase {
  const char* type;
  bool non_static;
};

// A reference is judged by its own lifetime, a path by its arguments, nested ones included:
// `Vec<Vec<&'a T>>` is true through two levels. A `'static` argument does not end the search, as
// `Foo<'static, &'a T>` shows.
const LifetimeCase kLifetimeCases[] = {
    {"&'a T", true},
    {"&'a mut T", true},
    {"&'_ T", true},
    {"&T", false},
    {"&'static T", false},
    // A reference's target is not looked into.
    {"&'static &'a T", false},
    {"Box<Cow<'a, str>>", true},
    {"Vec<Vec<&'a T>>", true},
    {"Foo<'static, &'a T>", true},
    {"Cow<'static, str>", false},
    {"Option<&'a E>", true},
    {"a::C<'a>", true},
    // Only the last segment's arguments, and only lifetimes and types.
    {"a::B<'a>::C", false},
    {"<X<'a> as Trait>::Y", false},
    {"Foo<Item = &'a T>", false},
    {"Box<dyn Error + 'a>", false},
    {"Fn(&'a T)", false},
    {"(&'a T,)", false},
    {"[&'a T; 2]", false},
    {"fn(&'a T)", false},
    {"dyn Trait<'a>", false},
    {"T", false},
};

// Calls the type check directly, without validate(), so no field marker is needed. The struct need
// not declare `'a` either, since the item is only parsed.
TEST(Validate, NonStaticLifetimes) {
  for (const LifetimeCase& c : kLifetimeCases) {
    Model m(std::string("struct S { f: ") + c.type + " }");
    // This ASSERT stands in the test body itself, so a type that fails to parse ends the loop and
    // leaves the later rows untested.
    ASSERT_TRUE(m.ok) << c.type;
    EXPECT_EQ(contains_non_static_lifetime(*m.input.struct_.fields[0].ty, m.tree), c.non_static)
        << c.type;
  }
}

// Each rule's own entry point, apart from the whole item.
TEST(Validate, EntryPoints) {
  // The item has two separate faults: a duplicate `#[from]`, visible only when the fields are seen
  // together, and an error attribute on `c`, visible on that field alone. Each call below should
  // find just the faults within its reach.
  Model m("struct S { #[from] a: A, #[from] b: B, #[error(\"x\")] c: C }");
  ASSERT_TRUE(m.ok);
  const Struct& s = m.input.struct_;
  EXPECT_FALSE(check_non_field_attrs(s.attrs));
  syntax::Err across = check_field_attrs(s.fields, m.tree);
  ASSERT_TRUE(across);
  EXPECT_EQ(across->message, kDupFrom);
  // Field `a` is valid by itself, because the duplicate exists only in relation to `b`.
  EXPECT_FALSE(validate(s.fields[0]));
  syntax::Err alone = validate(s.fields[2]);
  ASSERT_TRUE(alone);
  EXPECT_EQ(m.src.text_of(*alone), "#[error(\"x\")]");
  // Both faults are within reach here, and the one across fields is reported before the one on a
  // single field.
  syntax::Err whole = validate(s, m.tree);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->message, kDupFrom);
}

}  // namespace
}  // namespace morvane::valid
