//! Backtraces through `Error::provide`: a type's own backtrace field, the
//! forwarding to a source that has one, optional backtraces, and the ones a
//! `From` conversion captures. The request API is unstable, so this file
//! only builds with `--cfg morvane_nightly_tests` and `RUSTC_BOOTSTRAP=1`
//! (see scripts/test-all.sh).

#![cfg(morvane_nightly_tests)]
#![feature(error_generic_member_access)]
#![deny(warnings)]

use std::backtrace::Backtrace;
use std::error::{request_ref, request_value, Error as StdError, Request};
use std::fmt;
use std::io;

use morvane::Error;

/// A hand-written error that serves a number to requests, so forwarding can
/// be seen apart from backtraces.
#[derive(Debug)]
pub struct Tagged(u32);

impl fmt::Display for Tagged {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("tagged")
    }
}

impl StdError for Tagged {
    fn provide<'a>(&'a self, request: &mut Request<'a>) {
        request.provide_value::<u32>(self.0);
    }
}

/// Whether a request for a backtrace finds exactly `expected` (the same
/// object, not an equal one), or finds nothing when `expected` is `None`.
fn finds(e: &(dyn StdError + 'static), expected: Option<&Backtrace>) -> bool {
    match (request_ref::<Backtrace>(e), expected) {
        (Some(found), Some(expected)) => std::ptr::eq(found, expected),
        (None, None) => true,
        _ => false,
    }
}

// ---- structs ----

#[derive(Error, Debug)]
#[error("own")]
pub struct Own {
    backtrace: Backtrace,
}

#[derive(Error, Debug)]
#[error("marked optional")]
pub struct MarkedOptional {
    #[backtrace]
    trace: Option<Backtrace>,
}

/// Source first, then its own: the source's backtrace wins when it has one.
#[derive(Error, Debug)]
#[error("source and own")]
pub struct SourceAndOwn<E> {
    #[source]
    inner: E,
    backtrace: Backtrace,
}

/// `#[backtrace]` on the source: forward only.
#[derive(Error, Debug)]
#[error("forward only")]
pub struct ForwardOnly<E> {
    #[source]
    #[backtrace]
    inner: E,
}

#[derive(Error, Debug)]
#[error("boxed")]
pub struct Boxed {
    #[backtrace]
    source: Box<dyn StdError + Send + Sync>,
}

#[derive(Error, Debug)]
#[error("optional source")]
pub struct OptionalSource {
    source: Option<Own>,
    backtrace: Backtrace,
}

/// A source, but no backtrace field: no `provide` at all.
#[derive(Error, Debug)]
#[error("no backtrace")]
pub struct NoBacktrace {
    #[source]
    inner: Own,
}

#[derive(Error, Debug)]
#[error("captured")]
pub struct Captured {
    #[from]
    source: io::Error,
    backtrace: Backtrace,
}

#[derive(Error, Debug)]
#[error("captured optional")]
pub struct CapturedOptional(#[from] Tagged, #[backtrace] Option<Backtrace>);

fn own() -> Own {
    Own { backtrace: Backtrace::capture() }
}

#[test]
fn struct_backtraces() {
    let e = own();
    assert!(finds(&e, Some(&e.backtrace)));

    let e = MarkedOptional { trace: Some(Backtrace::capture()) };
    assert!(finds(&e, e.trace.as_ref()));
    assert!(finds(&MarkedOptional { trace: None }, None));

    let e = SourceAndOwn { inner: own(), backtrace: Backtrace::capture() };
    assert!(finds(&e, Some(&e.inner.backtrace)));
    // A source without a backtrace leaves the request to our own.
    let e = SourceAndOwn { inner: Tagged(1), backtrace: Backtrace::capture() };
    assert!(finds(&e, Some(&e.backtrace)));
    assert_eq!(request_value::<u32>(&e), Some(1));

    let e = ForwardOnly { inner: own() };
    assert!(finds(&e, Some(&e.inner.backtrace)));
    let e = ForwardOnly { inner: Tagged(2) };
    assert!(finds(&e, None));
    assert_eq!(request_value::<u32>(&e), Some(2));

    let e = Boxed { source: Box::new(Tagged(3)) };
    assert_eq!(request_value::<u32>(&e), Some(3));
    let e = Boxed { source: Box::new(own()) };
    let boxed: &(dyn StdError + 'static) = &*e.source;
    assert!(finds(&e, request_ref::<Backtrace>(boxed)));
    assert!(request_ref::<Backtrace>(boxed).is_some());

    let e = OptionalSource { source: Some(own()), backtrace: Backtrace::capture() };
    assert!(finds(&e, e.source.as_ref().map(|s| &s.backtrace)));
    let e = OptionalSource { source: None, backtrace: Backtrace::capture() };
    assert!(finds(&e, Some(&e.backtrace)));

    assert!(finds(&NoBacktrace { inner: own() }, None));
}

#[test]
fn from_captures_a_backtrace() {
    let e = Captured::from(io::Error::other("io"));
    assert!(finds(&e, Some(&e.backtrace)));
    assert_eq!(e.source().map(ToString::to_string).as_deref(), Some("io"));

    let e = CapturedOptional::from(Tagged(4));
    assert!(e.1.is_some(), "the optional backtrace is filled");
    assert!(finds(&e, e.1.as_ref()));
    assert_eq!(request_value::<u32>(&e), Some(4));
}

// ---- enums ----

#[derive(Error, Debug)]
pub enum Kind {
    /// Typed backtrace beside a source: forward, then our own.
    #[error("both")]
    Both {
        #[source]
        inner: Tagged,
        backtrace: Backtrace,
    },
    /// The source is the backtrace carrier.
    #[error("forward")]
    Forward(
        #[source]
        #[backtrace]
        Own,
    ),
    /// A marked backtrace beside a source: our own only.
    #[error("own only")]
    OwnOnly {
        #[source]
        inner: Own,
        #[backtrace]
        trace: Option<Backtrace>,
    },
    #[error("alone")]
    Alone(Backtrace),
    #[error("nothing")]
    Nothing,
    #[error("captured")]
    Captured {
        #[from]
        source: io::Error,
        backtrace: Backtrace,
    },
}

#[test]
fn enum_backtraces() {
    let e = Kind::Both { inner: Tagged(5), backtrace: Backtrace::capture() };
    let Kind::Both { backtrace, .. } = &e else { unreachable!() };
    assert!(finds(&e, Some(backtrace)));
    assert_eq!(request_value::<u32>(&e), Some(5));

    let e = Kind::Forward(own());
    let Kind::Forward(inner) = &e else { unreachable!() };
    assert!(finds(&e, Some(&inner.backtrace)));

    let e = Kind::OwnOnly { inner: own(), trace: Some(Backtrace::capture()) };
    let Kind::OwnOnly { trace, .. } = &e else { unreachable!() };
    assert!(finds(&e, trace.as_ref()));
    // The source is not asked, even with our own field empty.
    let e = Kind::OwnOnly { inner: own(), trace: None };
    assert!(finds(&e, None));

    let e = Kind::Alone(Backtrace::capture());
    let Kind::Alone(bt) = &e else { unreachable!() };
    assert!(finds(&e, Some(bt)));

    assert!(finds(&Kind::Nothing, None));

    let e = Kind::from(io::Error::other("io"));
    let Kind::Captured { backtrace, .. } = &e else { unreachable!() };
    assert!(finds(&e, Some(backtrace)));
}
