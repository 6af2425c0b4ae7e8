// only-nightly
// run
// rustc-env: RUSTC_BOOTSTRAP=1
// The runtime items that a generated `provide` method names, used from a user
// crate through the paths the derive writes: a backtrace request reaches the
// source's backtrace through the outer error.
#![feature(error_generic_member_access)]

use std::error::{request_ref, Error};
use std::fmt;

#[derive(Debug)]
struct Inner {
    backtrace: ::morvane::__private17::Backtrace,
}

impl fmt::Display for Inner {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("inner")
    }
}

impl Error for Inner {
    fn provide<'_request>(&'_request self, request: &mut ::core::error::Request<'_request>) {
        request.provide_ref::<::morvane::__private17::Backtrace>(&self.backtrace);
    }
}

#[derive(Debug)]
struct Outer {
    source: Inner,
}

impl fmt::Display for Outer {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("outer")
    }
}

impl Error for Outer {
    fn source(&self) -> ::core::option::Option<&(dyn ::morvane::__private17::Error + 'static)> {
        use ::morvane::__private17::AsDynError as _;
        ::core::option::Option::Some((&&&(&self.source,)).as_dyn_error())
    }

    fn provide<'_request>(&'_request self, request: &mut ::core::error::Request<'_request>) {
        use ::morvane::__private17::MorvaneProvide as _;
        (&&&(&self.source,)).morvane_provide(request);
    }
}

fn main() {
    let outer = Outer {
        source: Inner {
            backtrace: ::morvane::__private17::Backtrace::capture(),
        },
    };
    let found = request_ref::<std::backtrace::Backtrace>(&outer).expect("no backtrace provided");
    assert!(std::ptr::eq(found, &outer.source.backtrace));
    assert_eq!(outer.source().map(|s| s.to_string()).as_deref(), Some("inner"));
}
