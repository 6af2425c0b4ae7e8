// The core's text types beside the standard ones, for the tests and tools,
// which use the standard library freely; no file of the core includes this.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "syntax/str.h"

namespace morvane::syntax {

inline std::string_view sv(Str s) { return std::string_view(s.data(), s.size()); }
inline std::string_view sv(const String& s) { return std::string_view(s.data(), s.size()); }
inline std::string_view sv(const char* s) { return std::string_view(s); }

inline std::ostream& operator<<(std::ostream& os, Str s) { return os.write(s.data(), s.size()); }
inline std::ostream& operator<<(std::ostream& os, const String& s) { return os << s.str(); }

}  // namespace morvane::syntax
