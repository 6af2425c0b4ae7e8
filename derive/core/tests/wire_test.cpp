// The bridge's byte format: what the encoders write the decoders read back
// unchanged, and malformed bytes are rejected with a reason, never read past.

#include "syntax/wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib.h"
#include "support.h"
#include "syntax/builder.h"
#include "syntax/context.h"
#include "syntax/lexer.h"

namespace morvane::syntax {
namespace {

// Hand-written wire bytes for the malformed cases.
class Bytes {
 public:
  // Each appender returns the object itself, so a whole record reads as one chain. Nothing here
  // checks its argument, which is how bad kinds, flags and lengths get into the bytes.
  Bytes& u8(uint8_t v) {
    s_.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& u32(uint32_t v) {
    // Least significant byte first, whatever the host's own order: u32(5) appends 05 00 00 00.
    for (int i = 0; i < 4; ++i) s_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return *this;
  }
  // The length prefix is taken from the text, so it always agrees with the bytes that follow. For
  // a length that lies, pair u32 with raw instead.
  Bytes& text(std::string_view t) {
    u32(static_cast<uint32_t>(t.size()));
    s_.append(t);
    return *this;
  }
  // No length prefix. After u32(5), raw("ab") makes a text that claims five bytes and supplies
  // two.
  Bytes& raw(std::string_view t) {
    s_.append(t);
    return *this;
  }
  // Input header with `count` records.
  Bytes& input(uint32_t count, uint32_t flags = 0) { return u32(kWireMagic).u32(flags).u32(count); }
  // A reference into this object, not a copy. Decoded token texts view the buffer they came from,
  // so a Bytes whose tokens are read afterwards has to be a named variable that outlives them.
  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

// Tokens compare equal in everything the wire carries (spans are checked
// separately where they matter).
void expect_same_tokens(const TokenStream& want, const TokenStream& got) {
  // ASSERT in a helper returns from the helper only, and the calling test carries on. Callers that
  // go on to index both streams therefore compare the sizes again themselves.
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("token " + std::to_string(i));
    EXPECT_EQ(want[i].kind, got[i].kind);
    EXPECT_EQ(want[i].text, got[i].text);
    // Only the fields that belong to the token's kind are compared. A literal has nothing beyond
    // its text.
    switch (want[i].kind) {
      case TokenKind::Group:
        EXPECT_EQ(want[i].delim, got[i].delim);
        // The extent counts the tokens inside a group at every depth, not just its direct
        // children. A group has no closing token in the stream, so a wrong extent would move the
        // end of the group.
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
  // The pieces given to code() need not balance one by one: a bracket opened in one call is closed
  // in a later one, with literals placed between. Callers check open_groups() to be sure that the
  // pieces balance as a whole.
  b.code("#[doc] pub struct r#type<'a, T: ?Sized> where T: 'a");
  b.open(Delimiter::Brace);
  b.code("x: [u8; ").literal("4usize", b.span()).code("], y: &'a T, z: ()");
  b.code(", w: ").open(Delimiter::None).code("Vec<T>").close();
  // The braces around the literal open in one code() call and close in the next, so this literal
  // sits inside a group nested in the outer brace. Its own text holds an escaped quote, which must
  // cross as written.
  b.code(", v: r#async::Path<{ ").literal("\"s\\\"tr\"", b.span()).code(" }>");
  b.close();
  b.code("->").punct('=', Spacing::Joint).punct('>', Spacing::Alone);
  b.literal("r#\"raw\"#", b.span()).literal("'c'", b.span()).literal("1.5e3f64", b.span());
  b.ident("\xc3\xa9t\xc3\xa9");  // a Unicode identifier travels as UTF-8
}

TEST(WireInput, RoundTripKeepsEveryTokenAndNumbersSpansInOrder) {
  // Both values are tried because the flag travels in the header next to the tokens. A decoder
  // that returned a constant would pass one of the two rounds and fail the other.
  for (bool can_join : {false, true}) {
    SCOPED_TRACE(can_join ? "can join" : "cannot join");
    Context cx(0, can_join);
    TokenStream tokens;
    Builder b(cx, tokens);
    build_sample(b);
    ASSERT_EQ(b.open_groups(), 0u);

    syntax::String bytes;
    encode_input(tokens, can_join, bytes);
    DecodedInput in;
    const char* why = nullptr;
    ASSERT_TRUE(decode_input(bytes, in, &why)) << why;
    expect_same_tokens(tokens, in.tokens);
    EXPECT_EQ(in.can_join, can_join);

    // Spans are implicit: one per token, three per group, in record order.
    SpanId next = 0;
    // A group takes its three ids when it opens, before its contents get theirs. For `(x)` the
    // group has 0, 1 and 2 and `x` has 3, which makes span_count 4.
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
      // A token without text, such as a group, has no bytes that could lie in the buffer.
      if (t.text.empty()) continue;
      EXPECT_GE(t.text.data(), bytes.data());
      EXPECT_LE(t.text.data() + t.text.size(), bytes.data() + bytes.size());
    }
  }
}

TEST(WireInput, EmptyStreamAndEmptyGroups) {
  Context cx(0, false);
  // The templates cover no records at all, groups with extent 0, groups that all end at the same
  // place, and a group as the last or the first token. These are the places where closing a group
  // by its extent is easiest to get wrong by one.
  for (std::string_view tpl : {"", "()", "{}[]", "(([{}]))", "a ()", "() a"}) {
    SCOPED_TRACE(std::string(tpl));
    TokenStream tokens;
    Builder b(cx, tokens);
    b.code(tpl);
    syntax::String bytes;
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
  syntax::String bytes;
  encode_input(src.stream(), false, bytes);
  DecodedInput in;
  const char* why = nullptr;
  ASSERT_TRUE(decode_input(bytes, in, &why)) << why;
  expect_same_tokens(src.stream(), in.tokens);
  ASSERT_EQ(in.tokens.size(), src.stream().size());
  for (size_t i = 0; i < in.tokens.size(); ++i) {
    // All three ids are compared for every token, not just for groups, so lexer and decoder must
    // also agree on what open and close hold in a token that isn't a group.
    EXPECT_EQ(in.tokens[i].span, src.stream()[i].span) << i;
    EXPECT_EQ(in.tokens[i].open, src.stream()[i].open) << i;
    EXPECT_EQ(in.tokens[i].close, src.stream()[i].close) << i;
  }
  // The lexer's table has one entry per span id, the three of a group included, so its size is the
  // number of ids the decoder must have handed out.
  EXPECT_EQ(in.span_count, src.lexed().spans.size());
}

TEST(WireInput, DeepNestingNeedsNoRecursion) {
  // Deep enough that a decoder or encoder calling itself once per level would be likely to run out
  // of stack.
  constexpr uint32_t kDepth = 200000;
  Bytes b;
  // Each group costs two records, an open and a close, and the identifier inside adds one: 400001
  // records for 200001 tokens.
  b.input(2 * kDepth + 1);
  // Kind 0 opens a group and is followed by its delimiter. i % 4 cycles through the four valid
  // values, 0 to 3.
  for (uint32_t i = 0; i < kDepth; ++i) b.u8(0).u8(i % 4);
  b.u8(2).u8(0).text("x");
  for (uint32_t i = 0; i < kDepth; ++i) b.u8(1);
  DecodedInput in;
  const char* why = nullptr;
  ASSERT_TRUE(decode_input(b.str(), in, &why)) << why;
  ASSERT_EQ(in.tokens.size(), kDepth + 1);
  // The outermost group holds the 199999 other groups and the identifier, 200000 tokens in all.
  // The innermost holds the identifier alone.
  EXPECT_EQ(in.tokens[0].extent, kDepth);
  EXPECT_EQ(in.tokens[kDepth - 1].extent, 1u);
  EXPECT_EQ(in.tokens[kDepth].text, "x");
  // Every group took three ids before the identifier was reached, so the identifier has id 600000
  // and the count is 600001.
  EXPECT_EQ(in.tokens[kDepth].span, 3 * kDepth);
  EXPECT_EQ(in.span_count, 3 * kDepth + 1);

  // And back out: the encoder closes every group.
  syntax::String again;
  encode_input(in.tokens, false, again);
  // Byte equality also checks the close records. They have no token of their own, so the encoder
  // has to work them out from the extents, here 200000 of them after a single identifier.
  EXPECT_EQ(again, b.str());
}

// rust-analyzer hands a delimiter it finds no partner for over as
// punctuation: it decodes as such, and the first one is marked.
TEST(WireInput, UnbalancedDelimitersArePunctuation) {
  Bytes b;
  // Four records: the identifier `a`, then `{`, `)` and `(`, each as kind 3 with its character and
  // its spacing, where 0 is alone and 1 is joint. No group record occurs, so nothing is left
  // unclosed.
  b.input(4).u8(2).u8(0).text("a").u8(3).u8('{').u8(0).u8(3).u8(')').u8(1).u8(3).u8('(').u8(0);
  DecodedInput in;
  const char* why = nullptr;
  ASSERT_TRUE(decode_input(b.str(), in, &why)) << why;
  ASSERT_EQ(in.tokens.size(), 4u);
  EXPECT_EQ(in.stray, 1u);
  // Each stray delimiter takes one span id like any other punctuation, not the three of a group.
  // That is why index and id are the same number here.
  for (uint32_t i = 1; i < 4; ++i) {
    EXPECT_EQ(in.tokens[i].kind, TokenKind::Punct) << i;
    EXPECT_EQ(in.tokens[i].span, i) << i;
  }
  EXPECT_EQ(in.tokens[2].text, ")");
  EXPECT_EQ(in.tokens[2].spacing, Spacing::Joint);

  // Balanced input marks none, also when decoded into the same record.
  ASSERT_TRUE(decode_input(Bytes().input(1).u8(3).u8('+').u8(0).str(), in, &why)) << why;
  EXPECT_EQ(in.stray, kNoStray);
}

// Shared by the input and output tables. The bytes are an owned string because the Bytes object
// that builds a row is gone once the row is initialised.
struct MalformedCase {
  const char* name;
  const char* why;  // the reason the decoder must give
  std::string bytes;
};

TEST(WireInput, MalformedInputIsRejected) {
  // Close enough to the top of 32 bits that adding an offset wraps round. The identifier's text
  // starts at byte 18, and 18 + 0xfffffff0 is 2 in 32 bits, which a bounds check done on that sum
  // would accept.
  const uint32_t kHuge = 0xfffffff0u;
  // Each row keeps everything before its defect valid, since the decoder gives one reason and an
  // earlier defect would hide the one meant. Compare the count rows: 0xffffffff records can't fit
  // in one byte and fail up front, while 2 records against three remaining bytes pass that check
  // and fail when the second record is missing.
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
      {"punct bad spacing", "bad spacing", Bytes().input(1).u8(3).u8('+').u8(2).str()},
      {"punct cut short", "truncated punctuation", Bytes().input(1).u8(3).u8('+').str()},
      {"literal cut short", "truncated literal", Bytes().input(1).u8(4).u32(3).raw("1").str()},
      {"literal huge length", "truncated literal", Bytes().input(1).u8(4).u32(kHuge).str()},
      {"empty literal", "empty literal", Bytes().input(1).u8(4).text("").str()},
      {"bytes after records", "bytes after the last input record", Bytes().input(0).u8(0).str()},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record and a null reason for each row, so neither can be left over from the row
    // before.
    DecodedInput in;
    const char* why = nullptr;
    EXPECT_FALSE(decode_input(c.bytes, in, &why));
    ASSERT_NE(why, nullptr);
    // Compares the characters, not the pointers, so rewording a reason in the decoder means
    // changing the table as well.
    EXPECT_STREQ(why, c.why);
  }
}

TEST(WireInput, EveryTruncationIsRejected) {
  Context cx(0, false);
  TokenStream tokens;
  Builder b(cx, tokens);
  build_sample(b);
  syntax::String bytes;
  encode_input(tokens, false, bytes);
  // Takes each proper prefix, from no bytes to all but the last. The header of a prefix still
  // announces the full record count, so a cut at a record boundary must fail too. The full length
  // is left out because it is valid.
  for (size_t n = 0; n < bytes.size(); ++n) {
    DecodedInput in;
    const char* why = nullptr;
    EXPECT_FALSE(decode_input(bytes.substr(0, n), in, &why)) << "prefix " << n;
  }
}

// ---- Output ------------------------------------------------------------

// The text runs the last decode lexed (tests run one at a time).
std::vector<std::string> g_runs;

// Has the shape decode_output expects of its lexer. Those parameters leave no room for test state,
// so the runs go to the global. They are stored as copies and stay readable after the encoded
// bytes are gone.
bool lex_and_keep(syntax::Str text, SpanId span, TokenStream& out) {
  g_runs.emplace_back(syntax::sv(text));
  return lex_run(text, span, out);
}

// Encodes `tokens`, decodes them as the host would, text runs through the
// core's lexer, and expects exactly the tokens meant, spans included. Every
// run is text here, however short.
// Returns the bytes; `g_runs` holds the runs.
syntax::String expect_round_trip(const TokenStream& tokens, const Context& cx,
                                 const TokenStream& input) {
  syntax::String bytes;
  encode_output(tokens, cx, input, bytes, /*min_run=*/1);
  // Cleared just before decoding, so that g_runs afterwards describes this decode alone.
  g_runs.clear();
  TokenStream got;
  syntax::List<SpanEntry> spans;
  const char* why = nullptr;
  EXPECT_TRUE(decode_output(bytes, input, lex_and_keep, got, spans, &why)) << why;
  expect_same_tokens(tokens, got);
  // A size mismatch was already reported by expect_same_tokens. This only keeps the loop from
  // indexing past the shorter stream.
  if (got.size() == tokens.size()) {
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].span, tokens[i].span) << i;
      if (got[i].is_group()) {
        EXPECT_EQ(got[i].open, tokens[i].open) << i;
        EXPECT_EQ(got[i].close, tokens[i].close) << i;
      }
    }
  }
  // The derived spans cross as a table in front of the records. Order matters as much as content,
  // because a token refers to an entry by an id that follows from the entry's position.
  const syntax::List<SpanEntry>& want = cx.derived();
  EXPECT_EQ(spans.size(), want.size());
  // Bounded by both sizes, since the EXPECT above reports a difference and carries on.
  for (size_t i = 0; i < spans.size() && i < want.size(); ++i) {
    EXPECT_EQ(spans[i].kind, want[i].kind) << i;
    EXPECT_EQ(spans[i].a, want[i].a) << i;
    EXPECT_EQ(spans[i].b, want[i].b) << i;
    EXPECT_EQ(spans[i].c, want[i].c) << i;
  }
  return bytes;
}

// Tokens a text lexes to, groups' contents included.
size_t lexed_count(std::string_view text) {
  // A text that doesn't lex counts as 0, so a caller asking for a minimum fails on it too. A group
  // counts as one token plus its contents: `x (y)` gives 3.
  TokenStream t;
  return lex_run(text, 0, t) ? t.size() : 0;
}

// The brackets mark where one run ends and the next begins. A run may have brackets of its own, so
// "[[x]]" is the single run `[x]`.
std::string joined_runs() {
  std::string all;
  for (const std::string& r : g_runs) all += "[" + r + "]";
  return all;
}

// An input item, and output built from it at spans of every kind: the call
// site, input spans, located and joined spans.
struct SampleOutput {
  test::Source src{"pub struct E<'a, T: Tr<(u8, [i8; 2])>> { f: &'a T, g: ::m::G<T> }", true};
  Context& cx = src.cx();
  TokenStream tokens;

