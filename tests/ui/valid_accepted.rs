// Items at the edges of the placement rules that are accepted and compile.
// Those with a backtrace field are in the nightly case beside this one.

use std::error::Error;
use std::fmt;
use std::io;

/// `'static` is the lifetime a source may carry.
#[derive(Debug, morvane::Error)]
#[error("static")]
pub struct StaticReference {
    #[source]
    pub cause: &'static io::Error,
}

#[derive(Debug)]
pub struct Borrowed<'a>(pub &'a str);

impl fmt::Display for Borrowed<'_> {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str(self.0)
    }
}

impl Error for Borrowed<'_> {}

#[derive(Debug, morvane::Error)]
#[error("static argument")]
pub struct StaticArgument(#[from] pub Box<Borrowed<'static>>);

/// The field that is the source also carries the trait object's bounds.
#[derive(Debug, morvane::Error)]
#[error("boxed")]
pub struct Boxed(#[source] pub Box<dyn Error + Send + Sync + 'static>);

fn write_code(code: &u8, f: &mut fmt::Formatter) -> fmt::Result {
    write!(f, "code {code}")
}

/// Variants accept `#[error(fmt = ...)]`, also beside transparent ones.
#[derive(Debug, morvane::Error)]
pub enum Mixed {
    #[error(fmt = write_code)]
    Code(u8),
    #[error(transparent)]
    Io(io::Error),
    #[error("other")]
    Other,
}

/// Without any display attribute no variant needs one; Display is the
/// user's own.
#[derive(Debug, morvane::Error)]
pub enum OwnDisplay {
    A,
    B(#[source] io::Error),
}

impl fmt::Display for OwnDisplay {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("own")
    }
}
