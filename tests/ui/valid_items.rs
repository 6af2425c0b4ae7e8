// Well-formed items compile without a single diagnostic.

use std::io;

/// Documentation comments are attributes the derive passes over.
#[derive(Debug, morvane::Error)]
#[error("plain message")]
pub struct Plain;

#[derive(Debug, morvane::Error)]
#[error("read failed",)]
pub struct WithSource {
    /// The cause.
    #[source]
    pub cause: io::Error,
}

#[derive(Debug, morvane::Error)]
#[error("generic")]
pub struct Generic<'a, T: std::fmt::Debug, const N: usize>
where
    T: Clone,
{
    pub value: &'a [T; N],
}

#[derive(Debug, morvane::Error)]
#[error("{}", .0.1)]
pub struct Nested(pub (u8, u16));

#[derive(Debug, morvane::Error)]
pub enum Kind {
    #[error("not found")]
    NotFound,
    #[error(transparent)]
    Io(#[from] io::Error),
    #[error("wrapped")]
    Wrapped {
        #[source]
        inner: WithSource,
    },
}

#[derive(Debug, morvane::Error)]
pub enum Uninhabited {}

// List and value forms of `from` belong to other derives and are passed over,
// also after a bare #[from].
#[derive(Debug, morvane::Error)]
#[error("other derives' forms")]
pub struct OtherForms {
    #[from(x)]
    #[from = "y"]
    pub a: u8,
}

#[derive(Debug, morvane::Error)]
#[error("from, then another derive's from")]
pub struct FromThenList(#[from] #[from(x)] pub io::Error);

// A path that merely ends in a helper's name is another attribute.
#[derive(Debug, morvane::Error)]
#[rustfmt::error(42)]
#[error("tool attributes")]
pub struct ToolPaths {
    #[rustfmt::source(x)]
    #[clippy::backtrace = 1]
    pub a: u8,
}

pub struct Custom;

impl Custom {
    pub fn unit<T>(f: &mut std::fmt::Formatter) -> std::fmt::Result {
        f.write_str("unit")
    }
}

pub fn show_code(code: &u8, f: &mut std::fmt::Formatter) -> std::fmt::Result {
    write!(f, "code {code}")
}

#[derive(Debug, morvane::Error)]
pub enum WithFmt {
    #[error(fmt = <Custom>::unit::<u8>)]
    Unit,
    #[error(fmt = crate::show_code)]
    Code { code: u8 },
}