  // The input token with text `text` (the first one).
  const Token* find(syntax::Str text) const {
    // The result points into the stream held by src, so it is valid only while this object lives.
    // It is null when nothing matches, which is why the tests assert on it before use.
    for (const Token& t : src.stream())
      if (t.text == text) return &t;
    return nullptr;
  }
  const Token* group(Delimiter d) const {
    for (const Token& t : src.stream())
      if (t.is_group(d)) return &t;
    return nullptr;
  }
};

TEST(WireOutput, CallSiteTokensCrossAsTextAndInputTreesAsHandles) {
  SampleOutput s;
  const Token* type_args = s.group(Delimiter::Parenthesis);  // `(u8, [i8; 2])`
  const Token* name = s.find("E");
  const Token* field = s.find("f");
  ASSERT_TRUE(type_args && name && field);
  // Two spans that are neither input spans nor the call site. The tokens placed at them can't join
  // a text run, because lexed text is always at the call site.
  SpanId hygienic = s.cx.located_at(field->span, s.cx.call_site());
  SpanId joined = s.cx.join(name->span, field->span, name->span);
  {
    Builder b(s.cx, s.tokens);
    b.code("impl ::core::fmt::Display for").splice_tree(name).code("<'a>");
    // This brace holds tokens at other spans, so it crosses as open and close records and splits
    // the text around it. The parentheses of `fmt` hold only call site tokens and stay inside one
    // run.
    b.open(Delimiter::Brace);
    b.code("fn fmt(&self, f: &mut ::core::fmt::Formatter<'_>) -> ::core::fmt::Result");
    b.open(Delimiter::Brace).code("let _: ").splice_tree(type_args).code(";");
    // Two tokens at derived spans with a dot between them. The dot is at the call site but cut off
    // on both sides, which gives the run "[.]" of a single token.
    b.ident_at(*field, hygienic).punct('.').ident("len", joined).code("(); ");
    b.literal("\"a \\u{1F600} \\x41\"", s.cx.call_site()).code(";").integer(7, s.cx.call_site());
    b.code("u32::MAX; r#type; 'static: {} [] ()");
    b.close().close();
  }
  expect_round_trip(s.tokens, s.cx, s.src.stream());
  // Everything at the call site crossed as text, in runs broken only where
  // another span stands; copies of input tokens view the input.
  EXPECT_EQ(joined_runs(),
            "[impl :: core :: fmt :: Display for][< 'a >][fn fmt (& self , f : & mut :: core :: "
            "fmt :: Formatter < '_ >) -> :: core :: fmt :: Result][let _ :][;][.][() ; \"a "
            "\\u{1F600} \\x41\" ; 7 u32 :: MAX ; r#type ; 'static : {} [] ()]")
      << joined_runs();
}

TEST(WireOutput, CopiesOfInputTreesKeepTheInputsTokens) {
  SampleOutput s;
  const Token* bracket = s.group(Delimiter::Bracket);
  const Token* parens = s.group(Delimiter::Parenthesis);
  const Token* path = s.find("G");
  ASSERT_TRUE(bracket && parens && path);
  {
    Builder b(s.cx, s.tokens);
    // The whole item; a group at another span, whose contents are still
    // the input's; an input identifier with another text.
    b.splice(s.src.stream());
    b.open(Delimiter::Parenthesis, bracket->span).splice(TokenRange::contents(bracket)).close();
    // Same delimiter and same three spans as the input group, but other contents. The encoder must
    // not take it for the input's group on the strength of its spans: the new `u8` has to cross,
    // and it is the only run.
    b.open(parens->delim, parens->span, parens->open, parens->close).code("u8").close();
    b.ident("H", path->span);
  }
  syntax::String bytes = expect_round_trip(s.tokens, s.cx, s.src.stream());
  EXPECT_EQ(joined_runs(), "[u8]");
  // Handles carry no text: the item's names travel only once, as input.
  EXPECT_EQ(bytes.find("struct"), syntax::Str::npos);
  EXPECT_NE(bytes.find("H"), syntax::Str::npos);
}

// Tokens at the call site whose text would not lex back to themselves
// travel as records; each row's stream must still read back exactly.
TEST(WireOutput, TextThatWouldMisreadIsNotText) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything.
    void (*build)(Builder&);
    const char* runs;  // the text runs the stream crosses as
  };
  // Text can express joint punctuation only where more punctuation follows directly, so a joint
  // mark before an identifier, a group, a lifetime or an end goes as a record. In the row with two
  // pound signs the first is a record and the second starts the run " # x". A run that begins with
  // a pound sign is written with a space in front, as " #! x" shows as well.
  const Case cases[] = {
      {"joint before an identifier", [](Builder& b) { b.punct('&', Spacing::Joint).ident("x"); },
       "[x]"},
      {"joint ending a group",
       [](Builder& b) {
         // The second colon is joint with nothing after it, so it can't be text, and that leaves
         // the first without the partner its own joint spacing needs. Both go as records and there
         // is no run at all.
         b.open(Delimiter::Parenthesis)
             .punct(':', Spacing::Joint)
             .punct(':', Spacing::Joint)
             .close();
       },
       ""},
      {"joint ending a group after text",
       [](Builder& b) {
         // The same colons after ordinary tokens: `a (b)` is still a run, with its inner group
         // inside the text. The outer bracket goes as records because not all of its contents are
         // text, and so `c` starts a run of its own.
         b.open(Delimiter::Bracket)
             .code("a (b)")
             .punct(':', Spacing::Joint)
             .punct(':', Spacing::Joint)
             .close()
             .code("c");
       },
       "[a (b)][c]"},
      {"joint ending the stream", [](Builder& b) { b.code("a").punct('=', Spacing::Joint); },
       "[a]"},
      {"joint before a group", [](Builder& b) { b.punct('#', Spacing::Joint).code("[x]"); },
       "[[x]]"},
      {"slashes that would start comments",
       [](Builder& b) {
         b.code("a")
             .punct('/', Spacing::Joint)
             .punct('/')
             .punct('/', Spacing::Joint)
             .punct('*')
             .code("b");
       },
       "[a][/][* b]"},
      {"pound signs that are reserved together",
       [](Builder& b) { b.punct('#', Spacing::Joint).punct('#').code("x"); }, "[ # x]"},
      {"a quote alone", [](Builder& b) { b.punct('\'').code("a"); }, "[a]"},
      {"a quote before punctuation", [](Builder& b) { b.punct('\'', Spacing::Joint).code("="); },
       "[=]"},
      {"a quote before a raw identifier",
       [](Builder& b) { b.punct('\'', Spacing::Joint).ident("a", true); }, "[r#a]"},
      {"joint before a lifetime", [](Builder& b) { b.punct('&', Spacing::Joint).code("'a T"); },
       "['a T]"},
      {"identifiers that cannot be raw or are not ASCII",
       [](Builder& b) { b.ident("self", true).ident("\xc3\xa9t\xc3\xa9").ident("r#x").code("ok"); },
       "[ok]"},
      {"literals that are not plain",
       [](Builder& b) {
         // Some of these are valid Rust, such as the raw string, the hex number and the float, and
         // others are not, such as the escape `\q`, a surrogate code point or a byte that isn't
         // UTF-8. All of them go as literal records with their exact bytes, so none shows up among
         // the runs.
         for (const char* l :
              {"r#\"raw\"#", "b\"x\"", "'c'", "1.5e3f64", "0x1F", "\"s\"suffix", "\"cr\r\"",
               "\"\\q\"", "\"\\x80\"", "\"\\u{D800}\"", "\"\xff\"", "1f32"})
           b.literal(l, b.span());
         // The counterpart that does go as text: an ordinary string with the highest code point
         // Rust allows and a backslash before a newline, which continues the string on the next
         // line.
         b.literal("\"\\u{10FFFF} \\\n ok\"", b.span());
       },
       "[\"\\u{10FFFF} \\\n ok\"]"},
      {"a pound sign opening a text",
       [](Builder& b) { b.punct('#', Spacing::Joint).punct('!').code("x"); }, "[ #! x]"},
      {"an invisible group", [](Builder& b) { b.open(Delimiter::None).code("a + b").close(); },
       "[a + b]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context cx(0, false);
    TokenStream tokens;
    Builder b(cx, tokens);
    c.build(b);
    ASSERT_EQ(b.open_groups(), 0u);
    // With an empty input there is nothing for a handle to refer to, so every token must cross as
    // a record or as text.
    expect_round_trip(tokens, cx, {});
    EXPECT_EQ(joined_runs(), c.runs);
  }
}

