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
//   u32 magic 'MVN2', u32 number of derived span entries, the entries
//   (u8 kind, u32 a, u32 b, u32 c; see SpanKind), u32 number of records,
//   then records. Span ids below the input's span count are input spans;
//   higher ids index the derived entries, which refer only to lower ids.
//     0 GroupOpen  u8 delimiter, u32 span, u32 open span, u32 close span
//     1 GroupClose
//     2 Ident      u8 raw, u32 len, bytes, u32 span
//     3 Punct      u8 char, u8 joint, u32 span
//     4 Literal    u32 len, bytes, u32 span
//     5 Text       u32 len, bytes: Rust source of whole token trees, every
//                  token and delimiter of them at the call site
//     6 Input      u32 index: the input's token tree at that index (tokens
//                  numbered in stream order, a group before its contents),
//                  unchanged, spans and all
//     7 InputAt    u32 index, u32 span: the input's token at that index, not
//                  a group, at another span
//
// Text is what makes the output cheap: the host turns one record into many
// tokens with the compiler's own lexer, and copies input tokens as handles.
// Its guarantee is the encoder's: a text run lexes to exactly the tokens it
// stands for, so it holds only tokens whose text cannot be misread. Those
// are ASCII identifiers (raw ones that may be raw), decimal integers and
// plain strings with well-formed escapes, and punctuation that is alone or
// joint with a following punctuation of the run (never `//`, `/*` or `##`,
// nor a quote other than the one that starts a lifetime). Groups in a run
// are delimited ones. Everything else travels as records, and so do runs
// too short to pay for the host's call of its lexer. The tests and fuzzers
// lex every run with the core's lexer and compare.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/context.h"
#include "syntax/error.h"
#include "syntax/token.h"

namespace morvane::syntax {

constexpr uint32_t kWireMagic = 0x314e564d;    // "MVN1", the input's
constexpr uint32_t kOutputMagic = 0x324e564d;  // "MVN2"

constexpr uint32_t kNoStray = 0xffffffffu;

struct DecodedInput {
  TokenStream tokens;
  uint32_t span_count = 0;
  bool can_join = false;
  // The index of the first delimiter that came as punctuation, or
  // kNoStray. rust-analyzer hands an item over as the user has typed it so
  // far: a delimiter it finds no partner for becomes a punctuation token.
  uint32_t stray = kNoStray;
};

// Decodes host input. Token texts view `bytes`, which must outlive them.
// Returns false (with a reason) for malformed input; never crashes.
bool decode_input(Str bytes, DecodedInput& out, const char** why);

// The fewest tokens a text run holds. One lexer call of the host costs
// about as much as building four to six tokens one by one (bench/compile.py
// --instructions: 1.45M instructions per item with runs of any length,
// 1.36M with runs of at least four to six tokens), so shorter runs go as
// records. Tests pass 1 to see every run as text.
constexpr uint32_t kMinTextRun = 5;

// Encodes an output stream with the context's derived spans. `input` is the
// decoded input: output trees equal to input trees go back as handles.
void encode_output(const TokenStream& tokens, const Context& cx, const TokenStream& input,
                   String& out, uint32_t min_run = kMinTextRun);
// The same, at `kMinTextRun`, into a buffer from `std::malloc` that the
// host frees (null if there is no memory), its length in `len`.
uint8_t* encode_output(const TokenStream& tokens, const Context& cx, const TokenStream& input,
                       size_t& len);

// Encodes a token stream in the input format (tests and tools feed the core
// through the same path as the host).
void encode_input(const TokenStream& tokens, bool can_join, String& out);

// Turns a text run into its tokens, appended to `out` with every span
// `span`; false if the text is not exactly whole token trees. The tests and
// tools pass the lexer's (syntax/lexer.h); the crate never decodes output.
using LexRun = bool (*)(Str text, SpanId span, TokenStream& out);

// Decodes output records as the host rebuilds them: text runs through
// `lex`, handles as copies of `input`'s tokens. Token texts view `bytes` and
// `input`'s texts. Tests check the encoder against it.
bool decode_output(Str bytes, const TokenStream& input, LexRun lex, TokenStream& tokens,
                   List<SpanEntry>& spans, const char** why);

}  // namespace morvane::syntax
