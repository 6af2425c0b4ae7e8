// Growable arrays of plain records: the syntax tree's lists. One
// out-of-line implementation over bytes serves every element type; a
// std::vector compiles its growth, copy and destruction paths anew for each
// element type in every file that touches the tree, which costs more build
// time than the lists will ever take to fill.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>

namespace morvane::syntax {

// The standard `move`, without <utility>: that header costs each unit of
// the core more to parse than all the others it includes together.
template <class T>
constexpr T&& move(T& value) noexcept {
  return static_cast<T&&>(value);
}

// The untyped storage: `size` bytes in use of `cap` at `data`.
class ByteList {
 public:
  ByteList() = default;
  ByteList(const ByteList& other);
  ByteList(ByteList&& other) noexcept : data_(other.data_), size_(other.size_), cap_(other.cap_) {
    other.data_ = nullptr;
    other.size_ = other.cap_ = 0;
  }
  ByteList& operator=(const ByteList& other);
  // Out of line, as every member here that does more than a step: g++'s
  // -Og, the derive's level, inlines none of them, so an inline body was
  // only compiled again in every unit that used it.
  ByteList& operator=(ByteList&& other) noexcept;
  ~ByteList();

 protected:
  // Makes room for `n` bytes beyond those in use.
  void grow(size_t n);
  // Grows the list by `n` bytes and returns where they begin. Earlier
  // pointers into the list may be invalid afterwards.
  std::byte* extend(size_t n);
  // Either may take bytes of this very list.
  void append(const std::byte* bytes, size_t n);
  void insert(size_t at, const std::byte* bytes, size_t n);
  bool holds(const std::byte* p) const;
  // Appends `count` copies of the `size` bytes at `value`, which must
  // not lie in this list.
  void fill(const std::byte* value, size_t size, size_t count);
  // Makes the list `bytes` long, the new bytes copies of the `size` bytes
  // at `value`, which must not lie in this list.
  void resize_bytes(size_t bytes, const std::byte* value, size_t size);
  // Makes room for `n` bytes in all.
  void reserve_bytes(size_t n);

  std::byte* data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
};

template <class T>
class List : public ByteList {
  static_assert(__is_trivially_copyable(T) && alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                "elements are moved as bytes");

 public:
  List() = default;
  List(const T* first, const T* last) { append(first, last); }
  List(std::initializer_list<T> values) { append(values.begin(), values.end()); }

  // Each member reads the bytes itself rather than through another: every
  // member a file uses is compiled for each element type, even where it is
  // inlined, and a call between members makes two of one.
  size_t size() const { return size_ / sizeof(T); }
  bool empty() const { return size_ == 0; }
  T* data() { return reinterpret_cast<T*>(data_); }
  const T* data() const { return reinterpret_cast<const T*>(data_); }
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
  void pop_back() { size_ -= sizeof(T); }

  void push_back(const T& value) {
    T copy = value;  // `value` may live in this list
    std::memcpy(extend(sizeof(T)), &copy, sizeof(T));
  }
  // Appends a default element and returns it.
  T& emplace_back() { return *::new (static_cast<void*>(extend(sizeof(T)))) T{}; }
  // Inserts `value` before index `at` (at most `size()`).
  void insert(size_t at, const T& value) {
    T copy = value;
    ByteList::insert(at * sizeof(T), reinterpret_cast<const std::byte*>(&copy), sizeof(T));
  }
  // Makes the list `n` copies of `value`.
  void assign(size_t n, const T& value) {
    const T copy = value;  // `value` may live in this list
    size_ = 0;
    fill(reinterpret_cast<const std::byte*>(&copy), sizeof(T), n);
  }
  // Inserts the elements `[first, last)`, which may lie in this list,
  // before index `at`.
  void insert(size_t at, const T* first, const T* last) {
    ByteList::insert(at * sizeof(T), reinterpret_cast<const std::byte*>(first),
                     static_cast<size_t>(last - first) * sizeof(T));
  }
  // Appends the elements `[first, last)`, which may lie in this list.
  void append(const T* first, const T* last) {
    ByteList::append(reinterpret_cast<const std::byte*>(first),
                     static_cast<size_t>(last - first) * sizeof(T));
  }
  void reserve(size_t n) { reserve_bytes(n * sizeof(T)); }
  // Makes the list `n` elements long, new ones default ones.
  void resize(size_t n) {
    const T value{};
    resize_bytes(n * sizeof(T), reinterpret_cast<const std::byte*>(&value), sizeof(T));
  }
  // Drops every element from index `n` on.
  void truncate(size_t n) {
    if (n < size()) size_ = n * sizeof(T);
  }
  void clear() { size_ = 0; }
  // Appends the elements of `other` from index `from` on.
  void append_from(const List& other, size_t from) {
    ByteList::append(other.data_ + from * sizeof(T), other.size_ - from * sizeof(T));
  }
};

}  // namespace morvane::syntax
