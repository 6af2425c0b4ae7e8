// run
// edition: 2015
// Every attribute in an edition-2015 crate, where `::core` would name the
// crate root and `dyn` only starts a path: the generated code's paths and
// keywords resolve in the derive's own edition, while errors would still
// point at the user's tokens.
extern crate morvane;

use std::error::Error;
use std::fmt;
use std::io;

fn render(code: &u32, f: &mut fmt::Formatter) -> fmt::Result {
    write!(f, "code {}", code)
}

#[derive(Debug, morvane::Error)]
pub enum Failure {
    #[error("read {path}: {source}")]
    Read { path: String, source: io::Error },
    #[error("at {0}, {1:?}")]
    At(u32, &'static str),
    #[error(transparent)]
    Io(#[from] io::Error),
    #[error("boxed")]
    Boxed(#[source] Box<dyn Error + Send + Sync>),
    #[error("optional {}", .0.is_some())]
    Optional(#[source] Option<io::Error>),
    #[error(fmt = render)]
    Code(u32),
    #[error("traced")]
    Traced {
        #[from]
        source: fmt::Error,
        backtrace: std::backtrace::Backtrace,
    },
    #[error("marked")]
    Marked {
        #[backtrace]
        trace: std::backtrace::Backtrace,
        #[source]
        cause: Option<io::Error>,
    },
}

#[derive(Debug, morvane::Error)]
#[error("wrapped {inner}")]
pub struct Wrapped<T: fmt::Debug + fmt::Display> {
    inner: T,
}

#[derive(Debug, morvane::Error)]
#[error(transparent)]
pub struct Forward(#[from] Failure);

fn main() {
    let read = Failure::Read { path: "p".into(), source: io::Error::other("denied") };
    assert_eq!(read.to_string(), "read p: denied");
    assert_eq!(read.source().unwrap().to_string(), "denied");
    assert_eq!(Failure::At(3, "x").to_string(), "at 3, \"x\"");
    let io: Failure = io::Error::other("gone").into();
    assert_eq!(io.to_string(), "gone");
    let boxed = Failure::Boxed("inner".into());
    assert_eq!(boxed.source().unwrap().to_string(), "inner");
    assert!(Failure::Optional(None).source().is_none());
    assert_eq!(Failure::Code(7).to_string(), "code 7");
    let traced: Failure = fmt::Error.into();
    assert_eq!(traced.to_string(), "traced");
    let marked = Failure::Marked {
        trace: std::backtrace::Backtrace::disabled(),
        cause: Some(io::Error::other("under")),
    };
    assert_eq!(marked.source().unwrap().to_string(), "under");
    assert_eq!(Wrapped { inner: 5 }.to_string(), "wrapped 5");
    let forward: Forward = Failure::Code(1).into();
    assert_eq!(forward.to_string(), "code 1");
}
