// Microbenchmarks of the core: lexing, parsing and the full expansion of
// typical derive inputs, the last through `morvane_derive_error` with the
// host's byte format, exactly as the proc macro calls it.
//
// Counters: `tokens` in the input, the time `per_token` and `allocs` (heap
// allocations per run; lexing and encoding the input happen outside the
// timed loop of the parse and expand cases).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "lib.h"
#include "syntax/context.h"
#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/std_text.h"
#include "syntax/token.h"
#include "syntax/tree.h"
#include "syntax/wire.h"

// Every heap allocation of the process, counted so that each case can report
// how many one run makes. A benchmark binary is the one place that needs
// this process-wide counter; the core keeps no state of its own.
namespace morvane::bench {
namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace
}  // namespace morvane::bench

#if defined(__GLIBC__)
// The core takes its memory from `malloc` (through its own allocator), not
// from `operator new`: with glibc, `malloc` itself is counted, in front of
// glibc's own (operator new reaches it too).
extern "C" void* __libc_malloc(size_t n) noexcept;
extern "C" void* malloc(size_t n) noexcept {
  morvane::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
#else
// Elsewhere only `operator new` is counted, which the core never calls.
// Out of line, so that the compiler does not pair an inlined `free` with
// `new` at call sites and warn about it.
[[gnu::noinline]] void* operator new(size_t n) {
  morvane::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }
#endif

namespace morvane::bench {
namespace {

using syntax::TokenRange;

constexpr std::string_view kSmallStruct = R"(
#[error("small failure: code {code}")]
pub struct Small { code: u32 }
)";

constexpr std::string_view kFiveVariants = R"(
pub enum Five {
    #[error("cannot read {path}")]
    Read { path: String, #[source] cause: std::io::Error },
    #[error("line {line}: expected `{expected}`")]
    Syntax { line: usize, expected: String },
    #[error(transparent)]
    Io(#[from] std::io::Error),
    #[error("value {0} out of range {1}..{2}")]
    Range(i64, i64, i64),
    #[error("bad number {source:?}")]
    Parse { #[from] source: std::num::ParseIntError },
}
)";

constexpr std::string_view kGenericStruct = R"(
#[error("wrapped {inner:?} at {position}")]
pub struct Wrapped<'a, T: std::fmt::Debug, E = std::io::Error>
where
    E: std::error::Error + 'static,
{
    inner: &'a T,
    position: usize,
    #[source]
    cause: E,
}
)";

// An enum of `n` variants cycling through four forms: named fields in the
// message, a positional field, a source, and a unit variant.
std::string many_variants(int n) {
  std::string s = "pub enum Many {\n";
  for (int i = 0; i < n; ++i) {
    std::string k = std::to_string(i);
    switch (i % 4) {
      case 0:
        s += "    #[error(\"item {id} failed: {reason}\")]\n    V" + k +
             " { id: u32, reason: String },\n";
        break;
      case 1: s += "    #[error(\"code {0:#x}\")]\n    V" + k + "(i32),\n"; break;
      case 2:
        s += "    #[error(\"io at {path}\")]\n    V" + k +
             " { path: String, #[source] cause: std::io::Error },\n";
        break;
      default: s += "    #[error(\"plain\")]\n    V" + k + ",\n"; break;
    }
  }
  s += "}\n";
  return s;
}

// One input, lexed and encoded once.
struct Input {
  std::string text;
  syntax::TextArena arena;
  syntax::Lexed lexed;
  syntax::String wire;

  explicit Input(std::string t) : text(std::move(t)) {
    if (auto err = syntax::lex(text, arena, lexed)) {
      std::fprintf(stderr, "bench input does not lex: %s\n", std::string(syntax::sv(err->message)).c_str());
      std::abort();
    }
    syntax::encode_input(lexed.tokens, /*can_join=*/false, wire);
  }
  double tokens() const { return static_cast<double>(lexed.tokens.size()); }
  uint32_t spans() const { return static_cast<uint32_t>(lexed.spans.size()); }
};

// Each input is built on first use (only the cases that run pay for theirs)
// and kept for the process; the benchmarks only read it.
const Input& input(std::string_view name) {
  if (name == "small_struct") {
    static const Input in{std::string(kSmallStruct)};
    return in;
  }
  if (name == "five_variants") {
    static const Input in{std::string(kFiveVariants)};
    return in;
  }
  if (name == "generic_struct") {
    static const Input in{std::string(kGenericStruct)};
    return in;
  }
  if (name == "enum_10") {
    static const Input in{many_variants(10)};
    return in;
  }
  if (name == "enum_100") {
    static const Input in{many_variants(100)};
    return in;
  }
  if (name == "enum_1000") {
    static const Input in{many_variants(1000)};
    return in;
  }
  static const Input in{many_variants(10000)};
  return in;
}

void report(benchmark::State& state, const Input& in, uint64_t allocs) {
  using benchmark::Counter;
  double iters = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["tokens"] = in.tokens();
  // A rate of tokens per second, inverted: the time per token.
  state.counters["per_token"] =
      Counter(in.tokens(), Counter::kIsIterationInvariantRate | Counter::kInvert);
  state.counters["allocs"] = iters > 0 ? static_cast<double>(allocs) / iters : 0;
}

void lex(benchmark::State& state, const char* name) {
  const Input& in = input(name);
  uint64_t before = g_allocations.load();
  for (auto _ : state) {
    syntax::TextArena arena;
    syntax::Lexed lexed;
    auto err = syntax::lex(in.text, arena, lexed);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(lexed.tokens.data());
  }
  report(state, in, g_allocations.load() - before);
}

void parse(benchmark::State& state, const char* name) {
  const Input& in = input(name);
  uint64_t before = g_allocations.load();
  for (auto _ : state) {
    syntax::ParseStream s(TokenRange(in.lexed.tokens), in.spans());
    syntax::Tree tree;
    auto err = syntax::parse_derive_input(s, tree);
    if (err) state.SkipWithError(std::string(syntax::sv(err->message)).c_str());
    benchmark::DoNotOptimize(tree.variant_list.data());
  }
  report(state, in, g_allocations.load() - before);
}

void expand(benchmark::State& state, const char* name) {
  const Input& in = input(name);
  const auto* bytes = reinterpret_cast<const uint8_t*>(in.wire.data());
  uint64_t before = g_allocations.load();
  size_t out_bytes = 0;
  for (auto _ : state) {
    uint8_t* out = nullptr;
    size_t out_len = 0;
    if (morvane_derive_error(bytes, in.wire.size(), &out, &out_len) != 0) {
      state.SkipWithError("the core failed");
      break;
    }
    benchmark::DoNotOptimize(out);
    out_bytes = out_len;
    morvane_free(out, out_len);
  }
  report(state, in, g_allocations.load() - before);
  state.counters["out_bytes"] = static_cast<double>(out_bytes);
}

// The typical items, each through the three stages.
#define MORVANE_BENCH_ITEM(name)                                        \
  BENCHMARK_CAPTURE(lex, name, #name)->Unit(benchmark::kMicrosecond);   \
  BENCHMARK_CAPTURE(parse, name, #name)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(expand, name, #name)->Unit(benchmark::kMicrosecond)

MORVANE_BENCH_ITEM(small_struct);
MORVANE_BENCH_ITEM(five_variants);
MORVANE_BENCH_ITEM(generic_struct);
MORVANE_BENCH_ITEM(enum_100);

// Scaling: the expansion of 10 to 10000 variants should grow linearly, so
// per_token stays flat along the series.
BENCHMARK_CAPTURE(expand, scale_enum_10, "enum_10")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(expand, scale_enum_100, "enum_100")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(expand, scale_enum_1000, "enum_1000")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(expand, scale_enum_10000, "enum_10000")->Unit(benchmark::kMicrosecond);

#undef MORVANE_BENCH_ITEM

}  // namespace
}  // namespace morvane::bench

BENCHMARK_MAIN();
