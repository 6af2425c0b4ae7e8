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
    // `@` and a mode's name, else a method.
    let mode = match trees.next() {
        Some(TokenTree::Punct(at)) if at.as_char() == '@' => match trees.next() {
            Some(TokenTree::Ident(mode)) => mode.to_string(),
            _ => String::new(),
        },
        _ => String::new(),
    };
    if mode.is_empty() {
        return if available { input } else { TokenStream::new() };
    }
    if mode == "unprovided" {
        if available {
            return TokenStream::new();
        }
        let mut rest = Vec::new();
        for tree in trees {
            rest.push(tree);
        }
        rest.into_iter().collect()
    } else if mode == "runtime" && available {
        at_call_site(trees)
    } else {
        TokenStream::new()
    }
}

// The trees with every span, delimiters' too, at the call site. An explicit
// stack: deep nesting must not exhaust the native stack. Built of the
// vectors the bridge uses anyway (of trees, of their walks, of indexes),
// since each new type of vector is code of its own in this unoptimised
// crate.
fn at_call_site(trees: proc_macro::token_stream::IntoIter) -> TokenStream {
    let site = Span::call_site();
    // Per open group: what is left of it, and where it stands in `built`,
    // followed by what is built of its contents.
    let mut walks = Vec::new();
    walks.push(trees);
    let mut open: Vec<usize> = Vec::new();
    let mut built: Vec<TokenTree> = Vec::new();
    while let Some(walk) = walks.last_mut() {
        match walk.next() {
            Some(TokenTree::Group(group)) => {
                walks.push(group.stream().into_iter());
                open.push(built.len());
                built.push(TokenTree::Group(group));
            }
            Some(mut tree) => {
                tree.set_span(site);
                built.push(tree);
            }
            None => {
                walks.pop();
                let Some(at) = open.pop() else {
                    break;
                };
                let delimiter = match &built[at] {
                    TokenTree::Group(group) => group.delimiter(),
                    _ => Delimiter::None,
                };
                let contents = built.split_off(at + 1);
                let mut group = Group::new(delimiter, contents.into_iter().collect());
                group.set_span(site);
                built[at] = TokenTree::Group(group);
            }
        }
    }
    built.into_iter().collect()
}
