// Text: `Str`, a borrowed run of bytes, and `String`, an owned one, the
// core's `&str` and `String`. They stand in for the standard string types,
// whose headers cost each unit of the core a third of a CPU-second to parse
// before a line of its own, and whose inlined members made up much of the
// code the compiler had to generate.
#pragma once

#include <cstddef>
#include <cstring>

#include "syntax/list.h"

namespace morvane::syntax {

class Str {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  constexpr Str() = default;
  constexpr Str(const char* p, size_t n) : p_(p), n_(n) {}
  // A NUL-terminated string; a literal's length is known while compiling.
  constexpr Str(const char* s) : p_(s), n_(__builtin_strlen(s)) {}
  // Any contiguous text that has `data()` and `size()`: a `String`, and the
  // standard strings of the tests and tools. The core itself includes no
  // standard string header.
  template <class S,
            class = decltype(static_cast<const char*>(static_cast<const S*>(nullptr)->data())),
            class = decltype(static_cast<const S*>(nullptr)->size())>
  constexpr Str(const S& s) : p_(s.data()), n_(s.size()) {}

  constexpr size_t size() const { return n_; }
  constexpr bool empty() const { return n_ == 0; }
  constexpr const char* data() const { return p_; }
  constexpr const char* begin() const { return p_; }
  constexpr const char* end() const { return p_ + n_; }
  constexpr char operator[](size_t i) const { return p_[i]; }
  constexpr char front() const { return p_[0]; }
  constexpr char back() const { return p_[n_ - 1]; }

  // The bytes from `pos` (at most `size()`), at most `n` of them.
  constexpr Str substr(size_t pos, size_t n = npos) const {
    size_t left = n_ - pos;
    return Str(p_ + pos, n < left ? n : left);
  }
  constexpr void remove_prefix(size_t n) {
    p_ += n;
    n_ -= n;
  }
  constexpr void remove_suffix(size_t n) { n_ -= n; }

  // The first index at or after `pos` of `c`, else `npos`.
  size_t find(char c, size_t pos = 0) const;
  // The first index at or after `pos` where `s` occurs, else `npos`.
  size_t find(Str s, size_t pos = 0) const;
  // The first index at or after `pos` of any byte of `set`, else `npos`.
  size_t find_first_of(Str set, size_t pos = 0) const;

  // Byte order, shorter first on a common prefix: negative, zero or
  // positive.
  static int compare(Str a, Str b);

 private:
  const char* p_ = nullptr;
  size_t n_ = 0;
};

// Found by ordinary lookup, not only through `Str`, so that a `String` or a
// literal on either side converts.
// Out of line: g++'s -Og, the derive's level, would not inline it anyway.
bool operator==(Str a, Str b);
inline bool operator!=(Str a, Str b) { return !(a == b); }
inline bool operator<(Str a, Str b) { return Str::compare(a, b) < 0; }

// Whether two types are one (<type_traits> costs more to parse than this).
template <class A, class B>
inline constexpr bool kSameType = false;
template <class A>
inline constexpr bool kSameType<A, A> = true;

class String : public List<char> {
 public:
  String() = default;
  explicit String(Str s) { append(s); }
  String(const char* s);

  Str str() const { return Str(data(), size()); }
  // Into any type made from a pointer and a length but `Str`, which has its
  // own way (the tests' and tools' standard strings).
  template <class S, class = decltype(S(static_cast<const char*>(nullptr), size_t()))>
  requires(!kSameType<S, Str>) operator S() const { return S(data(), size()); }

  String& append(Str s) {
    ByteList::append(reinterpret_cast<const std::byte*>(s.data()), s.size());
    return *this;
  }
  String& append(const char* p, size_t n) { return append(Str(p, n)); }
  String& assign(Str s) {
    clear();
    return append(s);
  }
  String& operator+=(Str s) { return append(s); }
  String& operator+=(char c) {
    push_back(c);
    return *this;
  }
  size_t find(Str s, size_t pos = 0) const { return str().find(s, pos); }
  size_t find(char c, size_t pos = 0) const { return str().find(c, pos); }
  Str substr(size_t pos, size_t n = Str::npos) const { return str().substr(pos, n); }

  friend String operator+(String a, Str b) {
    a += b;
    return a;
  }
  friend String operator+(String a, char c) {
    a += c;
    return a;
  }
};

}  // namespace morvane::syntax

namespace morvane {
// Text is everywhere in the core: the two types go by their short names.
using syntax::Str;
using syntax::String;
}  // namespace morvane
