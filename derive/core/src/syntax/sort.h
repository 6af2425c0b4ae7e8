// Stable sorting and binary search for the few short lists the core orders (fields by member,
// argument names, trait bounds): one merge sort over bytes, compiled once.
// A standard-library sort is instantiated, and compiled, anew for every
// element type and comparison, which costs more build time than all the
// lists together will ever take to sort.
#pragma once

#include <cstddef>

#include "syntax/list.h"

namespace morvane::syntax {

// Whether the element at `a` goes before the one at `b`; `cx` is the
// caller's context.
using LessFn = bool (*)(const void* a, const void* b, const void* cx);

// Sorts `n` elements of `size` bytes at `data`, equal ones keeping their
// order, in O(n log n).
void stable_sort_bytes(void* data, size_t n, size_t size, LessFn less, const void* cx);

// Whether element `i` of a sorted list goes before the key searched for;
// `cx` is the caller's context.
using BeforeKeyFn = bool (*)(size_t i, const void* cx);

// The first of `n` sorted elements that does not go before the key, in
// O(log n).
size_t lower_bound(size_t n, BeforeKeyFn before, const void* cx);

// Elements move as bytes, so they are a `List`'s plain values.
template <class T>
void stable_sort(List<T>& v, LessFn less, const void* cx = nullptr) {
  stable_sort_bytes(v.data(), v.size(), sizeof(T), less, cx);
}

}  // namespace morvane::syntax
