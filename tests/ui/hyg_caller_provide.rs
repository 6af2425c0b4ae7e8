// only-nightly
// run
// rustc-env: RUSTC_BOOTSTRAP=1
// Backtraces and `From` conversions of error types whose fields a
// declarative macro's caller wrote: every `provide` path and the captured
// backtrace of `From` resolve the generated code's own names.
#![feature(error_generic_member_access)]
#![deny(warnings)]

use std::backtrace::Backtrace;
use std::error::{request_ref, Error};
use std::fmt;

#[derive(Debug)]
pub struct Leaf(Backtrace);

impl fmt::Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("leaf")
    }
}

impl Error for Leaf {
    fn provide<'a>(&'a self, request: &mut std::error::Request<'a>) {
        request.provide_ref::<Backtrace>(&self.0);
    }
}

fn leaf() -> Leaf {
    Leaf(Backtrace::disabled())
}

macro_rules! with_body {
    ($name:ident { $($body:tt)* }) => {
        #[derive(Debug, morvane::Error)]
        #[error("with body")]
        pub struct $name { $($body)* }
    };
}

with_body!(Own { #[source] cause: Leaf, backtrace: Backtrace });
with_body!(OptionalSource { #[source] cause: Option<Leaf>, backtrace: Backtrace });
with_body!(OptionalOwn { #[backtrace] trace: Option<Backtrace> });
with_body!(Forwarded { #[backtrace] #[source] cause: Leaf });
with_body!(Converted { #[from] cause: Leaf, backtrace: Backtrace });

macro_rules! variants {
    ($name:ident { $($variants:tt)* }) => {
        #[derive(Debug, morvane::Error)]
        pub enum $name { $($variants)* }
    };
}

variants!(Kind {
    #[error("own")]
    Own { #[source] cause: Leaf, backtrace: Backtrace },
    #[error("optional source")]
    OptionalSource(#[source] Option<Leaf>, Backtrace),
    #[error("forwarded")]
    Forwarded(#[backtrace] #[source] Leaf),
    #[error("optional forwarded")]
    OptionalForwarded(#[backtrace] #[source] Option<Leaf>),
    #[error("converted")]
    Converted(#[from] Leaf, #[backtrace] Option<Backtrace>),
});

// The provided backtrace, by address: whose it is.
fn provided(e: &dyn Error) -> Option<*const Backtrace> {
    request_ref::<Backtrace>(e).map(|b| b as *const Backtrace)
}

fn main() {
    let own = Own { cause: leaf(), backtrace: Backtrace::disabled() };
    assert_eq!(provided(&own), Some(&own.cause.0 as *const _));
    let optional = OptionalSource { cause: None, backtrace: Backtrace::disabled() };
    assert_eq!(provided(&optional), Some(&optional.backtrace as *const _));
    let trace = OptionalOwn { trace: Some(Backtrace::disabled()) };
    assert_eq!(provided(&trace), trace.trace.as_ref().map(|b| b as *const _));
    let forwarded = Forwarded { cause: leaf() };
    assert_eq!(provided(&forwarded), Some(&forwarded.cause.0 as *const _));
    let converted = Converted::from(leaf());
    assert_eq!(provided(&converted), Some(&converted.cause.0 as *const _));
    assert_eq!(converted.source().map(|s| s.to_string()).as_deref(), Some("leaf"));

    let own = Kind::Own { cause: leaf(), backtrace: Backtrace::disabled() };
    let Kind::Own { cause, .. } = &own else { unreachable!() };
    assert_eq!(provided(&own), Some(&cause.0 as *const _));
    let optional = Kind::OptionalSource(None, Backtrace::disabled());
    let Kind::OptionalSource(_, backtrace) = &optional else { unreachable!() };
    assert_eq!(provided(&optional), Some(backtrace as *const _));
    let forwarded = Kind::Forwarded(leaf());
    let Kind::Forwarded(inner) = &forwarded else { unreachable!() };
    assert_eq!(provided(&forwarded), Some(&inner.0 as *const _));
    assert_eq!(provided(&Kind::OptionalForwarded(None)), None);
    let converted = Kind::from(leaf());
    let Kind::Converted(_, Some(captured)) = &converted else { unreachable!() };
    assert_eq!(provided(&converted), Some(captured as *const _));
}
