// An optional value, the core's `Option<T>`: a value or nothing, held in
// place.
#pragma once

#include <new>

namespace morvane::syntax {

// Holds a `T` in an anonymous union, so an empty object constructs none, and `has_` records
// whether one is alive. Values are built through `emplace` and ended by `reset` or the destructor.
// `*` and `->` do not check `has_`, so callers test for a value first.
template <class T>
class Maybe {
 public:
  Maybe() {}
  Maybe(const T& value) { emplace(value); }
  Maybe(T&& value) { emplace(static_cast<T&&>(value)); }
  Maybe(const Maybe& other) {
    if (other.has_) emplace(other.value_);
  }
  Maybe(Maybe&& other) noexcept {
    // `other` still holds its moved-from value afterwards; its `has_` stays true.
    if (other.has_) emplace(static_cast<T&&>(other.value_));
  }
  Maybe& operator=(const Maybe& other) {
    if (this != &other) {
      reset();
      if (other.has_) emplace(other.value_);
    }
    return *this;
  }
  Maybe& operator=(Maybe&& other) noexcept {
    if (this != &other) {
      reset();
      if (other.has_) emplace(static_cast<T&&>(other.value_));
    }
    return *this;
  }
  ~Maybe() {
    if (has_) value_.~T();
  }

  explicit operator bool() const { return has_; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

  template <class... Args>
  T& emplace(Args&&... args) {
    // Ends the old value first, so `args` must not refer to it.
    reset();
    ::new (static_cast<void*>(&value_)) T(static_cast<Args&&>(args)...);
    has_ = true;
    return value_;
  }
  void reset() {
    if (has_) value_.~T();
    has_ = false;
  }

 private:
  union {
    T value_;
  };
  bool has_ = false;
};

}  // namespace morvane::syntax
