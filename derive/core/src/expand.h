// The expansion driver and the generators.
//
// `derive` runs the pipeline on a parsed item: model, validation, then the
// struct or enum generator; a failure becomes its compile error followed by
// the fallback implementations. Generation itself cannot fail.
#pragma once

#include "ast.h"
#include "syntax/builder.h"
#include "syntax/context.h"
#include "syntax/error.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace morvane {

// The runtime's module segment, `__private17`, at the call site. Every path
// into the runtime writes it through here so the name exists once.
void private_to_tokens(syntax::Builder& b);

namespace expand {

syntax::TokenStream derive(const syntax::Tree& item, syntax::Context& cx);
syntax::Err try_expand(const syntax::Tree& item, syntax::Context& cx, syntax::TokenStream& out);

// `::core::compile_error! { "message" }`, underlining the error's span range.
void compile_error(const syntax::Error& error, syntax::Builder& b);

}  // namespace expand
}  // namespace morvane
