// Token-level mutation of valid derive inputs. The custom mutator lexes the
// current input (Rust text) and edits it at token-tree boundaries: it
// inserts, deletes, replaces, duplicates, swaps and wraps trees, drops in
// attributes, messages with braces and formatting options, generics, field
// lists and deep nesting, and edits the insides of string literals, so that most
// mutants stay items the derive gets far into. Byte-level mutation still
// runs now and then, for what the lists do not think of.
//
// Each input is expanded twice (the two outputs must be byte-identical) and
// the output must decode, print and lex back to the same tokens.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "syntax/lexer.h"
#include "syntax/printer.h"

// Supplied by libFuzzer: its built-in byte-level mutation, done in place, which returns the new
// size.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace morvane::fuzz {
namespace {

// Accepted and malformed forms are mixed on purpose, so that error paths get mutants too. The
// newline that ends `/// doc` matters: without it the doc comment would swallow the source text
// that follows the insertion.
constexpr std::string_view kAttributes[] = {
    "#[error(\"x\")]",
    "#[error(\"{0}\")]",
    "#[error(\"{}\", .0)]",
    "#[error(\"{a:?} {b:#x} {c:p} {{}}\")]",
    "#[error(\"{0} {1}\", .1, x = .0)]",
    "#[error(\"{r#type}\")]",
    "#[error(transparent)]",
    "#[error(fmt = crate::f)]",
    "#[error(fmt = <T as Tr>::f::<u8>)]",
    "#[error(\"{:?}\", self)]",
    "#[error(\"{self}\")]",
    "#[source]",
    "#[from]",
    "#[backtrace]",
    "#[error]",
    "#[error = \"x\"]",
    "#[from(x)]",
    "#[doc = \"d\"]",
    "/// doc\n",
    "#[error(\"{0}\", |a, b| a + b)]",
    "#[error(\"{x}\", x = if a { b } else { c })]",
    "#[error(\"{}\", match a { _ => 1 })]",
    "#[error(r\"raw {0}\")]",
    "#[error(\"\\u{7b}0}\")]",
    "#[error(\"{0:>1$}\", 5)]",
    "#[error(\"{}\", .0.1)]",
    "#[error(\"{}\", .1.0)]",
    "#[error(\"{}\", .x.y())]",
    "#[error(\"{}\", { .0 })]",
    "#[error(\"{x}\", x = ..)]",
    "#[error(\"{}\", -.0)]",
    "#[error(\"{0}\", 0.0)]",
    "#[error(\"{}\", .4294967296)]",
    "#[error(\"{}\", &.0 as &dyn X)]",
    "#[error(\"{}\", S { a: 1 }.a, b = for x in y {})]",
    "#[error(\"{}\",)]",
    "#[error(,)]",
    "#[cfg(x)]",
    "#[error(\"{}\", async move { .0 })]",
    "#[error(\"{}\", loop { break .0; })]",
};
// Not every entry is a type: `'a` is a lifetime, there to turn up where a type is expected.
constexpr std::string_view kTypes[] = {
    "Option<T>",
    "Box<dyn std::error::Error + Send + 'static>",
    "std::backtrace::Backtrace",
    "Backtrace",
    "&'a str",
    "[u8; 4]",
    "(u8, u16)",
    "fn(u8) -> u8",
    "<T as Tr>::A",
    "impl Tr",
    "!",
    "_",
    "m!()",
    "Option<Option<u8>>",
    "Vec<T>",
    "io::Error",
    "Option<Backtrace>",
    "for<'b> fn(&'b u8)",
    "dyn Fn() -> u8 + 'a",
    "*const T",
    "&'static mut [T]",
    "()",
    "Self",
    "<Self>::E",
    "a::b::<C, D = E, F: G>",
    "[u8; { N }]",
    "T",
    "'a",
    "E",
};
// Fragments may be incomplete as Rust syntax, but brackets, braces and parentheses balance within
// each entry. An unclosed one would stop the mutant from lexing, and the target skips such input.
constexpr std::string_view kPieces[] = {
    "<T>",
    "<'a, T: Debug + 'a, const N: usize = 3>",
    "<T = u8>",
    "where T: Clone,",
    "where for<'b> &'b T: Display",
    "<T: ?Sized>",
    "<>",
    "where",
    "source: io::Error,",
    "#[from] e: E,",
    "backtrace: Backtrace,",
    "pub(crate) x: u8,",
    "{ a: u8 }",
    "(u8, #[source] E)",
    ";",
    ",",
    "{ }",
    "( )",
    "struct",
    "enum",
    "union",
    "pub",
    "S",
    "E",
    "A,",
    "#[error(\"a\")] A,",
    "B(u8),",
    "C { x: u8 },",
    "D = 1,",
    "= 1",
    "r#type",
    "self",
    "pub(in a::b)",
    "::",
    ":",
    "=",
    "'a",
    "\"s\"",
    "1u8",
    "0",
    ".0",
    ".x",
    "0.1",
};
constexpr std::string_view kIdents[] = {
    "source", "backtrace", "Backtrace", "Option", "Box",    "from",        "transparent", "fmt",
    "self",   "Self",      "r#type",    "error",  "derive", "_",           "dyn",         "impl",
    "for",    "where",     "union",     "enum",   "struct", "pub",         "crate",       "x",
    "a",      "_0",        "r#self",    "T",      "E",      "__formatter", "as_display",
};
// These go inside string literals, so their braces need not balance. The quote is written with a
// backslash so that it does not end an ordinary literal early.
constexpr std::string_view kMessagePieces[] = {
    "{",   "}",         "{0}",       "{x}",           "{:?}",  "{0:#x}",   "{{",
    "}}",  "{r#type}",  "{self}",    "{_0}",          "{:p}",  "{x:w$}",   "{0:.1$}",
    "{ }", "\\u{7b}",   "{a:?}",     "{99999999999}", "{0:e}", "{source}", "{__field0}",
    "{:}", "{x}{x}{x}", "{x:>10.3}", "\\\"",          "{1}",
};
// Each pair is the opening and closing text of one level. The comma in `,)>` makes the inner
// parentheses a one-element tuple, as in `Box<(T,)>`.
constexpr std::string_view kWrappers[][2] = {
    {"(", ")"}, {"<", ">"}, {"Option<", ">"}, {"{", "}"}, {"[", "]"}, {"Box<(", ",)>"},
};

// Every random choice comes from the one generator, so a given seed and input reproduce the same
// mutant. Adding or reordering draws changes what existing seeds produce.
class Mutator {
 public:
  explicit Mutator(unsigned seed) : rng_(seed) {}

