// The fallback expansion: what a failed derive emits after its error.
//
// Stand-in implementations of the error trait and of `Display` for the
// item, with no behaviour, so that uses of the type elsewhere in the user's
// crate compile and the one real error is all the user sees. They need only
// the item's name and generics, which parsed even when the rest is wrong.
#pragma once

#include "syntax/builder.h"
#include "syntax/error.h"
#include "syntax/tree.h"

namespace morvane::fallback {

// The error's compile-error form, then the two stand-in implementations.
void expand(const syntax::Tree& item, const syntax::Error& error, syntax::Builder& b);

}  // namespace morvane::fallback
