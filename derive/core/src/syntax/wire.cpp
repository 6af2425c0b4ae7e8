#include "syntax/wire.h"

// The decoders treat their input as untrusted: every length and count is
// checked against the bytes that remain before anything is read or
// reserved, groups must balance, and a failure returns a reason instead of
// reading past the buffer. The encoders write exactly what the decoders read.

namespace morvane::syntax {

namespace {

enum Record : uint8_t { kGroupOpen = 0, kGroupClose = 1, kIdent = 2, kPunct = 3, kLiteral = 4 };

constexpr std::string_view kPunctChars = "=<>!~+-*/%^&|@.,;:#$?'";

// Bytes of the smallest record of each direction: a group close, one byte.
constexpr size_t kMinRecord = 1;
// u8 kind, then three u32.
constexpr size_t kSpanEntrySize = 13;

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  size_t left() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }

  bool u8(uint8_t& v) {
    if (left() < 1) return false;
    v = static_cast<uint8_t>(bytes_[pos_++]);
    return true;
  }
  bool u32(uint32_t& v) {
    if (left() < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + pos_);
    v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    pos_ += 4;
    return true;
  }
  // A u32 length and that many bytes, viewed in place.
  bool text(std::string_view& v) {
    uint32_t len = 0;
    if (!u32(len) || left() < len) return false;
    v = bytes_.substr(pos_, len);
    pos_ += len;
    return true;
  }
  // The byte just read, as a one-character view into the buffer.
  std::string_view last_byte() const { return bytes_.substr(pos_ - 1, 1); }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

void put_u8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }

void put_u32(std::string& out, uint32_t v) {
  char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
               static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
  out.append(b, 4);
}

void put_text(std::string& out, std::string_view text) {
  put_u32(out, static_cast<uint32_t>(text.size()));
  out.append(text);
}

bool valid_delimiter(uint8_t d) { return d <= static_cast<uint8_t>(Delimiter::None); }

// Shared by both decoders: one record's token (or a group close) from `r`.
// `with_spans`: output records carry span ids, which must be below `spans`.
class RecordDecoder {
 public:
  RecordDecoder(Reader& r, TokenStream& tokens, bool with_spans, uint32_t spans)
      : r_(r), tokens_(tokens), with_spans_(with_spans), span_limit_(spans) {}

  bool records(uint32_t count, const char** why) {
    // Each record takes at least one byte; a larger count is a lie, and
    // believing it would reserve unbounded memory.
    if (count > r_.left() / kMinRecord) return fail(why, "record count exceeds the buffer");
    tokens_.clear();
    tokens_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      if (!record(why)) return false;
    }
    if (!open_.empty()) return fail(why, "unclosed group");
    return true;
  }

  // Input records take their spans implicitly, in order.
  uint64_t implicit_spans() const { return next_span_; }

 private:
  static bool fail(const char** why, const char* reason) {
    if (why) *why = reason;
    return false;
  }

  bool span(SpanId& s, const char** why) {
    if (!with_spans_) {
      if (next_span_ >= UINT32_MAX) return fail(why, "too many spans");
      s = static_cast<SpanId>(next_span_++);
      return true;
    }
    if (!r_.u32(s)) return fail(why, "truncated span id");
    if (s >= span_limit_) return fail(why, "span id out of range");
    return true;
  }

  bool record(const char** why) {
    uint8_t kind = 0;
    if (!r_.u8(kind)) return fail(why, "truncated record");
    Token t;
    switch (kind) {
      case kGroupOpen: {
        uint8_t d = 0;
        if (!r_.u8(d)) return fail(why, "truncated group");
        if (!valid_delimiter(d)) return fail(why, "bad delimiter");
        t.kind = TokenKind::Group;
        t.delim = static_cast<Delimiter>(d);
        if (!span(t.span, why) || !span(t.open, why) || !span(t.close, why)) return false;
        open_.push_back(static_cast<uint32_t>(tokens_.size()));
        tokens_.push_back(t);
        return true;
      }
      case kGroupClose: {
        if (open_.empty()) return fail(why, "group close without an open group");
        uint32_t g = open_.back();
        open_.pop_back();
        tokens_[g].extent = static_cast<uint32_t>(tokens_.size() - g - 1);
        return true;
      }
      case kIdent: {
        uint8_t raw = 0;
        if (!r_.u8(raw)) return fail(why, "truncated identifier");
        if (raw > 1) return fail(why, "bad raw flag");
        if (!r_.text(t.text)) return fail(why, "truncated identifier");
        if (t.text.empty()) return fail(why, "empty identifier");
        t.kind = TokenKind::Ident;
        t.raw = raw != 0;
        break;
      }
      case kPunct: {
        uint8_t ch = 0, joint = 0;
        if (!r_.u8(ch)) return fail(why, "truncated punctuation");
        t.text = r_.last_byte();
        if (!r_.u8(joint)) return fail(why, "truncated punctuation");
        if (ch == 0 || kPunctChars.find(static_cast<char>(ch)) == std::string_view::npos) {
          return fail(why, "bad punctuation character");
        }
        if (joint > 1) return fail(why, "bad spacing");
        t.kind = TokenKind::Punct;
        t.spacing = joint ? Spacing::Joint : Spacing::Alone;
        break;
      }
      case kLiteral: {
        if (!r_.text(t.text)) return fail(why, "truncated literal");
        if (t.text.empty()) return fail(why, "empty literal");
        t.kind = TokenKind::Literal;
        break;
      }
      default:
        return fail(why, "unknown record kind");
    }
    if (!span(t.span, why)) return false;
    tokens_.push_back(t);
    return true;
  }

  Reader& r_;
  TokenStream& tokens_;
  bool with_spans_;
  uint32_t span_limit_;
  uint64_t next_span_ = 0;
  std::vector<uint32_t> open_;  // indices of the groups not yet closed
};

