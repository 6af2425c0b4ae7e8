// The bridge's byte format between the Rust proc-macro shim and the core.
//
// Input (host to core), little-endian:
//   u32 magic 'MVN1', u32 flags (bit 0: the host can join spans),
//   u32 number of records, then the records:
//     0 GroupOpen  u8 delimiter (0 paren, 1 brace, 2 bracket, 3 none)
//     1 GroupClose
//     2 Ident      u8 raw, u32 len, bytes
//     3 Punct      u8 char, u8 joint
//     4 Literal    u32 len, bytes
//   Spans are implicit: every Ident, Punct and Literal takes the next span
//   id, a GroupOpen the next three (whole, open, close).
//
// Output (core to host):
//   u32 magic 'MVN1', u32 number of derived span entries, the entries
//   (u8 kind, u32 a, u32 b, u32 c; see SpanKind), u32 number of records,
//   then records as above, each followed by its u32 span id (GroupOpen:
//   three ids). Span ids below the input's span count are input spans;
//   higher ids index the derived entries, which refer only to lower ids.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "syntax/context.h"
#include "syntax/error.h"
#include "syntax/token.h"

namespace morvane::syntax {

constexpr uint32_t kWireMagic = 0x314e564d;  // "MVN1"

struct DecodedInput {
  TokenStream tokens;
  uint32_t span_count = 0;
  bool can_join = false;
};

// Decodes host input. Token texts view `bytes`, which must outlive them.
// Returns false (with a reason) for malformed input; never crashes.
bool decode_input(std::string_view bytes, DecodedInput& out, const char** why);

// Encodes an output stream with the context's derived spans.
void encode_output(const TokenStream& tokens, const Context& cx, std::string& out);
// The same in two steps, for a buffer the caller allocates: its exact size,
// then the encoding into that many bytes at `out`.
size_t output_size(const TokenStream& tokens, const Context& cx);
void encode_output_to(const TokenStream& tokens, const Context& cx, char* out);

// Encodes a token stream in the input format (tests and tools feed the core
// through the same path as the host).
void encode_input(const TokenStream& tokens, bool can_join, std::string& out);

// Decodes output records (tests check the encoder against it).
bool decode_output(std::string_view bytes, uint32_t input_spans, TokenStream& tokens,
                   std::vector<SpanEntry>& spans, const char** why);

}  // namespace morvane::syntax
