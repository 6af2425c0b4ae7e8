#include "syntax/wire.h"

#include <cstdlib>
#include <cstring>

#include "syntax/memory.h"

// The decoders treat their input as untrusted: every length and count is
// checked against the bytes that remain before anything is read or
// reserved, groups must balance, and a failure returns a reason instead of
// reading past the buffer. The encoders write exactly what the decoders read.

namespace morvane::syntax {

namespace {

enum Record : uint8_t {
  kGroupOpen = 0,
  kGroupClose = 1,
  kIdent = 2,
  kPunct = 3,
  kLiteral = 4,
  kText = 5,
  kInput = 6,
  kInputAt = 7
};

constexpr Str kPunctChars = "=<>!~+-*/%^&|@.,;:#$?'";

// Bytes of the smallest record of each direction: a group close, one byte.
constexpr size_t kMinRecord = 1;
// u8 kind, then three u32.
constexpr size_t kSpanEntrySize = 13;

class Reader {
 public:
  explicit Reader(Str bytes) : bytes_(bytes) {}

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
  bool text(Str& v) {
    uint32_t len = 0;
    if (!u32(len) || left() < len) return false;
    v = bytes_.substr(pos_, len);
    pos_ += len;
    return true;
  }
  // The byte just read, as a one-character view into the buffer.
  Str last_byte() const { return bytes_.substr(pos_ - 1, 1); }

 private:
  Str bytes_;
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
  void text(Str text) {
    u32(static_cast<uint32_t>(text.size()));
    if (!text.empty()) std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
  }

 private:
  char* p_;
};

// Grows `out` by `n` bytes and returns where they start.
char* extend(String& out, size_t n) {
  size_t at = out.size();
  out.resize(at + n);
  return out.data() + at;
}

bool valid_delimiter(uint8_t d) { return d <= static_cast<uint8_t>(Delimiter::None); }

// What output records refer to besides their own bytes.
struct OutputRefs {
  const TokenStream* input = nullptr;
  LexRun lex = nullptr;
  SpanId call_site = 0;
};

// Output records as the host reads them (tests and tools): each carries a
// span id, which must be below `spans`; text runs and handles go through
// `refs`.
class RecordDecoder {
 public:
  RecordDecoder(Reader& r, TokenStream& tokens, uint32_t spans, OutputRefs refs)
      : r_(r), tokens_(tokens), span_limit_(spans), refs_(refs) {}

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

 private:
  static bool fail(const char** why, const char* reason) {
    if (why) *why = reason;
    return false;
  }

  bool span(SpanId& s, const char** why) {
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
        if (ch == 0 || kPunctChars.find(static_cast<char>(ch)) == Str::npos) {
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
      case kText:
      case kInput:
      case kInputAt: return output_only(kind, why);
      default: return fail(why, "unknown record kind");
    }
    if (!span(t.span, why)) return false;
    tokens_.push_back(t);
    return true;
  }

  bool output_only(uint8_t kind, const char** why) {
    if (kind == kText) {
      Str text;
      if (!r_.text(text)) return fail(why, "truncated text run");
      if (text.empty()) return fail(why, "empty text run");
      if (!refs_.lex) return fail(why, "text run without a call site span");
      if (!refs_.lex(text, refs_.call_site, tokens_)) return fail(why, "text run does not lex");
      return true;
    }
    uint32_t index = 0;
    if (!r_.u32(index)) return fail(why, "truncated input handle");
    const TokenStream& input = *refs_.input;
    if (index >= input.size()) return fail(why, "input handle out of range");
    const Token* t = &input[index];
    if (kind == kInput) {
      tokens_.append(t, tree_end(t));
      return true;
    }
    if (t->is_group()) return fail(why, "input handle to a group at another span");
    Token copy = *t;
    if (!span(copy.span, why)) return false;
    tokens_.push_back(copy);
    return true;
  }

