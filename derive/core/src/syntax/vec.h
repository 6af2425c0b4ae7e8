// Growable arrays of records that own memory (lists and texts of their
// own): fields, variants, bindings. They move as bytes when the array
// grows, since every such record owns its memory through pointers alone and
// holds none into itself; only construction, copy and destruction are
// per type, and those are a loop each.
#pragma once

#include <new>

#include "syntax/list.h"

namespace morvane::syntax {

template <class T>
class Vec : private ByteList {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

 public:
  Vec() = default;
  Vec(const Vec& other) : ByteList() { copy_from(other); }
  Vec(Vec&& other) noexcept = default;
  Vec& operator=(const Vec& other) {
    if (this != &other) {
      clear();
      copy_from(other);
    }
    return *this;
  }
  Vec& operator=(Vec&& other) noexcept {
    if (this != &other) {
      clear();
      ByteList::operator=(static_cast<ByteList&&>(other));
    }
    return *this;
  }
  ~Vec() { clear(); }

  size_t size() const { return size_ / sizeof(T); }
  bool empty() const { return size_ == 0; }
  T* data() { return reinterpret_cast<T*>(data_); }
  const T* data() const { return reinterpret_cast<const T*>(data_); }
  // As in `List`, each member reads the bytes itself.
  T* begin() { return reinterpret_cast<T*>(data_); }
  // From the byte count: no division by the element's size.
  T* end() { return reinterpret_cast<T*>(data_ + size_); }
  const T* begin() const { return reinterpret_cast<const T*>(data_); }
  const T* end() const { return reinterpret_cast<const T*>(data_ + size_); }
  T& operator[](size_t i) { return reinterpret_cast<T*>(data_)[i]; }
  const T& operator[](size_t i) const { return reinterpret_cast<const T*>(data_)[i]; }
  T& front() { return *reinterpret_cast<T*>(data_); }
  const T& front() const { return *reinterpret_cast<const T*>(data_); }
  T& back() { return reinterpret_cast<T*>(data_ + size_)[-1]; }
  const T& back() const { return reinterpret_cast<const T*>(data_ + size_)[-1]; }

  // Appends a default element and returns it.
  T& emplace_back() { return *::new (static_cast<void*>(extend(sizeof(T)))) T(); }
  void push_back(T&& value) {
    T moved(static_cast<T&&>(value));  // `value` may live in this array
    ::new (static_cast<void*>(extend(sizeof(T)))) T(static_cast<T&&>(moved));
  }
  void push_back(const T& value) { push_back(T(value)); }
  void pop_back() {
    size_ -= sizeof(T);
    reinterpret_cast<T*>(data_ + size_)->~T();
  }
  // Makes the array `n` elements long, new ones default ones.
  void resize(size_t n) {
    while (size() > n) pop_back();
    reserve_bytes(n * sizeof(T));
    while (size() < n) emplace_back();
  }
  void reserve(size_t n) { reserve_bytes(n * sizeof(T)); }
  void clear() {
    for (T *e = reinterpret_cast<T*>(data_), *end = reinterpret_cast<T*>(data_ + size_); e < end;
         ++e)
      e->~T();
    size_ = 0;
  }

 private:
  void copy_from(const Vec& other) {
    reserve_bytes(other.size_);
    for (const T& e : other) ::new (static_cast<void*>(extend(sizeof(T)))) T(e);
  }
};

}  // namespace morvane::syntax
