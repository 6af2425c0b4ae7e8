// A formatting function that does not take a variant's fields: the error
// lands on the field whose type does not fit, positional or named.

use std::fmt;

fn render<T: fmt::Display>(value: &T, f: &mut fmt::Formatter<'_>) -> fmt::Result {
    write!(f, "{value}")
}

#[derive(Debug, morvane::Error)]
pub enum Positional {
    #[error(fmt = render)]
    A(Vec<u8>),
}

#[derive(Debug, morvane::Error)]
pub enum Named {
    #[error(fmt = render)]
    A { bytes: Vec<u8> },
}

fn main() {}
