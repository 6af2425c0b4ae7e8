// morvane-conformance: runs the syntax parser over every struct, enum and
// union of real Rust files and checks that it takes each one whole.
//
//   morvane-conformance [--extract DIR] [--extract-wire DIR] [--no-expand] [--quiet]
//                       [--counts] FILE...|--list LISTFILE
//
// For every item found (at any depth: modules, function bodies, blocks in
// constants; never inside macro definitions or invocations, whose bodies are
// not parsed as items), it checks that:
//   - `syntax::parse_derive_input` accepts the item's tokens;
//   - the item rebuilt from the tree's nodes (attributes, visibility,
//     generic parameters, where predicates, fields with their types,
//     variants with their discriminants) prints as the item itself, so no
//     node lost or overran a token;
//   - unless --no-expand, the whole derive, through the entry point and the
//     byte format the compiler uses, returns output that decodes.
// --extract writes the source text of each item into DIR (one file per
// distinct item), --extract-wire its tokens in the host's input format; the
// fuzzers' seed corpora are made this way. --counts prints the number of
// items found in each file, to hold against the compiler's own count.
//
// Prints one line per failure and a summary; exit status 1 when any item
// failed or no item was found at all, 2 on a usage or read error. Files the
// lexer rejects are counted and listed apart: the compiler never hands the
// derive such text.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lib.h"
#include "macro_bodies.h"
#include "syntax/context.h"
#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/printer.h"
#include "syntax/std_text.h"
#include "syntax/token.h"
#include "syntax/tree.h"
#include "syntax/wire.h"

