//! The editor benchmark's floor: a derive that only walks its input, every
//! token tree at any depth, reading each token's text and span as
//! morvane's bridge does, and writes nothing. What a call of rust-analyzer's
//! proc-macro server costs a derive before it does any work of its own.

extern crate proc_macro;

use proc_macro::{TokenStream, TokenTree};

#[proc_macro_derive(Error, attributes(backtrace, error, from, location, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    let mut text = 0usize;
    let mut spans = Vec::new();
    let mut stack = vec![input.into_iter()];
    while let Some(iter) = stack.last_mut() {
        let Some(tree) = iter.next() else {
            stack.pop();
            continue;
        };
        spans.push(tree.span());
        match tree {
            TokenTree::Group(g) => {
                spans.push(g.span_open());
                spans.push(g.span_close());
                stack.push(g.stream().into_iter());
            }
            TokenTree::Ident(i) => text += i.to_string().len(),
            TokenTree::Punct(p) => text += p.as_char().len_utf8(),
            TokenTree::Literal(l) => text += l.to_string().len(),
        }
    }
    std::hint::black_box((text, spans));
    TokenStream::new()
}
