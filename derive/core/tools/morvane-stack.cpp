// morvane-stack: how much native stack one expansion takes, by form of
// nesting and depth. The derive runs on the compiler's thread (8 MiB on
// rustc's main thread, less of it free); the parser stops at a margin above
// the end of that stack (syntax/stack.h), and these figures say how deep a
// given stack lets each form go.
//
//   morvane-stack [DEPTH...]      (default: 100 1000 3000 and the limit)
//
// Each expansion runs on a thread whose stack is painted beforehand; the
// high-water mark is the painted bytes that were overwritten. Build the core
// as the crate does (-O2) for the figures users get, e.g. configure with
//   -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DMORVANE_TESTS=OFF
// "per level" is the growth over one level, up to the limit.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib.h"
#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/wire.h"

namespace morvane::stack {
namespace {

constexpr size_t kStackSize = size_t(256) << 20;  // far more than any run needs
constexpr unsigned char kPaint = 0xA5;

std::string repeat(const char* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct Form {
  const char* name;
  std::string (*item)(size_t n);
};

const Form kForms[] = {
    {"message argument (((...)))",
     [](size_t n) {
       return "#[error(\"{}\", " + repeat("(", n) + ".0" + repeat(")", n) + ")] struct S(u8);";
     }},
    {"field type Option<Option<...>>",
     [](size_t n) {
       return "#[error(\"x\")] struct S { f: " + repeat("Option<", n) + "u8" + repeat(">", n) +
              " }";
     }},
    {"field type ((...))",
     [](size_t n) {
       return "#[error(\"x\")] struct S(" + repeat("(", n) + "u8" + repeat(")", n) + ");";
     }},
    {"field type ((...,),)",
     [](size_t n) {
       return "#[error(\"x\")] struct S(" + repeat("(", n) + "u8" + repeat(",)", n) + ");";
     }},
    {"field type &&...",
     [](size_t n) { return "#[error(\"x\")] struct S<'a> { f: " + repeat("&'a ", n) + "u8 }"; }},
    {"field type fn() -> fn() -> ...",
     [](size_t n) { return "#[error(\"x\")] struct S(" + repeat("fn() -> ", n) + "u8);"; }},
    {"generic field Option<...<T>>",
     [](size_t n) {
       return "#[error(\"{f:?}\")] struct S<T> { f: " + repeat("Option<", n) + "T" +
              repeat(">", n) + " }";
     }},
    {"where <<T as Tr>::A as Tr>::A",
     [](size_t n) {
       return "#[error(\"x\")] struct S<T> where " + repeat("<", n) + "T" +
              repeat(" as Tr>::A", n) + ": Tr { t: T }";
     }},
};

struct Job {
  syntax::String bytes;
  int status = -1;
};

void* run_job(void* arg) {
  Job* job = static_cast<Job*>(arg);
  uint8_t* out = nullptr;
  size_t len = 0;
  job->status = morvane_derive_error(reinterpret_cast<const uint8_t*>(job->bytes.data()),
                                     job->bytes.size(), &out, &len);
  morvane_free(out, len);
  return nullptr;
}

// Bytes of stack one expansion of `item` used, or 0 on failure.
size_t measure(const std::string& item, std::vector<unsigned char>& stack) {
  syntax::TextArena arena;
  syntax::Lexed lexed;
  if (syntax::lex(item, arena, lexed)) return 0;
  Job job;
  syntax::encode_input(lexed.tokens, false, job.bytes);
  std::memset(stack.data(), kPaint, stack.size());
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack.data(), stack.size());
  pthread_t thread;
  if (pthread_create(&thread, &attr, run_job, &job) != 0) return 0;
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  if (job.status != 0) return 0;
  // The stack grows down: the lowest overwritten byte is the high-water mark.
  size_t untouched = 0;
  while (untouched < stack.size() && stack[untouched] == kPaint) ++untouched;
  return stack.size() - untouched;
}

int run(int argc, char** argv) {
  std::vector<size_t> depths;
  for (int i = 1; i < argc; ++i) depths.push_back(std::strtoul(argv[i], nullptr, 10));
  if (depths.empty()) depths = {100, 1000, 3000, syntax::kMaxDepth - 8};
  std::vector<unsigned char> stack(kStackSize);
  std::printf("%-34s %8s %12s %10s\n", "nesting", "depth", "stack bytes", "per level");
  for (const Form& f : kForms) {
    size_t base = measure(f.item(1), stack);
    for (size_t d : depths) {
      size_t used = measure(f.item(d), stack);
      if (used == 0) {
        std::printf("%-34s %8zu %12s\n", f.name, d, "failed");
        continue;
      }
      size_t levels = d < syntax::kMaxDepth ? d : syntax::kMaxDepth;
      if (levels > 1 && used > base) {
        std::printf("%-34s %8zu %12zu %10.0f\n", f.name, d, used,
                    double(used - base) / double(levels - 1));
      } else {
        std::printf("%-34s %8zu %12zu %10s\n", f.name, d, used, "-");
      }
    }
  }
  return 0;
}

}  // namespace
}  // namespace morvane::stack

int main(int argc, char** argv) { return morvane::stack::run(argc, argv); }