  // A number from 0 to n - 1; for an empty range it returns 0 without drawing, so the caller must
  // not use that result as an index.
  uint32_t below(size_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng_() % n); }
  template <class T, size_t N>
  std::string_view pick(const T (&list)[N]) {
    return list[below(N)];
  }

  // One edit of `text` at token-tree boundaries. False when it does not lex.
  bool mutate_once(std::string& text) {
    // Spans are byte offsets into the text as it was lexed, and an edit shifts them. Each call
    // therefore lexes afresh and makes a single edit.
    syntax::TextArena arena;
    syntax::Lexed lexed;
    if (syntax::lex(text, arena, lexed) || lexed.tokens.empty()) return false;
    const syntax::TokenStream& toks = lexed.tokens;
    // Groups and the tokens nested in them sit in the same flat list, so an edit may hit a whole
    // body or one token deep inside it.
    uint32_t i = below(toks.size());
    const syntax::Token& t = toks[i];
    syntax::SourceRange r = lexed.spans[t.span];
    // Drawn before the case is chosen, so the generator advances even for edits that use no
    // snippet.
    std::string snippet = random_snippet();
    switch (below(10)) {
      // The spaces keep the snippet from merging with its neighbours: `0` put directly before
      // `1u8` would lex as one literal.
      case 0: text.insert(r.begin, " " + snippet + " "); break;
      case 1: text.insert(r.end, " " + snippet + " "); break;
      case 2: text.erase(r.begin, r.end - r.begin); break;
      case 3: text.replace(r.begin, r.end - r.begin, " " + snippet + " "); break;
      case 4: text.insert(r.end, " " + text.substr(r.begin, r.end - r.begin)); break;
      case 5: {
        syntax::SourceRange o = lexed.spans[toks[below(toks.size())].span];
        // Only disjoint trees can be swapped. The same token drawn twice, or a group and something
        // inside it, leaves the text as it was.
        if (o.end <= r.begin || r.end <= o.begin) {
          syntax::SourceRange a = o.begin < r.begin ? o : r, b = o.begin < r.begin ? r : o;
          std::string sa = text.substr(a.begin, a.end - a.begin);
          std::string sb = text.substr(b.begin, b.end - b.begin);
          // The later range is replaced first so that the earlier offsets stay valid. With a at
          // 2..5 and b at 8..9, writing b's one byte over a first would move b to 6..7.
          text.replace(b.begin, b.end - b.begin, sa);
          text.replace(a.begin, a.end - a.begin, sb);
        }
        break;
      }
      case 6: {
        // Nesting: mostly shallow, now and then deep enough to reach the limit.
        uint32_t depth = below(4) == 0 ? 1 + below(5000) : 1 + below(40);
        const auto& w = kWrappers[below(std::size(kWrappers))];
        std::string open, close;
        for (uint32_t k = 0; k < depth; ++k) {
          open += w[0];
          close += w[1];
        }
        // The closing text goes in first, because inserting at the start would shift the end
        // offset. Depth 2 with `Option<` turns `T` into `Option<Option<T>>`.
        text.insert(r.end, close);
        text.insert(r.begin, open);
        break;
      }
      case 7:
        if (t.is_literal()) {
          // The searches are not confined to the literal. For a number such as `5`, a quote found
          // forwards lies past its end and one found backwards before its start, so first < last
          // fails and an attribute is inserted instead.
          size_t first = text.find('"', r.begin), last = text.rfind('"', r.end - 1);
          if (first != std::string::npos && last != std::string::npos && first < last) {
            // The position runs from just after the opening quote to just before the closing one:
            // for quotes at 0 and 3 it is 1, 2 or 3.
            text.insert(first + 1 + below(last - first), pick(kMessagePieces));
            break;
          }
        }
        text.insert(r.begin, " " + std::string(pick(kAttributes)) + " ");
        break;
      case 8:
        if (t.is_ident()) {
          text.replace(r.begin, r.end - r.begin, pick(kIdents));
        } else {
          text.insert(r.begin, " " + std::string(pick(kTypes)) + " ");
        }
        break;
      default:
        if (t.is_literal()) {
          // A long message.
          size_t first = text.find('"', r.begin);
          // The bound keeps a number from putting the run into some later string. The run is 0 to
          // 1999 copies of a piece's first byte, which is a brace or a backslash.
          if (first != std::string::npos && first < r.end)
            text.insert(first + 1, std::string(below(2000), pick(kMessagePieces)[0]));
        } else {
          text.insert(r.begin, " " + std::string(pick(kPieces)) + " ");
        }
        break;
    }
    // True means that the text lexed and an edit was chosen; the text can still be unchanged, as
    // after a skipped swap.
    return true;
  }

