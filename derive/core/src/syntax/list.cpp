/*
 * Grows, copies and edits one allocated block of bytes, with sizes and offsets counted in bytes,
 * not elements. Additions that do not fit go through `grow`, which moves the block and frees the
 * old one. So `append` and `insert` first check with `holds` whether their source lies in the list
 * itself.
 */
#include "syntax/list.h"

#include <cstdint>

#include "syntax/memory.h"

namespace morvane::syntax {

ByteList::ByteList(const ByteList& other) { append(other.data_, other.size_); }

ByteList& ByteList::operator=(const ByteList& other) {
  if (this != &other) {
    // Keeps the block, so a copy that fits needs no allocation.
    size_ = 0;
    append(other.data_, other.size_);
  }
  return *this;
}

ByteList& ByteList::operator=(ByteList&& other) noexcept {
  if (this != &other) {
    // Takes over the old block and frees it on leaving this scope.
    ByteList gone(static_cast<ByteList&&>(*this));
    data_ = other.data_;
    size_ = other.size_;
    cap_ = other.cap_;
    other.data_ = nullptr;
    other.size_ = other.cap_ = 0;
  }
  return *this;
}

ByteList::~ByteList() { release(data_); }

std::byte* ByteList::extend(size_t n) {
  // `size_` never exceeds `cap_`, so this subtraction cannot wrap.
  if (cap_ - size_ < n) grow(n);
  std::byte* at = data_ + size_;
  size_ += n;
  return at;
}

void ByteList::reserve_bytes(size_t n) {
  if (cap_ < n) grow(n - size_);
}

void ByteList::grow(size_t n) {
  // Doubles, or takes the exact need if larger: a full 32 bytes plus 4 gives 64, plus 100 gives
  // 132.
  size_t cap = cap_ * 2 > size_ + n ? cap_ * 2 : size_ + n;
  if (cap < 32) cap = 32;
  auto* bigger = static_cast<std::byte*>(allocate(cap));
  if (size_ != 0) std::memcpy(bigger, data_, size_);
  release(data_);
  data_ = bigger;
  cap_ = cap;
}

// Whether `p` points into the bytes in use, which growing moves.
bool ByteList::holds(const std::byte* p) const {
  auto at = reinterpret_cast<uintptr_t>(p);
  auto begin = reinterpret_cast<uintptr_t>(data_);
  return at >= begin && at < begin + size_;
}

void ByteList::append(const std::byte* bytes, size_t n) {
  if (n == 0) return;
  if (cap_ - size_ < n) {
    if (holds(bytes)) {
      // The offset stays valid, as `grow` copies the bytes in use to the same positions.
      size_t offset = static_cast<size_t>(bytes - data_);
      grow(n);
      bytes = data_ + offset;
    } else {
      grow(n);
    }
  }
  std::memcpy(data_ + size_, bytes, n);
  size_ += n;
}

void ByteList::fill(const std::byte* value, size_t size, size_t count) {
  size_t total = size * count;
  if (total == 0) return;
  std::byte* at = extend(total);
  // One copy, then the copies made so far, doubling.
  std::memcpy(at, value, size);
  // With `size` 4 and `total` 20 this copies 4, 8, then the remaining 4 bytes.
  for (size_t done = size; done < total; done *= 2)
    std::memcpy(at + done, at, done < total - done ? done : total - done);
}

void ByteList::resize_bytes(size_t bytes, const std::byte* value, size_t size) {
  if (bytes <= size_) {
    size_ = bytes;
    return;
  }
  fill(value, size, (bytes - size_) / size);
}

void ByteList::insert(size_t at, const std::byte* bytes, size_t n) {
  if (n == 0) return;
  if (holds(bytes)) {
    // Bytes of this list move as room is made: insert a copy.
    ByteList copy;
    copy.append(bytes, n);
    insert(at, copy.data_, n);
    return;
  }
  // Measured before `extend` changes `size_`.
  size_t tail = size_ - at;
  extend(n);
  std::memmove(data_ + at + n, data_ + at, tail);
  std::memcpy(data_ + at, bytes, n);
}

}  // namespace morvane::syntax
