// The exception that carries a broken invariant to the entry point. Only
// `internal_error` throws it and only the entry point catches it; no other
// code in the core uses exceptions.
#pragma once

namespace morvane::syntax {

struct InternalError {
  const char* what;
};

}  // namespace morvane::syntax
