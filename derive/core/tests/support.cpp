/*
 * Lexes Rust text for the tests and turns span ids back into the text they cover. A Source lexes
 * its own copy of the text, rewrites `$(...)` if asked, then builds its context; the context
 * numbers derived spans after the lexed ones, so it must come last. Lookups by span id follow
 * derived entries down to a lexed range and cut the text there. The free functions print tokens,
 * or return a lex error's message without failing the test.
 */
#include "support.h"

#include <utility>
#include <vector>

#include "syntax/printer.h"

namespace morvane::test {

namespace {

// `$(...)` -> an invisible group, the enclosing groups' extents adjusted.
syntax::TokenStream mark_fragments(const syntax::TokenStream& in) {
  syntax::TokenStream out;
  std::vector<std::pair<const syntax::Token*, size_t>> open;  // (input end, output index)
  const syntax::Token* b = in.data();
  const syntax::Token* e = b + in.size();
  bool fragment = false;
  for (const syntax::Token* t = b;; ++t) {
    // Closes every group that ends here, innermost first, before the end check, so groups ending
    // with the stream are closed too. Extents are recounted because a dropped `$` shortens the
    // enclosing groups: `($(b))` has an outer extent of 3 going in and 3 - 0 - 1 = 2 coming out.
    while (!open.empty() && open.back().first == t) {
      out[open.back().second].extent = static_cast<uint32_t>(out.size() - open.back().second - 1);
      open.pop_back();
    }
    if (t == e) break;
    if (t->is_punct('$') && t + 1 < e && t[1].is_group(syntax::Delimiter::Parenthesis)) {
      fragment = true;
      continue;
    }
    out.push_back(*t);
    if (fragment) out.back().delim = syntax::Delimiter::None;
    fragment = false;
    if (t->is_group()) open.push_back({syntax::tree_end(t), out.size() - 1});
  }
  return out;
}

}  // namespace

Source::Source(std::string_view text, bool can_join, bool fragments) : text_(text) {
  if (syntax::Err err = syntax::lex(text_, arena_, lexed_)) {
    ADD_FAILURE() << "lex error: " << err->message << "\n  in: " << text;
  }
  if (fragments) lexed_.tokens = mark_fragments(lexed_.tokens);
  cx_.emplace(static_cast<uint32_t>(lexed_.spans.size()), can_join);
}

std::optional<syntax::SourceRange> Source::range_of(syntax::SpanId s) const {
  // Derived spans may chain; follow them without recursion.
  for (;;) {
    if (s < cx_->input_spans()) return lexed_.spans[s];
    const syntax::SpanEntry* e = cx_->entry(s);
    if (e == nullptr || s - cx_->input_spans() >= cx_->derived().size()) {
      ADD_FAILURE() << "span id out of range: " << s;
      return std::nullopt;
    }
    switch (e->kind) {
      case syntax::SpanKind::CallSite:
      case syntax::SpanKind::MixedSite: return std::nullopt;
      case syntax::SpanKind::Located: s = e->a; continue;
      case syntax::SpanKind::Joined: {
        if (!cx_->can_join()) {
          s = e->c;
          continue;
        }
        // Both ends are resolved separately, and an end without a range leaves the join without
        // one.
        auto a = range_of(e->a);
        auto b = range_of(e->b);
        if (!a || !b) return std::nullopt;
        return syntax::SourceRange{a->begin, b->end};
      }
    }
    return std::nullopt;
  }
}

std::string Source::text_of(syntax::SpanId s) const { return text_between(s, s); }

std::string Source::text_between(syntax::SpanId start, syntax::SpanId end) const {
  auto a = range_of(start);
  auto b = range_of(end);
  if (!a || !b) return "<call site>";
  if (b->end < a->begin) return "<reversed span>";
  return text_.substr(a->begin, b->end - a->begin);
}

std::string print(const syntax::TokenStream& tokens) {
  return syntax::print(syntax::TokenRange(tokens));
}

std::string canon(std::string_view rust_text) {
  Source src(rust_text);
  return syntax::print(src.tokens());
}

std::optional<std::string> lex_error(std::string_view rust_text) {
  syntax::TextArena arena;
  syntax::Lexed lexed;
  if (syntax::Err err = syntax::lex(rust_text, arena, lexed)) return err->message;
  return std::nullopt;
}

}  // namespace morvane::test
