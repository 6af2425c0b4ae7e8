// edition: 2015
// Mistakes in an edition-2015 crate: each one error, at the tokens at
// fault, in the derive's words.
extern crate morvane;

#[derive(Debug, morvane::Error)]
#[error("first")]
pub struct Twice {
    #[source]
    #[source]
    cause: std::io::Error,
}

#[derive(Debug, morvane::Error)]
pub enum Missing {
    #[error("a")]
    A,
    B,
}

fn main() {}
