/*
 * Wraps the description of a broken invariant in fixed report text, placed at one span.
 */
#include "syntax/error.h"

namespace morvane::syntax {

Error internal_error_at(SpanId span, const char* what) {
  String msg = "internal error in #[derive(Error)]: ";
  msg += what;
  msg += "; please report this at the morvane issue tracker";
  return error_at(span, static_cast<String&&>(msg));
}

}  // namespace morvane::syntax
