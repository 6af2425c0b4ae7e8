// run
// run-env: RUST_LIB_BACKTRACE=1
// Backtrace fields without the error-request API in the user's crate: no
// feature gate here, and on stable Rust no `provide` method is written. The
// types compile, `From` captures, and the field is the user's to read.

use std::backtrace::{Backtrace, BacktraceStatus};
use std::error::Error as _;
use std::io;

#[derive(Debug, morvane::Error)]
#[error("cannot save")]
pub struct SaveError {
    #[from]
    source: io::Error,
    backtrace: Backtrace,
}

#[derive(Debug, morvane::Error)]
pub enum JobError {
    #[error("job failed")]
    Save(#[source] #[backtrace] SaveError),
    #[error("timed out")]
    Timeout {
        #[backtrace]
        trace: Option<Backtrace>,
    },
    #[error("parse")]
    Parse(#[from] std::num::ParseIntError, Backtrace),
}

fn parse(text: &str) -> Result<u8, JobError> {
    Ok(text.parse::<u8>()?)
}

fn main() {
    let e = SaveError::from(io::Error::other("disk full"));
    assert_eq!(e.backtrace.status(), BacktraceStatus::Captured);
    assert_eq!(e.source().map(|s| s.to_string()).as_deref(), Some("disk full"));

    let job = JobError::Save(e);
    assert_eq!(job.to_string(), "job failed");
    assert_eq!(job.source().map(|s| s.to_string()).as_deref(), Some("cannot save"));

    let JobError::Parse(_, trace) = parse("x").unwrap_err() else { panic!("not a parse error") };
    assert_eq!(trace.status(), BacktraceStatus::Captured);
    let timeout = JobError::Timeout { trace: None };
    assert!(matches!(timeout, JobError::Timeout { trace: None }));
}
