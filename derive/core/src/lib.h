// The core's entry points, called by the Rust proc-macro shim.
//
// The flow of one item through the core:
//   1. wire      syntax/wire.cpp   host records -> tokens
//   2. parse     syntax/tree.cpp   tokens -> syntax tree; an item that does not
//                parse (one being typed) goes to fallback.cpp with what of it
//                parses, or with its name unreadable ends here
//   3. model     ast.cpp, attr.cpp, fmt.cpp  syntax tree -> input model
//   4. validate  valid.cpp         rules on where attributes stand (uses prop.cpp)
//   5. generate  expand.cpp        model -> tokens (generics.cpp, attr.cpp for Display)
//      or, when 3 or 4 failed, fallback.cpp: the error plus stand-in impls
//   6. wire      syntax/wire.cpp   tokens -> host records
// No state survives a call; every allocation belongs to one expansion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/context.h"
#include "syntax/wire.h"

namespace morvane {

// The expansion of a decoded input as tokens, before they are encoded: what
// `morvane_derive_error` hands the host. An internal failure becomes the
// internal-error compile error in `out`.
void expand_tokens(const syntax::DecodedInput& input, syntax::Context& cx,
                   syntax::TokenStream& out);

}  // namespace morvane

extern "C" {

// Expands one `#[derive(Error)]` input given in the bridge's input format
// (syntax/wire.h). On success returns 0 and sets `*out`/`*out_len` to a
// buffer in the output format, to be released with `morvane_free`. Any
// failure of the core is reported inside the output as a compile error; a
// non-zero result means not even that could be produced.
int morvane_derive_error(const uint8_t* input, size_t input_len, uint8_t** out, size_t* out_len);

void morvane_free(uint8_t* out, size_t out_len);
}
