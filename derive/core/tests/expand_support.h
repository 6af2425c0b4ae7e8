// Shared fixture of the generation tests: an item written as Rust, parsed
// and modelled, and helpers to read the generated tokens back as text.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ast.h"
#include "support.h"
#include "syntax/builder.h"
#include "syntax/parse.h"
#include "syntax/tree.h"

namespace morvane::test {

// `@name` shorthands of long expected texts, expanded before they are lexed.
using Shorthand = std::pair<std::string_view, std::string_view>;
std::string expand_shorthands(std::string_view text, std::span<const Shorthand> table);

// One item, parsed; with `model`, also built into the input model (a model
// error fails the test).
struct Item {
  explicit Item(std::string_view text, bool can_join = false, bool model = true);
  // The output's tokens whose span covers exactly `text` in the source
  // (groups with their contents), printed.
  std::string at(std::string_view text);
  // The output's tokens with a derived span located at `location` whose
  // names resolve as at `resolution` (source text, or "<call site>"),
  // printed.
  std::string resolving(std::string_view location, std::string_view resolution);
  // The first output token with this text.
  const syntax::Token* find(std::string_view text) const;

  Source src;
  syntax::Tree tree;
  Input input;
  syntax::TokenStream out;
  bool ok = false;

 private:
  void pick(syntax::TokenRange range, std::string_view text, syntax::Builder& b);
};

// A golden case: the derive input (without `#[derive(Error)]`) and the
// whole output expected for it, as Rust text with `@name` shorthands.
struct GoldenCase {
  const char* what;
  const char* item;
  const char* expected;
};
// Runs the whole driver on the item and compares canonical texts.
void check_golden(const GoldenCase& c, std::span<const Shorthand> table);

}  // namespace morvane::test
