//! Under clippy (the lint step), a crate that forbids the lints of clippy's
//! the generated code could raise: it writes no allowance of them, and
//! raises none of them, wherever a hand-written impl would raise none.
#![forbid(
    clippy::used_underscore_binding,
    clippy::elidable_lifetime_names,
    clippy::needless_lifetimes,
    clippy::trait_duplication_in_bounds,
    clippy::type_repetition_in_bounds
)]

use std::fmt::{Debug, Display};
use std::io;

#[derive(Debug, morvane::Error)]
#[error("{_reason} {} {_y:?}", ._code.len())]
pub struct Underscored {
    _reason: String,
    _code: String,
    _y: u8,
}

#[derive(Debug, morvane::Error)]
pub enum Borrowed<'a> {
    #[error("at {path}")]
    At { path: &'a str },
    #[error(transparent)]
    Io(#[from] io::Error),
}

#[derive(Debug, morvane::Error)]
#[error("{inner} {other:?}")]
pub struct Written<D: Debug + Display, E>
where
    E: Debug,
{
    inner: D,
    other: E,
}

#[derive(Debug, morvane::Error)]
#[error("{0}")]
pub struct Source<T: std::error::Error + 'static>(#[source] T);

// Inferred bounds on types the where clause bounds join their predicates.
#[derive(Debug, morvane::Error)]
#[error("{c} {d:?}")]
pub struct ParamAndWhere<C: Clone, D>
where
    D: Clone,
{
    c: C,
    d: D,
}

#[derive(Debug, morvane::Error)]
#[error("{0}")]
pub struct WhereSource<T>(#[source] T)
where
    T: std::error::Error + 'static;

#[derive(Debug, morvane::Error)]
pub enum Lifetimes<'a, 'b: 'a> {
    #[error("{0} {1}")]
    Two(&'a str, &'b str),
    #[error("{0}")]
    Converted(#[from] io::Error),
}

#[test]
fn shows_what_it_says() {
    let u = Underscored { _reason: "r".into(), _code: "ab".into(), _y: 1 };
    assert_eq!(u.to_string(), "r 2 1");
    assert_eq!(Borrowed::At { path: "p" }.to_string(), "at p");
    let io: Borrowed<'_> = io::Error::other("x").into();
    assert_eq!(io.to_string(), "x");
    assert_eq!(Written { inner: 1u8, other: 'c' }.to_string(), "1 'c'");
    assert_eq!(Source(io::Error::other("s")).to_string(), "s");
    assert_eq!(ParamAndWhere { c: 1u8, d: 2u8 }.to_string(), "1 2");
    assert_eq!(WhereSource(io::Error::other("w")).to_string(), "w");
    assert_eq!(Lifetimes::Two("a", "b").to_string(), "a b");
    assert_eq!(Lifetimes::from(io::Error::other("l")).to_string(), "l");
}