// Output records the host could not trust are rejected with a reason.
Bytes output(syntax::List<SpanEntry> entries, uint32_t count) {
  Bytes b;
  b.u32(kOutputMagic).u32(static_cast<uint32_t>(entries.size()));
  // 13 bytes per entry: the kind and three ids, written in full even for kinds that use fewer. The
  // caller appends the records after the count, and the two need not agree.
  for (const SpanEntry& e : entries) b.u8(static_cast<uint8_t>(e.kind)).u32(e.a).u32(e.b).u32(e.c);
  b.u32(count);
  return b;
}

TEST(WireOutput, EveryTruncationIsRejected) {
  SampleOutput s;
  {
    Builder b(s.cx, s.tokens);
    b.code("impl X for").splice(s.src.stream()).ident_at(*s.find("f"), s.cx.located_at(2, 0));
    // The bare numbers are ids of input spans, used directly so that records with explicit spans
    // are among the bytes being cut. at(5) holds for the plus sign and at_call_site() ends it.
    b.ident("y", SpanId{3})
        .literal("1", 4)
        .open(Delimiter::Brace, 0, 1, 2)
        .at(5)
        .punct('+')
        .at_call_site();
    b.close();
  }
  syntax::String bytes;
  encode_output(s.tokens, s.cx, s.src.stream(), bytes);
  for (size_t n = 0; n < bytes.size(); ++n) {
    TokenStream tokens;
    syntax::List<SpanEntry> spans;
    const char* why = nullptr;
    EXPECT_FALSE(decode_output(bytes.substr(0, n), s.src.stream(), lex_run, tokens, spans, &why))
        << "prefix " << n;
  }
}

