// The bridge's byte format: what the encoders write the decoders read back
// unchanged, and malformed bytes are rejected with a reason, never read past.

#include "syntax/wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "syntax/builder.h"
#include "syntax/context.h"

namespace morvane::syntax {
namespace {

// Hand-written wire bytes for the malformed cases.
class Bytes {
 public:
  Bytes& u8(uint8_t v) {
    s_.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) s_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return *this;
  }
  Bytes& text(std::string_view t) {
    u32(static_cast<uint32_t>(t.size()));
    s_.append(t);
    return *this;
  }
  Bytes& raw(std::string_view t) {
    s_.append(t);
    return *this;
  }
  // Input header with `count` records.
  Bytes& input(uint32_t count, uint32_t flags = 0) { return u32(kWireMagic).u32(flags).u32(count); }
  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

// Tokens compare equal in everything the wire carries (spans are checked
// separately where they matter).
void expect_same_tokens(const TokenStream& want, const TokenStream& got) {
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("token " + std::to_string(i));
    EXPECT_EQ(want[i].kind, got[i].kind);
    EXPECT_EQ(want[i].text, got[i].text);
    switch (want[i].kind) {
      case TokenKind::Group:
        EXPECT_EQ(want[i].delim, got[i].delim);
        EXPECT_EQ(want[i].extent, got[i].extent);
        break;
      case TokenKind::Ident: EXPECT_EQ(want[i].raw, got[i].raw); break;
      case TokenKind::Punct: EXPECT_EQ(want[i].spacing, got[i].spacing); break;
      case TokenKind::Literal: break;
    }
  }
}

// A stream with every record kind, every delimiter, raw identifiers,
// lifetimes, joint punctuation and nested and empty groups.
void build_sample(Builder& b) {
  b.code("#[doc] pub struct r#type<'a, T: ?Sized> where T: 'a");
  b.open(Delimiter::Brace);
  b.code("x: [u8; ").literal("4usize", b.span()).code("], y: &'a T, z: ()");
  b.code(", w: ").open(Delimiter::None).code("Vec<T>").close();
  b.code(", v: r#async::Path<{ ").literal("\"s\\\"tr\"", b.span()).code(" }>");
  b.close();
  b.code("->").punct('=', Spacing::Joint).punct('>', Spacing::Alone);
  b.literal("r#\"raw\"#", b.span()).literal("'c'", b.span()).literal("1.5e3f64", b.span());
  b.ident("\xc3\xa9t\xc3\xa9");  // a Unicode identifier travels as UTF-8
}

TEST(WireInput, RoundTripKeepsEveryTokenAndNumbersSpansInOrder) {
  for (bool can_join : {false, true}) {
    SCOPED_TRACE(can_join ? "can join" : "cannot join");
    Context cx(0, can_join);
    TokenStream tokens;
    Builder b(cx, tokens);
    build_sample(b);
    ASSERT_EQ(b.open_groups(), 0u);

    std::string bytes;
    encode_input(tokens, can_join, bytes);
    DecodedInput in;
    const char* why = nullptr;
    ASSERT_TRUE(decode_input(bytes, in, &why)) << why;
    expect_same_tokens(tokens, in.tokens);
    EXPECT_EQ(in.can_join, can_join);

    // Spans are implicit: one per token, three per group, in record order.
    SpanId next = 0;
    for (const Token& t : in.tokens) {
      EXPECT_EQ(t.span, next++);
      if (t.is_group()) {
        EXPECT_EQ(t.open, next++);
        EXPECT_EQ(t.close, next++);
      }
    }
    EXPECT_EQ(in.span_count, next);

    // Texts view the input buffer rather than copies of it.
    for (const Token& t : in.tokens) {
      if (t.text.empty()) continue;
      EXPECT_GE(t.text.data(), bytes.data());
      EXPECT_LE(t.text.data() + t.text.size(), bytes.data() + bytes.size());
    }
  }
}

TEST(WireInput, EmptyStreamAndEmptyGroups) {
  Context cx(0, false);
  for (std::string_view tpl : {"", "()", "{}[]", "(([{}]))", "a ()", "() a"}) {
    SCOPED_TRACE(std::string(tpl));
    TokenStream tokens;
    Builder b(cx, tokens);
    b.code(tpl);
    std::string bytes;
    encode_input(tokens, false, bytes);
    DecodedInput in;
    const char* why = nullptr;
    ASSERT_TRUE(decode_input(bytes, in, &why)) << why;
    expect_same_tokens(tokens, in.tokens);
  }
}

// The lexer numbers spans the way the host does, so a lexed item fed
// through the wire keeps every span id.
TEST(WireInput, LexedSpansSurviveTheWire) {
  test::Source src(
      "#[error(\"{0}\")] enum E<'a, const N: usize = 3> { A(r#fn, &'a [u8; N]), B { x: (), "
      "y: b\"\\x00\" } = 1, }");
  std::string bytes;
  encode_input(src.stream(), false, bytes);
  DecodedInput in;
  const char* why = nullptr;
  ASSERT_TRUE(decode_input(bytes, in, &why)) << why;
  expect_same_tokens(src.stream(), in.tokens);
  ASSERT_EQ(in.tokens.size(), src.stream().size());
  for (size_t i = 0; i < in.tokens.size(); ++i) {
    EXPECT_EQ(in.tokens[i].span, src.stream()[i].span) << i;
    EXPECT_EQ(in.tokens[i].open, src.stream()[i].open) << i;
    EXPECT_EQ(in.tokens[i].close, src.stream()[i].close) << i;
  }
  EXPECT_EQ(in.span_count, src.lexed().spans.size());
}

TEST(WireInput, DeepNestingNeedsNoRecursion) {
  constexpr uint32_t kDepth = 200000;
  Bytes b;
  b.input(2 * kDepth + 1);
  for (uint32_t i = 0; i < kDepth; ++i) b.u8(0).u8(i % 4);
  b.u8(2).u8(0).text("x");
  for (uint32_t i = 0; i < kDepth; ++i) b.u8(1);
  DecodedInput in;
  const char* why = nullptr;
  ASSERT_TRUE(decode_input(b.str(), in, &why)) << why;
  ASSERT_EQ(in.tokens.size(), kDepth + 1);
  EXPECT_EQ(in.tokens[0].extent, kDepth);
  EXPECT_EQ(in.tokens[kDepth - 1].extent, 1u);
  EXPECT_EQ(in.tokens[kDepth].text, "x");
  EXPECT_EQ(in.tokens[kDepth].span, 3 * kDepth);
  EXPECT_EQ(in.span_count, 3 * kDepth + 1);

  // And back out: the encoder closes every group.
  std::string again;
  encode_input(in.tokens, false, again);
  EXPECT_EQ(again, b.str());
}

struct MalformedCase {
  const char* name;
  const char* why;  // the reason the decoder must give
  std::string bytes;
};

TEST(WireInput, MalformedInputIsRejected) {
  const uint32_t kHuge = 0xfffffff0u;
  const MalformedCase cases[] = {
      {"empty", "truncated input header", ""},
      {"header cut short", "truncated input header", Bytes().u32(kWireMagic).u32(0).str()},
      {"bad magic", "bad input magic", Bytes().u32(0x12345678).u32(0).u32(0).str()},
      {"huge record count", "record count exceeds the buffer",
       Bytes().input(0xffffffffu).u8(1).str()},
      {"count beyond records", "truncated record", Bytes().input(2).u8(3).u8('+').u8(0).str()},
      {"count short of records", "bytes after the last input record",
       Bytes().input(1).u8(3).u8('+').u8(0).u8(3).u8('-').u8(0).str()},
      {"unknown record kind", "unknown record kind", Bytes().input(1).u8(5).str()},
      {"bad delimiter", "bad delimiter", Bytes().input(2).u8(0).u8(4).u8(1).str()},
      {"group open cut short", "truncated group", Bytes().input(1).u8(0).str()},
      {"close without open", "group close without an open group", Bytes().input(1).u8(1).str()},
      {"close after balanced group", "group close without an open group",
       Bytes().input(3).u8(0).u8(0).u8(1).u8(1).str()},
      {"unclosed group", "unclosed group", Bytes().input(1).u8(0).u8(1).str()},
      {"unclosed inner group", "unclosed group",
       Bytes().input(3).u8(0).u8(1).u8(0).u8(2).u8(1).str()},
      {"ident cut short", "truncated identifier",
       Bytes().input(1).u8(2).u8(0).u32(5).raw("ab").str()},
      {"ident without length", "truncated identifier", Bytes().input(1).u8(2).u8(0).u8(1).str()},
      {"ident huge length", "truncated identifier",
       Bytes().input(1).u8(2).u8(0).u32(kHuge).raw("abc").str()},
      {"empty ident", "empty identifier", Bytes().input(1).u8(2).u8(0).text("").str()},
      {"bad raw flag", "bad raw flag", Bytes().input(1).u8(2).u8(2).text("a").str()},
      {"punct not punctuation", "bad punctuation character",
       Bytes().input(1).u8(3).u8('a').u8(0).str()},
      {"punct zero byte", "bad punctuation character", Bytes().input(1).u8(3).u8(0).u8(0).str()},
      {"punct delimiter char", "bad punctuation character",
       Bytes().input(1).u8(3).u8('(').u8(0).str()},
      {"punct bad spacing", "bad spacing", Bytes().input(1).u8(3).u8('+').u8(2).str()},
      {"punct cut short", "truncated punctuation", Bytes().input(1).u8(3).u8('+').str()},
      {"literal cut short", "truncated literal", Bytes().input(1).u8(4).u32(3).raw("1").str()},
      {"literal huge length", "truncated literal", Bytes().input(1).u8(4).u32(kHuge).str()},
      {"empty literal", "empty literal", Bytes().input(1).u8(4).text("").str()},
      {"bytes after records", "bytes after the last input record", Bytes().input(0).u8(0).str()},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedInput in;
    const char* why = nullptr;
    EXPECT_FALSE(decode_input(c.bytes, in, &why));
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, c.why);
  }
}

