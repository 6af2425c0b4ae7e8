// Messages that name fields: placeholder rewriting on items written as Rust,
// and the discovery of explicitly named format arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast.h"
#include "attr.h"
#include "fmt.h"
#include "support.h"
#include "syntax/builder.h"
#include "syntax/expr.h"
#include "syntax/parse.h"
#include "syntax/printer.h"
#include "syntax/tree.h"

namespace morvane {
namespace {

using test::Source;

constexpr const char* kTraitNames[] = {"Debug",   "Display", "Octal",    "LowerHex", "UpperHex",
                                       "Pointer", "Binary",  "LowerExp", "UpperExp"};

// An item parsed and built into the model (which rewrites its messages).
struct Item {
  explicit Item(std::string_view text) : src(text) {
    syntax::ParseStream s(src.tokens(), src.cx().call_site());
    syntax::Err perr = syntax::parse_derive_input(s, tree);
    EXPECT_FALSE(perr) << text << ": " << (perr ? perr->message : "");
    err = perr ? std::move(perr) : Input::from_syntax(tree, src.cx(), input);
  }
  // The message of the struct, or of variant `v` of the enum.
  const attr::Display* display(int v = -1) const {
    const attr::Attrs& a =
        v < 0 ? (input.kind == Input::Kind::Struct ? input.struct_.attrs : input.enum_.attrs)
              : input.enum_.variants[static_cast<size_t>(v)].attrs;
    return a.display ? &*a.display : nullptr;
  }
  Source src;
  syntax::Tree tree;
  Input input;
  syntax::Err err;
};

// `literal | local = value; ... | index Trait, ... | flags`, one line a
// reviewer can check against the message by eye.
std::string summary(const attr::Display& d) {
  std::string out(syntax::sv(d.literal.text));
  out += " |";
  for (const attr::Binding& b : d.local_bindings) {
    out += ' ';
    if (b.local.raw) out += "r#";
    out += syntax::sv(b.local.text);
    out += " = ";
    out += syntax::print(syntax::TokenRange(b.value));
    out += ';';
  }
  out += " |";
  for (size_t i = 0; i < d.field_traits.size(); ++i) {
    out += i ? ", " : " ";
    out += std::to_string(d.field_traits[i].field);
    out += ' ';
    out += kTraitNames[static_cast<int>(d.field_traits[i].trait)];
  }
  out += " |";
  if (d.needs_formatting) out += " formatting";
  if (d.needs_as_display) out += " as_display";
  if (d.formats_self) out += " self";
  return out;
}

struct RewriteCase {
  const char* item;
  const char* summary;
};

void run(const RewriteCase& c) {
  SCOPED_TRACE(c.item);
  Item m(c.item);
  ASSERT_FALSE(m.err) << m.err->message;
  const attr::Display* d = m.display();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(summary(*d), c.summary);
}

TEST(ExpandShorthand, PositionalFields) {
  const RewriteCase cases[] = {
      {R"(#[error("{0}")] struct S(u8);)",
       R"("{__display0}" | __display0 = _0; | 0 Display | formatting)"},
      {R"(#[error("{0:?}")] struct S(u8);)",
       R"("{__field0:?}" | __field0 = _0; | 0 Debug | formatting)"},
      {R"(#[error("{0:p}")] struct S(u8);)",
       R"("{__pointer0:p}" | __pointer0 = * _0; | 0 Pointer | formatting)"},
      {R"(#[error("{0:#x} and {0:>5}")] struct S(u8);)",
       R"("{__field0:#x} and {__field0:>5}" | __field0 = _0; | 0 Display, 0 LowerHex | formatting)"},
      {R"(#[error("{1:?} then {0}")] struct S(u8, u16);)",
       R"("{__field1:?} then {__display0}" | __field1 = _1; __display0 = _0; | 0 Display, 1 Debug | formatting)"},
      {R"(#[error("{00} {007}")] struct S(u8);)",
       R"("{__display0} {7}" | __display0 = _0; | 0 Display | formatting)"},
      {R"(#[error("{1}")] struct S(u8);)", R"("{1}" | | | formatting)"},
      {R"(#[error("{4294967295:?}")] struct S(u8);)", R"("{4294967295:?}" | | | formatting)"},
  };
  for (const RewriteCase& c : cases) run(c);
}

TEST(ExpandShorthand, NamedFields) {
  const RewriteCase cases[] = {
      {R"(#[error("{x}")] struct S { x: u8 })",
       R"("{__display_x}" | __display_x = x; | 0 Display | formatting)"},
      {R"(#[error("read {path:?}")] struct S { x: u8, path: P })",
       R"("read {__field_path:?}" | __field_path = path; | 1 Debug | formatting)"},
      {R"(#[error("{x:p}")] struct S { x: *const u8 })",
       R"("{__pointer_x:p}" | __pointer_x = * x; | 0 Pointer | formatting)"},
      {R"(#[error("{path} {x:?} {path}")] struct S { x: u8, path: P })",
       R"("{__display_path} {__field_x:?} {__display_path}" | __display_path = (path ,) . as_display (); __field_x = x; | 0 Debug, 1 Display | formatting as_display)"},
      // A keyword field is named without its prefix; its local is raw.
      {R"(#[error("{type}")] struct S { r#type: u8 })",
       R"("{__display_type}" | __display_type = r#type; | 0 Display | formatting)"},
      // A raw prefix the user wrote stays, and a word some edition reserves
      // (`gen`, from 2024) is made raw even where it was written plainly.
      {R"(#[error("{gen:?}")] struct S { r#gen: u8 })",
       R"("{__field_gen:?}" | __field_gen = r#gen; | 0 Debug | formatting)"},
      {R"(#[error("{gen:?} {source:?}")] struct S { gen: u8, r#source: u8 })",
       R"("{__field_gen:?} {__field_source:?}" | __field_gen = r#gen; __field_source = r#source; | 0 Debug, 1 Debug | formatting)"},
      {R"(#[error("{r#type}")] struct S { r#type: u8 })", R"("{r#type}" | | | formatting)"},
      {R"(#[error("{_}")] struct S { x: u8 })", R"("{_}" | | | formatting)"},
      {R"(#[error("{_x}")] struct S { x: u8 })", R"("{_x}" | | | formatting)"},
      {R"(#[error("{y} {y:?}")] struct S { x: u8 })", R"("{y} {y:?}" | | | formatting)"},
      // A digit names a positional argument here, never a field.
      {R"(#[error("{0}", a)] struct S { x: u8 })", R"("{0}" | | | formatting)"},
      {R"(#[error("{0}", a)] struct S;)", R"("{0}" | | | formatting)"},
  };
  for (const RewriteCase& c : cases) run(c);
}

// `{field}` of a type the derive knows to show as it is binds the field's
// local alone; any other type goes through the runtime's adapter, which
// shows paths through `.display()`.
TEST(ExpandShorthand, PlainTypesShowAsTheyAre) {
  struct TypeCase {
    const char* ty;
    bool plain;
  };
  const TypeCase cases[] = {
      {"u8", true},
      {"f64", true},
      {"bool", true},
      {"char", true},
      {"String", true},
      {"std::string::String", true},
      {"&'static str", true},
      {"&mut &str", true},
      {"T", true},  // the item's type parameter, bounded by `Display`
      {"std::io::Error", true},
      {"::core::fmt::Error", true},
      {"alloc::string::FromUtf8Error", true},
      {"std::num::ParseIntError", true},
      {"io::Error", false},  // `io` may be any module
      {"PathBuf", false},
      {"std::path::PathBuf", false},
      {"&Path", false},
      {"Box<str>", false},
      {"Rc<String>", false},
      {"Option<u8>", false},
      {"r#u8", false},
      {"U", false},  // no parameter of the item
      {"Vec<T>", false},
      {"std::io::Result", false},
      {"std::fmt::Error<T>", false},
  };
  for (const TypeCase& c : cases) {
    std::string item = std::string(R"(#[error("{v}")] struct S<T> { v: )") + c.ty + " }";
    SCOPED_TRACE(item);
    Item m(item);
    ASSERT_FALSE(m.err);
    const attr::Display& d = *m.display();
    ASSERT_EQ(d.local_bindings.size(), 1u);
    EXPECT_EQ(syntax::print(syntax::TokenRange(d.local_bindings[0].value)),
              c.plain ? "v" : "(v ,) . as_display ()");
    EXPECT_EQ(d.needs_as_display, !c.plain);
  }
}

TEST(ExpandShorthand, SpecSelectsTheTrait) {
  struct SpecCase {
    const char* spec;
    const char* trait;
    const char* prefix;
  };
  const SpecCase specs[] = {
      {"", "Display", "__display"},    {":", "Display", "__field"},
      {":?", "Debug", "__field"},      {":#?", "Debug", "__field"},
      {":o", "Octal", "__field"},      {":x", "LowerHex", "__field"},
      {":#X", "UpperHex", "__field"},  {":p", "Pointer", "__pointer"},
      {":#b", "Binary", "__field"},    {":e", "LowerExp", "__field"},
      {":E", "UpperExp", "__field"},   {":>8", "Display", "__field"},
      {":.3", "Display", "__field"},   {":x?", "Debug", "__field"},
      {":*^w$", "Display", "__field"},
  };
  for (const SpecCase& c : specs) {
    std::string item = std::string(R"(#[error("{v)") + c.spec + R"(}")] struct S { v: P })";
    SCOPED_TRACE(item);
    Item m(item);
    ASSERT_FALSE(m.err);
    const attr::Display& d = *m.display();
    EXPECT_EQ(d.literal.text, std::string("\"{") + c.prefix + "_v" + c.spec + "}\"");
    ASSERT_EQ(d.field_traits.size(), 1u);
    EXPECT_EQ(kTraitNames[static_cast<int>(d.field_traits[0].trait)], std::string(c.trait));
    EXPECT_EQ(d.needs_as_display, *c.spec == '\0');
  }
}

TEST(ExpandShorthand, UsesOfOneField) {
  const RewriteCase cases[] = {
      // One generated name, one binding, one bound.
      {R"(#[error("{0} {0}")] struct S(u8);)",
       R"("{__display0} {__display0}" | __display0 = _0; | 0 Display | formatting)"},
      // Two prefixes: two bindings, in order of first use, and two bounds.
      {R"(#[error("{0:?} {0} {0:?}")] struct S(u8);)",
       R"("{__field0:?} {__display0} {__field0:?}" | __field0 = _0; __display0 = _0; | 0 Debug, 0 Display | formatting)"},
      // Several specs share the `__field` name and its binding.
      {R"(#[error("{0:o}{0:x}{0:X}{0:b}{0:e}{0:E}")] struct S(u8);)",
       R"("{__field0:o}{__field0:x}{__field0:X}{__field0:b}{__field0:e}{__field0:E}" | __field0 = _0; | 0 Octal, 0 LowerHex, 0 UpperHex, 0 Binary, 0 LowerExp, 0 UpperExp | formatting)"},
  };
  for (const RewriteCase& c : cases) run(c);
}

// A count (`width$`, `.prec$`, `1$`) that names a field is the field's
// `__field` local, shared with its placeholders of that prefix, and adds
// no bound: a count is no formatting trait.
TEST(ExpandShorthand, CountsThatNameFields) {
  const RewriteCase cases[] = {
      {R"(#[error("[{code:>width$}] {width}")] struct S { code: u8, width: usize })",
       R"("[{__field_code:>__field_width$}] {__display_width}" | __field_code = code; __field_width = width; __display_width = width; | 0 Display, 1 Display | formatting)"},
      {R"(#[error("{r:+.prec$e} {x:>x$?}")] struct S { r: f64, prec: usize, x: usize })",
       R"("{__field_r:+.__field_prec$e} {__field_x:>__field_x$?}" | __field_r = r; __field_prec = prec; __field_x = x; | 0 LowerExp, 2 Debug | formatting)"},
      // Fill, alignment, sign, `#` and `0` before the width; both counts.
      {R"(#[error("{:*^+#0w$.p$}", 1.5)] struct S { w: usize, p: usize })",
       R"("{:*^+#0__field_w$.__field_p$}" | __field_w = w; __field_p = p; | | formatting)"},
      // A precision after a width that names no field.
      {R"(#[error("{x:6.p$} {x:0$.p$} {x:w$.p$}", w = 2)] struct S { x: f64, p: usize })",
       R"("{__field_x:6.__field_p$} {__field_x:0$.__field_p$} {__field_x:w$.__field_p$}" | __field_x = x; __field_p = p; | 0 Display | formatting)"},
      // Counts that name no field, or an argument, stay.
      {R"(#[error("{x:w$} {x:.2$} {x:0$}", w = 3)] struct S { x: u8 })",
       R"("{__field_x:w$} {__field_x:.2$} {__field_x:0$}" | __field_x = x; | 0 Display | formatting)"},
      // A number is a positional field only where no positional argument
      // could be meant.
      {R"(#[error("{0:>1$}")] struct S(u8, usize);)",
       R"("{__field0:>__field1$}" | __field0 = _0; __field1 = _1; | 0 Display | formatting)"},
      {R"(#[error("{:>1$}", 2, 3)] struct S(u8, usize);)", R"("{:>1$}" | | | formatting)"},
  };
  for (const RewriteCase& c : cases) run(c);
}

TEST(ExpandShorthand, ExplicitArgumentsAndCollisions) {
  const RewriteCase cases[] = {
      // A placeholder naming an explicit argument is left alone.
      {R"(#[error("{x} {x:?}", x = 1)] struct S { x: u8 })", R"("{x} {x:?}" | | | formatting)"},
      {R"(#[error("{type}", r#type = 1)] struct S { r#type: u8 })", R"("{type}" | | | formatting)"},
      {R"(#[error("{x} {y}", x = 1)] struct S { x: u8, y: u8 })",
       R"("{x} {__display_y}" | __display_y = y; | 1 Display | formatting)"},
      // A generated name an argument already uses gets another underscore.
      {R"(#[error("{x}", __display_x = 1)] struct S { x: u8 })",
       R"("{___display_x}" | ___display_x = x; | 0 Display | formatting)"},
      {R"(#[error("{x:?}", __field_x = 1, ___field_x = 2)] struct S { x: u8 })",
       R"("{____field_x:?}" | ____field_x = x; | 0 Debug | formatting)"},
      {R"(#[error("{0}", __display0 = 1)] struct S(u8);)",
       R"("{___display0}" | ___display0 = _0; | 0 Display | formatting)"},
      // Names found in arguments only the scanner can delimit.
      {R"(#[error("{x}", f = |a, b| a + b, x = 2)] struct S { x: u8 })",
       R"("{x}" | | | formatting)"},
  };
  for (const RewriteCase& c : cases) run(c);
}

TEST(ExpandShorthand, BracesSelfAndEarlyExits) {
  const RewriteCase cases[] = {
      {R"(#[error("plain")] struct S(u8);)", R"("plain" | | |)"},
      {R"(#[error("plain", 1)] struct S;)", R"("plain" | | | formatting)"},
      // A closing brace alone needs the formatting macro too.
      {R"(#[error("a } b")] struct S(u8);)", R"("a } b" | | | formatting)"},
      {R"(#[error("{{0}}")] struct S(u8);)", R"("{{0}}" | | | formatting)"},
      {R"(#[error("{{{0}}}")] struct S(u8);)",
       R"("{{{__display0}}}" | __display0 = _0; | 0 Display | formatting)"},
      {R"(#[error("{} {:?} { 0} {:x}")] struct S(u8);)", R"("{} {:?} { 0} {:x}" | | | formatting)"},
      // The receiver gets one local for every use, bound to `self` itself,
      // and no bound.
      {R"(#[error("{self}")] struct S(u8);)", R"("{__self}" | __self = self; | | formatting self)"},
      {R"(#[error("{self:>10}")] struct S(u8);)",
       R"("{__self:>10}" | __self = self; | | formatting self)"},
      {R"(#[error("{self:?} {self:p}", __self = 1)] struct S(u8);)",
       R"("{___self:?} {___self:p}" | ___self = self; | | formatting)"},
      // Early exits leave the message as written for the compiler to judge.
      {R"(#[error("{0} {")] struct S(u8);)", R"("{0} {" | | | formatting)"},
      {R"(#[error("{0} {0")] struct S(u8);)", R"("{0} {0" | | | formatting)"},
      {R"(#[error("{x} {x")] struct S { x: u8 })", R"("{x} {x" | | | formatting)"},
      {R"(#[error("{0} {4294967296}")] struct S(u8);)", R"("{0} {4294967296}" | | | formatting)"},
      {R"(#[error(r"{0} {99999999999}")] struct S(u8);)",
       R"(r"{0} {99999999999}" | | | formatting)"},
  };
  for (const RewriteCase& c : cases) run(c);
}

TEST(ExpandShorthand, LiteralIsRewrittenAsValidText) {
  const RewriteCase cases[] = {
      {R"(#[error("\"{0}\"\t\\")] struct S(u8);)",
       R"("\"{__display0}\"\t\\" | __display0 = _0; | 0 Display | formatting)"},
      {R"(#[error(r#"{0} "q""#)] struct S(u8);)",
       R"("{__display0} \"q\"" | __display0 = _0; | 0 Display | formatting)"},
      // Non-ASCII letters belong to names, as the formatting macro reads
      // them: `xé` is no field, `größe` is.
      {R"(#[error("{é} {xé} {größe}")] struct S { x: u8, größe: u8 })",
       R"("{é} {xé} {__display_größe}" | __display_größe = größe; | 1 Display | formatting)"},
      {R"(#[error("ü {x} ✓")] struct S { x: u8 })",
       R"("ü {__display_x} ✓" | __display_x = x; | 0 Display | formatting)"},
  };
  for (const RewriteCase& c : cases) run(c);
}

TEST(ExpandShorthand, SpansOfGeneratedTokens) {
  Item m(R"(#[error("at {path:?} {path} {p:p}")] struct S { path: P, p: Q })");
  ASSERT_FALSE(m.err);
  const attr::Display& d = *m.display();
  const std::string literal = R"("at {path:?} {path} {p:p}")";
  syntax::Context& cx = m.src.cx();
  // The rewritten literal keeps the user's span.
  EXPECT_EQ(m.src.text_of(d.literal.span), literal);
  ASSERT_EQ(d.local_bindings.size(), 3u);
  // The generated names are at the message, resolving at the mixed site.
  for (const attr::Binding& b : d.local_bindings) {
    const syntax::SpanEntry* e = cx.entry(b.local.span);
    ASSERT_NE(e, nullptr) << b.local.text;
    EXPECT_EQ(e->kind, syntax::SpanKind::Located);
    EXPECT_EQ(e->a, d.literal.span);
    EXPECT_EQ(e->b, cx.mixed_site());
  }
  // Each member local is at the message but resolves at the field's name.
  auto expect_member_local = [&](const syntax::Token& t, size_t field) {
    const syntax::SpanEntry* e = cx.entry(t.span);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, syntax::SpanKind::Located);
    EXPECT_EQ(e->a, d.literal.span);
    EXPECT_EQ(e->b, m.input.struct_.fields[field].member.span());
    EXPECT_EQ(m.src.text_of(e->b), field == 0 ? "path" : "p");
  };
  const syntax::TokenStream& field = d.local_bindings[0].value;
  ASSERT_EQ(field.size(), 1u);
  expect_member_local(field[0], 0);
  // `(path,).as_display()`: all but the member local at the message.
  const syntax::TokenStream& shown = d.local_bindings[1].value;
  ASSERT_EQ(shown.size(), 6u);
  expect_member_local(shown[1], 0);
  for (size_t i : {0, 2, 3, 4, 5}) EXPECT_EQ(shown[i].span, d.literal.span) << i;
  // `*p`, a named argument of the formatting macro: the star at the message.
  const syntax::TokenStream& pointer = d.local_bindings[2].value;
  ASSERT_EQ(pointer.size(), 2u);
  EXPECT_EQ(pointer[0].span, d.literal.span);
  expect_member_local(pointer[1], 1);
  EXPECT_TRUE(d.local_bindings[2].argument);
  EXPECT_FALSE(d.local_bindings[1].argument);

  // A positional field's member resolves at the call site.
  Item t(R"(#[error("{0}")] struct T(P);)");
  ASSERT_FALSE(t.err);
  const attr::Binding& b = t.display()->local_bindings[0];
  const syntax::SpanEntry* e = t.src.cx().entry(b.value[1].span);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, syntax::SpanKind::Located);
  EXPECT_EQ(e->a, t.display()->literal.span);
  EXPECT_EQ(e->b, t.src.cx().call_site());

  // So does the receiver, which the generated method declares there.
  Item r(R"(#[error("{self:?}")] struct R;)");
  ASSERT_FALSE(r.err);
  const syntax::Token& receiver = r.display()->local_bindings[0].value[0];
  EXPECT_EQ(receiver.text, "self");
  e = r.src.cx().entry(receiver.span);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->a, r.display()->literal.span);
  EXPECT_EQ(e->b, r.src.cx().call_site());
}

// A rewritten message with an unknown format trait is reported here, on the
// message: the formatting macro would place it by offsets into the rewritten
// text. Messages the macro reads with a syntax error, and unchanged ones,
// are left to the macro, which points at them exactly.
TEST(ExpandShorthand, UnknownFormatTraitOfARewrittenMessage) {
  struct UnknownCase {
    const char* item;
    const char* unknown;  // null: no error from the rewriting
  };
  const UnknownCase cases[] = {
      {R"(#[error("code {code:q}")] struct S { code: u8 })", "q"},
      {R"(#[error("{0} {1:abc}")] struct S(u8, u8);)", "abc"},
      // The trait after fill, align, sign, flags, width and precision.
      {R"(#[error("{x} {x:*^+#08.3q}")] struct S { x: u8 })", "q"},
      {R"(#[error("{x} {x:→>1$.n$Q1}", n = 2)] struct S { x: u8 })", "Q1"},
      {R"(#[error("{x} {x:0$.*z}")] struct S { x: u8 })", "z"},
      // Beside placeholders that are no field, the first unknown one.
      {R"(#[error("{x} {:w} {y:v}", 1)] struct S { x: u8 })", "w"},
      // Every known trait, debug hex included.
      {R"(#[error("{x} {x:?} {x:x?} {x:#X?} {x:o} {x:x} {x:X} {x:p} {x:b} {x:e} {x:E} {x:}")]
          struct S { x: u8 })",
       nullptr},
      // A width or precision named by `$` is no trait.
      {R"(#[error("{x} {x:w$} {x:.p$}", w = 1, p = 2)] struct S { x: u8 })", nullptr},
      // Syntax errors come first, from the macro.
      {R"(#[error("{x} {x:q} {x:q?}")] struct S { x: u8 })", nullptr},
      {R"(#[error("{x} {x:q} }")] struct S { x: u8 })", nullptr},
      // A count takes 16 bits: the largest is read, and the trait after it
      // judged; one more is the macro's syntax error.
      {R"(#[error("{x} {x:65535q}")] struct S { x: u8 })", "q"},
      {R"(#[error("{x} {x:.65535q}")] struct S { x: u8 })", "q"},
      {R"(#[error("{x} {x:65536q}")] struct S { x: u8 })", nullptr},
      {R"(#[error("{x} {x:.65536q}")] struct S { x: u8 })", nullptr},
      {R"(#[error("{x} {x:99999q}")] struct S { x: u8 })", nullptr},
      {R"(#[error("{x} {x.y:q}")] struct S { x: u8 })", nullptr},
      // Nothing rewritten: the macro sees the user's own literal.
      {R"(#[error("{:q}", 1)] struct S { x: u8 })", nullptr},
      {R"(#[error("{y:q}")] struct S { x: u8 })", nullptr},
  };
  for (const UnknownCase& c : cases) {
    SCOPED_TRACE(c.item);
    Item m(c.item);
    if (!c.unknown) {
      EXPECT_FALSE(m.err) << m.err->message;
      continue;
    }
    ASSERT_TRUE(m.err);
    EXPECT_EQ(m.err->message, std::string("unknown format trait `") + c.unknown + "`");
    EXPECT_EQ(m.err->start, m.display()->literal.span);
    EXPECT_EQ(m.err->end, m.display()->literal.span);
  }
}

TEST(ExpandShorthand, UnchangedMessageKeepsTheUsersToken) {
  Item m(R"(#[error(r"{y} \x41 {}", 1)] struct S { x: u8 })");
  ASSERT_FALSE(m.err);
  EXPECT_EQ(m.display()->literal.text, R"(r"{y} \x41 {}")");
}

struct AmbiguityCase {
  const char* item;
  const char* kind;
  const char* covers;  // the first positional argument
};

TEST(ExpandShorthand, AmbiguousPositionalReference) {
  const AmbiguityCase cases[] = {
      {R"(#[error("{0}", a)] struct S(u8);)", "tuple struct", "a"},
      // Also when the number is no field.
      {R"(#[error("{5}", a + b, c)] struct S(u8);)", "tuple struct", "a + b"},
      {R"(#[error("{x} {0:?}", n = 1, f(1, 2), c)] struct S(u8);)", "tuple struct", "f(1, 2)"},
      {R"(#[error("{0}", f = |a, b| a, if a { b } else { c }, d)] struct S(u8);)", "tuple struct",
       "if a { b } else { c }"},
      {R"(#[error("{0}", x.0 as u8,)] struct S(u8);)", "tuple struct", "x.0 as u8"},
      {R"(enum E { #[error("{0}", x)] A(u8) })", "tuple variant", "x"},
      // The enum's message, rewritten for the variant it was passed to.
      {R"(#[error("{0}", g::<u8>(|a, b| a))] enum E { A { x: u8 }, B(u8) })", "tuple variant",
       "g::<u8>(|a, b| a)"},
  };
  for (const AmbiguityCase& c : cases) {
    SCOPED_TRACE(c.item);
    Item m(c.item);
    ASSERT_TRUE(m.err);
    EXPECT_EQ(m.err->message,
              std::string("ambiguous reference to positional arguments by number in a ") + c.kind +
                  "; change this to a named argument");
    EXPECT_EQ(m.src.text_of(*m.err), c.covers);
  }
}

TEST(ExpandShorthand, AmbiguityLeavesTheRecordAsWritten) {
  Item m(R"(#[error("{x} {0}", a)] struct S(u8);)");
  ASSERT_TRUE(m.err);
  EXPECT_EQ(summary(*m.display()), R"("{x} {0}" | | | formatting)");
}

TEST(ExpandShorthand, NoAmbiguityWithoutAKnownPositionalArgument) {
  const RewriteCase cases[] = {
      // Named arguments only.
      {R"(#[error("{0}", a = 1)] struct S(u8);)",
       R"("{__display0}" | __display0 = _0; | 0 Display | formatting)"},
      // Unscannable arguments: the fallback finds names but no positional one.
      {R"(#[error("{0}", a b)] struct S(u8);)",
       R"("{__display0}" | __display0 = _0; | 0 Display | formatting)"},
      {R"(#[error("{0}{b}", x y, b = 2)] struct S(u8);)",
       R"("{__display0}{b}" | __display0 = _0; | 0 Display | formatting)"},
  };
  for (const RewriteCase& c : cases) run(c);
}

TEST(ExpandShorthand, EnumVariantsGetTheirOwnCopies) {
  Item m(R"(#[error("{0} / {x}", 7)]
            enum E { #[error(transparent)] B(F), C { x: u8 }, #[error("{x:?}")] D { x: u8 } })");
  ASSERT_FALSE(m.err);
  // The enum's own record is never rewritten.
  EXPECT_EQ(summary(*m.display()), R"("{0} / {x}" | | | formatting)");
  EXPECT_EQ(m.display(0), nullptr);
  EXPECT_EQ(summary(*m.display(1)),
            R"("{0} / {__display_x}" | __display_x = x; | 0 Display | formatting)");
  EXPECT_EQ(summary(*m.display(2)), R"("{__field_x:?}" | __field_x = x; | 0 Debug | formatting)");
  Item tuple(R"(#[error("{0} / {x}")] enum E { A(u8) })");
  ASSERT_FALSE(tuple.err);
  EXPECT_EQ(summary(*tuple.display(0)),
            R"("{__display0} / {x}" | __display0 = _0; | 0 Display | formatting)");
}

// A field the enum's message shows by number, which a variant lacks where
// no positional argument is there to mean: rustc would say so at the
// message without naming the variant.
TEST(ExpandShorthand, InheritedMessageNamesTheVariantThatLacksAField) {
  struct {
    const char* item;
    const char* message;  // empty: no error
  } const cases[] = {
      {R"(#[error("{0}")] enum E { A(u8), Unit })",
       "#[error(...)] of the enum shows field 0, which unit variant `Unit` does not have"},
      {R"(#[error("{0} {1:?}")] enum E { Pair(u8, u8), One(u8) })",
       "#[error(...)] of the enum shows field 1, which tuple variant `One` does not have"},
      {R"(#[error("{0}")] enum E { S { x: u8 } })",
       "#[error(...)] of the enum shows field 0, which struct variant `S` does not have"},
      // A positional argument it may mean, or the variant's own message.
      {R"(#[error("{0}", 1)] enum E { Unit })", ""},
      {R"(#[error("{0}")] enum E { #[error("unit")] Unit })", ""},
  };
  for (const auto& c : cases) {
    Item m(c.item);
    if (c.message[0] == '\0') {
      EXPECT_FALSE(m.err) << c.item;
    } else {
      ASSERT_TRUE(m.err) << c.item;
      EXPECT_EQ(m.err->message, c.message) << c.item;
    }
  }
}

TEST(ExpandShorthand, TakeIntAndTakeIdent) {
  struct TakeCase {
    const char* text;
    const char* int_prefix;
    const char* ident_prefix;
  };
  const TakeCase cases[] = {
      {"", "", ""},    {"123}", "123", "123"}, {"0x1", "0", "0x1"}, {"ab_1:?}", "", "ab_1"},
      {"_}", "", "_"}, {"aé", "", "a"},        {"r#x", "", "r"},    {"9z", "9", "9z"},
  };
  for (const TakeCase& c : cases) {
    syntax::Str rest = c.text;
    EXPECT_EQ(fmt::take_int(rest), c.int_prefix) << c.text;
    EXPECT_EQ(std::string(syntax::sv(c.int_prefix)) + std::string(syntax::sv(rest)), c.text);
    rest = c.text;
    EXPECT_EQ(fmt::take_ident(rest), c.ident_prefix) << c.text;
    EXPECT_EQ(std::string(syntax::sv(c.ident_prefix)) + std::string(syntax::sv(rest)), c.text);
  }
}

// Rust text in which « and » stand for the delimiters of invisible groups,
// which a declarative macro leaves around the fragments it substitutes.
class Marked {
 public:
  explicit Marked(std::string_view text) : src(blank(text)) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (text.substr(i, 2) == "«") marks_.push_back({static_cast<uint32_t>(i), true});
      if (text.substr(i, 2) == "»") marks_.push_back({static_cast<uint32_t>(i), false});
    }
    syntax::Builder b(src.cx(), tokens);
    emit(src.tokens(), b);
    flush(~0u, b);
  }
  Source src;
  syntax::TokenStream tokens;

 private:
  struct Mark {
    uint32_t offset;
    bool open;
  };
  static std::string blank(std::string_view text) {
    std::string out(text);
    for (const char* m : {"«", "»"})
      for (size_t at = out.find(m); at != out.npos; at = out.find(m)) out.replace(at, 2, "  ");
    return out;
  }
  void flush(uint32_t before, syntax::Builder& b) {
    for (; next_ < marks_.size() && marks_[next_].offset < before; ++next_) {
      if (marks_[next_].open) {
        b.open(syntax::Delimiter::None, src.cx().call_site());
      } else {
        b.close();
      }
    }
  }
  void emit(syntax::TokenRange range, syntax::Builder& b) {
    for (const syntax::Token* t = range.begin; t < range.end; t = syntax::tree_end(t)) {
      flush(src.lexed().spans[t->span].begin, b);
      if (t->is_group()) {
        b.open(t->delim, t->span, t->open, t->close);
        emit(syntax::TokenRange::contents(t), b);
        flush(src.lexed().spans[t->close].begin, b);
        b.close();
      } else {
        b.splice_tree(t);
      }
    }
  }
  std::vector<Mark> marks_;
  size_t next_ = 0;
};

std::string names(const fmt::FmtArguments& a) {
  std::string out;
  for (const IdentUnraw& id : a.explicit_names) {
    if (!out.empty()) out += ' ';
    out += syntax::sv(id.text());
  }
  return out;
}

struct DiscoveryCase {
  const char* arguments;
  const char* names;
  const char* first_positional;  // null when absent
};

TEST(NamedArguments, Discovery) {
  const DiscoveryCase cases[] = {
      {"", "", nullptr},
      {", a = 1", "a", nullptr},
      {", a = 1,", "a", nullptr},
      {", b = 1, a = 2, b = 3", "a b", nullptr},
      // Keywords and raw names, compared without prefix.
      {", r#type = 1, match = 2, type = 3", "match type", nullptr},
      {", self = 1", "self", nullptr},
      {", a == b", "", "a == b"},
      {", a, b = 1, c", "b", "a"},
      {", x + 1, y, z", "", "x + 1"},
      {", a = 1, f(b, c) + d, e = 2", "a e", "f(b, c) + d"},
      {", |a, b| a, n = 2", "n", "|a, b| a"},
      {", n = |a, b| a, m = 2", "m n", nullptr},
      {", n = if a { b } else { c }, m = match x { _ => 1 }", "m n", nullptr},
      {", S { a: 1, b }, m = 2,", "m", "S { a: 1, b }"},
      {", x.collect::<Vec<_>>(), y", "", "x.collect::<Vec<_>>()"},
      // Not delimitable: the token-level fallback finds `, name =` at the
      // top level, in values too, and never a positional argument.
      {", a = 1 b = 2", "a", nullptr},
      {", a = |b, c = 1| b x", "a c", nullptr},
      {", a = 1, , b = 2", "a b", nullptr},
      {", a b, c", "", nullptr},
      {", x, a = (1, b = 2) c", "a", nullptr},
      {"a = 1, b = 2", "b", nullptr},
      {"x", "", nullptr},
      // Invisible groups are single operands.
      {", «a = 1»", "", "a = 1"},
      {", «x», y = 1", "y", "x"},
      {", «a, b» + c, d", "", "a, b + c"},
  };
  for (const DiscoveryCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    Marked m(c.arguments);
    syntax::ParseStream s(syntax::TokenRange(m.tokens), m.src.cx().call_site());
    fmt::FmtArguments a = fmt::explicit_named_args(s, m.src.cx());
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(names(a), c.names);
    if (c.first_positional) {
      ASSERT_TRUE(a.first_positional);
      EXPECT_EQ(test::print(*a.first_positional), test::canon(c.first_positional));
    } else {
      EXPECT_FALSE(a.first_positional) << test::print(*a.first_positional);
    }
  }
}

TEST(NamedArguments, TryAndFallbackAlone) {
  {
    Source src(", a = 1 b = 2, c = 3");
    syntax::ParseStream s(src.tokens(), src.cx().call_site());
    fmt::FmtArguments a;
    syntax::Err err = fmt::try_explicit_named_args(s, src.cx(), a);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unsupported expression");
    EXPECT_EQ(src.text_of(*err), "b");
  }
  {
    Source src("x = 1, y = 2");
    syntax::ParseStream s(src.tokens(), src.cx().call_site());
    fmt::FmtArguments a;
    syntax::Err err = fmt::try_explicit_named_args(s, src.cx(), a);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "expected `,`");
    ASSERT_FALSE(fmt::fallback_explicit_named_args(s, a));
    EXPECT_EQ(names(a), "y");
  }
  {
    Source src(", p, q = 1 + 2, r");
    syntax::ParseStream s(src.tokens(), src.cx().call_site());
    fmt::FmtArguments a;
    ASSERT_FALSE(fmt::fallback_explicit_named_args(s, a));
    EXPECT_EQ(names(a), "q");
    EXPECT_FALSE(a.first_positional);
    EXPECT_TRUE(s.empty());
  }
}

TEST(NamedArguments, Between) {
  struct BetweenCase {
    const char* text;
    uint32_t begin;             // token trees skipped at the top level
    std::vector<uint32_t> end;  // trees skipped per level, entering the next between
    const char* tokens;
  };
  const BetweenCase cases[] = {
      {"a b c", 0, {2}, "a b"},
      {"a b c", 1, {1}, ""},
      {"a b c", 1, {3}, "b c"},
      // The end inside an invisible group: its contents up to the end.
      {"a b «c d e» f", 0, {2, 1}, "a b c"},
      {"«a «b c» d»", 0, {0, 1, 1}, "a b"},
      {"a «b c»", 1, {1, 0}, ""},
      // Inside another group: the group when nothing came before it.
      {"(c d) e", 0, {0, 1}, "(c d)"},
      {"a (c d) e", 0, {1, 1}, "a"},
      {"a «b [c d]»", 0, {1, 1, 1}, "a b"},
      {"«[c d]»", 0, {0, 0, 1}, "[c d]"},
  };
  for (const BetweenCase& c : cases) {
    SCOPED_TRACE(c.text);
    Marked m(c.text);
    syntax::ParseStream begin(syntax::TokenRange(m.tokens), m.src.cx().call_site());
    for (uint32_t i = 0; i < c.begin; ++i) begin.next();
    syntax::ParseStream end(syntax::TokenRange(m.tokens), m.src.cx().call_site());
    for (size_t level = 0; level < c.end.size(); ++level) {
      if (level > 0) end = end.enter(end.peek());
      for (uint32_t i = 0; i < c.end[level]; ++i) end.next();
    }
    EXPECT_EQ(test::print(fmt::between(begin, end)), test::canon(c.tokens));
  }
}

TEST(NamedArguments, ParserReadsExpressionsOnlyAsOpaqueRuns) {
  Source src("x");
  EXPECT_FALSE(fmt::has_full_expression_parser(src.cx()));

  struct ExprCase {
    const char* text;
    const char* read;  // null: an error
    const char* rest;
  };
  const ExprCase cases[] = {
      {"{ trait Trait {} }", "{ trait Trait {} }", ""},
      {"a + f(b, c), d", "a + f(b, c)", ", d"},
      {"a; b", "a", "; b"},
      // What the scanner is there for: the closure's comma ends the run.
      {"|a, b| a", "|a", ", b| a"},
      {", d", nullptr, ", d"},
      {"", nullptr, ""},
  };
  for (const ExprCase& c : cases) {
    SCOPED_TRACE(c.text);
    Source s(c.text);
    syntax::ParseStream in(s.tokens(), s.cx().call_site());
    syntax::Expr e;
    syntax::Err err = syntax::parse_expr(in, e);
    if (c.read) {
      ASSERT_FALSE(err);
      EXPECT_EQ(e.kind, syntax::Expr::Kind::Verbatim);
      EXPECT_EQ(syntax::print(e.tokens), test::canon(c.read));
      EXPECT_EQ(syntax::print(in.rest()), test::canon(c.rest));
    } else {
      ASSERT_TRUE(err);
      EXPECT_NE(err->message.find("expected an expression"), std::string::npos) << err->message;
    }
  }
}

}  // namespace
}  // namespace morvane