namespace morvane::conformance {
namespace {

using syntax::Delimiter;
using syntax::Token;
using syntax::TokenRange;
using syntax::TokenStream;
using syntax::tree_end;

struct Options {
  const char* extract_dir = nullptr;
  const char* wire_dir = nullptr;
  bool expand = true;
  bool quiet = false;
  bool counts = false;  // a line `COUNT<tab>file<tab>items found` per file
};

struct Counts {
  uint64_t files = 0;
  uint64_t lex_failures = 0;
  uint64_t found = 0;
  uint64_t accepted = 0;  // parsed and rebuilt identically
  uint64_t expanded = 0;  // the entry point returned decodable output
  uint64_t extracted = 0;
};

// ---------------------------------------------------------------------------
// Finding items

struct Item {
  const Token* begin;  // first outer attribute, visibility or keyword
  const Token* end;
  const Token* keyword;
};

bool is_plain(const Token* t) { return tool::is_plain_ident(t); }

// `struct`, `enum`, or the contextual `union` followed by a name and what
// may follow a union's name.
bool starts_item(const Token* t, const Token* end) {
  if (t + 1 >= end || !t[1].is_ident()) return false;
  if (t->is_keyword("struct") || t->is_keyword("enum")) return true;
  if (!t->is_keyword("union") || !is_plain(t + 1)) return false;
  const Token* after = t + 2;
  return after < end &&
         (after->is_punct('<') || after->is_keyword("where") || after->is_group(Delimiter::Brace));
}

// The end of the item whose name is at `name`: the first `;` or brace group
// outside generic arguments (a tuple struct ends at its `;`, after a where
// clause). Brace groups inside `<...>` are const arguments.
const Token* item_end(const Token* name, const Token* end, bool is_struct) {
  int angle = 0;
  bool tuple = false, where = false;
  for (const Token* t = name + 1; t < end; t = tree_end(t)) {
    if (t->is_punct('<')) {
      ++angle;
    } else if (t->is_punct('>')) {
      bool arrow = t[-1].is_punct('-') && t[-1].spacing == syntax::Spacing::Joint;
      if (!arrow && angle > 0) --angle;
    } else if (angle == 0) {
      if (t->is_keyword("where")) where = true;
      if (t->is_group(Delimiter::Brace) && !tuple) return tree_end(t);
      if (is_struct && !tuple && !where && t->is_group(Delimiter::Parenthesis)) tuple = true;
      if (t->is_punct(';')) return t + 1;
    }
  }
  return end;
}

// Whether `t` starts an outer attribute `#[...]`.
bool outer_attr(const Token* t, const Token* end) {
  return t + 1 < end && t->is_punct('#') && t[1].is_group(Delimiter::Bracket);
}

std::vector<Item> find_all_items(const TokenStream& tokens) {
  std::vector<Item> items;
  std::vector<TokenRange> work{TokenRange(tokens)};
  while (!work.empty()) {
    TokenRange level = work.back();
    work.pop_back();
    const Token* pending = nullptr;  // start of the attributes/visibility before a keyword
    const Token* prev = nullptr;     // the previous tree at this level
    for (const Token* t = level.begin; t < level.end;) {
      const Token* e = level.end;
      // Macro bodies hold tokens, not items.
      const Token* m = tool::macro_definition_end(t, e);
      if (!m) m = tool::macro_invocation_end(prev, t, e);
      if (m) {
        t = m;
        pending = prev = nullptr;
        continue;
      }
      if (outer_attr(t, e)) {
        if (!pending) pending = t;
        prev = t + 1;
        t = tree_end(t + 1);
        continue;
      }
      if (t->is_keyword("pub")) {
        if (!pending) pending = t;
        prev = t;
        ++t;
        if (t < e && t->is_group(Delimiter::Parenthesis)) {
          prev = t;
          t = tree_end(t);
        }
        continue;
      }
      // `'union union<'union>`: the name of a lifetime starts nothing.
      bool lifetime = prev != nullptr && prev == t - 1 && prev->is_punct('\'');
      if (!lifetime && starts_item(t, e)) {
        items.push_back(
            Item{pending ? pending : t, item_end(t + 1, e, t->is_keyword("struct")), t});
      }
      pending = nullptr;
      // `#![...]` inner attributes and the brackets of outer ones hold no items.
      if (t->is_group() && !(prev && prev->is_punct('#'))) work.push_back(TokenRange::contents(t));
      prev = t;
      t = tree_end(t);
    }
  }
  // The work list is last-in first-out; report in source order.
  for (size_t i = 1; i < items.size(); ++i)
    for (size_t j = i; j > 0 && items[j].begin < items[j - 1].begin; --j)
      std::swap(items[j], items[j - 1]);
  return items;
}

// ---------------------------------------------------------------------------
// Rebuilding an item from its tree

class Rebuild {
 public:
  explicit Rebuild(const TokenRange& source) : source_(source) {}

  void range(TokenRange r) { out_.append(r.begin, r.end); }
  void token(const Token* t) {
    if (t) out_.push_back(*t);
  }
  // The comma the source has right after `r` (before `limit`), if any:
  // list separators are not nodes of their own.
  void comma_after(TokenRange r, const Token* limit = nullptr) {
    if (r.end < (limit ? limit : source_.end) && r.end->is_punct(',')) out_.push_back(*r.end);
  }
  void open(const Token* g) {
    stack_.push_back(static_cast<uint32_t>(out_.size()));
    Token t = *g;
    t.extent = 0;
    out_.push_back(t);
  }
  void close() {
    uint32_t g = stack_.back();
    stack_.pop_back();
    out_[g].extent = static_cast<uint32_t>(out_.size() - g - 1);
  }
  const TokenStream& stream() const { return out_; }

