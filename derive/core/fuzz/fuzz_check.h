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
#include "syntax/lexer.h"
#include "syntax/std_text.h"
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

// Where two output streams differ in anything the host would see (kinds,
// texts, spacing, rawness, delimiters, spans); null if nowhere.
inline const char* output_difference(const syntax::TokenStream& want,
                                     const syntax::TokenStream& got) {
  if (want.size() != got.size()) return "token counts differ";
  for (size_t i = 0; i < want.size(); ++i) {
    const syntax::Token& a = want[i];
    const syntax::Token& b = got[i];
    if (a.kind != b.kind || a.text != b.text || a.span != b.span) return "a token differs";
    switch (a.kind) {
      case syntax::TokenKind::Group:
        if (a.delim != b.delim || a.extent != b.extent || a.open != b.open || a.close != b.close)
          return "a group differs";
        break;
      case syntax::TokenKind::Ident:
        if (a.raw != b.raw) return "an identifier's rawness differs";
        break;
      case syntax::TokenKind::Punct:
        if (a.spacing != b.spacing) return "a punctuation's spacing differs";
        break;
      case syntax::TokenKind::Literal: break;
    }
  }
  return nullptr;
}

// Runs the derive on wire bytes. With `input_spans`, the call must succeed,
// its output must decode against the input, text runs lexed by the core's
// lexer, to exactly the tokens the expansion meant, and those bytes must be
// what the expansion encodes. The output is copied to `raw_out`; the tokens
// in `out` view that copy and `bytes`. Returns the entry point's status.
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
    syntax::DecodedInput input;
    if (!syntax::decode_input(bytes, input, nullptr)) fail("well-formed input does not decode");
    if (input.span_count != *input_spans) fail("the input's span count disagrees");
    syntax::Context cx(input.span_count, input.can_join);
    syntax::TokenStream meant;
    morvane::expand_tokens(input, cx, meant);
    syntax::String again;
    syntax::encode_output(meant, cx, input.tokens, again);
    if (syntax::sv(again) != result)
      fail("the entry point's output is not the expansion's encoding");
    syntax::TokenStream tokens;
    syntax::List<syntax::SpanEntry> spans;
    const char* why = nullptr;
    if (!syntax::decode_output(result, input.tokens, syntax::lex_run, tokens, spans, &why))
      fail("the output does not decode", why);
    if (const char* diff = output_difference(meant, tokens))
      fail("the output does not read back as the tokens meant", diff);
    // Every run as text, however short: the same tokens again.
    syntax::String all_text;
    syntax::encode_output(meant, cx, input.tokens, all_text, 1);
    syntax::TokenStream again_tokens;
    if (!syntax::decode_output(all_text, input.tokens, syntax::lex_run, again_tokens, spans, &why))
      fail("the output with every run as text does not decode", why);
    if (const char* diff = output_difference(meant, again_tokens))
      fail("the output with every run as text does not read back as the tokens meant", diff);
    if (out && raw_out) *out = std::move(tokens);
  }
  return status;
}

// Encodes `tokens` as the host would and expands them; the output must
// decode. Tokens in `out` view `raw_out` and, copies of input tokens, the
// input bytes kept in `wire`.
inline void expand_tokens(const syntax::TokenStream& tokens, bool can_join,
                          std::string* raw_out = nullptr, syntax::TokenStream* out = nullptr,
                          std::string* wire = nullptr) {
  std::string local;
  std::string& bytes = wire ? *wire : local;
  syntax::String encoded;
  syntax::encode_input(tokens, can_join, encoded);
  bytes.assign(encoded.data(), encoded.size());
  uint32_t spans = input_span_count(tokens);
  expand_bytes(bytes, &spans, raw_out, out);
}

}  // namespace morvane::fuzz