 private:
  std::string random_snippet() {
    // The list is drawn first, with equal odds, so an entry of a shorter list comes up more often
    // than one of a longer list.
    switch (below(3)) {
      case 0: return std::string(pick(kAttributes));
      case 1: return std::string(pick(kTypes));
      default: return std::string(pick(kPieces));
    }
  }

  // Seeds 0 and 1 give the same sequence, since this engine replaces a zero state by 1.
  std::minstd_rand rng_;
};

}  // namespace
}  // namespace morvane::fuzz

// The result is written over `data`, which has room for `max_size` bytes, and the new length is
// returned.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned seed) {
  morvane::fuzz::Mutator m(seed);
  if (m.below(8) == 0) return LLVMFuzzerMutate(data, size, max_size);
  std::string text(reinterpret_cast<const char*>(data), size);
  uint32_t edits = 1 + m.below(3);
  bool any = false;
  // The call stands left of `||`, so later edits still run after one has succeeded.
  for (uint32_t k = 0; k < edits; ++k) any = m.mutate_once(text) || any;
  // The edits were made on a copy, so `data` still holds the original input for the byte-level
  // fallback.
  if (!any || text.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, text.data(), text.size());
  return text.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvane;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  syntax::TextArena arena;
  syntax::Lexed lexed;
  if (syntax::lex(text, arena, lexed)) return 0;
  bool can_join = (size & 1) != 0;
  // The tokens in `out` view `first` and `wire`, so both strings must stay alive and unchanged
  // until the last use of `out`.
  std::string first, second, wire;
  syntax::TokenStream out;
  fuzz::expand_tokens(lexed.tokens, can_join, &first, &out, &wire);
  fuzz::expand_tokens(lexed.tokens, can_join, &second);
  if (first != second) fuzz::fail("two expansions of one input differ");
  // The output is tokens a compiler could have lexed. A joint punctuation
  // before anything but punctuation (a lifetime quote aside) glues to nothing (spliced input keeps
  // the spacing it had before `;` or `)`), so it is compared as alone.
  std::vector<const syntax::Token*> ends;
  // A stack of the ends of the groups around the current token, innermost at the back. Several
  // groups can end at the same place, hence the loop that pops them.
  for (size_t i = 0; i < out.size(); ++i) {
    const syntax::Token* t = &out[i];
    while (!ends.empty() && ends.back() == t) ends.pop_back();
    if (t->is_group()) ends.push_back(syntax::tree_end(t));
    // In `(a ;)` the group is token 0 and ends at 3, so `;` at 2 is last. The test also guards the
    // read of `t[1]` below.
    bool last = i + 1 == out.size() || (!ends.empty() && ends.back() == t + 1);
    if (t->is_punct() && !t->is_punct('\'') && (last || !t[1].is_punct()))
      out[i].spacing = syntax::Spacing::Alone;
  }
  std::string printed(syntax::sv(syntax::print(syntax::TokenRange(out))));
  syntax::TextArena arena2;
  syntax::Lexed relexed;
  if (auto err = syntax::lex(printed, arena2, relexed))
    fuzz::fail("output does not lex", std::string(syntax::sv(err->message)).c_str());
  // Compared as printed text, because the relexed tokens carry spans of that text and not those of
  // the expansion.
  if (syntax::sv(syntax::print(syntax::TokenRange(relexed.tokens))) != printed)
    fuzz::fail("output does not lex back to itself");
  return 0;
}
