//! The editor test's recorder: a stand-in for `morvane-derive` that writes
//! each item the compiler hands the derive, one line each (tokens.rs), to
//! the file `MORVANE_EDITOR_RECORD` names, and expands to nothing. `input!`
//! records its tokens the same way, for inputs no parser would take as an
//! item (an item being typed): `morvane_derive::input! { pub struct S(pub); }`.
//!
//! The client builds a copy whose `#[proc_macro_derive]` line is the real
//! derive's, so that the helper attributes are always the same.

extern crate proc_macro;

use proc_macro::{Delimiter, Spacing, Span, TokenStream, TokenTree};
use std::io::Write as _;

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

fn record(input: TokenStream) -> TokenStream {
    let mut line = String::new();
    write_stream(input, &mut line, &mut Vec::new(), &mut Vec::new());
    line.push('\n');
    if let Some(path) = std::env::var_os("MORVANE_EDITOR_RECORD") {
        let written = std::fs::OpenOptions::new()
            .create(true)
            .append(true)
            .open(&path)
            .and_then(|mut f| f.write_all(line.as_bytes()));
        if let Err(e) = written {
            panic!("cannot record to {}: {e}", std::path::Path::new(&path).display());
        }
    }
    TokenStream::new()
}

#[proc_macro_derive(Error, attributes(backtrace, error, from, location, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    record(input)
}

#[proc_macro]
pub fn input(input: TokenStream) -> TokenStream {
    record(input)
}