 private:
  TokenRange source_;
  TokenStream out_;
  std::vector<uint32_t> stack_;
};

void rebuild_attrs(const syntax::Tree& tree, syntax::IndexRange list, Rebuild& r) {
  for (uint32_t i = 0; i < list.count; ++i) r.range(tree.attr(list.begin + i).tokens());
}

void rebuild_where(const syntax::Tree& tree, Rebuild& r) {
  const syntax::Generics& g = tree.generics;
  if (!g.where) return;
  r.token(g.where);
  for (uint32_t i = 0; i < g.predicates.count; ++i) {
    const syntax::WherePredicate& p = tree.predicates[g.predicates.begin + i];
    r.range(p.tokens);
    r.comma_after(p.tokens);
  }
}

void rebuild_fields(const syntax::Tree& tree, const syntax::Fields& fields, Rebuild& r) {
  if (fields.kind == syntax::Fields::Kind::Unit) return;
  r.open(fields.group);
  for (uint32_t i = 0; i < fields.list.count; ++i) {
    const syntax::Field& f = tree.field_list[fields.list.begin + i];
    rebuild_attrs(tree, f.attrs, r);
    r.range(f.vis);
    if (f.ident) {
      r.token(f.ident);
      r.token(f.ident + 1);  // `:`
    }
    r.range(tree.type(f.type).tokens);
    r.comma_after(f.tokens, tree_end(fields.group));
  }
  r.close();
}

TokenStream rebuild(const syntax::Tree& tree, TokenRange item) {
  Rebuild r(item);
  rebuild_attrs(tree, tree.attrs, r);
  r.range(tree.vis);
  r.token(tree.keyword);
  r.token(tree.ident);
  const syntax::Generics& g = tree.generics;
  if (g.lt) {
    r.token(g.lt);
    for (uint32_t i = 0; i < g.params.count; ++i) {
      const syntax::GenericParam& p = tree.params[g.params.begin + i];
      r.range(p.tokens);
      r.comma_after(p.tokens);
    }
    r.token(g.gt);
  }
  switch (tree.body) {
    case syntax::Tree::Body::Struct:
      if (tree.fields.kind == syntax::Fields::Kind::Unnamed) {
        rebuild_fields(tree, tree.fields, r);
        rebuild_where(tree, r);
      } else {
        rebuild_where(tree, r);
        rebuild_fields(tree, tree.fields, r);
      }
      if (tree.fields.kind != syntax::Fields::Kind::Named) r.token(item.end - 1);  // `;`
      break;
    case syntax::Tree::Body::Union:
      rebuild_where(tree, r);
      rebuild_fields(tree, tree.fields, r);
      break;
    case syntax::Tree::Body::Enum:
      rebuild_where(tree, r);
      r.open(tree.brace);
      for (uint32_t i = 0; i < tree.variants.count; ++i) {
        const syntax::Variant& v = tree.variant_list[tree.variants.begin + i];
        rebuild_attrs(tree, v.attrs, r);
        // A visibility on a variant is the compiler's to reject; it is
        // not a node, so it is taken as written between attributes and name.
        const Token* after_attrs = v.tokens.begin;
        for (uint32_t a = 0; a < v.attrs.count; ++a)
          after_attrs = tree_end(tree.attr(v.attrs.begin + a).bracket);
        r.range(TokenRange(after_attrs, v.ident));
        r.token(v.ident);
        rebuild_fields(tree, v.fields, r);
        if (!v.discriminant.empty()) {
          r.token(v.discriminant.begin - 1);  // `=`
          r.range(v.discriminant);
        }
        r.comma_after(v.tokens, tree_end(tree.brace));
      }
      r.close();
      break;
  }
  return r.stream();
}

// ---------------------------------------------------------------------------
// Checking one item

struct File {
  std::string path;
  std::string text;
  syntax::Lexed lexed;