  Reader& r_;
  TokenStream& tokens_;
  uint32_t span_limit_;
  OutputRefs refs_;
  List<uint32_t> open_;  // indices of the groups not yet closed
};

uint32_t get_u32(const unsigned char* p) {
  if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
}

// The host's input records [p, end), `count` of them, as tokens; null, or
// what is wrong. Every expansion starts here, so it is one loop over the
// bytes that writes the tokens in place. Spans are implicit: the next id
// for a leaf, the next three for a group.
const char* input_records(const unsigned char* p, const unsigned char* const end, uint32_t count,
                          TokenStream& tokens, uint64_t& spans, uint32_t& stray) {
  // Each record takes at least one byte; a larger count is a lie, and
  // believing it would reserve unbounded memory.
  if (count > size_t(end - p) / kMinRecord) return "record count exceeds the buffer";
  // At most one token per record, cut to size at the end; the defaults
  // are the fields a kind does not set.
  tokens.clear();
  tokens.resize(count);
  stray = kNoStray;
  Token* const base = tokens.data();
  Token* t = base;
  List<uint32_t> open;  // groups not yet closed
  uint64_t span = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (p == end) return "truncated record";
    switch (*p++) {
      case kGroupOpen: {
        if (p == end) return "truncated group";
        const unsigned char d = *p++;
        if (!valid_delimiter(d)) return "bad delimiter";
        if (span + 2 >= UINT32_MAX) return "too many spans";
        t->kind = TokenKind::Group;
        t->delim = static_cast<Delimiter>(d);
        t->span = static_cast<SpanId>(span);
        t->open = static_cast<SpanId>(span + 1);
        t->close = static_cast<SpanId>(span + 2);
        span += 3;
        open.push_back(static_cast<uint32_t>(t - base));
        ++t;
        continue;
      }
      case kGroupClose: {
        if (open.empty()) return "group close without an open group";
        const uint32_t g = open.back();
        open.pop_back();
        base[g].extent = static_cast<uint32_t>(t - base) - g - 1;
        continue;
      }
      case kIdent: {
        if (p == end) return "truncated identifier";
        const unsigned char raw = *p++;
        if (raw > 1) return "bad raw flag";
        if (end - p < 4) return "truncated identifier";
        const uint32_t len = get_u32(p);
        p += 4;
        if (size_t(end - p) < len) return "truncated identifier";
        if (len == 0) return "empty identifier";
        t->kind = TokenKind::Ident;
        t->text = Str(reinterpret_cast<const char*>(p), len);
        t->raw = raw != 0;
        p += len;
        break;
      }
      case kPunct: {
        if (end - p < 2) return "truncated punctuation";
        const unsigned char ch = p[0];
        const unsigned char joint = p[1];
        if (!is_punct_char(static_cast<char>(ch)) && ch != '\'') {
          if (!is_delimiter_char(static_cast<char>(ch))) return "bad punctuation character";
          // A delimiter left unbalanced in an editor's buffer: its server
          // hands it over as punctuation. The parser reads it as such, and
          // the driver reports it.
          if (stray == kNoStray) stray = static_cast<uint32_t>(t - base);
        }
        if (joint > 1) return "bad spacing";
        t->text = Str(reinterpret_cast<const char*>(p), 1);
        t->spacing = joint ? Spacing::Joint : Spacing::Alone;
        p += 2;
        break;
      }
      case kLiteral: {
        if (end - p < 4) return "truncated literal";
        const uint32_t len = get_u32(p);
        p += 4;
        if (size_t(end - p) < len) return "truncated literal";
        if (len == 0) return "empty literal";
        t->kind = TokenKind::Literal;
        t->text = Str(reinterpret_cast<const char*>(p), len);
        p += len;
        break;
      }
      default: return "unknown record kind";
    }
    if (span >= UINT32_MAX) return "too many spans";
    t->span = static_cast<SpanId>(span++);
    ++t;
  }
  if (!open.empty()) return "unclosed group";
  if (p != end) return "bytes after the last input record";
  tokens.resize(static_cast<size_t>(t - base));
  spans = span;
  return nullptr;
}

// The bytes `encode_records` writes for `tokens`.
size_t records_size(const TokenStream& tokens) {
  size_t n = 4;  // the record count
  for (const Token& t : tokens) {
    switch (t.kind) {
      case TokenKind::Group:
        n += 2 + 1;  // the open record and its close
        break;
      case TokenKind::Ident: n += 2 + 4 + t.text.size(); break;
      case TokenKind::Punct: n += 3; break;
      case TokenKind::Literal: n += 1 + 4 + t.text.size(); break;
    }
  }
  return n;
}

// Input records of `tokens`. Writes exactly `records_size(tokens)` bytes
// at `at`.
void encode_records(const TokenStream& tokens, char* at) {
  Writer w(at);
  uint32_t groups = 0;
  for (const Token& t : tokens) groups += t.is_group();
  w.u32(static_cast<uint32_t>(tokens.size() + groups));

  // Ends (token indices) of the groups being written, innermost last.
  List<uint32_t> ends;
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
  }
  for (size_t k = ends.size(); k > 0; --k) w.u8(kGroupClose);
}

