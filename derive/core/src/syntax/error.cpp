/*
 * Makes, hands over and frees the `Error` that an `Err` owns, and words internal errors.
 */
#include "syntax/error.h"

namespace morvane::syntax {

Err::Err(Error error) : error_(create<Error>(static_cast<Error&&>(error))) {}

Err& Err::operator=(Err&& other) noexcept {
  if (this != &other) {
    reset();
    error_ = other.error_;
    other.error_ = nullptr;
  }
  return *this;
}

void Err::drop() {
  destroy(error_);
  // Null again, so that the destructor of this still live `Err` does not destroy it twice.
  error_ = nullptr;
}

Error internal_error_at(SpanId span, const char* what) {
  String msg = "internal error in #[derive(Error)]: ";
  msg += what;
  msg += "; please report this at the morvane issue tracker";
  return error_at(span, static_cast<String&&>(msg));
}

}  // namespace morvane::syntax
