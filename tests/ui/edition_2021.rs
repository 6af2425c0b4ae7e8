// edition: 2021
// run
// `gen` is an ordinary word before 2024, and a field may be named so; the
// generated code writes it raw, so that the migration lints to 2024 see
// nothing of theirs in it. Words reserved since 2018 are written raw.
#![deny(warnings, rust_2021_compatibility, rust_2024_compatibility)]

use std::error::Error as _;
use std::fmt;

#[derive(Debug)]
pub struct Leaf;

impl fmt::Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("leaf")
    }
}

impl std::error::Error for Leaf {}

#[allow(keyword_idents_2024)]
#[derive(Debug, morvane::Error)]
#[error("{gen} {:?} {try}", .gen)]
pub struct Plain {
    pub gen: u8,
    pub r#try: u8,
    #[source]
    pub cause: Leaf,
}

#[allow(keyword_idents_2024)]
#[derive(Debug, morvane::Error)]
pub enum Kind {
    #[error("{gen}")]
    Shown { gen: u8 },
    #[error("source")]
    Source {
        #[source]
        gen: Leaf,
    },
    #[error("converted")]
    Converted {
        #[from]
        gen: std::fmt::Error,
    },
}

// Raw lifetimes, from 2021 on.
#[derive(Debug, morvane::Error)]
#[error("{0} {1:?}")]
pub struct Raw<'r#fn, T: 'r#fn + fmt::Display>(&'r#fn T, &'r#fn str);

#[allow(keyword_idents_2024)]
fn main() {
    let plain = Plain { gen: 1, r#try: 2, cause: Leaf };
    assert_eq!(plain.to_string(), "1 1 2");
    assert!(plain.source().is_some());
    assert_eq!(Kind::Shown { gen: 3 }.to_string(), "3");
    assert!(Kind::Source { gen: Leaf }.source().is_some());
    assert!(Kind::from(std::fmt::Error).source().is_some());
    assert_eq!(Raw(&4, "x").to_string(), "4 \"x\"");
}