// ---- Output ----------------------------------------------------------------
//
// The encoder decides, in one backward pass over the tokens, which tokens'
// trees are text (lex back from their own text at the call site) and which
// are copies of input trees. Both are properties of every token of a tree,
// so the pass keeps, per token, how many tokens from it on have the
// property (for copies: at consecutive input positions); a tree has it when
// that count covers the tree. Children come after their group, so a group
// is decided after its contents. A forward pass then writes runs of text
// trees as text records, copies as handles, and the rest as records, into
// space sized for the worst case. The hot paths are plain loops over the
// token array: at the build script's level the compiler inlines little.

constexpr uint32_t kNone = UINT32_MAX;

// Characters of ASCII identifiers: bit 0 any, bit 1 a first one.
struct ByteTable {
  uint8_t v[256];
};
constexpr ByteTable make_ident_chars() {
  ByteTable t{};
  for (int c = 0; c < 256; ++c) {
    bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    t.v[c] = start ? 3 : c >= '0' && c <= '9' ? 1 : 0;
  }
  return t;
}
constexpr ByteTable kIdentChars = make_ident_chars();

bool ascii_ident(Str s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  if (p == end || !(kIdentChars.v[*p] & 2)) return false;
  uint8_t all = 1;
  while (++p < end) all &= kIdentChars.v[*p];
  return all != 0;
}

// The words the compiler refuses as raw identifiers.
bool can_be_raw(Str s) {
  return s != "_" && s != "self" && s != "super" && s != "Self" && s != "crate";
}

// Decimal digits, optionally with an integer type suffix.
bool plain_integer(Str s) {
  size_t digits = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
  if (digits == 0) return false;
  Str suffix = s.substr(digits);
  if (suffix.empty()) return true;
  static constexpr Str kSuffixes[] = {"u8", "u16", "u32", "u64", "u128", "usize",
                                      "i8", "i16", "i32", "i64", "i128", "isize"};
  for (Str k : kSuffixes)
    if (suffix == k) return true;
  return false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes of the well-formed UTF-8 character at `p` (before `end`), or 0.
size_t utf8_char(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || size_t(end - p) < n) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((p[k] & 0xC0) != 0x80) return 0;
  if (n == 3 && ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0))) return 0;
  if (n == 4 && ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))) return 0;
  return n;
}

// A `"..."` string without suffix, in UTF-8, with no carriage return (the
// compiler would rewrite or refuse it) and only well-formed escapes.
bool plain_string(Str text) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  if (text.size() < 2 || b[0] != '"' || b[text.size() - 1] != '"') return false;
  const unsigned char* p = b + 1;
  const unsigned char* const end = b + text.size() - 1;
  while (p < end) {
    unsigned char c = *p++;
    if (c == '"' || c == '\r') return false;
    if (c >= 0x80) {
      size_t n = utf8_char(p - 1, end);
      if (n == 0) return false;
      p += n - 1;
      continue;
    }
    if (c != '\\') continue;
    if (p == end) return false;
    switch (*p++) {
      case '"':
      case '\\':
      case '\'':
      case 'n':
      case 'r':
      case 't':
      case '0':
      case '\n': break;  // a backslash before a line feed continues the line
      case 'x':
        if (end - p < 2 || *p < '0' || *p > '7' || hex_digit(static_cast<char>(p[1])) < 0)
          return false;
        p += 2;
        break;
      case 'u': {
        if (p == end || *p++ != '{') return false;
        uint32_t value = 0;
        int digits = 0;
        for (; p < end && *p != '}'; ++p) {
          int d = hex_digit(static_cast<char>(*p));
          if (d < 0 || ++digits > 6) return false;
          value = value * 16 + static_cast<uint32_t>(d);
        }
        if (p == end || digits == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
          return false;
        ++p;
        break;
      }
      default: return false;
    }
  }
  return true;
}

