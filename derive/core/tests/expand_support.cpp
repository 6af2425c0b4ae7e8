/*
 * Test helpers that parse item text into a syntax tree, pick tokens out of generated code, and
 * compare derive output with golden text. The lookups on an Item read its out stream, which the
 * constructor does not fill, so a test must store an expansion there first. Golden checks keep
 * their output in a local instead.
 */
#include "expand_support.h"

#include "expand.h"
#include "syntax/printer.h"

namespace morvane::test {

// The first table entry that matches wins, so a longer name must precede its own prefix: with @a
// listed before @ab, "@ab" becomes the value of @a followed by "b". Inserted values are not
// scanned again.
std::string expand_shorthands(std::string_view text, std::span<const Shorthand> table) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '@') {
      for (const auto& [name, value] : table) {
        if (text.substr(i, name.size()) == name) {
          out += value;
          i += name.size();
          replaced = true;
          break;
        }
      }
      // The failure is non-fatal; the '@' is then copied as is, so the scan still advances.
      if (!replaced) ADD_FAILURE() << "unknown shorthand at: " << text.substr(i);
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

Item::Item(std::string_view text, bool can_join, bool model) : src(text, can_join) {
  syntax::ParseStream s(src.tokens(), src.cx().call_site());
  syntax::Err err = syntax::parse_derive_input(s, tree);
  if (!err && model) err = Input::from_syntax(tree, src.cx(), input);
  // The message operand is evaluated only when the expectation fails, so a null err is not
  // dereferenced.
  EXPECT_FALSE(err) << text << ": " << err->message;
  ok = !err;
}

std::string Item::at(std::string_view text) {
  syntax::TokenStream picked;
  syntax::Builder b(src.cx(), picked);
  pick(syntax::TokenRange(out), text, b);
  return syntax::print(syntax::TokenRange(picked));
}

// A punctuation stays joint only with a picked neighbour.
void Item::pick(syntax::TokenRange range, std::string_view text, syntax::Builder& b) {
  for (const syntax::Token* t = range.begin; t < range.end; t = syntax::tree_end(t)) {
    bool match = src.text_of(t->span) == text;
    if (!t->is_group()) {
      if (!match) continue;
      syntax::Token copy = *t;
      if (t + 1 >= range.end || src.text_of(t[1].span) != text)
        copy.spacing = syntax::Spacing::Alone;
      b.splice(syntax::TokenRange(&copy, &copy + 1));
      continue;
    }
    // An unmatched group loses its delimiters, but matches inside it are still emitted.
    if (match) b.open(t->delim, t->span);
    pick(syntax::TokenRange::contents(t), text, b);
    if (match) b.close();
  }
}

std::string Item::resolving(std::string_view location, std::string_view resolution) {
  // Where a span takes its name resolution from: a located span from its
  // second span, a joined one from its first.
  auto resolved_at = [&](syntax::SpanId s) -> std::string {
    for (;;) {
      const syntax::SpanEntry* e = src.cx().entry(s);
      if (e == nullptr || e->kind == syntax::SpanKind::CallSite) return src.text_of(s);
      if (e->kind == syntax::SpanKind::MixedSite) return "mixed site";
      s = e->kind == syntax::SpanKind::Located ? e->b : e->a;
    }
  };
  syntax::TokenStream picked;
  for (const syntax::Token& t : out) {
    if (t.is_group() || src.cx().entry(t.span) == nullptr || src.text_of(t.span) != location ||
        resolved_at(t.span) != resolution)
      continue;
    picked.push_back(t);
    // Neighbours may have been filtered out, so joint spacing no longer applies.
    picked.back().spacing = syntax::Spacing::Alone;
  }
  return syntax::print(syntax::TokenRange(picked));
}

// Compares the token's own text, not its span's source text as at() does. The pointer refers into
// out.
const syntax::Token* Item::find(std::string_view text) const {
  for (const syntax::Token& t : out)
    if (!t.is_group() && t.text == syntax::Str(text.data(), text.size())) return &t;
  return nullptr;
}

void check_golden(const GoldenCase& c, std::span<const Shorthand> table) {
  Item item(c.item);
  ASSERT_TRUE(item.ok) << c.what;
  syntax::TokenStream out = expand::derive(item.tree, item.src.cx());
  EXPECT_EQ(print(out), canon(expand_shorthands(c.expected, table)))
      << c.what << "\n  item: " << c.item;
}

}  // namespace morvane::test