TEST(WireOutput, MalformedOutputIsRejected) {
  // Two input tokens, `a` and `(`...`)`: four input spans; the call site
  // entry makes id 4 valid.
  test::Source src("a ()");
  const TokenStream& input = src.stream();
  // Entries are numbered on from the input spans. Here `a` is 0, the group is 1 to 3, this entry
  // is 4 when it comes first, and the entries after it are 5 and 6.
  const SpanEntry call{SpanKind::CallSite, 0, 0, 0};
  // An entry may refer only to ids below its own, which rules out cycles: the Located entry with
  // id 5 is refused for naming 5 as well as for naming 6. Handles are token indexes, not span ids,
  // so with two input tokens handle 2 is already out of range.
  const MalformedCase cases[] = {
      {"empty", "truncated output header", ""},
      {"bad magic", "bad output magic", Bytes().u32(kWireMagic).u32(0).u32(0).str()},
      {"huge entry count", "span entry count exceeds the output",
       Bytes().u32(kOutputMagic).u32(0xffffffffu).u32(0).str()},
      {"unknown entry kind", "unknown span entry kind",
       Bytes().u32(kOutputMagic).u32(1).u8(4).u32(0).u32(0).u32(0).u32(0).str()},
      {"located at itself", "span entry refers to a later span",
       output({call, {SpanKind::Located, 5, 0, 0}}, 0).str()},
      {"located resolving later", "span entry refers to a later span",
       output({call, {SpanKind::Located, 0, 6, 0}}, 0).str()},
      {"joined with a later span", "span entry refers to a later span",
       output({call, {SpanKind::Joined, 0, 1, 5}}, 0).str()},
      {"record count missing", "truncated output record count",
       Bytes().u32(kOutputMagic).u32(0).str()},
      {"huge record count", "record count exceeds the buffer",
       output({call}, 0xffffffffu).u8(1).str()},
      {"span id out of range", "span id out of range",
       output({call}, 1).u8(3).u8('+').u8(0).u32(5).str()},
      {"group span out of range", "span id out of range",
       output({call}, 2).u8(0).u8(0).u32(0).u32(1).u32(9).u8(1).str()},
      {"span id cut short", "truncated span id", output({call}, 1).u8(3).u8('+').u8(0).u8(0).str()},
      {"unbalanced close", "group close without an open group", output({call}, 1).u8(1).str()},
      {"unclosed group", "unclosed group",
       output({call}, 1).u8(0).u8(1).u32(0).u32(0).u32(0).str()},
      {"ident huge length", "truncated identifier",
       output({call}, 1).u8(2).u8(0).u32(0xfffffff0u).str()},
      {"empty literal", "empty literal", output({call}, 1).u8(4).text("").u32(0).str()},
      {"text that does not lex", "text run does not lex",
       output({call}, 1).u8(5).text("\"unterminated").str()},
      {"text that is a doc comment", "text run does not lex",
       output({call}, 1).u8(5).text("/// doc").str()},
      {"empty text", "empty text run", output({call}, 1).u8(5).text("").str()},
      {"text cut short", "truncated text run", output({call}, 1).u8(5).u32(9).raw("ab").str()},
      {"text without a call site", "text run without a call site span",
       output({{SpanKind::Located, 0, 1, 0}}, 1).u8(5).text("a").str()},
      {"handle out of range", "input handle out of range", output({call}, 1).u8(6).u32(2).str()},
      {"handle cut short", "truncated input handle", output({call}, 1).u8(6).u8(0).str()},
      {"group handle at another span", "input handle to a group at another span",
       output({call}, 1).u8(7).u32(1).u32(0).str()},
      {"handle at a span out of range", "span id out of range",
       output({call}, 1).u8(7).u32(0).u32(5).str()},
      {"bytes after records", "bytes after the last output record", output({call}, 0).u8(1).str()},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TokenStream tokens;
    syntax::List<SpanEntry> spans;
    const char* why = nullptr;
    EXPECT_FALSE(decode_output(c.bytes, input, lex_run, tokens, spans, &why));
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, c.why);
  }
  // The same frame with valid ids decodes, so the rows above fail for the
  // reason their names give.
  TokenStream tokens;
  syntax::List<SpanEntry> spans;
  const char* why = nullptr;
  // Seven records that give eight tokens: a plus sign at 6, a literal at 5, a text run, a handle
  // to the input group, a handle to `a` moved to span 5, and an open and a close that form one
  // group. The run `x (y)` adds three tokens.
  std::string ok = output({call, {SpanKind::Located, 0, 4, 0}, {SpanKind::Joined, 5, 1, 4}}, 7)
                       .u8(3)
                       .u8('+')
                       .u8(0)
                       .u32(6)
                       .u8(4)
                       .text("1")
                       .u32(5)
                       .u8(5)
                       .text("x (y)")
                       .u8(6)
                       .u32(1)
                       .u8(7)
                       .u32(0)
                       .u32(5)
                       .u8(0)
                       .u8(3)
                       .u32(0)
                       .u32(1)
                       .u32(2)
                       .u8(1)
                       .str();
  EXPECT_TRUE(decode_output(ok, input, lex_run, tokens, spans, &why)) << why;
  ASSERT_EQ(tokens.size(), 8u);
  EXPECT_EQ(tokens[0].span, 6u);
  EXPECT_EQ(tokens[1].text, "1");
  EXPECT_EQ(tokens[3].span, 4u);  // lexed text is at the call site
  // A handle of kind 6 keeps the input token's own span. Kind 7 carries a span to use instead, as
  // the next token shows.
  EXPECT_EQ(tokens[5].span, input[1].span);
  // Equal pointers, not just equal text: a token copied through a handle views the same characters
  // as the input token.
  EXPECT_EQ(tokens[6].text.data(), input[0].text.data());
  EXPECT_EQ(tokens[6].span, 5u);
  EXPECT_TRUE(tokens[7].is_group(Delimiter::None));
}

