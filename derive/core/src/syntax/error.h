// Errors are values: a message with a span range, built where the fault is
// seen and returned unchanged. A fallible operation returns `Err`, which is
// empty on success; the first error stops the operation.
#pragma once

#include <optional>
#include <string>

#include "syntax/token.h"

namespace morvane::syntax {

struct Error {
  std::string message;
  SpanId start = 0;  // where the underline begins
  SpanId end = 0;    // where it ends
};

using Err = std::optional<Error>;

inline Error error_at(SpanId span, std::string message) {
  return Error{std::move(message), span, span};
}
inline Error error_between(SpanId start, SpanId end, std::string message) {
  return Error{std::move(message), start, end};
}

// A broken invariant of the core: never a user error. The entry point turns
// it into a compile error that asks for a report.
[[noreturn]] void internal_error(const char* what);

}  // namespace morvane::syntax

// Returns the error of a fallible call from the enclosing function.
#define MORVANE_TRY(expr)             \
  do {                                \
    if (auto morvane_err_ = (expr)) { \
      return morvane_err_;            \
    }                                 \
  } while (0)