// Whether a literal reads back from its own text.
bool lexable_literal(Str s) {
  return !s.empty() && (s[0] == '"' ? plain_string(s) : plain_integer(s));
}

// Whether joint punctuation `t` written right before `next` reads back as
// the two tokens, `t` still joint: punctuation glues only to punctuation,
// a quote only starts a lifetime, and `//`, `/*` and `##` would start a
// comment or a reserved token instead.
bool joint_lexes(const Token& t, const Token& next) {
  char c = t.text[0];
  if (c == '\'') return next.kind == TokenKind::Ident && !next.raw;
  if (next.kind != TokenKind::Punct) return false;
  char n = next.text[0];
  return n != '\'' && !(c == '/' && (n == '/' || n == '*')) && !(c == '#' && n == '#');
}

// Same kind, text, rawness and spacing. Copies of input tokens view the
// input's own text, so comparing the views comes first.
bool same_leaf(const Token& a, const Token& b) {
  if (a.kind != b.kind || a.raw != b.raw || a.text.size() != b.text.size()) return false;
  if (a.kind == TokenKind::Punct && a.spacing != b.spacing) return false;
  return a.text.data() == b.text.data() ||
         std::memcmp(a.text.data(), b.text.data(), a.text.size()) == 0;
}

char* put_u32(char* p, uint32_t v) {
  if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
    std::memcpy(p, &v, 4);
  } else {
    p[0] = static_cast<char>(v & 0xff);
    p[1] = static_cast<char>((v >> 8) & 0xff);
    p[2] = static_cast<char>((v >> 16) & 0xff);
    p[3] = static_cast<char>((v >> 24) & 0xff);
  }
  return p + 4;
}