TEST(WireInput, EveryTruncationIsRejected) {
  Context cx(0, false);
  TokenStream tokens;
  Builder b(cx, tokens);
  build_sample(b);
  std::string bytes;
  encode_input(tokens, false, bytes);
  for (size_t n = 0; n < bytes.size(); ++n) {
    DecodedInput in;
    const char* why = nullptr;
    EXPECT_FALSE(decode_input(std::string_view(bytes).substr(0, n), in, &why)) << "prefix " << n;
  }
}

// An output stream at spans of every kind: input spans, the call site,
// located and joined spans, and groups whose delimiters differ.
struct SampleOutput {
  static constexpr uint32_t kInputSpans = 10;
  Context cx{kInputSpans, true};
  TokenStream tokens;
  SpanId located = 0, joined = 0, chained = 0;

  SampleOutput() {
    located = cx.located_at(2, 7);
    joined = cx.join(1, 3, 4);
    chained = cx.located_at(joined, located);
    Builder b(cx, tokens);
    b.code("impl ::core::fmt::Display for r#X");
    b.open(Delimiter::Brace, 5, 6, 9);
    b.at(located).code("fn fmt(&self, f: &mut ::core::fmt::Formatter<'_>)");
    b.at(chained).open(Delimiter::Brace);
    b.literal("\"x\"", joined).punct('.', Spacing::Alone).ident("len", SpanId{8});
    b.open(Delimiter::None, 0).ident("y", SpanId{1}).close();
    b.close().close();
  }
};

