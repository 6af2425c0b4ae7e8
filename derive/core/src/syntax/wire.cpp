#include "syntax/wire.h"

#include <cstring>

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

// Writes into space the caller has sized exactly (see `records_size`):
// one bounds decision per buffer instead of one per byte. Keep writers
// local: a char store may alias a writer reached through a reference,
// which would force its position to be reloaded after every byte.
class Writer {
 public:
  explicit Writer(char* p) : p_(p) {}
  char* pos() const { return p_; }

  void u8(uint8_t v) { *p_++ = static_cast<char>(v); }
  void u32(uint32_t v) {
    p_[0] = static_cast<char>(v & 0xff);
    p_[1] = static_cast<char>((v >> 8) & 0xff);
    p_[2] = static_cast<char>((v >> 16) & 0xff);
    p_[3] = static_cast<char>((v >> 24) & 0xff);
    p_ += 4;
  }
  void text(std::string_view text) {
    u32(static_cast<uint32_t>(text.size()));
    if (!text.empty()) std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
  }

 private:
  char* p_;
};

// Grows `out` by `n` bytes and returns where they start.
char* extend(std::string& out, size_t n) {
  size_t at = out.size();
  out.resize(at + n);
  return out.data() + at;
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
      default: return fail(why, "unknown record kind");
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

// The bytes `encode_records` writes for `tokens`.
size_t records_size(const TokenStream& tokens, bool spans) {
  size_t n = 4;  // the record count
  const size_t span = spans ? 4 : 0;
  for (const Token& t : tokens) {
    switch (t.kind) {
      case TokenKind::Group:
        n += 2 + 3 * span + 1;  // the open record and its close
        break;
      case TokenKind::Ident: n += 2 + 4 + t.text.size() + span; break;
      case TokenKind::Punct: n += 3 + span; break;
      case TokenKind::Literal: n += 1 + 4 + t.text.size() + span; break;
    }
  }
  return n;
}

// Records of `tokens`; with `spans`, each followed by its span ids.
// Writes exactly `records_size(tokens, spans)` bytes at `at`.
void encode_records(const TokenStream& tokens, bool spans, char* at) {
  Writer w(at);
  uint32_t groups = 0;
  for (const Token& t : tokens) groups += t.is_group();
  w.u32(static_cast<uint32_t>(tokens.size() + groups));

  // Ends (token indices) of the groups being written, innermost last.
  std::vector<uint32_t> ends;
  if (groups) ends.reserve(groups < 64 ? groups : 64);
  const uint32_t n = static_cast<uint32_t>(tokens.size());
  for (uint32_t i = 0; i < n; ++i) {
    while (!ends.empty() && ends.back() == i) {
      w.u8(kGroupClose);
      ends.pop_back();
    }
    const Token& t = tokens[i];
    switch (t.kind) {
      case TokenKind::Group:
        w.u8(kGroupOpen);
        w.u8(static_cast<uint8_t>(t.delim));
        if (spans) {
          w.u32(t.span);
          w.u32(t.open);
          w.u32(t.close);
        }
        ends.push_back(i + 1 + t.extent);
        continue;
      case TokenKind::Ident:
        w.u8(kIdent);
        w.u8(t.raw ? 1 : 0);
        w.text(t.text);
        break;
      case TokenKind::Punct:
        w.u8(kPunct);
        w.u8(static_cast<uint8_t>(t.ch()));
        w.u8(t.spacing == Spacing::Joint ? 1 : 0);
        break;
      case TokenKind::Literal:
        w.u8(kLiteral);
        w.text(t.text);
        break;
    }
    if (spans) w.u32(t.span);
  }
  for (size_t k = ends.size(); k > 0; --k) w.u8(kGroupClose);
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

size_t output_size(const TokenStream& tokens, const Context& cx) {
  return 8 + cx.derived().size() * kSpanEntrySize + records_size(tokens, /*spans=*/true);
}

void encode_output_to(const TokenStream& tokens, const Context& cx, char* out) {
  const std::vector<SpanEntry>& derived = cx.derived();
  Writer w(out);
  w.u32(kWireMagic);
  w.u32(static_cast<uint32_t>(derived.size()));
  for (const SpanEntry& e : derived) {
    w.u8(static_cast<uint8_t>(e.kind));
    w.u32(e.a);
    w.u32(e.b);
    w.u32(e.c);
  }
  encode_records(tokens, /*spans=*/true, w.pos());
}

void encode_output(const TokenStream& tokens, const Context& cx, std::string& out) {
  out.clear();
  encode_output_to(tokens, cx, extend(out, output_size(tokens, cx)));
}

void encode_input(const TokenStream& tokens, bool can_join, std::string& out) {
  out.clear();
  Writer w(extend(out, 8 + records_size(tokens, /*spans=*/false)));
  w.u32(kWireMagic);
  w.u32(can_join ? 1 : 0);
  encode_records(tokens, /*spans=*/false, w.pos());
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
      case SpanKind::CallSite: break;
      case SpanKind::Located: refs_ok = e.a < self && e.b < self; break;
      case SpanKind::Joined: refs_ok = e.a < self && e.b < self && e.c < self; break;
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
