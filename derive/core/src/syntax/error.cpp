#include "syntax/error.h"

#include "syntax/internal.h"

namespace morvane::syntax {

void internal_error(const char* what) { throw InternalError{what}; }

}  // namespace morvane::syntax
