// morvane-expand: prints what `#[derive(Error)]` generates for the items of a
// Rust file, through the same entry point and byte format the compiler uses.
//
//   morvane-expand [--no-rustfmt] FILE.rs|-
//
// Exit status: 0 when every item expanded, 1 when a derive reported an
// error, 2 when the input could not be read or lexed.
//
// Built by CMake with the core's tests, or by cargo as a tool
// (`cargo install --path derive/core/tools`), whose Rust `main` calls
// `morvane_expand_main`.
#if !defined(_WIN32)
#include <unistd.h>
#endif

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
#include "syntax/literal.h"
#include "syntax/parse.h"
#include "syntax/printer.h"
#include "syntax/std_text.h"
#include "syntax/token.h"
#include "syntax/tree.h"
#include "syntax/wire.h"

namespace morvane::tool {
namespace {

using syntax::Delimiter;
using syntax::SourceRange;
using syntax::SpanId;
using syntax::Token;
using syntax::TokenStream;

struct Item {
  const Token* begin;  // first outer attribute
  const Token* end;
  const Token* ident;
  syntax::Err error;  // the item does not parse: where and why
};

bool is_attr_start(const Token* t, const Token* end) {
  return t + 1 < end && t->is_punct('#') && t[1].is_group(Delimiter::Bracket);
}

// Whether the bracket group of an attribute is `derive(..., Error, ...)`
// with `Error` as a plain name or the last segment of a path.
bool derives_error(const Token* bracket) {
  const Token* p = bracket + 1;
  const Token* e = syntax::tree_end(bracket);
  if (p == e || !p->is_keyword("derive") || p + 1 >= e || !p[1].is_group(Delimiter::Parenthesis))
    return false;
  const Token* list = p + 1;
  const Token* last_ident = nullptr;
  for (const Token* t = list + 1; t < syntax::tree_end(list); t = syntax::tree_end(t)) {
    if (t->is_punct(',')) {
      if (last_ident && last_ident->text == "Error") return true;
      last_ident = nullptr;
    } else if (t->is_ident()) {
      last_ident = t;
    }
  }
  return last_ident && last_ident->text == "Error";
}

// A list of token trees to look for items in, and the span that ends it.
struct Span {
  const Token* begin;
  const Token* end;
  SpanId end_span;
};

// Every item deriving `Error`, at any depth (modules, function bodies). The
// core's own parser says where each one ends, as the compiler's does; an
// item it cannot parse keeps the parser's error and ends at its keyword.
std::vector<Item> find_items(const TokenStream& tokens, SpanId end_of_file) {
  std::vector<Item> items;
  std::vector<Span> work;
  work.push_back({tokens.data(), tokens.data() + tokens.size(), end_of_file});
  while (!work.empty()) {
    auto [t, end, end_span] = work.back();
    work.pop_back();
    while (t < end) {
      // A macro's definition holds templates, not items. An invocation's
      // input is looked into: it often passes items through unchanged.
      if (const Token* m = macro_definition_end(t, end)) {
        t = m;
        continue;
      }
      if (is_attr_start(t, end)) {
        const Token* start = t;
        bool derive = false;
        while (is_attr_start(t, end)) {
          derive = derive || derives_error(t + 1);
          t = syntax::tree_end(t + 1);
        }
        const Token* k = t;
        if (k < end && k->is_keyword("pub")) {
          ++k;
          if (k < end && k->is_group(Delimiter::Parenthesis)) k = syntax::tree_end(k);
        }
        bool keyword =
            k + 1 < end &&
            (k->is_keyword("struct") || k->is_keyword("enum") || k->is_keyword("union")) &&
            k[1].is_ident();
        if (derive && keyword) {
          syntax::ParseStream s(syntax::TokenRange(start, end), end_span);
          syntax::Tree tree;
          syntax::Err error = syntax::parse_item(s, tree);
          const Token* e = error ? k + 1 : s.cursor();
          items.push_back(Item{start, e, k + 1, std::move(error)});
          t = e;
        }
        continue;
      }
      if (t->is_group()) work.push_back({t + 1, syntax::tree_end(t), t->close});
      t = syntax::tree_end(t);
    }
  }
  // The work list visits groups last-in first-out; report in source order.
  for (size_t i = 1; i < items.size(); ++i)
    for (size_t j = i; j > 0 && items[j].begin < items[j - 1].begin; --j)
      std::swap(items[j], items[j - 1]);
  return items;
}

struct File {
  std::string name;
  std::string text;
  syntax::Lexed lexed;
};

// Maps the core's span ids of one item back to source ranges.
struct SpanMap {
  std::vector<SpanId> input;  // the item's implicit span ids -> the file's
  syntax::List<syntax::SpanEntry> derived;
  const syntax::Lexed* lexed;

