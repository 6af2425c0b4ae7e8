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

// List and value forms of `from` belong to other derives and are passed over.
#[derive(Debug, morvane::Error)]
#[error("other derives' forms")]
pub struct OtherForms {
    #[from(x)]
    #[from = "y"]
    pub a: u8,
}