  std::string where(syntax::SpanId span) const {
    int line = 0, col = 0;
    if (span < lexed.spans.size()) {
      syntax::SourcePosition pos = syntax::locate(text, lexed.spans[span].begin);
      line = pos.line;
      col = pos.column;
    }
    return path + ":" + std::to_string(line) + ":" + std::to_string(col);
  }
  // The source bytes an item covers.
  std::string_view source_of(const Item& item) const {
    uint32_t begin = lexed.spans[item.begin->span].begin;
    uint32_t end = begin;
    for (const Token* t = item.begin; t < item.end; t = tree_end(t)) end = lexed.spans[t->span].end;
    return std::string_view(text).substr(begin, end - begin);
  }
};

std::string shorten(std::string s, size_t n = 160) {
  for (char& c : s)
    if (c == '\n' || c == '\t') c = ' ';
  if (s.size() > n) s = s.substr(0, n) + "...";
  return s;
}

void report(const File& f, const Item& item, const std::string& what) {
  std::printf("FAIL %s: %s `%.*s`: %s\n", f.where(item.keyword->span).c_str(),
              std::string(syntax::sv(item.keyword->text)).c_str(),
              static_cast<int>(item.keyword[1].text.size()), item.keyword[1].text.data(),
              what.c_str());
}

// The whole derive on the item, as the compiler would run it.
bool expands(const TokenStream& input, std::string& why) {
  syntax::String bytes;
  syntax::encode_input(input, false, bytes);
  uint8_t* out = nullptr;
  size_t out_len = 0;
  if (morvane_derive_error(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &out,
                           &out_len) != 0) {
    why = "the entry point failed";
    return false;
  }
  std::string_view result(reinterpret_cast<const char*>(out), out_len);
  TokenStream tokens;
  syntax::List<syntax::SpanEntry> entries;
  const char* reason = nullptr;
  syntax::DecodedInput decoded;
  bool ok =
      syntax::decode_input(bytes, decoded, &reason) &&
      syntax::decode_output(result, decoded.tokens, syntax::lex_run, tokens, entries, &reason);
  morvane_free(out, out_len);
  if (!ok) why = std::string("output does not decode: ") + (reason ? reason : "?");
  return ok;
}

std::string hex64(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Writes `bytes` to DIR/<hash of the bytes><suffix>: one file per distinct item.
bool write_unique(const char* dir, std::string_view bytes, const char* suffix) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  std::string path = std::string(dir) + "/" + hex64(h) + suffix;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  return true;
}

void extract(const Options& opt, const File& f, const Item& item, Counts& counts) {
  if (opt.extract_dir && write_unique(opt.extract_dir, f.source_of(item), ".rs"))
    ++counts.extracted;
  if (opt.wire_dir) {
    syntax::String bytes;
    TokenStream tokens;
    tokens.append(item.begin, item.end);
    syntax::encode_input(tokens, false, bytes);
    write_unique(opt.wire_dir, bytes, ".bin");
  }
}

void check_item(const Options& opt, const File& f, const Item& item, Counts& counts) {
  ++counts.found;
  extract(opt, f, item, counts);
  TokenRange range(item.begin, item.end);
  syntax::SpanId end_span =
      (item.end - 1)->is_group() ? (item.end - 1)->close : (item.end - 1)->span;
  syntax::ParseStream s(range, end_span);
  syntax::Tree tree;
  if (syntax::Err err = syntax::parse_derive_input(s, tree)) {
    const Token* at = nullptr;
    for (const Token* t = item.begin; t < item.end; ++t)
      if (t->span == err->start) at = t;
    std::string near = at ? std::string(syntax::print(TokenRange(at, tree_end(at)))) : "<end>";
    report(f, item,
           "parse error at " + f.where(err->start) + ": " + std::string(err->message) + " (near `" +
               shorten(near, 60) + "`)\n    item: " + shorten(syntax::print(range)));
    return;
  }
  if (tree.tokens.begin != item.begin || tree.tokens.end != item.end) {
    report(f, item, "the tree's token range is not the item");
    return;
  }
  std::string want = syntax::print(range);
  std::string got = syntax::print(TokenRange(rebuild(tree, range)));
  if (want != got) {
    report(f, item,
           "rebuilt item differs\n    want: " + shorten(want, 400) +
               "\n    got:  " + shorten(got, 400));
    return;
  }
  ++counts.accepted;
  if (!opt.expand) return;
  std::string why;
  TokenStream input;
  input.append(item.begin, item.end);
  if (!expands(input, why)) {
    report(f, item, why);
    return;
  }
  ++counts.expanded;
}

bool read_file(const std::string& path, std::string& out) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) out.append(buf, n);
  bool ok = !std::ferror(in);
  std::fclose(in);
  return ok;
}

