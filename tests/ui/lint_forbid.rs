// run
// A crate that forbids the lints the derive used to allow everywhere: the
// generated code allows a lint only where it can raise it, so none of its
// allowances meets the forbid (E0453), and the crate's own paths and names,
// which the impls repeat, keep the verdict rustc gives them on the item.
#![forbid(
    deprecated,
    unused_qualifications,
    nonstandard_style,
    unused,
    clippy::used_underscore_binding
)]
#![deny(warnings)]

use std::fmt::{self, Display};
use std::io;

#[derive(Debug, morvane::Error)]
#[error("cannot read {path}: {source}")]
pub struct Read {
    path: String,
    source: io::Error,
}

#[derive(Debug, morvane::Error)]
pub enum Kind<T: fmt::Debug + Display, const LIMIT: usize> {
    #[error("{count} of {LIMIT} for {item}")]
    Count { count: usize, item: T },
    #[error(transparent)]
    Io(#[from] io::Error),
    #[error("bad number {value}")]
    Number {
        value: String,
        #[source]
        cause: std::num::ParseIntError,
    },
    #[error("unknown")]
    Unknown,
}

#[derive(Debug, morvane::Error)]
#[error("wrapped {inner}")]
pub struct Wrapped<'a, E: fmt::Debug + Display> {
    inner: &'a E,
}

fn main() {
    let read = Read { path: "a".into(), source: io::Error::other("denied") };
    assert_eq!(read.to_string(), "cannot read a: denied");
    let count: Kind<u8, 3> = Kind::Count { count: 4, item: 7 };
    assert_eq!(count.to_string(), "4 of 3 for 7");
    let io: Kind<u8, 3> = io::Error::other("gone").into();
    assert_eq!(io.to_string(), "gone");
    assert_eq!(Wrapped { inner: &1u8 }.to_string(), "wrapped 1");
}
