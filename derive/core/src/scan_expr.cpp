#include "scan_expr.h"

#include <cstdint>

#include "syntax/literal.h"
#include "syntax/tree.h"

namespace morvane::scan_expr {

using syntax::Delimiter;
using syntax::Err;
using syntax::ParseStream;
using syntax::Token;

namespace {

// The machine's states; each names its row in `kStates`.
enum class State : uint8_t {
  Init,
  Attribute,
  Label,
  Postfix,
  Cast,
  Dot,
  Method,
  Range,
  Path,
  IfThen,
  IfElse,
  Block,
  BreakLabel,
  BreakValue,
  Continue,
  Return,
  Async,
  Const,
  Reference,
  Raw,
  For,
  Closure,
  ClosureArgs,
  ClosureRet,
  ClosureRetType,
  Pattern,
};
constexpr uint32_t kStateCount = 26;

// What a transition tests at the cursor. A test that does not match
// consumes nothing.
enum class ScanInput : uint8_t {
  Keyword,          // the non-raw identifier `text`
  Punctuation,      // the joined characters `text`; the last one's spacing is ignored
  AnyToken,         // any token tree
  BinaryOp,         // one of kBinaryOps
  BraceGroup,       // `{...}`
  AnyGroup,         // any delimited group, invisible ones included
  PlainIdent,       // an identifier that is no keyword and not `_`
  LifetimeToken,    // `'name`
  LiteralToken,     // a literal, `true`, `false`, or `-` and a number
  InnerBraceGroup,  // `{...}` while a brace-bodied construct is open
  PathExpr,         // a path expression, read by the parser
  Turbofish,        // `::<...>` if `::` is next; always matches
  TypeNoBounds,     // a type without `+` bounds, read by the parser
  CanStartExpr,     // a token that can begin an expression; consumes nothing
  Always,           // consumes nothing
  EndOfArgument,    // the end, or a `,`; consumes nothing
};

enum class ScanAction : uint8_t {
  Goto,    // `next` becomes current
  Push,    // a brace-bodied construct opens; scan its head from Init
  Pop,     // its body (and `else` chain) is over; continue behind it
  Accept,  // the expression ends here
};

struct Transition {
  ScanInput input;
  Str text;  // Keyword and Punctuation only
  ScanAction action;
  State next;  // Goto only
};

constexpr Transition on(ScanInput in, State next) { return {in, {}, ScanAction::Goto, next}; }
constexpr Transition on(ScanInput in, ScanAction action) { return {in, {}, action, State::Init}; }
constexpr Transition kw(Str word, State next) {
  return {ScanInput::Keyword, word, ScanAction::Goto, next};
}
constexpr Transition kw(Str word, ScanAction action) {
  return {ScanInput::Keyword, word, action, State::Init};
}
constexpr Transition punct(Str chars, State next) {
  return {ScanInput::Punctuation, chars, ScanAction::Goto, next};
}

using In = ScanInput;
using S = State;

// Longer operators first: matching does not look past the last character.
// clang-format off: one transition a line, as the tables read.
constexpr Str kBinaryOps[] = {
    "+=", "-=", "*=", "/=", "%=", "^=", "&=", "|=", "<<=", ">>=", "&&", "||", "<<", ">>",
    "==", "<=", "!=", ">=", "+",  "-",  "*",  "/",  "%",   "^",   "&",  "|",  "<",  ">",
};
static_assert(sizeof(kBinaryOps) / sizeof(kBinaryOps[0]) == 28);

// The start of an expression, and the state after Push.
constexpr Transition kInit[] = {
    on(In::AnyGroup, S::Postfix),
    kw("async", S::Async),
    kw("break", S::BreakLabel),
    kw("const", S::Const),
    kw("continue", S::Continue),
    kw("for", S::For),
    kw("if", ScanAction::Push),
    kw("let", S::Pattern),
    kw("loop", S::Block),
    kw("match", ScanAction::Push),
    kw("move", S::Closure),
    kw("return", S::Return),
    kw("static", S::Closure),
    kw("unsafe", S::Block),
    kw("while", ScanAction::Push),
    kw("yield", S::Return),
    kw("_", S::Postfix),
    punct("!", S::Init),
    punct("#", S::Attribute),
    punct("&", S::Reference),
    punct("*", S::Init),
    punct("-", S::Init),
    punct("..=", S::Init),
    punct("..", S::Range),
    punct("|", S::ClosureArgs),
    on(In::LifetimeToken, S::Label),
    on(In::LiteralToken, S::Postfix),
    on(In::PathExpr, S::Path),
};

// After `#` at the start of an expression.
constexpr Transition kAttribute[] = {
    on(In::AnyGroup, S::Init),
};

// After a label at the start of an expression.
constexpr Transition kLabel[] = {
    punct(":", S::Init),
};

// After a complete operand, and the state after Pop.
constexpr Transition kPostfix[] = {
    kw("as", S::Cast),
    punct("..=", S::Init),
    punct("..", S::Range),
    punct(".", S::Dot),
    punct("?", S::Postfix),
    on(In::BinaryOp, S::Init),
    punct("=", S::Init),
    on(In::InnerBraceGroup, S::IfThen),
    on(In::AnyGroup, S::Postfix),
    on(In::EndOfArgument, ScanAction::Accept),
};

// After `as`.
constexpr Transition kCast[] = {
    on(In::TypeNoBounds, S::Postfix),
};

// After `.` behind an operand.
constexpr Transition kDot[] = {
    kw("await", S::Postfix),
    on(In::PlainIdent, S::Method),
    on(In::LiteralToken, S::Postfix),
};

// After `.name`.
constexpr Transition kMethod[] = {
    on(In::Turbofish, S::Postfix),
};

// After `..`.
constexpr Transition kRange[] = {
    punct("..=", S::Init),
    punct("..", S::Range),
    punct(".", S::Dot),
    on(In::InnerBraceGroup, S::IfThen),
    on(In::EndOfArgument, ScanAction::Accept),
    on(In::Always, S::Init),
};

// After a path expression.
constexpr Transition kPath[] = {
    punct("!=", S::Init),
    punct("!", S::Init),
    on(In::InnerBraceGroup, S::IfThen),
    on(In::Always, S::Postfix),
};

// After the body of an `if`, `while`, `match` or `for`.
constexpr Transition kIfThen[] = {
    kw("else", S::IfElse),
    on(In::Always, ScanAction::Pop),
};

// After `else`.
constexpr Transition kIfElse[] = {
    kw("if", S::Init),
    on(In::BraceGroup, ScanAction::Pop),
};

// A brace-delimited body is required.
constexpr Transition kBlock[] = {
    on(In::BraceGroup, S::Postfix),
};

// After `break`.
constexpr Transition kBreakLabel[] = {
    on(In::LifetimeToken, S::BreakValue),
    on(In::Always, S::BreakValue),
};

// After `break` and its optional label.
constexpr Transition kBreakValue[] = {
    on(In::InnerBraceGroup, S::IfThen),
    on(In::CanStartExpr, S::Init),
    on(In::Always, S::Postfix),
};

// After `continue`.
constexpr Transition kContinue[] = {
    on(In::LifetimeToken, S::Postfix),
    on(In::Always, S::Postfix),
};

// After `return` or `yield`.
constexpr Transition kReturn[] = {
    on(In::CanStartExpr, S::Init),
    on(In::Always, S::Postfix),
};

// After `async`.
constexpr Transition kAsync[] = {
    kw("move", S::Async),
    punct("|", S::ClosureArgs),
    on(In::BraceGroup, S::Postfix),
};

// After `const`.
constexpr Transition kConst[] = {
    punct("|", S::ClosureArgs),
    on(In::BraceGroup, S::Postfix),
};

// After `&`.
constexpr Transition kReference[] = {
    kw("mut", S::Init),
    kw("raw", S::Raw),
    on(In::Always, S::Init),
};

// After `&raw`.
constexpr Transition kRaw[] = {
    kw("const", S::Init),
    kw("mut", S::Init),
    on(In::Always, S::Postfix),
};

// After `for`.
constexpr Transition kFor[] = {
    punct("<", S::Closure),
    on(In::Always, S::Pattern),
};

// In the prefix of a closure (`move`, `static`, `async`, `for<...>`).
constexpr Transition kClosure[] = {
    kw("async", S::Closure), kw("move", S::Closure),     punct(",", S::Closure),
    punct(">", S::Closure),  punct("|", S::ClosureArgs), on(In::LifetimeToken, S::Closure),
};

// Inside a closure's parameter list.
constexpr Transition kClosureArgs[] = {
    punct("|", S::ClosureRet),
    on(In::AnyToken, S::ClosureArgs),
};

// After a closure's parameter list.
constexpr Transition kClosureRet[] = {
    punct("->", S::ClosureRetType),
    on(In::Always, S::Init),
};

// After a closure's `->`.
constexpr Transition kClosureRetType[] = {
    on(In::TypeNoBounds, S::Block),
};

// Inside the pattern of `let` or `for`.
constexpr Transition kPattern[] = {
    on(In::AnyGroup, S::Pattern), kw("box", S::Pattern),
    kw("in", ScanAction::Push),   kw("mut", S::Pattern),
    kw("ref", S::Pattern),        kw("_", S::Pattern),
    punct("!", S::Pattern),       punct("&", S::Pattern),
    punct("..=", S::Pattern),     punct("..", S::Pattern),
    punct("=", S::Init),          punct("@", S::Pattern),
    punct("|", S::Pattern),       on(In::LiteralToken, S::Pattern),
    on(In::PathExpr, S::Pattern),
};

struct StateRow {
  State state;
  const Transition* begin;
  uint32_t count;
};

template <size_t N>
constexpr StateRow row(State s, const Transition (&t)[N]) {
  return {s, t, static_cast<uint32_t>(N)};
}

// Indexed by State.
constexpr StateRow kStates[] = {
    row(S::Init, kInit),
    row(S::Attribute, kAttribute),
    row(S::Label, kLabel),
    row(S::Postfix, kPostfix),
    row(S::Cast, kCast),
    row(S::Dot, kDot),
    row(S::Method, kMethod),
    row(S::Range, kRange),
    row(S::Path, kPath),
    row(S::IfThen, kIfThen),
    row(S::IfElse, kIfElse),
    row(S::Block, kBlock),
    row(S::BreakLabel, kBreakLabel),
    row(S::BreakValue, kBreakValue),
    row(S::Continue, kContinue),
    row(S::Return, kReturn),
    row(S::Async, kAsync),
    row(S::Const, kConst),
    row(S::Reference, kReference),
    row(S::Raw, kRaw),
    row(S::For, kFor),
    row(S::Closure, kClosure),
    row(S::ClosureArgs, kClosureArgs),
    row(S::ClosureRet, kClosureRet),
    row(S::ClosureRetType, kClosureRetType),
    row(S::Pattern, kPattern),
};
// clang-format on
static_assert(sizeof(kStates) / sizeof(kStates[0]) == kStateCount);

constexpr bool rows_in_state_order() {
  for (uint32_t i = 0; i < kStateCount; ++i)
    if (static_cast<uint32_t>(kStates[i].state) != i) return false;
  return true;
}
static_assert(rows_in_state_order());

bool is_number(const Token& t) {
  if (!t.is_literal()) return false;
  syntax::LiteralKind k = syntax::literal_kind(t.text);
  return k == syntax::LiteralKind::Int || k == syntax::LiteralKind::Float;
}

bool peek_literal(const ParseStream& s, uint32_t& width) {
  const Token* t = s.peek();
  if (t == nullptr) return false;
  if (t->is_literal() || t->is_keyword("true") || t->is_keyword("false")) {
    width = 1;
    return true;
  }
  const Token* after = s.peek_nth(1);
  if (t->is_punct('-') && after && is_number(*after)) {
    width = 2;
    return true;
  }
  return false;
}

bool can_start_expr(const ParseStream& s) {
  const Token* t = s.peek();
  if (t == nullptr) return false;
  if (t->is_ident()) return !t->is_keyword("as");
  if (t->is_group()) return t->delim != Delimiter::None;
  uint32_t width = 0;
  if (peek_literal(s, width) || s.peek_lifetime()) return true;
  switch (t->ch()) {
    case '!': return !s.peek_punct("!=");
    case '-': return !s.peek_punct("-=") && !s.peek_punct("->");
    case '*': return !s.peek_punct("*=");
    case '|': return !s.peek_punct("|=");
    case '&': return !s.peek_punct("&=");
    case '<': return !s.peek_punct("<=") && !s.peek_punct("<<=");
    case '.': return s.peek_punct("..");
    case ':': return s.peek_punct("::");
    case '#': return true;
    default: return false;
  }
}

// Runs one input test. Returns whether it matched; a failed parser read
// sets `err` instead.
bool test(const Transition& t, ParseStream& s, uint32_t depth, syntax::Tree& scratch, Err& err) {
  switch (t.input) {
    case In::Keyword: return s.eat_keyword(t.text);
    case In::Punctuation: return s.eat_punct(t.text);
    case In::AnyToken: return s.next() != nullptr;
    case In::BinaryOp:
      for (Str op : kBinaryOps)
        if (s.eat_punct(op)) return true;
      return false;
    case In::BraceGroup: return s.peek_group(Delimiter::Brace) && s.next();
    case In::InnerBraceGroup: return depth > 0 && s.peek_group(Delimiter::Brace) && s.next();
    case In::AnyGroup: return s.peek() && s.peek()->is_group() && s.next();
    case In::PlainIdent: {
      const Token* id = s.peek();
      if (!id || !id->is_ident() || (!id->raw && syntax::is_keyword_text(id->text))) return false;
      s.next();
      return true;
    }
    case In::LifetimeToken:
      if (!s.peek_lifetime()) return false;
      s.next();
      s.next();
      return true;
    case In::LiteralToken: {
      uint32_t width = 0;
      if (!peek_literal(s, width)) return false;
      while (width--) s.next();
      return true;
    }
    case In::PathExpr: {
      syntax::Path path;
      err = syntax::parse_path_expr(s, scratch, path);
      return !err;
    }
    case In::Turbofish:
      // Behind a method name `::` must open generic arguments: `x.f::y` is
      // the parser's error at `y`, not a path going on.
      if (s.peek_punct("::")) {
        syntax::IndexRange args;
        err = syntax::parse_generic_args(s, scratch, args);
      }
      return !err;
    case In::TypeNoBounds: {
      uint32_t type = syntax::kNone;
      err = syntax::parse_type_no_bounds(s, scratch, type);
      return !err;
    }
    case In::CanStartExpr: return can_start_expr(s);
    case In::Always: return true;
    case In::EndOfArgument: return s.empty() || s.peek()->is_punct(',');
  }
  return false;
}

}  // namespace

Err scan_expr(ParseStream& input) {
  // Path and type reads need somewhere to put their nodes; nothing reads
  // them back.
  syntax::Tree scratch;
  State state = State::Init;
  uint32_t depth = 0;
  for (;;) {
    const StateRow& row = kStates[static_cast<uint32_t>(state)];
    const Transition* taken = nullptr;
    for (const Transition* t = row.begin; t != row.begin + row.count; ++t) {
      Err err;
      if (test(*t, input, depth, scratch, err)) {
        taken = t;
        break;
      }
      if (err) return err;
    }
    if (taken == nullptr) return input.error("unsupported expression");
    switch (taken->action) {
      case ScanAction::Goto: state = taken->next; break;
      case ScanAction::Push:
        ++depth;
        state = State::Init;
        break;
      case ScanAction::Pop:
        // Only reached behind a body matched at a raised depth.
        --depth;
        state = State::Postfix;
        break;
      case ScanAction::Accept:
        if (depth != 0) return input.error("unsupported expression");
        return {};
    }
  }
}

}  // namespace morvane::scan_expr