char* put_bytes(char* p, Str s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

class OutputEncoder {
 public:
  OutputEncoder(const TokenStream& tokens, const Context& cx, const TokenStream& input,
                uint32_t min_run)
      : tokens_(tokens), cx_(cx), input_(input), min_run_(min_run) {}
  OutputEncoder(const OutputEncoder&) = delete;
  OutputEncoder& operator=(const OutputEncoder&) = delete;
  ~OutputEncoder() { release(scratch_); }

  // Decides what goes as text and what as handles; returns a bound on the
  // bytes `write` takes.
  size_t plan();
  // Writes the whole output at `p`; returns its end.
  char* write(char* p);

 private:
  char* write_text(char* p, uint32_t b, uint32_t e, uint32_t* stack);

  const TokenStream& tokens_;
  const Context& cx_;
  const TokenStream& input_;
  uint32_t min_run_;
  List<uint32_t> owner_;  // input token index by its span id (a group's whole span)
  // Per token, and one past the last: the input token it may copy (src),
  // how many tokens from it on are text (text), and how many from it on
  // copy consecutive input tokens (copy). Then room for the stack of open
  // groups while writing, two entries per token.
  uint32_t* scratch_ = nullptr;  // owned
  uint32_t* src_ = nullptr;
  uint32_t* text_ = nullptr;
  uint32_t* copy_ = nullptr;
  uint32_t* stack_ = nullptr;
};

size_t OutputEncoder::plan() {
  const Token* const tok = tokens_.data();
  const uint32_t n = static_cast<uint32_t>(tokens_.size());
  const Token* const in = input_.data();
  const uint32_t spans = cx_.input_spans();
  const SpanId call = cx_.call_site();

  owner_.assign(spans, kNone);
  uint32_t* const owner = owner_.data();
  const uint32_t in_n = static_cast<uint32_t>(input_.size());
  for (uint32_t k = 0; k < in_n; ++k) {
    SpanId s = in[k].span;
    if (s < spans) owner[s] = k;
  }

  // Every entry is written before it is read.
  scratch_ = static_cast<uint32_t*>(allocate(sizeof(uint32_t) * 5 * (size_t(n) + 1)));
  src_ = scratch_;
  text_ = src_ + n + 1;
  copy_ = text_ + n + 1;
  stack_ = copy_ + n + 1;
  uint32_t* const src = src_;
  uint32_t* const text = text_;
  uint32_t* const copy = copy_;
  src[n] = kNone;
  text[n] = 0;
  copy[n] = 0;

  // A leaf's record takes at most 10 bytes besides its text, a group's 15
  // (open and close); as text each takes less.
  size_t bound = 4 + 16 * size_t(n);
  for (uint32_t i = n; i-- > 0;) {
    const Token& t = tok[i];
    bound += t.text.size();
    const SpanId s = t.span;
    const uint32_t u = s < spans ? owner[s] : kNone;
    src[i] = u;
    bool is_text = false;
    bool match = false;
    if (t.kind == TokenKind::Group) {
      // Joint punctuation that ends the group has no punctuation after it
      // to glue to: it, and the joint run before it, are no text.
      const uint32_t last = i + t.extent;
      bool trailing_joint =
          last > i && tok[last].kind == TokenKind::Punct && tok[last].spacing == Spacing::Joint;
      if (trailing_joint) {
        for (uint32_t k = last; k > i && text[k] && tok[k].kind == TokenKind::Punct &&
                                tok[k].spacing == Spacing::Joint;
             --k)
          text[k] = 0;
      }
      is_text = s == call && t.open == call && t.close == call && t.delim != Delimiter::None &&
                !trailing_joint && text[i + 1] >= t.extent;
      if (u != kNone) {
        const Token& m = in[u];
        match = m.kind == TokenKind::Group && m.delim == t.delim && m.open == t.open &&
                m.close == t.close && m.extent == t.extent;
      }
    } else if (t.kind == TokenKind::Punct) {
      // A quote only as a lifetime's start; joint only before punctuation
      // it glues to as meant.
      if (s == call)
        is_text = t.spacing == Spacing::Alone ? t.text[0] != '\''
                                              : text[i + 1] != 0 && joint_lexes(t, tok[i + 1]);
      if (u != kNone) match = same_leaf(in[u], t);
    } else {
      // ASCII identifiers, raw only where the word may be; plain literals.
      if (s == call)
        is_text = t.kind == TokenKind::Ident ? ascii_ident(t.text) && (!t.raw || can_be_raw(t.text))
                                             : lexable_literal(t.text);
      if (u != kNone) match = same_leaf(in[u], t);
    }
    text[i] = is_text ? 1 + text[i + 1] : 0;
    copy[i] = match ? 1 + (src[i + 1] == u + 1 ? copy[i + 1] : 0) : 0;
  }
  return 8 + cx_.derived().size() * kSpanEntrySize + bound;
}

char* OutputEncoder::write(char* p) {
  const Token* const tok = tokens_.data();
  const uint32_t n = static_cast<uint32_t>(tokens_.size());
  const Token* const in = input_.data();
  const uint32_t spans = cx_.input_spans();
  const List<SpanEntry>& derived = cx_.derived();
  const uint32_t* const owner = owner_.data();
  const uint32_t* const src = src_;
  const uint32_t* const text = text_;
  const uint32_t* const copy = copy_;
  uint32_t* const ends = stack_;  // of the groups being written, innermost last

  p = put_u32(p, kOutputMagic);
  p = put_u32(p, static_cast<uint32_t>(derived.size()));
  for (const SpanEntry& e : derived) {
    *p++ = static_cast<char>(e.kind);
    p = put_u32(p, e.a);
    p = put_u32(p, e.b);
    p = put_u32(p, e.c);
  }
  char* const count_at = p;
  p += 4;
  uint32_t records = 0;
  uint32_t depth = 0;
  uint32_t plain_until = 0;  // tokens before it go one by one
  for (uint32_t i = 0;;) {
    while (depth > 0 && ends[depth - 1] == i) {
      *p++ = static_cast<char>(kGroupClose);
      ++records;
      --depth;
    }
    if (i >= n) break;
    ++records;
    const Token& t = tok[i];
    const uint32_t size = 1 + (t.kind == TokenKind::Group ? t.extent : 0);
    if (text[i] && i >= plain_until) {
      const uint32_t level_end = depth > 0 ? ends[depth - 1] : n;
      uint32_t j = i;
      while (j < level_end && text[j])
        j += 1 + (tok[j].kind == TokenKind::Group ? tok[j].extent : 0);
      if (j - i >= min_run_) {
        p = write_text(p, i, j, ends + depth);
        i = j;
        continue;
      }
      plain_until = j;
    }
    if (copy[i] >= size) {
      *p++ = static_cast<char>(kInput);
      p = put_u32(p, src[i]);
      i += size;
      continue;
    }
    if (t.kind == TokenKind::Group) {
      *p++ = static_cast<char>(kGroupOpen);
      *p++ = static_cast<char>(t.delim);
      p = put_u32(p, t.span);
      p = put_u32(p, t.open);
      p = put_u32(p, t.close);
      ends[depth++] = i + size;
      ++i;
      continue;
    }
    // An input token at a span of its own, say located elsewhere for
    // hygiene, is still the input's token.
    uint32_t u = kNone;
    if (t.span >= spans) {
      const SpanEntry& e = derived[t.span - spans];
      if (e.kind == SpanKind::Located && e.a < spans) u = owner[e.a];
    }
    if (u != kNone && in[u].kind != TokenKind::Group && same_leaf(in[u], t)) {
      *p++ = static_cast<char>(kInputAt);
      p = put_u32(p, u);
    } else {
      switch (t.kind) {
        case TokenKind::Ident:
          *p++ = static_cast<char>(kIdent);
          *p++ = static_cast<char>(t.raw ? 1 : 0);
          p = put_u32(p, static_cast<uint32_t>(t.text.size()));
          p = put_bytes(p, t.text);
          break;
        case TokenKind::Punct:
          *p++ = static_cast<char>(kPunct);
          *p++ = t.text[0];
          *p++ = static_cast<char>(t.spacing == Spacing::Joint ? 1 : 0);
          break;
        case TokenKind::Literal:
          *p++ = static_cast<char>(kLiteral);
          p = put_u32(p, static_cast<uint32_t>(t.text.size()));
          p = put_bytes(p, t.text);
          break;
        case TokenKind::Group: break;
      }
    }
    p = put_u32(p, t.span);
    ++i;
  }
  put_u32(count_at, records);
  return p;
}

// One text record: the trees [b, e) as source, one space between tokens
// except after joint punctuation, an opening or before a closing delimiter.
// `stack` has room for two entries per group of the trees.
char* OutputEncoder::write_text(char* p, uint32_t b, uint32_t e, uint32_t* stack) {
  const Token* const tok = tokens_.data();
  *p++ = static_cast<char>(kText);
  char* const len_at = p;
  p += 4;
  // `#!` opening a text would read as a script's first line.
  if (tok[b].kind == TokenKind::Punct && tok[b].text[0] == '#') *p++ = ' ';
  uint32_t depth = 0;  // entries: the group's end, its closing character
  bool space = false;
  for (uint32_t i = b;; ++i) {
    while (depth > 0 && stack[depth - 2] == i) {
      *p++ = static_cast<char>(stack[depth - 1]);
      depth -= 2;
      space = true;
    }
    if (i >= e) break;
    if (space) *p++ = ' ';
    const Token& t = tok[i];
    space = true;
    switch (t.kind) {
      case TokenKind::Group:
        *p++ = t.delim == Delimiter::Parenthesis ? '(' : t.delim == Delimiter::Bracket ? '[' : '{';
        stack[depth] = i + 1 + t.extent;
        stack[depth + 1] = t.delim == Delimiter::Parenthesis ? ')'
                           : t.delim == Delimiter::Bracket   ? ']'
                                                             : '}';
        depth += 2;
        space = false;
        break;
      case TokenKind::Punct:
        *p++ = t.text[0];
        space = t.spacing == Spacing::Alone;
        break;
      case TokenKind::Ident:
        if (t.raw) {
          *p++ = 'r';
          *p++ = '#';
        }
        p = put_bytes(p, t.text);
        break;
      case TokenKind::Literal: p = put_bytes(p, t.text); break;
    }
  }
  put_u32(len_at, static_cast<uint32_t>(p - len_at - 4));
  return p;
}

}  // namespace

