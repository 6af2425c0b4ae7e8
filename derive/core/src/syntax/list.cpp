#include "syntax/list.h"

namespace morvane::syntax {

ByteList::ByteList(const ByteList& other) { append(other.data_, other.size_); }

ByteList::ByteList(ByteList&& other) noexcept
    : data_(other.data_), size_(other.size_), cap_(other.cap_) {
  other.data_ = nullptr;
  other.size_ = other.cap_ = 0;
}

ByteList& ByteList::operator=(const ByteList& other) {
  if (this != &other) {
    size_ = 0;
    append(other.data_, other.size_);
  }
  return *this;
}

ByteList& ByteList::operator=(ByteList&& other) noexcept {
  if (this != &other) {
    ::operator delete(data_);
    data_ = other.data_;
    size_ = other.size_;
    cap_ = other.cap_;
    other.data_ = nullptr;
    other.size_ = other.cap_ = 0;
  }
  return *this;
}

ByteList::~ByteList() { ::operator delete(data_); }

std::byte* ByteList::extend(size_t n) {
  if (cap_ - size_ < n) {
    size_t cap = cap_ * 2 > size_ + n ? cap_ * 2 : size_ + n;
    if (cap < 64) cap = 64;
    auto* bigger = static_cast<std::byte*>(::operator new(cap));
    if (size_ != 0) std::memcpy(bigger, data_, size_);
    ::operator delete(data_);
    data_ = bigger;
    cap_ = cap;
  }
  std::byte* at = data_ + size_;
  size_ += n;
  return at;
}

void ByteList::append(const std::byte* bytes, size_t n) {
  if (n != 0) std::memcpy(extend(n), bytes, n);
}

void ByteList::insert(size_t at, const std::byte* bytes, size_t n) {
  size_t tail = size_ - at;
  extend(n);
  std::memmove(data_ + at + n, data_ + at, tail);
  std::memcpy(data_ + at, bytes, n);
}

}  // namespace morvane::syntax
