// Hostile input through the whole derive, the way the compiler calls it:
// Rust text is lexed, encoded in the host's byte format, expanded by the
// entry point and the output decoded. Nesting past the limit gets one clear
// compile error at the offending token; below it everything expands; very
// large items expand; a broken invariant becomes one compile error at the
// call site; and the inputs the fuzzers found to break the core stay fixed.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lib.h"
#include "support.h"
#include "syntax/context.h"
#include "syntax/lexer.h"
#include "syntax/literal.h"
#include "syntax/parse.h"
#include "syntax/printer.h"
#include "syntax/token.h"
#include "syntax/wire.h"

namespace morvane {
namespace {

using syntax::Delimiter;
using syntax::SpanId;
using syntax::Token;
using syntax::TokenStream;

struct CompileError {
  syntax::String message;
  SpanId start = 0;  // output span ids, resolved to input spans
  SpanId end = 0;
  bool at_call_site = false;
};

// The result of one call of the entry point.
struct Expansion {
  int status = -1;
  bool decoded = false;
  std::unique_ptr<std::string> output = std::make_unique<std::string>();  // `tokens` view it
  std::unique_ptr<std::string> input = std::make_unique<std::string>();   // and, copies, this
  TokenStream tokens;
  syntax::List<syntax::SpanEntry> derived;
  uint32_t input_spans = 0;
  std::vector<CompileError> errors;  // the top-level `compile_error!`s