void encode_output(const TokenStream& tokens, const Context& cx, const TokenStream& input,
                   String& out, uint32_t min_run) {
  OutputEncoder enc(tokens, cx, input, min_run);
  out.resize(enc.plan());
  out.resize(static_cast<size_t>(enc.write(out.data()) - out.data()));
}

uint8_t* encode_output(const TokenStream& tokens, const Context& cx, const TokenStream& input,
                       size_t& len) {
  OutputEncoder enc(tokens, cx, input, kMinTextRun);
  char* buf = static_cast<char*>(std::malloc(enc.plan()));
  len = buf ? static_cast<size_t>(enc.write(buf) - buf) : 0;
  return reinterpret_cast<uint8_t*>(buf);
}

bool decode_input(Str bytes, DecodedInput& out, const char** why) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const char* reason = nullptr;
  uint64_t spans = 0;
  if (bytes.size() < 12)
    reason = "truncated input header";
  else if (get_u32(p) != kWireMagic)
    reason = "bad input magic";
  else
    reason = input_records(p + 12, p + bytes.size(), get_u32(p + 8), out.tokens, spans, out.stray);
  if (reason) {
    if (why) *why = reason;
    return false;
  }
  out.span_count = static_cast<uint32_t>(spans);
  // Unknown flag bits are for later hosts; this core uses only bit 0.
  out.can_join = (get_u32(p + 4) & 1) != 0;
  return true;
}

