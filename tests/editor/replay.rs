//! The editor test's replayer: a stand-in for `morvane-derive` that
//! expands each item to what the proc-macro server wrote for it. The file
//! `MORVANE_EDITOR_REPLAY` names holds two lines per item: the item as the
//! recorder wrote it, then the server's expansion in the same form with each
//! token's span before it, `LOC,CTX|token`: the location of one span and
//! the name resolution of another, each `c` (the call site), `m` (the mixed
//! site), the index of a token tree of the item in walk order, or `oJ` and
//! `xJ`, the open and close delimiters of its group `J` (groups counted in
//! walk order). A group's close, `E`, has no span.
//!
//! The client builds a copy whose `#[proc_macro_derive]` line is the real
//! derive's, so that the helper attributes are always the same.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::str::FromStr as _;

include!("tokens.rs");

// The real derive's `provide!`, which the runtime re-exports, as the derive
// has it where the compiler lacks the error-request API: the stand-ins and
// the derive the test compares them with are built on stable. The client
// copies the file beside this one.
mod provide {
    include!("provide.rs");
}

#[proc_macro]
pub fn provide(input: TokenStream) -> TokenStream {
    provide::provide(input, false)
}

#[proc_macro_derive(Error, attributes(backtrace, error, from, location, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    let mut key = String::new();
    let (mut spans, mut delimiters) = (Vec::new(), Vec::new());
    write_stream(input, &mut key, &mut spans, &mut delimiters);
    let result = std::env::var_os("MORVANE_EDITOR_REPLAY")
        .ok_or_else(|| "MORVANE_EDITOR_REPLAY is not set".to_string())
        .and_then(|path| std::fs::read_to_string(path).map_err(|e| e.to_string()))
        .and_then(|text| {
            let mut lines = text.lines();
            while let Some(line) = lines.next() {
                let expansion = lines.next().unwrap_or("");
                if line == key {
                    return build(expansion, &spans, &delimiters);
                }
            }
            Err("the server's expansion of this item is missing".to_string())
        });
    match result {
        Ok(tokens) => tokens,
        Err(e) => {
            let message = format!("editor test replay: {e}");
            format!("::core::compile_error!{{{message:?}}}").parse().unwrap()
        }
    }
}

fn span_of(text: &str, spans: &[Span], delimiters: &[[Span; 2]]) -> Result<Span, String> {
    let delimiter = |n: &str, side: usize| {
        n.parse::<usize>().ok().and_then(|j| delimiters.get(j)).map(|d| d[side])
    };
    match text {
        "c" => Ok(Span::call_site()),
        "m" => Ok(Span::mixed_site()),
        n if n.starts_with('o') || n.starts_with('x') => {
            delimiter(&n[1..], n.starts_with('x') as usize)
                .ok_or_else(|| format!("bad span reference `{n}`"))
        }
        n => n
            .parse::<usize>()
            .ok()
            .and_then(|i| spans.get(i).copied())
            .ok_or_else(|| format!("bad span reference `{n}`")),
    }
}

fn build(line: &str, spans: &[Span], delimiters: &[[Span; 2]]) -> Result<TokenStream, String> {
    let mut stack: Vec<(Delimiter, Span, Vec<TokenTree>)> = Vec::new();
    let mut top: Vec<TokenTree> = Vec::new();
    for word in line.split(' ').filter(|w| !w.is_empty()) {
        if word == "E" {
            let (delimiter, span, outer) = stack.pop().ok_or("unbalanced group close")?;
            let inner = std::mem::replace(&mut top, outer);
            let mut group = Group::new(delimiter, inner.into_iter().collect());
            group.set_span(span);
            top.push(TokenTree::Group(group));
            continue;
        }
        let (span, token) = word.split_once('|').ok_or_else(|| format!("no span: `{word}`"))?;
        let (loc, ctx) = span.split_once(',').ok_or_else(|| format!("bad span `{span}`"))?;
        let span = span_of(ctx, spans, delimiters)?.located_at(span_of(loc, spans, delimiters)?);
        let (tag, text) = token.split_at(token.len().min(1));
        let tree = match tag {
            "G" => {
                let delimiter = match text {
                    "(" => Delimiter::Parenthesis,
                    "[" => Delimiter::Bracket,
                    "{" => Delimiter::Brace,
                    _ => Delimiter::None,
                };
                stack.push((delimiter, span, std::mem::take(&mut top)));
                continue;
            }
            "I" => TokenTree::Ident(Ident::new(text, span)),
            "R" => TokenTree::Ident(Ident::new_raw(text, span)),
            "P" => {
                let spacing = if text.starts_with('J') { Spacing::Joint } else { Spacing::Alone };
                let c = text.chars().nth(1).ok_or("punctuation without a character")?;
                let mut p = Punct::new(c, spacing);
                p.set_span(span);
                TokenTree::Punct(p)
            }
            "L" => {
                let text = unescape(text);
                let mut l = Literal::from_str(&text).map_err(|_| format!("bad literal {text}"))?;
                l.set_span(span);
                TokenTree::Literal(l)
            }
            _ => return Err(format!("bad token `{token}`")),
        };
        top.push(tree);
    }
    if !stack.is_empty() {
        return Err("unclosed group".into());
    }
    Ok(top.into_iter().collect())
}