int check_file(const Options& opt, const std::string& path, Counts& counts) {
  File f;
  f.path = path;
  if (!read_file(path, f.text)) {
    std::fprintf(stderr, "error: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return 2;
  }
  // rustc reads a file with its CRLF line ends turned into LF before lexing.
  size_t w = 0;
  for (size_t r = 0; r < f.text.size(); ++r)
    if (!(f.text[r] == '\r' && r + 1 < f.text.size() && f.text[r + 1] == '\n'))
      f.text[w++] = f.text[r];
  f.text.resize(w);
  ++counts.files;
  syntax::TextArena arena;
  if (syntax::Err err = syntax::lex(f.text, arena, f.lexed)) {
    ++counts.lex_failures;
    std::printf("LEX  %s: %s\n", f.where(err->start).c_str(), std::string(err->message).c_str());
    return 0;
  }
  std::vector<Item> items = find_all_items(f.lexed.tokens);
  if (opt.counts) std::printf("COUNT\t%s\t%zu\n", path.c_str(), items.size());
  for (const Item& item : items) check_item(opt, f, item, counts);
  return 0;
}

int run(int argc, char** argv) {
  Options opt;
  std::vector<std::string> files;
  const char* usage =
      "usage: morvane-conformance [--extract DIR] [--extract-wire DIR] [--no-expand] [--quiet]\n"
      "                           [--counts] FILE...|--list LISTFILE\n";
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--extract" && i + 1 < argc) {
      opt.extract_dir = argv[++i];
    } else if (a == "--extract-wire" && i + 1 < argc) {
      opt.wire_dir = argv[++i];
    } else if (a == "--no-expand") {
      opt.expand = false;
    } else if (a == "--quiet") {
      opt.quiet = true;
    } else if (a == "--counts") {
      opt.counts = true;
    } else if (a == "--list" && i + 1 < argc) {
      std::string list;
      if (!read_file(argv[++i], list)) {
        std::fprintf(stderr, "error: cannot read %s\n", argv[i]);
        return 2;
      }
      size_t pos = 0;
      while (pos < list.size()) {
        size_t nl = list.find('\n', pos);
        if (nl == std::string::npos) nl = list.size();
        if (nl > pos) files.push_back(list.substr(pos, nl - pos));
        pos = nl + 1;
      }
    } else if (a == "-h" || a == "--help") {
      std::printf("%s", usage);
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "%s", usage);
      return 2;
    } else {
      files.emplace_back(a);
    }
  }
  Counts counts;
  int status = 0;
  for (const std::string& path : files) status = std::max(status, check_file(opt, path, counts));
  if (!opt.quiet || counts.accepted != counts.found) {
    std::printf("files: %llu (%llu the lexer rejects)\n",
                static_cast<unsigned long long>(counts.files),
                static_cast<unsigned long long>(counts.lex_failures));
    std::printf("items: %llu accepted / %llu found",
                static_cast<unsigned long long>(counts.accepted),
                static_cast<unsigned long long>(counts.found));
    if (opt.expand)
      std::printf(", %llu expanded", static_cast<unsigned long long>(counts.expanded));
    if (opt.extract_dir)
      std::printf(", %llu extracted", static_cast<unsigned long long>(counts.extracted));
    std::printf("\n");
  }
  if (status) return status;
  // A run that checked nothing proves nothing: an empty list (rustc took
  // no file) or files without a single item fail it.
  if (counts.found == 0) {
    std::printf("FAIL nothing checked: no item found in %llu file(s)\n",
                static_cast<unsigned long long>(counts.files));
    return 1;
  }
  uint64_t want = opt.expand ? counts.found : counts.accepted;
  return counts.accepted == counts.found && (opt.expand ? counts.expanded : want) == want ? 0 : 1;
}

}  // namespace
}  // namespace morvane::conformance

int main(int argc, char** argv) { return morvane::conformance::run(argc, argv); }