void encode_input(const TokenStream& tokens, bool can_join, String& out) {
  out.clear();
  Writer w(extend(out, 8 + records_size(tokens)));
  w.u32(kWireMagic);
  w.u32(can_join ? 1 : 0);
  encode_records(tokens, w.pos());
}

bool decode_output(Str bytes, const TokenStream& input, LexRun lex, TokenStream& tokens,
                   List<SpanEntry>& spans, const char** why) {
  auto fail = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  uint64_t input_spans = 0;
  for (const Token& t : input) input_spans += t.is_group() ? 3 : 1;
  Reader r(bytes);
  uint32_t magic = 0, entries = 0;
  if (!r.u32(magic) || !r.u32(entries)) return fail("truncated output header");
  if (magic != kOutputMagic) return fail("bad output magic");
  if (entries > r.left() / kSpanEntrySize) return fail("span entry count exceeds the output");
  uint64_t limit = input_spans + entries;
  if (limit > UINT32_MAX) return fail("too many spans");
  spans.clear();
  spans.reserve(entries);
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t kind = 0;
    SpanEntry e;
    if (!r.u8(kind) || !r.u32(e.a) || !r.u32(e.b) || !r.u32(e.c)) {
      return fail("truncated span entry");
    }
    if (kind > static_cast<uint8_t>(SpanKind::MixedSite)) return fail("unknown span entry kind");
    e.kind = static_cast<SpanKind>(kind);
    // An entry may refer only to spans before it; fields a kind does not
    // use are not looked at.
    uint64_t self = input_spans + i;
    bool refs_ok = true;
    switch (e.kind) {
      case SpanKind::CallSite:
      case SpanKind::MixedSite: break;
      case SpanKind::Located: refs_ok = e.a < self && e.b < self; break;
      case SpanKind::Joined: refs_ok = e.a < self && e.b < self && e.c < self; break;
    }
    if (!refs_ok) return fail("span entry refers to a later span");
    spans.push_back(e);
  }
  uint32_t count = 0;
  if (!r.u32(count)) return fail("truncated output record count");
  OutputRefs refs{&input, lex, static_cast<SpanId>(input_spans)};
  // Text runs are at the call site, the first derived span.
  if (spans.empty() || spans[0].kind != SpanKind::CallSite) refs.lex = nullptr;
  RecordDecoder d(r, tokens, static_cast<uint32_t>(limit), refs);
  if (!d.records(count, why)) return false;
  if (!r.at_end()) return fail("bytes after the last output record");
  return true;
}

}  // namespace morvane::syntax