// Records of `tokens`; with `spans`, each followed by its span ids.
void encode_records(const TokenStream& tokens, bool spans, std::string& out) {
  uint32_t groups = 0;
  for (const Token& t : tokens) groups += t.is_group();
  put_u32(out, static_cast<uint32_t>(tokens.size() + groups));

  // Ends (token indices) of the groups being written, innermost last.
  std::vector<uint32_t> ends;
  const uint32_t n = static_cast<uint32_t>(tokens.size());
  for (uint32_t i = 0; i < n; ++i) {
    while (!ends.empty() && ends.back() == i) {
      put_u8(out, kGroupClose);
      ends.pop_back();
    }
    const Token& t = tokens[i];
    switch (t.kind) {
      case TokenKind::Group:
        put_u8(out, kGroupOpen);
        put_u8(out, static_cast<uint8_t>(t.delim));
        if (spans) {
          put_u32(out, t.span);
          put_u32(out, t.open);
          put_u32(out, t.close);
        }
        ends.push_back(i + 1 + t.extent);
        continue;
      case TokenKind::Ident:
        put_u8(out, kIdent);
        put_u8(out, t.raw ? 1 : 0);
        put_text(out, t.text);
        break;
      case TokenKind::Punct:
        put_u8(out, kPunct);
        put_u8(out, static_cast<uint8_t>(t.ch()));
        put_u8(out, t.spacing == Spacing::Joint ? 1 : 0);
        break;
      case TokenKind::Literal:
        put_u8(out, kLiteral);
        put_text(out, t.text);
        break;
    }
    if (spans) put_u32(out, t.span);
  }
  for (size_t k = ends.size(); k > 0; --k) put_u8(out, kGroupClose);
}

// A generous first guess at the encoded size, to avoid regrowing.
size_t size_hint(const TokenStream& tokens) {
  size_t text = 0;
  for (const Token& t : tokens) text += t.text.size();
  return 16 + tokens.size() * 12 + text;
}

}  // namespace

bool decode_input(std::string_view bytes, DecodedInput& out, const char** why) {
  Reader r(bytes);
  uint32_t magic = 0, flags = 0, count = 0;
  if (!r.u32(magic) || !r.u32(flags) || !r.u32(count)) {
    if (why) *why = "truncated input header";
    return false;
  }
  if (magic != kWireMagic) {
    if (why) *why = "bad input magic";
    return false;
  }
  RecordDecoder d(r, out.tokens, /*with_spans=*/false, 0);
  if (!d.records(count, why)) return false;
  if (!r.at_end()) {
    if (why) *why = "bytes after the last input record";
    return false;
  }
  out.span_count = static_cast<uint32_t>(d.implicit_spans());
  // Unknown flag bits are for later hosts; this core uses only bit 0.
  out.can_join = (flags & 1) != 0;
  return true;
}

void encode_output(const TokenStream& tokens, const Context& cx, std::string& out) {
  const std::vector<SpanEntry>& derived = cx.derived();
  out.clear();
  out.reserve(size_hint(tokens) + derived.size() * kSpanEntrySize);
  put_u32(out, kWireMagic);
  put_u32(out, static_cast<uint32_t>(derived.size()));
  for (const SpanEntry& e : derived) {
    put_u8(out, static_cast<uint8_t>(e.kind));
    put_u32(out, e.a);
    put_u32(out, e.b);
    put_u32(out, e.c);
  }
  encode_records(tokens, /*spans=*/true, out);
}

void encode_input(const TokenStream& tokens, bool can_join, std::string& out) {
  out.clear();
  out.reserve(size_hint(tokens));
  put_u32(out, kWireMagic);
  put_u32(out, can_join ? 1 : 0);
  encode_records(tokens, /*spans=*/false, out);
}

bool decode_output(std::string_view bytes, uint32_t input_spans, TokenStream& tokens,
                   std::vector<SpanEntry>& spans, const char** why) {
  auto fail = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  Reader r(bytes);
  uint32_t magic = 0, entries = 0;
  if (!r.u32(magic) || !r.u32(entries)) return fail("truncated output header");
  if (magic != kWireMagic) return fail("bad output magic");
  if (entries > r.left() / kSpanEntrySize) return fail("span entry count exceeds the output");
  spans.clear();
  spans.reserve(entries);
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t kind = 0;
    SpanEntry e;
    if (!r.u8(kind) || !r.u32(e.a) || !r.u32(e.b) || !r.u32(e.c)) {
      return fail("truncated span entry");
    }
    if (kind > static_cast<uint8_t>(SpanKind::Joined)) return fail("unknown span entry kind");
    e.kind = static_cast<SpanKind>(kind);
    // An entry may refer only to spans before it; fields a kind does not
    // use are not looked at.
    uint64_t self = uint64_t(input_spans) + i;
    bool refs_ok = true;
    switch (e.kind) {
      case SpanKind::CallSite:
        break;
      case SpanKind::Located:
        refs_ok = e.a < self && e.b < self;
        break;
      case SpanKind::Joined:
        refs_ok = e.a < self && e.b < self && e.c < self;
        break;
    }
    if (!refs_ok) return fail("span entry refers to a later span");
    spans.push_back(e);
  }
  uint64_t limit = uint64_t(input_spans) + entries;
  if (limit > UINT32_MAX) return fail("too many spans");
  uint32_t count = 0;
  if (!r.u32(count)) return fail("truncated output record count");
  RecordDecoder d(r, tokens, /*with_spans=*/true, static_cast<uint32_t>(limit));
  if (!d.records(count, why)) return false;
  if (!r.at_end()) return fail("bytes after the last output record");
  return true;
}

}  // namespace morvane::syntax
