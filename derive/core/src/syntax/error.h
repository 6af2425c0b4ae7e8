// Errors are values: a message with a span range, built where the fault is
// seen and returned unchanged. A fallible operation returns `Err`, which is
// empty on success; the first error stops the operation.
#pragma once

#include "syntax/memory.h"
#include "syntax/str.h"
#include "syntax/token.h"

namespace morvane::syntax {

struct Error {
  String message;
  SpanId start = 0;  // where the underline begins
  SpanId end = 0;    // where it ends
};

// No error, or one. Success, by far the common case, is a null pointer: one
// register to return and nothing to destroy. Making and freeing an error
// are out of line, behind a test the compiler sees, so that an `Err`
// destroyed on the success path (after each `MORVANE_TRY`) costs no call.
class Err {
 public:
  Err() = default;
  Err(Error error);
  Err(Err&& other) noexcept : error_(other.error_) { other.error_ = nullptr; }
  Err& operator=(Err&& other) noexcept;
  Err(const Err&) = delete;
  Err& operator=(const Err&) = delete;
  ~Err() { reset(); }

  explicit operator bool() const { return error_ != nullptr; }
  Error& operator*() const { return *error_; }
  Error* operator->() const { return error_; }
  void reset() {
    if (error_) drop();
  }

 private:
  void drop();
  Error* error_ = nullptr;
};

inline Error error_at(SpanId span, String message) {
  return Error{static_cast<String&&>(message), span, span};
}
inline Error error_between(SpanId start, SpanId end, String message) {
  return Error{static_cast<String&&>(message), start, end};
}

// The compile error that reports a broken invariant of the core (never a
// user error) and asks for a report. Code that sees one records it on the
// expansion's context (`Context::fault`), which the entry point turns into
// this error in place of the output; code without a context returns it.
Error internal_error_at(SpanId span, const char* what);

}  // namespace morvane::syntax

// Returns the error of a fallible call from the enclosing function.
#define MORVANE_TRY(expr)             \
  do {                                \
    if (auto morvane_err_ = (expr)) { \
      return morvane_err_;            \
    }                                 \
  } while (0)
