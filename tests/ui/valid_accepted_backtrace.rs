// only-nightly
// rustc-env: RUSTC_BOOTSTRAP=1
// A `From` field leaves room for one backtrace field beside it, marked or
// found by its type, and may be the marked backtrace itself.
#![feature(error_generic_member_access)]

use std::backtrace::Backtrace;
use std::io;

/// A `From` field beside a field of backtrace type.
#[derive(Debug, morvane::Error)]
#[error("read failed")]
pub struct FromWithBacktrace {
    #[from]
    pub source: io::Error,
    pub backtrace: Backtrace,
}

#[derive(Debug, morvane::Error)]
pub enum FromWithMarkedBacktrace {
    #[error("a")]
    A(#[from] io::Error, #[backtrace] Backtrace),
}

#[derive(Debug, morvane::Error)]
#[error("inner")]
pub struct Inner {
    pub backtrace: Backtrace,
}

#[derive(Debug, morvane::Error)]
#[error("outer")]
pub struct FromIsBacktrace {
    #[from]
    #[backtrace]
    pub source: Inner,
}