TEST(WireOutput, RoundTripKeepsTokensSpansAndEntries) {
  SampleOutput s;
  std::string bytes;
  encode_output(s.tokens, s.cx, bytes);
  TokenStream tokens;
  std::vector<SpanEntry> spans;
  const char* why = nullptr;
  ASSERT_TRUE(decode_output(bytes, SampleOutput::kInputSpans, tokens, spans, &why)) << why;
  expect_same_tokens(s.tokens, tokens);
  for (size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(tokens[i].span, s.tokens[i].span) << i;
    if (tokens[i].is_group()) {
      EXPECT_EQ(tokens[i].open, s.tokens[i].open) << i;
      EXPECT_EQ(tokens[i].close, s.tokens[i].close) << i;
    }
  }
  const std::vector<SpanEntry>& want = s.cx.derived();
  ASSERT_EQ(spans.size(), want.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    EXPECT_EQ(spans[i].kind, want[i].kind) << i;
    EXPECT_EQ(spans[i].a, want[i].a) << i;
    EXPECT_EQ(spans[i].b, want[i].b) << i;
    EXPECT_EQ(spans[i].c, want[i].c) << i;
  }
  // The call site is the first derived span.
  ASSERT_FALSE(spans.empty());
  EXPECT_EQ(spans[0].kind, SpanKind::CallSite);
}

