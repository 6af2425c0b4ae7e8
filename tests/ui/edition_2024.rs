// edition: 2024
// run
// 2024 reserves `gen`: a field written `r#gen` keeps its raw prefix in every
// local and access the derive writes, shown as `{gen}`, named by a
// shorthand, as a source, a `From` field and a transparent field.
#![deny(warnings)]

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

#[derive(Debug, morvane::Error)]
#[error("{gen} {gen:?} {:>3}", .r#gen)]
pub struct Shown {
    pub r#gen: u8,
}

#[derive(Debug, morvane::Error)]
#[error("source")]
pub struct Source {
    #[source]
    pub r#gen: Option<Leaf>,
}

#[derive(Debug, morvane::Error)]
#[error(transparent)]
pub struct Forward {
    #[from]
    pub r#gen: Leaf,
}

#[derive(Debug, morvane::Error)]
pub enum Kind {
    #[error("{gen}")]
    Shown { r#gen: u8 },
    #[error("converted")]
    Converted {
        #[from]
        r#gen: std::fmt::Error,
    },
    #[error(transparent)]
    Forward { r#gen: Leaf },
}

fn main() {
    assert_eq!(Shown { r#gen: 7 }.to_string(), "7 7   7");
    assert!(Source { r#gen: Some(Leaf) }.source().is_some());
    assert_eq!(Forward::from(Leaf).to_string(), "leaf");
    assert_eq!(Kind::Shown { r#gen: 1 }.to_string(), "1");
    assert!(Kind::from(std::fmt::Error).source().is_some());
    assert_eq!(Kind::Forward { r#gen: Leaf }.to_string(), "leaf");
}
