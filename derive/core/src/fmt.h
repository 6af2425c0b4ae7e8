// Messages that name fields.
//
// `expand_shorthand` rewrites the placeholders of a message that name a
// field (`{0}`, `{path:?}`) to generated locals bound to the field's value,
// and records which formatting trait each field is used with. Before that,
// `explicit_named_args` reads the arguments after the message for the names
// they already supply (`name = expr`) and for the first positional one.
#pragma once

#include <cstdint>

#include "ast.h"
#include "attr.h"
#include "syntax/context.h"
#include "syntax/error.h"
#include "syntax/list.h"
#include "syntax/maybe.h"
#include "syntax/parse.h"
#include "syntax/token.h"
#include "unraw.h"

namespace morvane::fmt {

struct FmtArguments {
  // The names of `name = expr` arguments: sorted, no duplicates, compared
  // without raw prefix.
  syntax::List<IdentUnraw> explicit_names;
  // The first argument not of the form `name = expr`; absent when there is
  // none or when its extent could not be found.
  syntax::Maybe<syntax::TokenStream> first_positional;

  bool has_name(Str text) const;
  // Names are collected in order and sorted once, when the reading ends.
  void add_name(const syntax::Token& ident) { explicit_names.push_back(IdentUnraw(ident)); }
  void sort_names();
  // Empties the record member by member: a new one would compile its moves.
  void clear();
};

// Never fails and consumes the whole stream: what cannot be read yields
// fewer names and no positional argument, and is left to the compiler.
FmtArguments explicit_named_args(syntax::ParseStream& input, syntax::Context& cx);
// Delimits each argument with the parser or the expression scanner.
syntax::Err try_explicit_named_args(syntax::ParseStream& input, syntax::Context& cx,
                                    FmtArguments& out);
// Finds `, name =` anywhere at the top level; never sets first_positional.
syntax::Err fallback_explicit_named_args(syntax::ParseStream& input, FmtArguments& out);

// The tokens consumed between two positions in the same tokens. Where
// `end` lies inside an invisible group the group is stepped into; inside
// another group, the whole group is taken if nothing came before it.
syntax::TokenStream between(const syntax::ParseStream& begin, const syntax::ParseStream& end);

// Whether the parser reads full expressions (and so finds their extents).
bool has_full_expression_parser(syntax::Context& cx);

// Rewrites `display` against the fields of its container. The errors: a
// digit placeholder that could mean a positional argument as well as a
// positional field, and, in the enum's message that variant `heir` (when
// not null) inherits, a digit placeholder naming a field the variant lacks
// where the message has no positional argument (which rustc would report
// at the message, not naming the variant).
syntax::Err expand_shorthand(attr::Display& display, const syntax::Vec<Field>& fields,
                             ContainerKind kind, syntax::Context& cx,
                             const syntax::Token* heir = nullptr);

// Whether a string literal among a message's arguments may capture a local
// of this name: `{name}`, `{name:...}` or a count `name$`, as in a nested
// `format!("{name:>3}")`.
bool literal_captures(Str literal, Str name);

// Whether the user's own tokens among a message's arguments name the local
// `local` by a bare identifier (not a rewritten shorthand, nor after a `.`
// as in a field access) or capture it in a nested format string's
// placeholder. Such a token keeps its span, so the field's
// binding and the derive's own uses of it keep the member's span too: a
// host that drops located spans to the call site would otherwise part them.
bool names_binding(const attr::Display& display, Str local);

// The longest prefix of ASCII digits, resp. ASCII letters, digits and `_`;
// `rest` is advanced past it.
Str take_int(Str& rest);
Str take_ident(Str& rest);

}  // namespace morvane::fmt