TEST(WireOutput, EveryTruncationIsRejected) {
  SampleOutput s;
  std::string bytes;
  encode_output(s.tokens, s.cx, bytes);
  for (size_t n = 0; n < bytes.size(); ++n) {
    TokenStream tokens;
    std::vector<SpanEntry> spans;
    const char* why = nullptr;
    EXPECT_FALSE(decode_output(std::string_view(bytes).substr(0, n), SampleOutput::kInputSpans,
                               tokens, spans, &why))
        << "prefix " << n;
  }
}

// Output header with the given span entries (kind, a, b, c) and `count`.
Bytes output(std::vector<SpanEntry> entries, uint32_t count) {
  Bytes b;
  b.u32(kWireMagic).u32(static_cast<uint32_t>(entries.size()));
  for (const SpanEntry& e : entries) b.u8(static_cast<uint8_t>(e.kind)).u32(e.a).u32(e.b).u32(e.c);
  b.u32(count);
  return b;
}

TEST(WireOutput, MalformedOutputIsRejected) {
  // Two input spans; the call site entry makes id 2 valid.
  constexpr uint32_t kInput = 2;
  const SpanEntry call{SpanKind::CallSite, 0, 0, 0};
  const MalformedCase cases[] = {
      {"empty", "truncated output header", ""},
      {"bad magic", "bad output magic", Bytes().u32(1).u32(0).u32(0).str()},
      {"huge entry count", "span entry count exceeds the output",
       Bytes().u32(kWireMagic).u32(0xffffffffu).u32(0).str()},
      {"unknown entry kind", "unknown span entry kind",
       Bytes().u32(kWireMagic).u32(1).u8(3).u32(0).u32(0).u32(0).u32(0).str()},
      {"located at itself", "span entry refers to a later span",
       output({call, {SpanKind::Located, 3, 0, 0}}, 0).str()},
      {"located resolving later", "span entry refers to a later span",
       output({call, {SpanKind::Located, 0, 4, 0}}, 0).str()},
      {"joined with a later span", "span entry refers to a later span",
       output({call, {SpanKind::Joined, 0, 1, 3}}, 0).str()},
      {"record count missing", "truncated output record count",
       Bytes().u32(kWireMagic).u32(0).str()},
      {"huge record count", "record count exceeds the buffer",
       output({call}, 0xffffffffu).u8(1).str()},
      {"span id out of range", "span id out of range",
       output({call}, 1).u8(3).u8('+').u8(0).u32(3).str()},
      {"group span out of range", "span id out of range",
       output({call}, 2).u8(0).u8(0).u32(0).u32(1).u32(9).u8(1).str()},
      {"span id cut short", "truncated span id", output({call}, 1).u8(3).u8('+').u8(0).u8(0).str()},
      {"unbalanced close", "group close without an open group", output({call}, 1).u8(1).str()},
      {"unclosed group", "unclosed group",
       output({call}, 1).u8(0).u8(1).u32(0).u32(0).u32(0).str()},
      {"ident huge length", "truncated identifier",
       output({call}, 1).u8(2).u8(0).u32(0xfffffff0u).str()},
      {"empty literal", "empty literal", output({call}, 1).u8(4).text("").u32(0).str()},
      {"bytes after records", "bytes after the last output record", output({call}, 0).u8(1).str()},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TokenStream tokens;
    std::vector<SpanEntry> spans;
    const char* why = nullptr;
    EXPECT_FALSE(decode_output(c.bytes, kInput, tokens, spans, &why));
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, c.why);
  }
  // The same frame with valid ids decodes, so the rows above fail for the
  // reason their names give.
  TokenStream tokens;
  std::vector<SpanEntry> spans;
  const char* why = nullptr;
  std::string ok = output({call, {SpanKind::Located, 0, 2, 0}, {SpanKind::Joined, 3, 1, 2}}, 2)
                       .u8(3)
                       .u8('+')
                       .u8(0)
                       .u32(4)
                       .u8(4)
                       .text("1")
                       .u32(3)
                       .str();
  EXPECT_TRUE(decode_output(ok, kInput, tokens, spans, &why)) << why;
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].span, 4u);
  EXPECT_EQ(tokens[1].text, "1");
}

}  // namespace
}  // namespace morvane::syntax
