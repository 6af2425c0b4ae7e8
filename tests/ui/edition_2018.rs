// edition: 2018
// run
// The words reserved since 2018 (`async`, `await`, `dyn`, `try`) as field
// names, written raw: shown in messages by their bare names, named by
// shorthands, as sources and `From` fields, in structs and enum variants.
#![deny(warnings, rust_2018_idioms)]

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
#[error("{async} {await:?} {:x} {}", .r#dyn, .r#async)]
pub struct Words {
    pub r#async: u8,
    pub r#await: u8,
    pub r#dyn: u8,
    #[source]
    pub r#try: Leaf,
}

#[derive(Debug, morvane::Error)]
pub enum Kind {
    #[error("{try} {}", .r#try)]
    Shown { r#try: u8, r#dyn: Option<Leaf> },
    #[error("converted")]
    Converted {
        #[from]
        r#await: Leaf,
    },
    #[error(transparent)]
    Forward { r#async: Leaf },
}

fn main() {
    let words = Words { r#async: 1, r#await: 2, r#dyn: 10, r#try: Leaf };
    assert_eq!(words.to_string(), "1 2 a 1");
    assert_eq!(words.source().map(|s| s.to_string()).as_deref(), Some("leaf"));
    assert_eq!(Kind::Shown { r#try: 3, r#dyn: None }.to_string(), "3 3");
    assert!(Kind::Shown { r#try: 3, r#dyn: Some(Leaf) }.source().is_none());
    assert_eq!(Kind::from(Leaf).source().map(|s| s.to_string()).as_deref(), Some("leaf"));
    assert_eq!(Kind::Forward { r#async: Leaf }.to_string(), "leaf");
}