  bool range(SpanId s, SourceRange& out) const {
    for (int guard = 0; guard < 1 << 20; ++guard) {
      if (s < input.size()) {
        out = lexed->spans[input[s]];
        return true;
      }
      size_t d = s - input.size();
      if (d >= derived.size()) return false;
      const syntax::SpanEntry& e = derived[d];
      if (e.kind == syntax::SpanKind::CallSite || e.kind == syntax::SpanKind::MixedSite)
        return false;
      s = e.kind == syntax::SpanKind::Located ? e.a : e.c;
    }
    return false;
  }
};

void print_error(const File& f, std::string_view message, const SourceRange* start,
                 const SourceRange* end) {
  std::fprintf(stderr, "error: %.*s\n", static_cast<int>(message.size()), message.data());
  if (!start) {
    std::fprintf(stderr, " --> %s\n\n", f.name.c_str());
    return;
  }
  syntax::SourcePosition pos = syntax::locate(f.text, start->begin);
  int line = pos.line, col = pos.column;
  std::string_view text = syntax::sv(pos.line_text);
  std::string num = std::to_string(line);
  std::string pad(num.size(), ' ');
  uint32_t stop = end ? end->end : start->end;
  size_t line_start = start->begin - (col - 1);
  size_t width = stop > start->begin ? stop - start->begin : 1;
  if (start->begin + width > line_start + text.size())
    width = line_start + text.size() - start->begin;
  if (width == 0) width = 1;
  std::fprintf(stderr, "%s--> %s:%d:%d\n%s |\n%s | %.*s\n%s | %s%s\n\n", pad.c_str(),
               f.name.c_str(), line, col, pad.c_str(), num.c_str(), static_cast<int>(text.size()),
               text.data(), pad.c_str(), std::string(col - 1, ' ').c_str(),
               std::string(width, '^').c_str());
}

// Whether a space separates two printed tokens, close to how Rust is written.
bool spaced(const Token* prev, const Token* cur) {
  if (!prev) return false;
  // Nothing follows the `::` path separator.
  if (prev->is_punct(':') && prev->spacing == syntax::Spacing::Alone && prev[-1].is_punct(':') &&
      prev[-1].spacing == syntax::Spacing::Joint)
    return false;
  if (prev->is_punct() && prev->spacing == syntax::Spacing::Joint) return false;
  if (prev->is_punct('.') || prev->is_punct('#') || prev->is_punct('&') || prev->is_punct('!') ||
      prev->is_punct('<'))
    return false;
  if (cur->is_punct(',') || cur->is_punct(';') || cur->is_punct('.') || cur->is_punct('?') ||
      cur->is_punct('>') || cur->is_punct('!'))
    return false;
  if (cur->is_punct(':')) {
    // `::` after a keyword or an operator starts an absolute path.
    if (cur->spacing != syntax::Spacing::Joint) return false;
    return prev->is_punct() || (prev->is_ident() && syntax::is_keyword_text(prev->text));
  }
  if (cur->is_punct('<')) return !prev->is_ident();
  if (cur->is_group(Delimiter::Parenthesis) || cur->is_group(Delimiter::Bracket))
    return !(prev->is_ident() || prev->is_punct('>') || prev->is_group()) ||
           prev->is_keyword("in") || prev->is_keyword("match") || prev->is_keyword("for");
  return true;
}

// Small brace groups (patterns, struct literals) stay on one line.
bool inline_braces(const Token* g) {
  if (g->extent > 12) return false;
  for (const Token* t = g + 1; t < syntax::tree_end(g); ++t)
    if (t->is_punct(';') || t->is_group(Delimiter::Brace)) return false;
  return true;
}

// Readable Rust from tokens: a line per statement, item, attribute and brace level.
void pretty(syntax::TokenRange ts, std::string& out) {
  struct Level {
    const Token* end;
    char close;
    bool block;      // a brace group printed over several lines
    bool attribute;  // the brackets of an outer attribute
  };
  std::vector<Level> stack;
  // What a closed group counts as for spacing: an operand, like an identifier.
  Token closer;
  closer.kind = syntax::TokenKind::Ident;
  closer.text = ")";
  int indent = 0;
  bool line_start = true;
  const Token* prev = nullptr;
  auto newline = [&] {
    if (!line_start) out += '\n';
    line_start = true;
  };
  auto word = [&](std::string_view w, bool space) {
    if (line_start) {
      out.append(static_cast<size_t>(indent) * 4, ' ');
      line_start = false;
    } else if (space) {
      out += ' ';
    }
    out.append(w);
  };
  for (const Token* t = ts.begin; t <= ts.end; ++t) {
    while (!stack.empty() && stack.back().end == t) {
      Level l = stack.back();
      stack.pop_back();
      if (l.block) {
        --indent;
        newline();
        word("}", false);
        newline();
      } else {
        word(std::string_view(&l.close, 1), l.close == '}');
        if (l.attribute) newline();
      }
      prev = &closer;
    }
    if (t == ts.end) break;
    bool in_block = stack.empty() || stack.back().block;
    bool space = !line_start && spaced(prev, t);
    if (t->is_group()) {
      const Token* e = syntax::tree_end(t);
      switch (t->delim) {
        case Delimiter::Brace:
          if (inline_braces(t)) {
            word("{", true);
            stack.push_back({e, '}', false, false});
            if (t->extent) out += ' ';
          } else {
            word("{", true);
            ++indent;
            newline();
            stack.push_back({e, '}', true, false});
          }
          break;
        case Delimiter::Parenthesis:
          word("(", space);
          stack.push_back({e, ')', false, false});
          break;
        case Delimiter::Bracket: {
          bool attribute = in_block && prev && prev->is_punct('#');
          word("[", space);
          stack.push_back({e, ']', false, attribute});
          break;
        }
        case Delimiter::None: stack.push_back({e, ' ', false, false}); break;
      }
      prev = nullptr;
      continue;
    }
    std::string text;
    if (t->raw) text = "r#";
    text.append(syntax::sv(t->text));
    word(text, space);
    prev = t;
    if (in_block && (t->is_punct(';') || t->is_punct(','))) newline();
  }
  newline();
}

#if defined(_WIN32)
// Output goes out as the derive wrote it.
bool have_rustfmt() { return false; }
std::string rustfmt(const std::string& code) { return code; }
#else
bool have_rustfmt() { return std::system("command -v rustfmt >/dev/null 2>&1") == 0; }

// `code` through rustfmt, or unchanged when rustfmt fails.
std::string rustfmt(const std::string& code) {
  char path[] = "/tmp/morvane-expand-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return code;
  bool ok = write(fd, code.data(), code.size()) == static_cast<ssize_t>(code.size());
  close(fd);
  std::string out;
  if (ok) {
    std::string cmd =
        std::string("rustfmt --edition 2021 --emit stdout --quiet ") + path + " 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      if (pclose(p) != 0) out.clear();
    }
  }
  unlink(path);
  return out.empty() ? code : out;
}
#endif

// Expands one item; prints its errors; appends its code. False on an error.
bool expand(const File& f, const Item& item, std::string& code) {
  // The host hands a derive its item without the `#[derive]` attributes.
  TokenStream input;
  for (const Token* t = item.begin; t < item.end;) {
    if (is_attr_start(t, item.end) && t[2].is_keyword("derive")) {
      t = syntax::tree_end(t + 1);
      continue;
    }
    const Token* e = syntax::tree_end(t);
    input.append(t, e);
    t = e;
  }
  SpanMap map;
  map.lexed = &f.lexed;
  for (const Token& t : input) {
    map.input.push_back(t.span);
    if (t.is_group()) {
      map.input.push_back(t.open);
      map.input.push_back(t.close);
    }
  }
  syntax::String bytes;
  syntax::encode_input(input, false, bytes);
  uint8_t* out = nullptr;
  size_t out_len = 0;
  if (morvane_derive_error(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &out,
                           &out_len) != 0) {
    print_error(f, "#[derive(Error)] failed internally", nullptr, nullptr);
    return false;
  }
  std::string result(reinterpret_cast<const char*>(out), out_len);
  morvane_free(out, out_len);
  TokenStream tokens;
  const char* why = nullptr;
  syntax::DecodedInput decoded;
  if (!syntax::decode_input(bytes, decoded, &why) ||
      !syntax::decode_output(result, decoded.tokens, syntax::lex_run, tokens, map.derived, &why)) {
    print_error(f, why ? why : "malformed output", nullptr, nullptr);
    return false;
  }
  bool ok = true;
  const Token* b = tokens.data();
  const Token* e = b + tokens.size();
  // `::morvane::__private17::compile_error! { "message" }`
  for (const Token* t = b; e - t > 11; t = syntax::tree_end(t)) {
    if (t->is_punct(':') && t[2].is_keyword("morvane") && t[8].is_keyword("compile_error") &&
        t[10].is_group(Delimiter::Brace) && t[10].extent == 1) {
      syntax::String message;
      if (!syntax::string_value(t[11].text, message)) message.assign(t[11].text);
      SourceRange start, end;
      bool has_start = map.range(t->span, start);
      bool has_end = map.range(t[10].span, end);
      print_error(f, message, has_start ? &start : nullptr, has_end ? &end : nullptr);
      ok = false;
    }
  }
  if (ok) {
    code += "// #[derive(Error)] on `";
    code.append(syntax::sv(item.ident->text));
    code += "`\n";
    pretty(syntax::TokenRange(tokens), code);
    code += '\n';
  }
  return ok;
}

int run(int argc, char** argv) {
  bool use_rustfmt = true;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-rustfmt") == 0) {
      use_rustfmt = false;
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: morvane-expand [--no-rustfmt] FILE.rs|-\n");
      return 0;
    } else if (!path) {
      path = argv[i];
    } else {
      std::fprintf(stderr, "usage: morvane-expand [--no-rustfmt] FILE.rs|-\n");
      return 2;
    }
  }
  if (!path) {
    std::fprintf(stderr, "usage: morvane-expand [--no-rustfmt] FILE.rs|-\n");
    return 2;
  }
  File f;
  f.name = std::strcmp(path, "-") == 0 ? "<stdin>" : path;
  FILE* in = std::strcmp(path, "-") == 0 ? stdin : std::fopen(path, "rb");
  if (!in) {
    std::fprintf(stderr, "error: cannot read %s: %s\n", path, std::strerror(errno));
    return 2;
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) f.text.append(buf, n);
  bool read_failed = std::ferror(in);
  if (in != stdin) std::fclose(in);
  if (read_failed) {
    std::fprintf(stderr, "error: cannot read %s\n", path);
    return 2;
  }
  // rustc reads CRLF line ends as LF before it lexes.
  size_t w = 0;
  for (size_t r = 0; r < f.text.size(); ++r)
    if (!(f.text[r] == '\r' && r + 1 < f.text.size() && f.text[r + 1] == '\n'))
      f.text[w++] = f.text[r];
  f.text.resize(w);
  syntax::TextArena arena;
  if (auto err = syntax::lex(f.text, arena, f.lexed)) {
    const SourceRange* r = err->start < f.lexed.spans.size() ? &f.lexed.spans[err->start] : nullptr;
    print_error(f, err->message, r, r);
    return 2;
  }
  std::string code;
  bool ok = true;
  // The input ends with its last token tree (a group at its closing delimiter).
  SpanId end_of_file = 0;
  const Token* top = f.lexed.tokens.data();
  for (const Token* e = top + f.lexed.tokens.size(); top < e; top = syntax::tree_end(top))
    end_of_file = top->is_group() ? top->close : top->span;
  auto range = [&f](SpanId s) { return s < f.lexed.spans.size() ? &f.lexed.spans[s] : nullptr; };
  for (const Item& item : find_items(f.lexed.tokens, end_of_file)) {
    if (item.error) {
      print_error(f, item.error->message, range(item.error->start), range(item.error->end));
      ok = false;
      continue;
    }
    ok = expand(f, item, code) && ok;
  }
  if (use_rustfmt && !code.empty() && have_rustfmt()) code = rustfmt(code);
  std::fwrite(code.data(), 1, code.size(), stdout);
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace morvane::tool

extern "C" int morvane_expand_main(int argc, char** argv) { return morvane::tool::run(argc, argv); }

#if !defined(MORVANE_EXPAND_NO_MAIN)
int main(int argc, char** argv) { return morvane::tool::run(argc, argv); }
#endif
