// `provide! { ... }`, which the runtime re-exports for generated code:
// what stands of the code that uses the error-request API, decided by
// `available`, the derive's probe (derive/provide_probe.rs):
//
// - `provide! { method }`: a generated `provide` method, kept where the API
//   is and dropped elsewhere;
// - `provide! { @unprovided items }`: the items that stand in for the
//   method where it is dropped (an impl of `BacktraceFields`), so the other
//   way round;
// - `provide! { @runtime items }`: the runtime crate's own items that name
//   the API, kept where it is, each token moved to this macro's call site,
//   whose expansion the macro's `allow_internal_unstable` covers (the
//   runtime enables no feature itself). It grants nothing a crate could not
//   take itself: it only works where the compiler lets any crate enable
//   the feature.
//
// Kept tokens of the first two come back untouched, spans and hygiene as
// they came, so that diagnostics inside them point where they would without
// the macro. Plain code: it runs unoptimised for every type with a
// backtrace or location field. The editor test's stand-ins for the derive
// include this file too.

use proc_macro::{Delimiter, Group, Span, TokenStream, TokenTree};

pub fn provide(input: TokenStream, available: bool) -> TokenStream {
    let mut trees = input.clone().into_iter();
    let (Some(TokenTree::Punct(at)), Some(TokenTree::Ident(mode))) = (trees.next(), trees.next())
    else {
        return if available { input } else { TokenStream::new() };
    };
    if at.as_char() != '@' {
        return if available { input } else { TokenStream::new() };
    }
    let mode = mode.to_string();
    if mode == "unprovided" {
        if available {
            TokenStream::new()
        } else {
            trees.collect()
        }
    } else if mode == "runtime" && available {
        at_call_site(trees)
    } else {
        TokenStream::new()
    }
}

// The trees with every span, delimiters' too, at the call site. An explicit
// stack: deep nesting must not exhaust the native stack.
fn at_call_site(trees: proc_macro::token_stream::IntoIter) -> TokenStream {
    let site = Span::call_site();
    // Per open group: what is left of it, its delimiter, what is built.
    let mut stack = vec![(trees, Delimiter::None, Vec::new())];
    loop {
        let Some(top) = stack.last_mut() else {
            return TokenStream::new();
        };
        match top.0.next() {
            Some(TokenTree::Group(group)) => {
                stack.push((group.stream().into_iter(), group.delimiter(), Vec::new()));
            }
            Some(mut tree) => {
                tree.set_span(site);
                top.2.push(tree);
            }
            None => {
                let Some((_, delimiter, built)) = stack.pop() else {
                    return TokenStream::new();
                };
                let stream: TokenStream = built.into_iter().collect();
                let Some(outer) = stack.last_mut() else {
                    return stream;
                };
                let mut group = Group::new(delimiter, stream);
                group.set_span(site);
                outer.2.push(TokenTree::Group(group));
            }
        }
    }
}
