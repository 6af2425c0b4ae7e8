#include "lib.h"

#include <cstdlib>

#include "expand.h"
#include "syntax/builder.h"
#include "syntax/parse.h"
#include "syntax/tree.h"
#include "syntax/wire.h"

namespace morvane {
namespace {

// The whole expansion of one input, in the wire formats. The output goes
// into a buffer for the host; null if it cannot be had (input the decoder
// rejects, or no memory for the buffer).
uint8_t* run(Str bytes, size_t& out_len) {
  syntax::DecodedInput input;
  const char* why = nullptr;
  if (!syntax::decode_input(bytes, input, &why)) return nullptr;
  syntax::Context cx(input.span_count, input.can_join);
  cx.set_stack(syntax::StackLimit::here());
  syntax::TokenStream result;
  expand_tokens(input, cx, result);
  return syntax::encode_output(result, cx, input.tokens, out_len);
}

}  // namespace

void expand_tokens(const syntax::DecodedInput& input, syntax::Context& cx,
                   syntax::TokenStream& result) {
  syntax::ParseStream s =
      syntax::ParseStream(syntax::TokenRange(input.tokens), cx.call_site()).with_stack(cx.stack());
  syntax::Tree tree;
  if (auto err = syntax::parse_derive_input(s, tree)) {
    syntax::Builder b(cx, result);
    expand::compile_error(*err, b);
  } else {
    result = expand::derive(tree, cx);
#ifdef MORVANE_TEST_HOOKS
    // Test builds only (never the crate's): an item of this name breaks an
    // invariant after its output is written, so tests watch an internal
    // failure reach the user in place of that output.
    if (tree.ident->text == "__morvane_force_internal_error") cx.fault("forced by the test hook");
#endif
  }
  // A broken invariant voids whatever was produced: the user sees the one
  // error that asks for a report.
  if (const char* what = cx.fault()) {
    result.clear();
    syntax::Builder b(cx, result);
    expand::compile_error(syntax::internal_error_at(cx.call_site(), what), b);
  }
}

}  // namespace morvane

// The core is built without exceptions: nothing can unwind into the host.
extern "C" int morvane_derive_error(const uint8_t* input, size_t input_len, uint8_t** out,
                                    size_t* out_len) {
  *out = nullptr;
  *out_len = 0;
  size_t len = 0;
  uint8_t* buf = morvane::run(morvane::Str(reinterpret_cast<const char*>(input), input_len), len);
  if (!buf) return 1;
  *out = buf;
  *out_len = len;
  return 0;
}

extern "C" void morvane_free(uint8_t* out, size_t) { std::free(out); }