// Whole expansions: every item expands to output whose text runs lex back
// to exactly the tokens the expansion meant.
TEST(WireOutput, ExpansionsReadBackExactly) {
  const char* items[] = {
      "#[error(\"cannot read {path}: {source}\")] pub struct R { path: String, #[source] source: "
      "std::io::Error }",
      "pub enum E { #[error(\"line {0}, column {1:>4}: {2:?} ({n} bytes)\", n = .2.len())] "
      "Syntax(usize, usize, String), #[error(transparent)] Io(#[from] std::io::Error), "
      "#[error(\"bad number: {source}\")] Parse { #[from] source: std::num::ParseIntError, "
      "#[backtrace] trace: std::backtrace::Backtrace }, #[error(fmt = write_code)] Code(u32) }",
      "#[error(\"wrapped {inner:?} at {position}\")] pub struct W<'a, T: fmt::Debug, E = "
      "io::Error> where E: std::error::Error + 'static { inner: &'a T, position: usize, "
      "#[source] cause: E }",
      "#[error(\"{r#type} {0x}\")] struct K { r#type: u8 }",  // an error: compile_error! out
      "struct",                                               // a parse error
  };
  for (const char* item : items) {
    SCOPED_TRACE(item);
    test::Source src(item);
    // Filled straight from the lexer, without passing through the input format, so a failure here
    // points at the expansion or the output side.
    DecodedInput input;
    input.tokens = src.stream();
    input.span_count = src.cx().input_spans();
    // Starts after the last input id, so derived ids can't collide with the input's.
    Context cx(input.span_count, false);
    TokenStream meant;
    expand_tokens(input, cx, meant);
    expect_round_trip(meant, cx, input.tokens);
    // Holds for the two faulty items as well: their expansion is an error, and it too must contain
    // text.
    EXPECT_FALSE(g_runs.empty());
    // As the entry point writes it, with fewer and longer runs.
    syntax::String bytes;
    encode_output(meant, cx, input.tokens, bytes);
    TokenStream got;
    syntax::List<SpanEntry> spans;
    const char* why = nullptr;
    // expect_round_trip left its own runs here, made with a minimum of 1. They would fail the
    // length check below.
    g_runs.clear();
    ASSERT_TRUE(decode_output(bytes, input.tokens, lex_and_keep, got, spans, &why)) << why;
    expect_same_tokens(meant, got);
    // Without this the loop below would pass on an empty list and prove nothing.
    EXPECT_FALSE(g_runs.empty());
    // Counts tokens, not characters. A stretch with fewer than kMinTextRun tokens must not have
    // been written as text.
    for (const std::string& run : g_runs) EXPECT_GE(lexed_count(run), kMinTextRun) << run;
  }
}

}  // namespace
}  // namespace morvane::syntax
