// Arbitrary bytes as Rust source: lexed, encoded as the host encodes a
// derive input, expanded, and the output decoded. Whatever the text, the
// derive must answer with decodable tokens (most often a compile error).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "syntax/lexer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvane;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  syntax::TextArena arena;
  syntax::Lexed lexed;
  if (syntax::lex(text, arena, lexed)) return 0;
  // Both host flavours: with and without span joining.
  fuzz::expand_tokens(lexed.tokens, (size & 1) != 0);
  return 0;
}
