// The token builder: writes templates at a chosen span and splices values.
//
// `code("impl ::core::fmt::Display for")` lexes a small template language
// (identifiers, lifetimes, punctuation, delimiters) into tokens at the
// current span; a punctuation character is joint when another one follows
// it directly, as rustc lexes it. Delimiters may open in one call and close
// in a later one. Template text must be static: tokens view it.
// `splice` copies existing tokens with their own spans.
#pragma once

#include "syntax/context.h"
#include "syntax/token.h"

namespace morvane::syntax {

class Builder {
 public:
  Builder(Context& cx, TokenStream& out) : cx_(cx), out_(out), span_(cx.call_site()) {}
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  Context& cx() { return cx_; }
  SpanId span() const { return span_; }
  Builder& at(SpanId span) {
    span_ = span;
    return *this;
  }
  Builder& at_call_site() { return at(cx_.call_site()); }

  Builder& code(Str tpl);
  Builder& ident(Str text, bool raw = false) { return ident(text, span_, raw); }
  Builder& ident(Str text, SpanId span, bool raw = false);
  // Copies an identifier token, keeping its text and rawness, at `span`.
  Builder& ident_at(const Token& ident, SpanId span);
  Builder& punct(char c, Spacing spacing = Spacing::Alone);
  Builder& literal(Str text, SpanId span);
  Builder& string_literal(Str value, SpanId span);
  Builder& integer(uint32_t value, SpanId span);
  Builder& open(Delimiter d) { return open(d, span_); }
  Builder& open(Delimiter d, SpanId span);
  Builder& open(Delimiter d, SpanId span, SpanId open_span, SpanId close_span);
  Builder& close();
  Builder& splice(TokenRange tokens);
  Builder& splice(const TokenStream& tokens) { return splice(TokenRange(tokens)); }
  Builder& splice_tree(const Token* tree) { return splice(TokenRange(tree, tree_end(tree))); }

  // Groups still open (every group must be closed before the output is used).
  size_t open_groups() const { return stack_.size(); }

 private:
  Context& cx_;
  TokenStream& out_;
  SpanId span_;
  List<uint32_t> stack_;  // indices of open group tokens in out_

  // Appends a token of `kind` with `text` at `span`; returns it to be
  // completed.
  Token& push(TokenKind kind, Str text, SpanId span);
};

}  // namespace morvane::syntax
