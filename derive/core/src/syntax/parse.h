// The parse stream: a cursor over token trees with lookahead and forking.
//
// A stream is a cheap value (two pointers, an end span, a depth and a
// flag): a fork is a copy, and `advance_to` commits a fork. Errors are placed
// at the current token, or, at the end of the input, at `end_span` (the
// closing delimiter of the group being parsed) with "unexpected end of
// input, ".
//
// Invisible groups: the compiler hands a declarative macro's `$x:ty`,
// `$x:path`, `$x:lifetime` and the like to the derive wrapped in a group
// without delimiters. A stream that looks through them (`looking_through`)
// reads such a group as its contents wherever it reads a token: in the flat
// buffer the contents follow the group token and end where the group ends,
// so stepping over the group token is all it takes. Only `peek_group` with
// `Delimiter::None` and `next_tree` see the group itself, for the parsers
// that take a whole fragment (a type keeps its group, so `&$t` with `$t` =
// `dyn A + B` stays one type). A plain stream sees every group as written.
#pragma once

#include "syntax/error.h"
#include "syntax/stack.h"
#include "syntax/token.h"

namespace morvane::syntax {

// Nesting deeper than this (groups, generic arguments, types inside types)
// is rejected with a compile error instead of exhausting the stack; so is
// nesting that reaches the stream's stack limit first (stack.h).
constexpr uint32_t kMaxDepth = 4096;
extern const char* const kTooDeep;
extern const char* const kStackFull;

class ParseStream {
 public:
  ParseStream(TokenRange range, SpanId end_span, uint32_t depth = 0)
      : cur_(range.begin), end_(range.end), end_span_(end_span), depth_(depth) {}

  // A copy whose recursive parsers stop at `limit` (see `descend`).
  ParseStream with_stack(StackLimit limit) const {
    ParseStream s = *this;
    s.stack_ = limit;
    return s;
  }
  StackLimit stack() const { return stack_; }

  // A copy that reads invisible groups as their contents.
  ParseStream looking_through() const {
    ParseStream s = *this;
    s.look_through_ = true;
    return s;
  }
  bool looks_through() const { return look_through_; }

  // No token left (with look-through, empty invisible groups do not count).
  bool empty() const { return visible() == end_; }
  const Token* cursor() const { return cur_; }
  const Token* end() const { return end_; }
  SpanId end_span() const { return end_span_; }
  TokenRange rest() const { return {cur_, end_}; }

  // The current token tree, or null at the end.
  const Token* peek() const {
    const Token* t = visible();
    return t == end_ ? nullptr : t;
  }
  // The token tree `n` trees ahead, or null.
  const Token* peek_nth(uint32_t n) const;
  // The token `n` tokens (not trees) ahead of the current one, or null.
  const Token* peek_token(uint32_t n) const;
  // Consumes one token tree; returns its first token, or null at the end.
  const Token* next();
  // Consumes the tree at the cursor as written, an invisible group whole.
  const Token* next_tree() {
    if (cur_ == end_) return nullptr;
    const Token* t = cur_;
    cur_ = tree_end(cur_);
    return t;
  }

  // Punctuation spelled by consecutive punct tokens, each but the last
  // joined to the next (the spacing of the last is not looked at).
  bool peek_punct(Str ops) const;
  bool peek_punct_at(const Token* at, Str ops) const;
  bool eat_punct(Str ops);
  // The identifier `word`, not raw.
  bool peek_keyword(Str word) const;
  bool eat_keyword(Str word);
  bool peek_ident() const { return peek() && peek()->is_ident(); }
  // An invisible group is seen as written, whatever the stream looks through.
  bool peek_group(Delimiter d) const;
  bool peek_lifetime() const;

  // "expected `ops`" unless the punctuation is next; consumes it.
  Err expect_punct(Str ops, const Token** first = nullptr);

  ParseStream fork() const { return *this; }
  void advance_to(const ParseStream& fork) { cur_ = fork.cur_; }
  void skip_to_end() { cur_ = end_; }

  // A stream over the contents of the group `g`, one level deeper.
  ParseStream enter(const Token* g) const { return at_depth(g, depth_ + 1); }
  // The same at a given depth.
  ParseStream at_depth(const Token* g, uint32_t depth) const;

  // "expected X" at the current token, or "unexpected end of input,
  // expected X" at the end span.
  Error expected(Str what) const;
  // `message` at the current token, or at the end span.
  Error error(Str message) const;
  // The span of the current token (or of the end of the input).
  SpanId span() const {
    const Token* t = visible();
    return t == end_ ? end_span_ : t->span;
  }

  // Recursion bookkeeping: parsers that recurse call `descend` on entry
  // and `ascend` on every exit. `descend` is false past kMaxDepth or below
  // the stack limit; `too_deep` is then the error to report.
  bool descend() {
    ++depth_;
    return depth_ <= kMaxDepth && !stack_.exhausted();
  }
  void ascend() { --depth_; }
  Error too_deep() const;
  uint32_t depth() const { return depth_; }

 private:
  // The cursor, past the invisible groups it looks through.
  const Token* visible() const;

  const Token* cur_;
  const Token* end_;
  SpanId end_span_;
  uint32_t depth_;
  bool look_through_ = false;
  StackLimit stack_;
};

// Calls `descend` and `ascend` around a recursive parse.
class DepthGuard {
 public:
  explicit DepthGuard(ParseStream& s) : s_(s), ok_(s.descend()) {}
  ~DepthGuard() { s_.ascend(); }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool ok() const { return ok_; }
  const ParseStream& stream() const { return s_; }

 private:
  ParseStream& s_;
  bool ok_;
};

// Textual view helpers.
bool is_keyword_text(Str text);   // strict and reserved keywords
bool is_raw_forbidden(Str text);  // `_`, `super`, `self`, `Self`, `crate`
bool is_ident_text(Str text);     // ASCII identifier shape

}  // namespace morvane::syntax
