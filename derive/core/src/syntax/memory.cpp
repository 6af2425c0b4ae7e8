/*
 * Wraps malloc and free, asking for one byte when n is zero because malloc(0) may return null.
 */
#include "syntax/memory.h"

#include <cstdio>
#include <cstdlib>

namespace morvane::syntax {

void* allocate(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) {
    std::fputs("morvane-derive: out of memory\n", stderr);
    std::abort();
  }
  return p;
}

void release(void* p) { std::free(p); }

}  // namespace morvane::syntax
