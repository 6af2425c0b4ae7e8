// The native stack left to an expansion: a low-water mark that recursive
// parsers compare the address of their frame with.
//
// The derive runs on whichever compiler thread expands the item, with
// whatever stack that thread has left; what one level of nesting costs
// depends on the form of the nesting and on how the core was compiled. A
// level count cannot promise that the deepest accepted input fits, so the
// recursive paths also stop at a fixed margin above the end of the stack.
// The mark is read once per expansion, at its entry, and travels with the
// expansion's parse streams; there is no global state.
#pragma once

#include <cstdint>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define MORVANE_ALWAYS_INLINE __forceinline
#else
#define MORVANE_ALWAYS_INLINE [[gnu::always_inline]] inline
#endif

namespace morvane::syntax {

class StackLimit {
 public:
  // No mark: only the level count bounds the recursion.
  StackLimit() = default;

  // The mark for the calling thread: `kMargin` above the end of its stack.
  // Where the platform does not say where the stack ends (or the caller
  // runs on a stack the thread does not know about, such as a segment a
  // runtime switched to), the mark is `kFallbackBudget` below the caller.
  static StackLimit here();
  // A mark `budget` bytes below the caller, for tests.
  static StackLimit budget_here(uintptr_t budget);

  // Whether the calling frame lies below the mark. A load and a compare:
  // cheap enough for every level of every recursive path.
  MORVANE_ALWAYS_INLINE bool exhausted() const { return frame_address() < low_; }

  // Where the calling frame lies (near enough: a local's address in cl).
  MORVANE_ALWAYS_INLINE static uintptr_t frame_address() {
#if defined(_MSC_VER) && !defined(__clang__)
    return reinterpret_cast<uintptr_t>(_AddressOfReturnAddress());
#else
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#endif
  }
  bool active() const { return low_ != 0; }

  // Enough for the frames of one level, the error that reports the trip,
  // and the allocations on the way back out.
  static constexpr uintptr_t kMargin = uintptr_t(64) << 10;
  static constexpr uintptr_t kFallbackBudget = uintptr_t(256) << 10;

 private:
  explicit StackLimit(uintptr_t low) : low_(low) {}
  uintptr_t low_ = 0;
};

}  // namespace morvane::syntax