  // An output span id as the input span it shows at (Located: its location;
  // Joined: its fallback, the host here cannot join), or nothing for the
  // call site.
  bool input_span(SpanId s, SpanId& out) const {
    while (s >= input_spans) {
      const syntax::SpanEntry& e = derived[s - input_spans];
      if (e.kind == syntax::SpanKind::CallSite || e.kind == syntax::SpanKind::MixedSite)
        return false;
      s = e.kind == syntax::SpanKind::Located ? e.a : e.c;
    }
    out = s;
    return true;
  }
  // Nesting depth of the deepest group in the output.
  uint32_t max_depth() const {
    std::vector<const Token*> ends;
    uint32_t deepest = 0;
    for (const Token* t = tokens.data(); t < tokens.data() + tokens.size(); ++t) {
      while (!ends.empty() && ends.back() == t) ends.pop_back();
      if (t->is_group()) {
        ends.push_back(syntax::tree_end(t));
        if (ends.size() > deepest) deepest = static_cast<uint32_t>(ends.size());
      }
    }
    return deepest;
  }
};

Expansion expand_bytes(const std::string& bytes, uint32_t input_spans) {
  Expansion x;
  x.input_spans = input_spans;
  uint8_t* out = nullptr;
  size_t len = 0;
  x.status = morvane_derive_error(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                  &out, &len);
  if (x.status != 0) {
    EXPECT_EQ(out, nullptr);
    return x;
  }
  x.output->assign(reinterpret_cast<const char*>(out), len);
  morvane_free(out, len);
  const char* why = nullptr;
  *x.input = bytes;
  syntax::DecodedInput input;
  if (!syntax::decode_input(*x.input, input, nullptr)) input.tokens.clear();
  x.decoded =
      syntax::decode_output(*x.output, input.tokens, syntax::lex_run, x.tokens, x.derived, &why);
  EXPECT_TRUE(x.decoded) << (why ? why : "");
  // `::morvane::__private17::compile_error! { "message" }` at the top level.
  const Token* end = x.tokens.data() + x.tokens.size();
  for (const Token* t = x.tokens.data(); t < end; t = syntax::tree_end(t)) {
    if (end - t < 12 || !t[2].is_keyword("morvane") || !t[8].is_keyword("compile_error") ||
        !t[10].is_group(Delimiter::Brace))
      continue;
    CompileError e;
    EXPECT_TRUE(syntax::string_value(t[11].text, e.message)) << t[11].text;
    e.at_call_site = !x.input_span(t->span, e.start);
    if (!x.input_span(t[10].span, e.end)) e.end = e.start;
    x.errors.push_back(std::move(e));
  }
  return x;
}

// The input span count of a token stream: one per token, three per group.
uint32_t span_count(const TokenStream& tokens) {
  uint32_t n = 0;
  for (const Token& t : tokens) n += t.is_group() ? 3 : 1;
  return n;
}

// `src`'s tokens through the entry point. The lexer numbers spans as the
// host does (three per group, in order), so output span ids below the input
// count are `src`'s own.
Expansion expand(const test::Source& src) {
  syntax::String bytes;
  syntax::encode_input(src.stream(), false, bytes);
  EXPECT_EQ(span_count(src.stream()), src.cx().input_spans());
  return expand_bytes(bytes, span_count(src.stream()));
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

// The index of the token with span `s` in the lexed input, or -1.
long token_index(const test::Source& src, SpanId s) {
  const TokenStream& ts = src.stream();
  for (size_t i = 0; i < ts.size(); ++i)
    if (ts[i].span == s) return static_cast<long>(i);
  return -1;
}

// ---------------------------------------------------------------------------
// Nesting

// An item with `n` levels of one kind of nesting. `unit` is what one level
// of the offending nesting starts with (for locating the error), counted
// over the tokens before the error's.
struct DeepCase {
  const char* name;
  std::string (*item)(size_t n);
  bool (*is_level)(const Token& t);
};

bool is_paren(const Token& t) { return t.is_group(Delimiter::Parenthesis); }
bool is_bracket(const Token& t) { return t.is_group(Delimiter::Bracket); }
bool is_option(const Token& t) { return t.is_keyword("Option"); }
bool is_amp(const Token& t) { return t.is_punct('&'); }
bool is_fn(const Token& t) { return t.is_keyword("fn"); }
bool is_lt(const Token& t) { return t.is_punct('<'); }

const DeepCase kDeepCases[] = {
    {"message argument in parentheses",
     [](size_t n) {
       return "#[error(\"{}\", " + repeat("(", n) + ".0" + repeat(")", n) + ")] struct S(u8);";
     },
     is_paren},
    {"message argument in brackets",
     [](size_t n) {
       return "#[error(\"{x}\", x = " + repeat("[", n) + "1" + repeat("]", n) + ")] struct S(u8);";
     },
     is_bracket},
    {"field type Option<...>",
     [](size_t n) {
       return "#[error(\"x\")] struct S { f: " + repeat("Option<", n) + "u8" + repeat(">", n) +
              " }";
     },
     is_option},
    {"field type in parentheses",
     [](size_t n) {
       return "#[error(\"x\")] struct S(" + repeat("(", n) + "u8" + repeat(")", n) + ");";
     },
     is_paren},
    {"field type of references",
     [](size_t n) { return "#[error(\"x\")] struct S<'a> { f: " + repeat("&'a ", n) + "u8 }"; },
     is_amp},
    {"field type of function pointers",
     [](size_t n) { return "#[error(\"x\")] enum E { A(" + repeat("fn() -> ", n) + "u8) }"; },
     is_fn},
    {"qualified paths in a where clause",
     [](size_t n) {
       return "#[error(\"x\")] struct S<T> where " + repeat("<", n) + "T" +
              repeat(" as Tr>::A", n) + ": Tr { t: T }";
     },
     is_lt},
    {"generic field type shown in the message",
     [](size_t n) {
       return "#[error(\"{f:?}\")] struct S<T> { f: " + repeat("Option<", n) + "T" +
              repeat(">", n) + " }";
     },
     is_option},
    {"source field type",
     [](size_t n) {
       return "#[error(\"x\")] struct S<'a> { source: " + repeat("Box<", n) + "&'a u8" +
              repeat(">", n) + " }";
     },
     [](const Token& t) { return t.is_keyword("Box"); }},
    {"generic default of tuples",
     [](size_t n) {
       return "#[error(\"x\")] struct S<T = " + repeat("(", n) + "u8," + repeat("),", n - 1) +
              ")> { t: T }";
     },
     is_paren},
};

void PrintTo(const DeepCase& c, std::ostream* os) { *os << c.name; }

class DeepNesting : public testing::TestWithParam<DeepCase> {};

TEST_P(DeepNesting, PastTheLimitIsOneErrorAtTheOffendingToken) {
  const DeepCase& c = GetParam();
  test::Source src(c.item(100000));
  Expansion x = expand(src);
  ASSERT_EQ(x.status, 0);
  ASSERT_EQ(x.errors.size(), 1u) << syntax::print(syntax::TokenRange(x.tokens)).substr(0, 400);
  EXPECT_EQ(x.errors[0].message, syntax::kTooDeep);
  ASSERT_FALSE(x.errors[0].at_call_site);
  long at = token_index(src, x.errors[0].start);
  ASSERT_GE(at, 0);
  // The offending token is one of the levels just past the limit (the
  // count includes the one or two enclosing groups of the item itself).
  uint32_t level = 0;
  for (long i = 0; i <= at; ++i) level += c.is_level(src.stream()[i]);
  EXPECT_TRUE(c.is_level(src.stream()[at])) << src.text_of(x.errors[0].start);
  EXPECT_GE(level, syntax::kMaxDepth - 2);
  EXPECT_LE(level, syntax::kMaxDepth + 2);
}

TEST_P(DeepNesting, ThreeThousandLevelsExpand) {
  const DeepCase& c = GetParam();
  test::Source src(c.item(3000));
  Expansion x = expand(src);
  ASSERT_EQ(x.status, 0);
  EXPECT_TRUE(x.errors.empty()) << x.errors[0].message << " at "
                                << src.text_of(x.errors[0].start).substr(0, 80);
}

// The entry runs `expand(src)` on a thread with a stack of `size` bytes:
// the compiler's threads may have little stack left for the derive.
Expansion expand_on_stack(const test::Source& src, size_t size) {
  struct Job {
    const test::Source* src;
    size_t size;
    Expansion x;
  } job{&src, size, {}};
#if defined(_WIN32)
  // A thread's stack size is only its initial commit unless it is marked
  // as the reservation; and wine reserves at least 1 MB whatever is asked.
  // So the thread uses up what it has beyond `size` before it expands.
  auto run = [](void* arg) -> DWORD {
    Job* j = static_cast<Job*>(arg);
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    const size_t have = static_cast<size_t>(high - low);
    if (have > j->size) {
      volatile char* used = static_cast<volatile char*>(_alloca(have - j->size));
      used[0] = 0;
    }
    j->x = expand(*j->src);
    return 0;
  };
  HANDLE thread =
      CreateThread(nullptr, size, run, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  EXPECT_NE(thread, nullptr);
  if (thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
#else
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    Job* j = static_cast<Job*>(arg);
    j->x = expand(*j->src);
    return nullptr;
  };
  EXPECT_EQ(pthread_create(&thread, &attr, run, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
#endif
  return std::move(job.x);
}

// Whatever one level costs, a stack too small for the nesting ends in one
// error at a level of it, never in an overflow; with room, it expands.
TEST_P(DeepNesting, TooLittleStackIsOneErrorNotAnOverflow) {
  const DeepCase& c = GetParam();
  test::Source src(c.item(3000));
  Expansion x = expand_on_stack(src, size_t(256) << 10);
  ASSERT_EQ(x.status, 0);
  if (std::string_view(c.name).substr(0, 7) == "message") {
    EXPECT_TRUE(x.errors.empty());  // copied without recursion: no stack per level
    return;
  }
  ASSERT_EQ(x.errors.size(), 1u);
  EXPECT_EQ(x.errors[0].message, syntax::kStackFull);
  ASSERT_FALSE(x.errors[0].at_call_site);
  EXPECT_TRUE(c.is_level(src.stream()[token_index(src, x.errors[0].start)]))
      << src.text_of(x.errors[0].start);
  Expansion roomy = expand_on_stack(src, size_t(64) << 20);
  ASSERT_EQ(roomy.status, 0);
  EXPECT_TRUE(roomy.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Hostile, DeepNesting, testing::ValuesIn(kDeepCases),
                         [](const testing::TestParamInfo<DeepCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) name += *p;
                           return name;
                         });

// The generated code carries the user's nesting through unchanged.
TEST(Hostile, DeepMessageArgumentReachesTheOutput) {
  test::Source src("#[error(\"{}\", " + repeat("(", 3000) + ".0" + repeat(")", 3000) +
                   ")] struct S(u8);");
  Expansion x = expand(src);
  ASSERT_TRUE(x.decoded);
  ASSERT_TRUE(x.errors.empty());
  EXPECT_GE(x.max_depth(), 3000u);
  EXPECT_NE(syntax::print(syntax::TokenRange(x.tokens)).find("((((_0 ,) . 0)))"),
            std::string::npos);
}

// Where the core only copies tokens, nesting costs no stack and needs no
// limit: attributes of other derives, discriminants, and groups the wire
// codec, the printer and the builder pass through.
TEST(Hostile, DeepTokensTheCoreOnlyCopiesExpand) {
  const std::string deep = repeat("(", 100000) + "1" + repeat(")", 100000);
  const std::string deep_type = repeat("Option<", 100000) + "u8" + repeat(">", 100000);
  const std::string items[] = {
      "#[other" + deep + "] #[error(\"x\")] struct S;",
      // Message arguments the rewriting reads types in: the reading gives
      // up at the limit and leaves the tokens to the compiler.
      "#[error(\"{}\", .0 as " + deep_type + ")] struct S(u8);",
      "#[error(\"{x}\", x = |a: " + deep_type + "| a)] struct S(u8);",
      "#[error(\"x\")] enum E { A = " + deep + " }",
      "#[doc = \"d\"] #[other = " + deep + "] #[error(\"x\")] struct S(u8);",
  };
  for (const std::string& item : items) {
    test::Source src(item);
    Expansion x = expand(src);
    ASSERT_EQ(x.status, 0);
    EXPECT_TRUE(x.errors.empty()) << item.substr(0, 40) << ": " << x.errors[0].message;
  }
}

// ---------------------------------------------------------------------------
// Size

TEST(Hostile, OneMegabyteMessage) {
  const size_t kSize = 1 << 20;
  std::string body = repeat("ab{x}", kSize / 5);
  test::Source src("#[error(\"" + body + "\")] struct S { x: u8 }");
  Expansion x = expand(src);
  ASSERT_TRUE(x.decoded);
  ASSERT_TRUE(x.errors.empty()) << x.errors[0].message;
  // The rewritten message names the field's generated local every time.
  std::string printed = syntax::print(syntax::TokenRange(x.tokens));
  std::string want = repeat("ab{__display_x}", 3);
  EXPECT_NE(printed.find(want), std::string::npos);
  size_t longest = 0;
  for (const Token& t : x.tokens)
    if (t.is_literal() && t.text.size() > longest) longest = t.text.size();
  EXPECT_GE(longest, kSize);
}

TEST(Hostile, EnumWithTenThousandVariants) {
  const int kVariants = 10000;
  std::string item = "enum E {";
  for (int i = 0; i < kVariants; ++i) {
    std::string n = std::to_string(i);
    item += "#[error(\"variant " + n + " {0}\")] V" + n + "(u" + (i % 2 ? "8" : "16") + "),";
  }
  item += "}";
  test::Source src(item);
  Expansion x = expand(src);
  ASSERT_TRUE(x.decoded);
  ASSERT_TRUE(x.errors.empty()) << x.errors[0].message;
  // Every variant has its Display arm, its field bound as the local the
  // message shows.
  std::string printed = syntax::print(syntax::TokenRange(x.tokens));
  for (int i : {0, 1, 4999, kVariants - 1}) {
    std::string n = std::to_string(i);
    EXPECT_NE(printed.find("E :: V" + n + " (__display0) =>"), std::string::npos) << n;
    EXPECT_NE(printed.find("\"variant " + n + " {__display0}\""), std::string::npos) << n;
  }
}

// ---------------------------------------------------------------------------
// Internal failures

#ifdef MORVANE_TEST_HOOKS
// The test hook: an item with this name makes the core fail an invariant.
TEST(Hostile, InternalFailureIsOneCompileErrorAtTheCallSite) {
  for (std::string_view item : {
           "struct __morvane_force_internal_error;",
           "#[error(\"{0}\")] pub enum __morvane_force_internal_error<T> { A(T) }",
       }) {
    test::Source src(item);
    Expansion x = expand(src);
    ASSERT_EQ(x.status, 0) << item;
    ASSERT_TRUE(x.decoded);
    ASSERT_EQ(x.errors.size(), 1u);
    const CompileError& e = x.errors[0];
    EXPECT_TRUE(e.at_call_site);
    EXPECT_EQ(e.message.find("internal error in #[derive(Error)]: "), 0u) << e.message;
    EXPECT_NE(e.message.find("please report this"), std::string::npos) << e.message;
    // Nothing but the error: no half-written implementation follows it.
    EXPECT_EQ(syntax::print(syntax::TokenRange(x.tokens)),
              test::canon("::morvane::__private17::compile_error! { \"" + e.message + "\" }"));
  }
}
#endif

// Bytes the decoder rejects: the entry point reports failure, hands out no
// buffer, and the bridge turns that into its own compile error.
TEST(Hostile, MalformedRecordsFailTheCall) {
  const std::string cases[] = {
      std::string(),                                // nothing
      std::string("MVN1", 4),                       // header cut short
      std::string("MVN1\0\0\0\0\1\0\0\0\7", 13),    // unknown record kind
      std::string("MVN1\0\0\0\0\1\0\0\0\0\0", 14),  // group never closed
  };
  for (const std::string& bytes : cases) {
    Expansion x = expand_bytes(bytes, 0);
    EXPECT_NE(x.status, 0) << bytes.size();
  }
}

// ---------------------------------------------------------------------------
// Inputs the fuzzers found. Each row is an input that once crashed the core,
// made it fail or tripped a sanitizer, with what it must give now: the
// lexer's error, or else the first compile error of the expansion (empty:
// it must expand without one).
struct Found {
  std::string_view input;
  const char* lex_error;
  const char* first_error;
};

const Found kFound[] = {
    // No tokens at all: a parser helper did arithmetic on the null pointer
    // of an empty buffer.
    {"", "", "unexpected end of input, expected one of: `struct`, `enum`, `union`"},
    // `r#` before a unicode space lexed as a raw identifier with no name,
    // which the byte format rightly refuses.
    {"struct S(r#\xc2\x85);",
     "found invalid character; only `#` is allowed in raw string delimitation", ""},
    // A lifetime whose first byte leads a three-byte sequence cut short took
    // the `;` after it into its name and ended past the text.
    {"struct S<'\xec;", "stream did not contain valid UTF-8", ""},
    {"struct S(u8, \xff);", "stream did not contain valid UTF-8", ""},
};

TEST(Hostile, InputsTheFuzzersFound) {
  for (const Found& f : kFound) {
    SCOPED_TRACE(std::string(f.input));
    std::optional<std::string> lexed = test::lex_error(f.input);
    if (*f.lex_error != '\0') {
      EXPECT_EQ(lexed.value_or("<lexes>"), f.lex_error);
      continue;
    }
    ASSERT_FALSE(lexed) << *lexed;
    test::Source src(f.input);
    Expansion x = expand(src);
    ASSERT_EQ(x.status, 0);
    ASSERT_TRUE(x.decoded);
    if (*f.first_error == '\0') {
      EXPECT_TRUE(x.errors.empty()) << x.errors[0].message;
    } else {
      ASSERT_FALSE(x.errors.empty());
      EXPECT_EQ(x.errors[0].message, f.first_error);
    }
  }
}

}  // namespace
}  // namespace morvane
