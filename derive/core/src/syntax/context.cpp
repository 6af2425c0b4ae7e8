/*
 * Hands out span ids and stores generated text for one expansion. Each derived span is appended to
 * `derived_`, and its id is `input_spans_` plus its index: with 5 input spans the call site is 5
 * and the next entry 6. Text is copied into arena chunks, which are released together when the
 * arena is destroyed.
 */
#include "syntax/context.h"

#include <cstring>

#include "syntax/memory.h"

namespace morvane::syntax {

namespace {
constexpr size_t kChunk = 16 * 1024;
}

TextArena::~TextArena() {
  for (char* c : chunks_) release(c);
}

char* TextArena::allocate(size_t n) {
  if (n > left_) {
    // Large texts get a chunk of their own so the current chunk keeps its tail.
    size_t size = n > kChunk / 4 ? n : kChunk;
    char* chunk = static_cast<char*>(syntax::allocate(size));
    chunks_.push_back(chunk);
    if (size != kChunk) return chunk;
    // A small text that does not fit abandons a tail shorter than itself, so under 4096 bytes.
    cur_ = chunk;
    left_ = size;
  }
  char* p = cur_;
  cur_ += n;
  left_ -= n;
  return p;
}

Str TextArena::store(Str text) {
  if (text.empty()) return {};
  char* p = allocate(text.size());
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

Str TextArena::concat(Str a, Str b) {
  size_t n = a.size() + b.size();
  if (n == 0) return {};
  char* p = allocate(n);
  if (!a.empty()) std::memcpy(p, a.data(), a.size());
  if (!b.empty()) std::memcpy(p + a.size(), b.data(), b.size());
  return {p, n};
}

Str Context::decimal(uint32_t value, Str prefix) {
  // Ten digits hold the largest value, 4294967295. They fill from the back: 42 puts '2' in buf[9]
  // and '4' in buf[8], and the view starts at buf + 8.
  char buf[10];
  int n = 0;
  do {
    buf[9 - n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  return arena_.concat(prefix, Str(buf + 10 - n, static_cast<size_t>(n)));
}

Context::Context(uint32_t input_spans, bool can_join)
    : input_spans_(input_spans), can_join_(can_join) {
  // Must stay the first entry: `call_site()` returns `input_spans_`, the id of index 0.
  derived_.push_back(SpanEntry{SpanKind::CallSite, 0, 0, 0});
}

SpanId Context::located_at(SpanId location, SpanId resolution) {
  if (location == resolution) return location;
  return located_entry(location, resolution);
}

SpanId Context::located_entry(SpanId location, SpanId resolution) {
  derived_.push_back(SpanEntry{SpanKind::Located, location, resolution, 0});
  return static_cast<SpanId>(input_spans_ + derived_.size() - 1);
}

SpanId Context::mixed_site() {
  if (mixed_site_ == kNoSpan) {
    derived_.push_back(SpanEntry{SpanKind::MixedSite, 0, 0, 0});
    mixed_site_ = static_cast<SpanId>(input_spans_ + derived_.size() - 1);
  }
  return mixed_site_;
}

SpanId Context::join(SpanId a, SpanId b, SpanId fallback) {
  if (!can_join_) return fallback;
  derived_.push_back(SpanEntry{SpanKind::Joined, a, b, fallback});
  return static_cast<SpanId>(input_spans_ + derived_.size() - 1);
}

}  // namespace morvane::syntax
