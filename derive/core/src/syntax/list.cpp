#include "syntax/list.h"

namespace morvane::syntax {

ByteList::ByteList(const ByteList& other) { append(other.data_, other.size_); }

ByteList& ByteList::operator=(const ByteList& other) {
  if (this != &other) {
    size_ = 0;
    append(other.data_, other.size_);
  }
  return *this;
}

ByteList::~ByteList() { ::operator delete(data_); }

void ByteList::grow(size_t n) {
  size_t cap = cap_ * 2 > size_ + n ? cap_ * 2 : size_ + n;
  if (cap < 32) cap = 32;
  auto* bigger = static_cast<std::byte*>(::operator new(cap));
  if (size_ != 0) std::memcpy(bigger, data_, size_);
  ::operator delete(data_);
  data_ = bigger;
  cap_ = cap;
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
