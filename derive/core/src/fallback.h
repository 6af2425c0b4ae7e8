// The fallback expansion: what a failed derive emits after its error.
//
// Stand-in implementations of the error trait and of `Display` for the
// item, and of `From` for its `#[from]` fields, with no behaviour, so that
// uses of the type elsewhere in the user's crate compile and the one real
// error is all the user sees. They need only the item's name and generics,
// and the types of those fields: an item being typed, which does not parse
// whole, gets them too wherever these parts parse.
#pragma once

#include "syntax/builder.h"
#include "syntax/error.h"
#include "syntax/tree.h"

namespace morvane::fallback {

// The error's compile-error form, then the stand-in implementations.
// `item` is the parsed item, or what `syntax::recover_derive_input` read of
// one that does not parse.
void expand(const syntax::Tree& item, const syntax::Error& error, syntax::Builder& b);

}  // namespace morvane::fallback
