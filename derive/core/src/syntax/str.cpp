/*
 * Searches and compares text by length, so a NUL byte counts like any other, and a search that
 * misses gives `npos`.
 */
#include "syntax/str.h"

namespace morvane::syntax {

size_t Str::find(char c, size_t pos) const {
  // Keeps `n_ - pos` below from wrapping.
  if (pos >= n_) return npos;
  const void* at = std::memchr(p_ + pos, c, n_ - pos);
  return at ? static_cast<size_t>(static_cast<const char*>(at) - p_) : npos;
}

size_t Str::find(Str s, size_t pos) const {
  // An empty needle matches at `pos` itself: in `abc`, 3 gives 3 and 4 gives `npos`.
  if (s.n_ == 0) return pos <= n_ ? pos : npos;
  for (size_t i = pos; i + s.n_ <= n_; ++i) {
    if (p_[i] == s.p_[0] && std::memcmp(p_ + i, s.p_, s.n_) == 0) return i;
  }
  return npos;
}

size_t Str::find_first_of(Str set, size_t pos) const {
  for (size_t i = pos; i < n_; ++i) {
    if (std::memchr(set.p_, p_[i], set.n_)) return i;
  }
  return npos;
}

String::String(const char* s) { append(Str(s)); }

bool operator==(Str a, Str b) {
  // Empty views may hold null, which `memcmp` must not get.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

int Str::compare(Str a, Str b) {
  size_t n = a.n_ < b.n_ ? a.n_ : b.n_;
  // Bytes compare as unsigned, so 0x80 and up sort after ASCII.
  int c = n == 0 ? 0 : std::memcmp(a.p_, b.p_, n);
  if (c != 0) return c;
  return a.n_ < b.n_ ? -1 : a.n_ > b.n_ ? 1 : 0;
}

}  // namespace morvane::syntax
