/*
 * Sorts raw bytes through a comparison callback and searches by index through another. Short lists
 * of small elements are insertion-sorted in place; the rest are merged in passes of doubling width
 * between the data and an equally large buffer. Elements are copied with memcpy, and less may be
 * given a pointer to a temporary copy, so it must not depend on an element's address.
 */
#include "syntax/sort.h"

#include <cstring>

namespace morvane::syntax {

void stable_sort_bytes(void* data, size_t n, size_t size, LessFn less, const void* cx) {
  if (n < 2) return;
  auto* a = static_cast<char*>(data);
  // Short lists, the usual case: insertion sort in place.
  if (n <= 16) {
    char tmp[256];
    if (size <= sizeof tmp) {
      for (size_t i = 1; i < n; ++i) {
        size_t j = i;
        // Already in order, equal elements included, so nothing is copied.
        if (!less(a + i * size, a + (j - 1) * size, cx)) continue;
        std::memcpy(tmp, a + i * size, size);
        while (j > 0 && less(tmp, a + (j - 1) * size, cx)) --j;
        std::memmove(a + (j + 1) * size, a + j * size, (i - j) * size);
        std::memcpy(a + j * size, tmp, size);
      }
      return;
    }
  }
  // Bottom-up merge sort, ping-ponging between the data and a buffer.
  List<char> buffer;
  buffer.resize(n * size);
  char* from = a;
  char* to = buffer.data();
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // Clamped for a short last run: with n = 20 and width 16, the runs are [0, 16) and [16, 20).
      size_t mid = lo + width < n ? lo + width : n;
      size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      size_t i = lo, j = mid, k = lo;
      // Takes from the right only when strictly less: stable.
      while (i < mid && j < hi) {
        if (less(from + j * size, from + i * size, cx)) {
          std::memcpy(to + k++ * size, from + j++ * size, size);
        } else {
          std::memcpy(to + k++ * size, from + i++ * size, size);
        }
      }
      std::memcpy(to + k * size, from + i * size, (mid - i) * size);
      k += mid - i;
      std::memcpy(to + k * size, from + j * size, (hi - j) * size);
    }
    char* t = from;
    from = to;
    to = t;
  }
  // After an odd number of passes the result is in the buffer: n = 20 takes five, widths 1 to 16.
  if (from != a) std::memcpy(a, from, n * size);
}

size_t lower_bound(size_t n, BeforeKeyFn before, const void* cx) {
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (before(mid, cx)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // Equals n when every element goes before the key, so check it before indexing.
  return lo;
}

}  // namespace morvane::syntax
