// What every fuzz target checks about one expansion: the entry point
// returns normally, says it produced output, and that output decodes under
// the bridge's own rules. Anything else traps, so libFuzzer keeps the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "lib.h"
#include "syntax/context.h"
#include "syntax/token.h"
#include "syntax/wire.h"

namespace morvane::fuzz {

[[noreturn]] inline void fail(const char* what, const char* detail = nullptr) {
  std::fprintf(stderr, "fuzz check failed: %s%s%s\n", what, detail ? ": " : "",
               detail ? detail : "");
  __builtin_trap();
}

// The span ids an input stream takes: one per token, three per group.
inline uint32_t input_span_count(const syntax::TokenStream& tokens) {
  uint32_t n = 0;
  for (const syntax::Token& t : tokens) n += t.is_group() ? 3 : 1;
  return n;
}

// Runs the derive on wire bytes. With `input_spans`, the call must succeed
// and its output must decode against that many input spans. The output is
// copied to `raw_out`; the tokens in `out` view that copy.
// Returns the entry point's status.
inline int expand_bytes(std::string_view bytes, const uint32_t* input_spans,
                        std::string* raw_out = nullptr, syntax::TokenStream* out = nullptr) {
  uint8_t* buf = nullptr;
  size_t len = 0;
  int status = morvane_derive_error(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                    &buf, &len);
  if (status != 0) {
    if (buf != nullptr || len != 0) fail("a failed call returned a buffer");
    if (input_spans) fail("the entry point failed on well-formed input");
    return status;
  }
  if (buf == nullptr) fail("a successful call returned no buffer");
  std::string local;
  std::string& result = raw_out ? *raw_out : local;
  result.assign(reinterpret_cast<const char*>(buf), len);
  morvane_free(buf, len);
  if (input_spans) {
    syntax::TokenStream tokens;
    std::vector<syntax::SpanEntry> spans;
    const char* why = nullptr;
    if (!syntax::decode_output(result, *input_spans, tokens, spans, &why))
      fail("the output does not decode", why);
    if (out && raw_out) *out = std::move(tokens);
  }
  return status;
}

// Encodes `tokens` as the host would and expands them; the output must decode.
inline void expand_tokens(const syntax::TokenStream& tokens, bool can_join,
                          std::string* raw_out = nullptr, syntax::TokenStream* out = nullptr) {
  std::string bytes;
  syntax::encode_input(tokens, can_join, bytes);
  uint32_t spans = input_span_count(tokens);
  expand_bytes(bytes, &spans, raw_out, out);
}

}  // namespace morvane::fuzz
