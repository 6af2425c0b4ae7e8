// The expansion of an item is a pure function of its tokens: the same items
// expanded many times, on many threads at once, each thread lexing its own
// copy of the text (so buffers live at other addresses), give byte-identical
// output every time. The core has no shared mutable state; the compiler may
// run derives on several threads.
//
// Run it under ThreadSanitizer too (the Debian GoogleTest library is not
// instrumented, so the threads here report through plain values and only the
// main thread asserts):
//   CXX=clang++ cmake -S derive/core -B build-tsan -DCMAKE_BUILD_TYPE=Debug
//       -DCMAKE_CXX_FLAGS="-fsanitize=thread -g -O1"
//       -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
//   cmake --build build-tsan --target morvane_tests
//   TSAN_OPTIONS=halt_on_error=1 build-tsan/morvane_tests --gtest_filter='Determinism.*'
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib.h"
#include "syntax/context.h"
#include "syntax/lexer.h"
#include "syntax/wire.h"

namespace morvane {
namespace {

// Items that take every path: messages rewritten with fields and traits,
// sources, `From`, backtraces, transparency, `fmt =`, generics with bounds
// to infer, and items that end in a compile error with the fallback, one
// of them being typed.
constexpr std::string_view kItems[] = {
    "#[error(\"{x} {y:?} {hex:#x}\", hex = .z)] struct S<T: Clone> { x: T, y: Vec<T>, z: u8 }",
    "#[error(\"io\")] struct Io { #[source] cause: std::io::Error, backtrace: Backtrace }",
    "enum E<'a, T> { #[error(\"a {0}\")] A(T), #[error(transparent)] B(#[from] std::fmt::Error),"
    " #[error(\"c {name}\")] C { name: &'a str, #[backtrace] source: Box<dyn Error> } }",
    "#[error(\"{}\", .0.len())] pub struct W(pub Vec<u8>);",
    "enum F { #[error(fmt = crate::show)] A { code: u8 }, #[error(\"{self:?}\")] B }",
    "#[error(\"{r#type} {__display_x}\", __display_x = 1)] struct R { r#type: u8, x: u8 }",
    "#[error(transparent)] struct T<E>(E) where E: std::error::Error + 'static;",
    "#[error(\"{0}\", 1)] struct Ambiguous(u8);",
    "enum Missing { A, #[error(\"b\")] B }",
    "#[error(\"x\")] #[error(\"y\")] struct Twice;",
    "union U { a: u8 }",
    "struct",
    "enum Typing<T: Clone> where T: Default { A(#[from] Box<T>), B { a: } }",
};

// One expansion through the entry point: the output bytes, or a marker.
std::string expand_text(std::string_view text) {
  syntax::TextArena arena;
  syntax::Lexed lexed;
  if (syntax::lex(text, arena, lexed)) return "<lex error>";
  syntax::String bytes;
  syntax::encode_input(lexed.tokens, false, bytes);
  uint8_t* out = nullptr;
  size_t len = 0;
  if (morvane_derive_error(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &out,
                           &len) != 0)
    return "<failed>";
  std::string result(reinterpret_cast<const char*>(out), len);
  morvane_free(out, len);
  return result;
}

TEST(Determinism, SameOutputOnEveryRunAndThread) {
  constexpr size_t kCount = std::size(kItems);
  std::vector<std::string> reference;
  for (std::string_view item : kItems) {
    reference.push_back(expand_text(item));
    ASSERT_NE(reference.back(), "<lex error>") << item;
    ASSERT_NE(reference.back(), "<failed>") << item;
  }

  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  // Per thread, per item: how many of its expansions differed. Each thread
  // writes only its own row.
  std::vector<std::vector<int>> mismatches(kThreads, std::vector<int>(kCount, 0));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (size_t k = 0; k < kCount; ++k) {
          // Each thread starts the round at its own item.
          size_t i = (k + static_cast<size_t>(t * 3 + round)) % kCount;
          std::string copy(kItems[i]);  // fresh buffers, at fresh addresses
          if (expand_text(copy) != reference[i]) ++mismatches[t][i];
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();

  for (int t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < kCount; ++i)
      EXPECT_EQ(mismatches[t][i], 0) << "thread " << t << ", item: " << kItems[i];
}

}  // namespace
}  // namespace morvane
