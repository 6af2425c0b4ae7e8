// `provide! { ... }`, which the runtime re-exports for generated code:
// what stands of the code that uses the error-request API, decided by
// `available`, the derive's probe (derive/provide_probe.rs):
//
// - `provide! { items }`: kept where the API is, dropped elsewhere: a
//   generated `provide` method, or the runtime's items that use the API
//   through the names below;
// - `provide! { @unprovided items }`: the other way round: what stands in
//   for the method where it is dropped (an impl of `BacktraceFields`);
// - `provide! { @runtime }`, the word alone: where the API is, the
//   runtime's names for it (`RUNTIME`). Lexed here, their tokens are at this
//   macro's call site, where its `allow_internal_unstable` covers them; code
//   that names the alias and calls the function needs no allowance, so the
//   runtime enables no feature itself. They grant nothing a crate could not
//   take: they exist only where any crate may enable the feature.
//
// Kept tokens come back untouched, spans and hygiene as they came, so that
// diagnostics inside them point where they would without the macro. Plain
// code, the least that tells the forms apart: this crate is compiled on the
// way to a user's first build. The editor test's stand-ins for the derive
// include this file too.

use proc_macro::{TokenStream, TokenTree};
use std::str::FromStr as _;

const RUNTIME: &str = "pub type Request<'a> = ::core::error::Request<'a>;
    #[inline]
    pub fn provide_from<'a>(error: &'a (dyn ::core::error::Error + 'a), request: &mut Request<'a>) {
        error.provide(request)
    }";

pub fn provide(input: TokenStream, available: bool) -> TokenStream {
    let mut trees = input.clone().into_iter();
    let marked = match trees.next() {
        Some(TokenTree::Punct(at)) => at.as_char() == '@',
        _ => false,
    };
    if !marked {
        return if available { input } else { TokenStream::new() };
    }
    // `@unprovided` has items after its word, `@runtime` none.
    let _word = trees.next();
    let Some(first) = trees.next() else {
        if !available {
            return TokenStream::new();
        }
        return match TokenStream::from_str(RUNTIME) {
            Ok(names) => names,
            Err(_) => TokenStream::new(),
        };
    };
    if available {
        return TokenStream::new();
    }
    let mut items = Vec::new();
    items.push(first);
    for tree in trees {
        items.push(tree);
    }
    items.into_iter().collect()
}
