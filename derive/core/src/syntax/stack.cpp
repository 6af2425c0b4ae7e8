#include "syntax/stack.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// MinGW's C++ configuration defines it already.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__APPLE__) || defined(__linux__) || defined(__FreeBSD__) || \
    defined(__DragonFly__) || defined(__NetBSD__) || defined(__OpenBSD__)
#include <pthread.h>
#if defined(__FreeBSD__) || defined(__DragonFly__) || defined(__OpenBSD__)
#include <pthread_np.h>
#endif
#endif

#if defined(__linux__)
#include <sys/resource.h>
// Where glibc recorded the start of the main thread's stack; absent elsewhere.
extern "C" void* __libc_stack_end __attribute__((weak));
#endif

namespace morvane::syntax {

namespace {

uintptr_t stack_frame() { return StackLimit::frame_address(); }

// The calling thread's stack as [low, high), or false where it is not known.
bool thread_stack(uintptr_t& low, uintptr_t& high) {
#if defined(_WIN32)
  ULONG_PTR lo = 0, hi = 0;
  GetCurrentThreadStackLimits(&lo, &hi);
  low = lo;
  high = hi;
  return lo < hi;
#elif defined(__APPLE__)
  pthread_t self = pthread_self();
  high = reinterpret_cast<uintptr_t>(pthread_get_stackaddr_np(self));
  low = high - pthread_get_stacksize_np(self);
  return low < high;
#elif defined(__OpenBSD__)
  stack_t ss;
  if (pthread_stackseg_np(pthread_self(), &ss) != 0) return false;
  high = reinterpret_cast<uintptr_t>(ss.ss_sp);
  low = high - ss.ss_size;
  return low < high;
#elif defined(__linux__) || defined(__FreeBSD__) || defined(__DragonFly__) || defined(__NetBSD__)
#if defined(__linux__)
  // glibc answers for the main thread by reading /proc/self/maps, which
  // costs more than a whole expansion; its stack ends at the rlimit below
  // the start glibc records.
  if (&__libc_stack_end != nullptr && __libc_stack_end != nullptr) {
    uintptr_t top = reinterpret_cast<uintptr_t>(__libc_stack_end);
    uintptr_t at = stack_frame();
    struct rlimit limit;
    if (at <= top && getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        top - at < limit.rlim_cur) {
      high = top;
      low = top - limit.rlim_cur;
      return true;
    }
  }
#endif
  pthread_attr_t attr;
#if defined(__FreeBSD__) || defined(__DragonFly__)
  if (pthread_attr_init(&attr) != 0) return false;
  if (pthread_attr_get_np(pthread_self(), &attr) != 0) {
    pthread_attr_destroy(&attr);
    return false;
  }
#else
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
#endif
  void* addr = nullptr;
  size_t size = 0;
  int rc = pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  low = reinterpret_cast<uintptr_t>(addr);
  high = low + size;
  return low < high;
#else
  (void)low;
  (void)high;
  return false;
#endif
}

}  // namespace

StackLimit StackLimit::here() {
  uintptr_t at = stack_frame();
  uintptr_t low = 0, high = 0;
  if (!thread_stack(low, high) || at < low || at >= high) return budget_here(kFallbackBudget);
  // Less than the margin left: every recursive path trips at once.
  return StackLimit(at - low > kMargin ? low + kMargin : at);
}

StackLimit StackLimit::budget_here(uintptr_t budget) {
  uintptr_t at = stack_frame();
  return StackLimit(at > budget ? at - budget : 1);
}

}  // namespace morvane::syntax
