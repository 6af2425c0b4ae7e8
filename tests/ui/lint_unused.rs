// run
// The default lints on what generated code declares, imports and matches:
// a display import no placeholder ends up using, enums without variants or
// with uninhabited ones, items declared inside a function, and bounds that
// name private types of a public error.
#![deny(warnings)]

use std::convert::Infallible;
use std::error::Error as _;
use std::fmt;

pub const LIMIT: u8 = 9;

#[derive(Debug)]
struct Private<T>(T);

impl<T: fmt::Display> fmt::Display for Private<T> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "private {}", self.0)
    }
}

impl<T: fmt::Debug + fmt::Display> std::error::Error for Private<T> {}

// Placeholders that name no field: a constant, `self` formatted with Debug.
#[derive(Debug, morvane::Error)]
#[error("limit {LIMIT}, {self:?}")]
pub struct Constant;

#[derive(Debug, morvane::Error)]
pub enum Never {}

#[derive(Debug, morvane::Error)]
pub enum Uninhabited {
    #[error("never {0}")]
    Never(Infallible),
    #[error("sourced")]
    Sourced(#[source] Infallible),
    #[error("fine")]
    Fine,
}

#[derive(Debug, morvane::Error)]
#[error("{0}")]
pub struct PublicOverPrivate<T: fmt::Debug + fmt::Display + 'static>(#[source] Private<T>);

impl<T: fmt::Debug + fmt::Display + 'static> PublicOverPrivate<T> {
    pub fn new(value: T) -> Self {
        PublicOverPrivate(Private(value))
    }
}

fn local() -> String {
    #[derive(Debug, morvane::Error)]
    enum Local {
        #[error("local {0}")]
        Converted(#[from] fmt::Error),
    }
    Local::from(fmt::Error).to_string()
}

fn main() {
    assert_eq!(Constant.to_string(), "limit 9, Constant");
    assert_eq!(Uninhabited::Fine.to_string(), "fine");
    let e = PublicOverPrivate::new(3);
    assert_eq!(e.to_string(), "private 3");
    assert!(e.source().is_some());
    assert_eq!(local(), "local an error occurred when formatting an argument");
}
