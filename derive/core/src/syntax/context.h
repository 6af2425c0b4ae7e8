// The per-expansion context: the span table and the text arena.
//
// One `Context` exists per expansion and owns everything that outlives a
// single function call inside it. There is no global state: two expansions
// on two threads each have their own context.
//
// Span ids below `input_spans()` are the host's input spans, numbered in the
// order the host sent them. Higher ids are derived spans that this expansion
// created; the host rebuilds them from their entries.
#pragma once

#include <cstdint>

#include "syntax/stack.h"
#include "syntax/token.h"

namespace morvane::syntax {

enum class SpanKind : uint8_t {
  CallSite,   // the derive's call site
  Located,    // a: location, b: the span whose name resolution it takes
  Joined,     // a joined with b; c when the host cannot join the pair
  MixedSite,  // the derive's mixed site: its own locals, the call site's items
};

struct SpanEntry {
  SpanKind kind = SpanKind::CallSite;
  SpanId a = 0, b = 0, c = 0;
};

// Stable storage for generated text: views stay valid for the arena's life.
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  ~TextArena();

  Str store(Str text);
  Str concat(Str a, Str b);

 private:
  char* allocate(size_t n);
  List<char*> chunks_;
  char* cur_ = nullptr;
  size_t left_ = 0;
};

inline constexpr SpanId kNoSpan = 0xffffffffu;

class Context {
 public:
  Context(uint32_t input_spans, bool can_join);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  uint32_t input_spans() const { return input_spans_; }
  bool can_join() const { return can_join_; }
  SpanId call_site() const { return input_spans_; }
  // Names declared at the mixed site are out of reach of the user's tokens.
  // Its entry is made on first use.
  SpanId mixed_site();

  // A span at `location` that resolves names as `resolution` does.
  SpanId located_at(SpanId location, SpanId resolution);
  // The same as an entry of its own, even where `location` is
  // `resolution`: what a host that cannot locate spans does to one entry
  // it does to another (expand.cpp's `bound`).
  SpanId located_entry(SpanId location, SpanId resolution);
  // `a` joined with `b`; `fallback` where the host cannot join spans.
  SpanId join(SpanId a, SpanId b, SpanId fallback);

  // Entries of the derived spans, id `input_spans() + i` for entry i.
  const List<SpanEntry>& derived() const { return derived_; }
  // The entry of a derived span id.
  const SpanEntry* entry(SpanId s) const {
    return s >= input_spans_ ? &derived_[s - input_spans_] : nullptr;
  }

  // Where the expansion's recursive parsers stop: set at the entry, on the
  // thread that runs the expansion (stack.h). Streams take it along.
  void set_stack(StackLimit limit) { stack_ = limit; }
  StackLimit stack() const { return stack_; }

  TextArena& arena() { return arena_; }
  Str store(Str text) { return arena_.store(text); }
  // `prefix` followed by `value` in decimal, stored in the arena.
  Str decimal(uint32_t value, Str prefix = {});

  // Records a broken invariant of the core (the first one counts). The code
  // that sees it carries on safely; the entry point then reports the fault
  // in place of whatever the expansion produced.
  void fault(const char* what) {
    if (!fault_) fault_ = what;
  }
  const char* fault() const { return fault_; }

 private:
  uint32_t input_spans_;
  bool can_join_;
  List<SpanEntry> derived_;
  SpanId mixed_site_ = kNoSpan;
  TextArena arena_;
  StackLimit stack_;
  const char* fault_ = nullptr;
};

}  // namespace morvane::syntax
