// Identifiers and members compared as if written without a raw prefix.
//
// A field named `r#type` is the field `type`: placeholders, members and
// generated names all see it as `type`, while the token keeps `r#` and its
// span so that code emitted from it still compiles.
#pragma once

#include <cstdint>

#include "syntax/builder.h"
#include "syntax/token.h"

namespace morvane {

class IdentUnraw {
 public:
  IdentUnraw() = default;
  explicit IdentUnraw(const syntax::Token& ident) : tok_(ident) {}

  const syntax::Token& token() const { return tok_; }
  // The text without any raw prefix.
  Str text() const { return tok_.text; }
  syntax::SpanId span() const { return tok_.span; }
  void set_span(syntax::SpanId s) { tok_.span = s; }

  // Compares the identifier as written: `r#source` is not `source`.
  bool eq_written(Str plain) const { return !tok_.raw && tok_.text == plain; }

  // The identifier to use as a local variable for this field, at its own
  // span: raw when written raw or when the word is reserved in any edition,
  // bare for ordinary words and for names that cannot be raw.
  syntax::Token to_local() const;

  friend bool operator==(const IdentUnraw& a, const IdentUnraw& b);
  friend bool operator<(const IdentUnraw& a, const IdentUnraw& b) { return a.text() < b.text(); }

 private:
  syntax::Token tok_;
};

// `_0`, `_1`, ...: the local a positional field is bound to.
Str positional_local(syntax::Context& cx, uint32_t index);

class MemberUnraw {
 public:
  static MemberUnraw named(const IdentUnraw& id) {
    MemberUnraw m;
    m.named_ = true;
    m.ident_ = id;
    return m;
  }
  static MemberUnraw unnamed(uint32_t index, syntax::SpanId span) {
    MemberUnraw m;
    m.index_ = index;
    m.span_ = span;
    return m;
  }

  bool is_named() const { return named_; }
  const IdentUnraw& ident() const { return ident_; }
  uint32_t index() const { return index_; }
  syntax::SpanId span() const { return named_ ? ident_.span() : span_; }
  // A positional member never equals a text; a named one compares as written.
  bool eq_written(Str plain) const { return named_ && ident_.eq_written(plain); }

  // An unsuffixed index literal, or the local form of the name.
  void to_tokens(syntax::Builder& b) const;

  friend bool operator==(const MemberUnraw& a, const MemberUnraw& b);

 private:
  bool named_ = false;
  IdentUnraw ident_;
  uint32_t index_ = 0;
  syntax::SpanId span_ = 0;
};

}  // namespace morvane
