/*
 * Prints tokens in one pass over the flat buffer, without recursion. Because a group has no
 * closing token there, a stack of open groups remembers where each ends, and the space flag
 * carries the spacing decision from one token to the next. Nesting therefore costs list entries,
 * not call stack.
 */
#include "syntax/printer.h"

namespace morvane::syntax {

namespace {

char printer_close_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return ')';
    case Delimiter::Brace: return '}';
    case Delimiter::Bracket: return ']';
    case Delimiter::None: break;
  }
  return '\0';
}

char printer_open_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return '(';
    case Delimiter::Brace: return '{';
    case Delimiter::Bracket: return '[';
    case Delimiter::None: break;
  }
  return '\0';
}

}  // namespace

String print(TokenRange tokens) {
  String out;
  out.reserve(tokens.size() * 4);
  print_to(tokens, out);
  return out;
}

void print_to(TokenRange tokens, String& out) {
  // Open groups, innermost last: where each one ends and its delimiter.
  struct Open {
    const Token* end;
    Delimiter delim;
  };
  List<Open> open;
  bool space = false;  // whether the next token needs a space before it
  for (const Token* t = tokens.begin;; ++t) {
    // Runs before the end check so that groups ending with the range still get closed. Several can
    // end at one position: `((a))` closes both here, innermost first.
    while (!open.empty() && open.back().end == t) {
      if (char c = printer_close_char(open.back().delim)) {
        out += c;
        space = true;
      }
      open.pop_back();
    }
    if (t >= tokens.end) break;
    if (t->kind == TokenKind::Group && t->delim == Delimiter::None) {
      // An invisible group separates its contents like the tokens around it.
      open.push_back(Open{tree_end(t), t->delim});
      // Leaves the space flag untouched, so the group adds no text or spacing of its own.
      continue;
    }
    if (space) out += ' ';
    space = true;
    switch (t->kind) {
      case TokenKind::Group:
        out += printer_open_char(t->delim);
        space = false;
        open.push_back(Open{tree_end(t), t->delim});
        break;
      case TokenKind::Punct:
        out += t->ch();
        // `a::b` prints as `a :: b`: the first colon is joint, the second alone.
        space = t->spacing == Spacing::Alone;
        break;
      case TokenKind::Ident:
        if (t->raw) out += "r#";
        out += t->text;
        break;
      case TokenKind::Literal: out += t->text; break;
    }
  }
}

}  // namespace morvane::syntax
