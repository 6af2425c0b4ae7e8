// Arbitrary bytes as the bridge's input records. The decoder must reject
// malformed records with a reason; what it accepts must encode back to the
// same bytes (flag bits it does not know aside), and the entry point must
// fail cleanly on what the decoder rejects and expand what it accepts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvane;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  syntax::DecodedInput input;
  const char* why = nullptr;
  bool ok = syntax::decode_input(bytes, input, &why);
  if (!ok) {
    if (why == nullptr) fuzz::fail("a rejected input has no reason");
    if (fuzz::expand_bytes(bytes, nullptr) == 0)
      fuzz::fail("the entry point accepted input the decoder rejects");
    return 0;
  }
  syntax::String encoded;
  syntax::encode_input(input.tokens, input.can_join, encoded);
  std::string again(syntax::sv(encoded));
  // Bytes 4..8 are the flags; only bit 0 is kept.
  if (again.size() != bytes.size() || again.compare(0, 4, bytes.substr(0, 4)) != 0 ||
      again.compare(8, std::string::npos, bytes.substr(8)) != 0)
    fuzz::fail("decoded input does not encode back to its bytes");
  if (input.span_count != fuzz::input_span_count(input.tokens))
    fuzz::fail("the decoder's span count disagrees with its tokens");
  fuzz::expand_bytes(bytes, &input.span_count);
  return 0;
}
