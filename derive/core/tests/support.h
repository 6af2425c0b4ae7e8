// Shared support of the unit tests: Rust text in, tokens and text out.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "syntax/context.h"
#include "syntax/error.h"
#include "syntax/lexer.h"
#include "syntax/std_text.h"
#include "syntax/token.h"

namespace morvane::test {

// Rust text lexed into tokens with a context whose input spans are the
// lexed spans.
//
// With `fragments`, `$(...)` in the text stands for an invisible group, as
// a declarative macro hands over a `$x:ty`, `$x:lifetime` and the like: the
// `$` goes and the parentheses become a group without delimiters.
class Source {
 public:
  explicit Source(std::string_view text, bool can_join = false,  // a lex error -> ADD_FAILURE()
                  bool fragments = false);
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  syntax::Context& cx() { return *cx_; }
  const syntax::Context& cx() const { return *cx_; }
  const syntax::TokenStream& stream() const { return lexed_.tokens; }
  syntax::TokenRange tokens() const { return syntax::TokenRange(lexed_.tokens); }
  const syntax::Lexed& lexed() const { return lexed_; }
  const std::string& text() const { return text_; }

  // The source text a span covers. Derived spans: Located -> its location;
  // Joined -> from a's start to b's end (or the fallback when the host
  // cannot join); the call site -> "<call site>".
  std::string text_of(syntax::SpanId s) const;
  // The source text from the start of `start` to the end of `end`.
  std::string text_between(syntax::SpanId start, syntax::SpanId end) const;
  // The source text an error underlines.
  std::string text_of(const syntax::Error& e) const { return text_between(e.start, e.end); }

 private:
  // The byte range of a span, or nothing for the call site.
  std::optional<syntax::SourceRange> range_of(syntax::SpanId s) const;

  std::string text_;
  syntax::TextArena arena_;
  syntax::Lexed lexed_;
  std::optional<syntax::Context> cx_;
};

// Canonical text of Rust text: lex then print (so expected outputs can be
// written as normal Rust).
std::string canon(std::string_view rust_text);
std::string print(const syntax::TokenStream& tokens);

// The message of the error lexing `rust_text` gives, or nothing if it lexes.
std::optional<std::string> lex_error(std::string_view rust_text);

}  // namespace morvane::test
