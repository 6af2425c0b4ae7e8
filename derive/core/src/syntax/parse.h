// The parse stream: a cursor over token trees with lookahead and forking.
//
// A stream is a cheap value (two pointers, an end span and a depth): a fork
// is a copy, and `advance_to` commits a fork. Errors are placed at the
// current token, or, at the end of the input, at `end_span` (the closing
// delimiter of the group being parsed) with "unexpected end of input, ".
#pragma once

#include <string_view>

#include "syntax/error.h"
#include "syntax/token.h"

namespace morvane::syntax {

// Nesting deeper than this (groups, generic arguments, types inside types)
// is rejected with a compile error instead of exhausting the stack.
constexpr uint32_t kMaxDepth = 4096;
extern const char* const kTooDeep;

class ParseStream {
 public:
  ParseStream(TokenRange range, SpanId end_span, uint32_t depth = 0)
      : cur_(range.begin), end_(range.end), end_span_(end_span), depth_(depth) {}

  bool empty() const { return cur_ == end_; }
  const Token* cursor() const { return cur_; }
  const Token* end() const { return end_; }
  SpanId end_span() const { return end_span_; }
  TokenRange rest() const { return {cur_, end_}; }

  // The current token tree, or null at the end.
  const Token* peek() const { return cur_ == end_ ? nullptr : cur_; }
  // The token tree `n` trees ahead, or null.
  const Token* peek_nth(uint32_t n) const;
  // Consumes one token tree; returns its first token, or null at the end.
  const Token* next();

  // Punctuation spelled by consecutive punct tokens, each but the last
  // joined to the next (the spacing of the last is not looked at).
  bool peek_punct(std::string_view ops) const;
  bool peek_punct_at(const Token* at, std::string_view ops) const;
  bool eat_punct(std::string_view ops);
  // The identifier `word`, not raw.
  bool peek_keyword(std::string_view word) const;
  bool eat_keyword(std::string_view word);
  bool peek_ident() const { return cur_ != end_ && cur_->is_ident(); }
  bool peek_group(Delimiter d) const { return cur_ != end_ && cur_->is_group(d); }
  bool peek_lifetime() const;

  // "expected `ops`" unless the punctuation is next; consumes it.
  Err expect_punct(std::string_view ops, const Token** first = nullptr);

  ParseStream fork() const { return *this; }
  void advance_to(const ParseStream& fork) { cur_ = fork.cur_; }
  void skip_to_end() { cur_ = end_; }

  // A stream over the contents of the group `g`, one level deeper.
  ParseStream enter(const Token* g) const {
    return ParseStream(TokenRange::contents(g), g->close, depth_ + 1);
  }

  // "expected X" at the current token, or "unexpected end of input,
  // expected X" at the end span.
  Error expected(std::string_view what) const;
  // `message` at the current token, or at the end span.
  Error error(std::string_view message) const;
  // The span of the current token (or of the end of the input).
  SpanId span() const { return cur_ == end_ ? end_span_ : cur_->span; }

  // Recursion bookkeeping: parsers that recurse call `descend` on entry
  // (it fails past kMaxDepth) and `ascend` on every exit.
  Err descend();
  void ascend() { --depth_; }
  uint32_t depth() const { return depth_; }

 private:
  const Token* cur_;
  const Token* end_;
  SpanId end_span_;
  uint32_t depth_;
};

// Calls `descend` and `ascend` around a recursive parse.
class DepthGuard {
 public:
  explicit DepthGuard(ParseStream& s) : s_(s), err_(s.descend()) {}
  ~DepthGuard() { s_.ascend(); }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  Err take() { return std::move(err_); }

 private:
  ParseStream& s_;
  Err err_;
};

// Textual view helpers.
bool is_keyword_text(std::string_view text);   // strict and reserved keywords
bool is_raw_forbidden(std::string_view text);  // `_`, `super`, `self`, `Self`, `crate`
bool is_ident_text(std::string_view text);     // ASCII identifier shape

}  // namespace morvane::syntax
