// run
// A backtrace field is read by the generated code with the error-request
// API and without it, so that a type whose `Display` is hand-written and
// does not show the backtrace raises no "field is never read", even where
// the crate forbids dead code. A type of the user's named `Backtrace`,
// written under another name, is an ordinary field.
#![deny(warnings)]
#![forbid(dead_code)]

use std::backtrace::Backtrace;
use std::fmt;

#[derive(Debug, morvane::Error)]
pub struct Handwritten {
    code: u8,
    backtrace: Backtrace,
}

impl fmt::Display for Handwritten {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "code {}", self.code)
    }
}

// A where clause that names `Self` means the item there too.
#[derive(Debug, morvane::Error)]
pub enum Kind<T>
where
    Self: Sized,
{
    Marked {
        value: T,
        #[backtrace]
        trace: Option<Backtrace>,
    },
    Positional(T, Box<Backtrace>),
}

impl<T: fmt::Display> fmt::Display for Kind<T> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Kind::Marked { value, .. } | Kind::Positional(value, _) => write!(f, "kind {value}"),
        }
    }
}

mod trace {
    #[derive(Debug)]
    pub struct Backtrace(pub u8);
}

use trace::Backtrace as Trace;

#[derive(Debug, morvane::Error)]
#[error("renamed {}", .0.0)]
pub struct Renamed(Trace);

fn main() {
    let shown = [
        Handwritten { code: 3, backtrace: Backtrace::disabled() }.to_string(),
        Kind::Marked { value: 4, trace: None }.to_string(),
        Kind::Positional(5, Box::new(Backtrace::disabled())).to_string(),
    ];
    assert_eq!(shown, ["code 3", "kind 4", "kind 5"]);
    assert_eq!(Renamed(Trace(6)).to_string(), "renamed 6");
}
