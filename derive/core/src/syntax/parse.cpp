#include "syntax/parse.h"

namespace morvane::syntax {

// Said in place of a stack overflow, at the token that goes past the limit.
const char* const kTooDeep = "#[derive(Error)] does not support nesting more than 4096 levels deep";
static_assert(kMaxDepth == 4096, "kTooDeep names the limit");
const char* const kStackFull =
    "#[derive(Error)] does not support nesting this deep with the stack left on the compiler's "
    "thread (RUST_MIN_STACK sets its size)";

bool Token::is_keyword(Str word) const { return kind == TokenKind::Ident && !raw && text == word; }

const Token* ParseStream::visible() const {
  const Token* t = cur_;
  if (look_through_)
    while (t != end_ && t->kind == TokenKind::Group && t->delim == Delimiter::None) ++t;
  return t;
}

bool ParseStream::peek_group(Delimiter d) const {
  const Token* t = d == Delimiter::None ? (cur_ == end_ ? nullptr : cur_) : peek();
  return t != nullptr && t->is_group(d);
}

ParseStream ParseStream::at_depth(const Token* g, uint32_t depth) const {
  ParseStream s(TokenRange::contents(g), g->close, depth);
  s.look_through_ = look_through_;
  s.stack_ = stack_;
  return s;
}

// Advances a copy by whole trees, so a group counts as one step: at `(a) b`, n = 1 gives `b`,
// where peek_token(1) gives `a`. Running out early yields null.
const Token* ParseStream::peek_nth(uint32_t n) const {
  ParseStream s = *this;
  for (; n > 0 && !s.empty(); --n) s.next();
  return s.peek();
}

const Token* ParseStream::peek_token(uint32_t n) const {
  ParseStream s = *this;
  s.cur_ = s.visible();
  for (; n > 0 && s.cur_ != end_; --n) {
    // Steps by one token, so a group's contents are entered rather than jumped over; visible()
    // then passes any invisible group met on the way.
    ++s.cur_;
    s.cur_ = s.visible();
  }
  return s.peek();
}

const Token* ParseStream::next() {
  const Token* t = visible();
  if (t == end_) return nullptr;
  // Jumps from the visible token, not from cur_, so a looked-through group is left token by token
  // while a delimited group is consumed whole.
  cur_ = tree_end(t);
  return t;
}

bool ParseStream::peek_punct_at(const Token* t, Str ops) const {
  for (size_t i = 0; i < ops.size(); ++i, ++t) {
    if (t >= end_ || !t->is_punct() || t->text[0] != ops[i]) return false;
    // Without this check `= >` would match `=>`. The last token's spacing is ignored, so `=` also
    // matches the start of `==`; callers that care must test the longer operator first.
    if (i + 1 < ops.size() && t->spacing != Spacing::Joint) return false;
  }
  return true;
}

// The characters of one operator (and the quote and name of a lifetime) are
// never split by a group: they are looked for side by side.
bool ParseStream::peek_punct(Str ops) const { return peek_punct_at(visible(), ops); }

bool ParseStream::eat_punct(Str ops) {
  if (!peek_punct(ops)) return false;
  // Each punct token holds one character, and the peek proved they are adjacent, so the operator's
  // length is also its token count.
  cur_ = visible() + ops.size();
  return true;
}

bool ParseStream::peek_keyword(Str word) const {
  const Token* t = peek();
  return t != nullptr && t->is_keyword(word);
}

bool ParseStream::eat_keyword(Str word) {
  if (!peek_keyword(word)) return false;
  next();
  return true;
}

bool ParseStream::peek_lifetime() const {
  const Token* t = visible();
  return t != end_ && t->is_punct('\'') && t->spacing == Spacing::Joint && t + 1 < end_ &&
         t[1].is_ident();
}

Err ParseStream::expect_punct(Str ops, const Token** first) {
  // Recorded before eating and set even on failure, when it may equal end_ and must not be
  // dereferenced.
  if (first) *first = visible();
  if (eat_punct(ops)) return {};
  String what = "`";
  what.append(ops);
  what.push_back('`');
  return expected(what);
}

Error ParseStream::expected(Str what) const {
  String msg;
  if (empty()) msg = "unexpected end of input, ";
  msg += "expected ";
  msg.append(what);
  return error_at(span(), syntax::move(msg));
}

Error ParseStream::error(Str message) const { return error_at(span(), String(message)); }

// Call this before the matching ascend: at depth 4097 it reports kTooDeep, but once depth_ is back
// to 4096 it would blame the stack instead.
Error ParseStream::too_deep() const { return error(depth_ > kMaxDepth ? kTooDeep : kStackFull); }

namespace {

// Only the words reserved in every edition: rustc has read the item in its
// own edition before the derive sees it, so a name it took there is a name
// (`async`, `await`, `dyn` and `try` in 2015, `gen` before 2024).
constexpr Str kKeywords[] = {
    // strict
    "as",
    "break",
    "const",
    "continue",
    "crate",
    "else",
    "enum",
    "extern",
    "false",
    "fn",
    "for",
    "if",
    "impl",
    "in",
    "let",
    "loop",
    "match",
    "mod",
    "move",
    "mut",
    "pub",
    "ref",
    "return",
    "self",
    "Self",
    "static",
    "struct",
    "super",
    "trait",
    "true",
    "type",
    "unsafe",
    "use",
    "where",
    "while",
    // reserved
    "abstract",
    "become",
    "box",
    "do",
    "final",
    "macro",
    "override",
    "priv",
    "typeof",
    "unsized",
    "virtual",
    "yield",
    "_",
};
constexpr size_t kKeywordCount = sizeof(kKeywords) / sizeof(kKeywords[0]);
constexpr size_t kLongestKeyword = 8;

// The keywords grouped by length, so that a lookup compares a text only
// with the few keywords of its own length: those of length n are
// `kKeywords[index[i]]` for i in [start[n], start[n + 1]).
struct KeywordsByLength {
  // One slot for each length from 0 to kLongestKeyword, plus a final one that closes the last
  // range.
  uint8_t start[kLongestKeyword + 2] = {};
  uint8_t index[kKeywordCount] = {};
};

constexpr KeywordsByLength group_keywords() {
  KeywordsByLength g;
  size_t at = 0;
  for (size_t len = 0; len <= kLongestKeyword; ++len) {
    g.start[len] = static_cast<uint8_t>(at);
    for (size_t i = 0; i < kKeywordCount; ++i)
      if (kKeywords[i].size() == len) g.index[at++] = static_cast<uint8_t>(i);
  }
  g.start[kLongestKeyword + 1] = static_cast<uint8_t>(at);
  return g;
}
constexpr KeywordsByLength kKeywordsByLength = group_keywords();
// A longer keyword would match no length in group_keywords and be left out, making the final
// offset fall short of the count.
static_assert(kKeywordsByLength.start[kLongestKeyword + 1] == kKeywordCount,
              "a keyword is longer than kLongestKeyword");

}  // namespace

bool is_keyword_text(Str text) {
  if (text.size() > kLongestKeyword) return false;
  const KeywordsByLength& g = kKeywordsByLength;
  // For "fn" the range is [1, 6): only "as", "fn", "if", "in" and "do" are compared. Empty text
  // gets an empty range, so text[0] is never read.
  for (size_t i = g.start[text.size()]; i < g.start[text.size() + 1]; ++i) {
    Str k = kKeywords[g.index[i]];
    if (k[0] == text[0] && k == text) return true;
  }
  return false;
}

// Rust does not accept these words as raw identifiers, unlike other keywords such as `r#type`.
bool is_raw_forbidden(Str text) {
  return text == "_" || text == "super" || text == "self" || text == "Self" || text == "crate";
}

bool is_ident_text(Str text) {
  if (text.empty()) return false;
  auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!start(text[0])) return false;
  for (char c : text)
    if (!start(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

}  // namespace morvane::syntax
