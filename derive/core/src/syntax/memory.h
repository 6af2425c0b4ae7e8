// The core's memory: the C library's allocator, and nothing from a C++
// runtime (no operator new, no exceptions), so that the core links like C.
//
// An allocation that fails ends the process with a message, as the host's
// own allocations do: every size the core asks for is bounded by its input,
// so a failure means the machine is out of memory, not that the input is bad.
#pragma once

#include <cstddef>
#include <new>

namespace morvane::syntax {

// `n` bytes (at least one), aligned for any standard type; never null.
void* allocate(size_t n);
// Frees what `allocate` returned; null is ignored.
void release(void* p);

// A `T` built from `args` in memory of its own.
template <class T, class... Args>
T* create(Args&&... args) {
  return ::new (allocate(sizeof(T))) T(static_cast<Args&&>(args)...);
}
// Destroys and frees what `create` returned; null is ignored.
template <class T>
void destroy(T* p) {
  if (!p) return;
  p->~T();
  release(p);
}

}  // namespace morvane::syntax
