#include "lib.h"

#include <cstdlib>

#include "expand.h"
#include "fallback.h"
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

// A delimiter the host found no partner for, as rustc words it.
syntax::Error stray_delimiter(const syntax::Token& t) {
  const char c = t.ch();
  if (c == '(' || c == '[' || c == '{') return syntax::error_at(t.span, "unclosed delimiter");
  syntax::String message("unexpected closing delimiter: `");
  message.append(Str(&c, 1));
  message.append("`");
  return syntax::error_at(t.span, syntax::move(message));
}

bool holds_stray(const syntax::TokenStream& tokens) {
  for (const syntax::Token& t : tokens)
    if (t.kind == syntax::TokenKind::Punct && syntax::is_delimiter_char(t.ch())) return true;
  return false;
}

}  // namespace

void expand_tokens(const syntax::DecodedInput& input, syntax::Context& cx,
                   syntax::TokenStream& result) {
  const syntax::TokenRange all(input.tokens);
  syntax::ParseStream s = syntax::ParseStream(all, cx.call_site()).with_stack(cx.stack());
  syntax::Tree tree;
  const bool stray = input.stray != syntax::kNoStray;
  if (auto err = stray ? syntax::Err(stray_delimiter(input.tokens[input.stray]))
                       : syntax::parse_derive_input(s, tree)) {
    // An item that does not parse is one being typed, in an editor: where
    // its name and generics can be read, the stand-ins keep the uses of
    // the type free of errors while the user goes on typing.
    syntax::ParseStream again = syntax::ParseStream(all, cx.call_site()).with_stack(cx.stack());
    syntax::Builder b(cx, result);
    if (syntax::recover_derive_input(again, tree)) {
      fallback::expand(tree, *err, b);
      // A stray delimiter inside a piece that parsed (a macro type's
      // group) cannot be handed back: the error alone, then.
      if (stray && holds_stray(result)) result.clear();
    }
    if (result.empty()) expand::compile_error(*err, b);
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
