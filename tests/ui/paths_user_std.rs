// run
// A crate whose own modules are named `core`, `std` and `alloc`: a field
// written `core::io::Error` is the crate's type, here a boxed error, which
// the derive returns as a source through its adapter as it does any other
// type; `::std::io::Error`, from the crate root, is std's alone.
#![deny(warnings)]

use ::std::error::Error as _;

pub mod core {
    pub mod io {
        pub type Error = Box<dyn ::std::error::Error + Send + Sync>;
    }
}

pub mod std {
    pub mod fmt {
        pub type Error = super::super::core::io::Error;
    }
}

pub mod alloc {
    pub mod string {
        pub type String = &'static str;
    }
}

#[derive(Debug, morvane::Error)]
pub enum Local {
    #[error("local {0}")]
    Io(#[source] core::io::Error),
    #[error("optional")]
    Optional(#[source] Option<std::fmt::Error>),
    #[error(transparent)]
    Transparent(core::io::Error),
    #[error("std {0}")]
    Std(#[from] ::std::io::Error),
    #[error("{0}")]
    Text(alloc::string::String),
}

#[derive(Debug, morvane::Error)]
#[error("struct")]
pub struct Struct {
    #[source]
    cause: core::io::Error,
}

#[derive(Debug, morvane::Error)]
#[error(transparent)]
pub struct Forward(std::fmt::Error);

fn boxed(text: &str) -> core::io::Error {
    text.into()
}

fn main() {
    let io = Local::Io(boxed("inner"));
    assert_eq!(io.to_string(), "local inner");
    assert_eq!(io.source().unwrap().to_string(), "inner");
    let optional = Local::Optional(Some(boxed("maybe")));
    assert_eq!(optional.source().unwrap().to_string(), "maybe");
    assert!(Local::Optional(None).source().is_none());
    assert_eq!(Local::Transparent(boxed("through")).to_string(), "through");
    let std = Local::from(::std::io::Error::other("std"));
    assert_eq!(std.source().unwrap().to_string(), "std");
    assert_eq!(Local::Text("text").to_string(), "text");
    let s = Struct { cause: boxed("cause") };
    assert_eq!(s.source().unwrap().to_string(), "cause");
    assert_eq!(Forward(boxed("fwd")).to_string(), "fwd");
}
