//! Error types of a job runner, for their rendered docs: generics with
//! inferred bounds, sources, a conversion and backtraces.

use std::backtrace::Backtrace;
use std::fmt::{self, Display};

/// A generic field shown twice, a source, and a backtrace of its own.
#[derive(Debug, morvane::Error)]
#[error("cannot parse {input} (input {input:?}, {input})")]
pub struct ParseError<D> {
    input: D,
    #[source]
    cause: std::num::ParseIntError,
    backtrace: Backtrace,
}

/// Generic messages in several variants, a generic source, and a
/// conversion that captures a backtrace.
#[derive(Debug, morvane::Error)]
pub enum JobError<D, E> {
    #[error("job {0} failed")]
    Failed(D, #[source] E),
    #[error("job {0} timed out after {0}")]
    Timeout(D),
    #[error("cannot write the log")]
    Log {
        #[from]
        source: std::io::Error,
        backtrace: Backtrace,
    },
    #[error(transparent)]
    Other(E),
}

/// A bound the type states and its message needs too; `Debug` by hand.
#[derive(morvane::Error)]
#[error("{name} is not ready")]
pub struct NotReady<N: Display> {
    name: N,
}

impl<N: Display> fmt::Debug for NotReady<N> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "NotReady({})", self.name)
    }
}
