//! Boxed error objects as sources, with every set of the auto traits users
//! write on them (`Send`, `Sync`, `UnwindSafe`, `RefUnwindSafe`): marked,
//! optional, converted and transparent, in structs and enums. With the
//! error-request API, a request reaches through the box to the object.

#![cfg_attr(morvane_nightly_tests, feature(error_generic_member_access))]
#![deny(warnings)]

use std::error::Error as StdError;
use std::fmt;
use std::panic::{RefUnwindSafe, UnwindSafe};

/// A leaf error that has every auto trait, and serves a number to requests.
#[derive(Debug)]
pub struct Leaf;

impl fmt::Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("leaf")
    }
}

impl StdError for Leaf {
    #[cfg(morvane_nightly_tests)]
    fn provide<'a>(&'a self, request: &mut std::error::Request<'a>) {
        request.provide_value::<u32>(7);
    }
}

/// Errors with the chain of messages each must show.
type Cases = Vec<(Box<dyn StdError>, &'static [&'static str])>;

fn chain(e: &(dyn StdError + 'static)) -> Vec<String> {
    let mut out = vec![e.to_string()];
    let mut cur = e.source();
    while let Some(s) = cur {
        out.push(s.to_string());
        cur = s.source();
    }
    out
}

// One module per set of auto traits, each with every form of boxed source.
macro_rules! boxed_sources {
    ($($module:ident: $($auto:ident)*;)*) => {$(
        mod $module {
            #[allow(unused_imports)]
            use super::{Leaf, RefUnwindSafe, UnwindSafe};

            pub type Object = Box<dyn std::error::Error $(+ $auto)* + 'static>;

            #[derive(Debug, morvane::Error)]
            #[error("marked")]
            pub struct Marked {
                #[source]
                pub cause: Object,
                pub backtrace: std::backtrace::Backtrace,
            }

            #[derive(Debug, morvane::Error)]
            #[error("optional")]
            pub struct Optional(#[source] pub Option<Object>);

            #[derive(Debug, morvane::Error)]
            #[error(transparent)]
            pub struct Transparent(#[from] pub Object);

            #[derive(Debug, morvane::Error)]
            pub enum Kind {
                #[error("converted")]
                Converted(#[from] Object),
                #[error("optional")]
                Optional { source: Option<Object> },
                #[error(transparent)]
                Transparent(Object),
            }

            pub fn object() -> Object {
                Box::new(Leaf)
            }

            pub fn all() -> super::Cases {
                vec![
                    (
                        Box::new(Marked {
                            cause: object(),
                            backtrace: std::backtrace::Backtrace::disabled(),
                        }),
                        &["marked", "leaf"],
                    ),
                    (Box::new(Optional(Some(object()))), &["optional", "leaf"]),
                    (Box::new(Optional(None)), &["optional"]),
                    (Box::new(Transparent::from(object())), &["leaf"]),
                    (Box::new(Kind::from(object())), &["converted", "leaf"]),
                    (Box::new(Kind::Optional { source: Some(object()) }), &["optional", "leaf"]),
                    (Box::new(Kind::Transparent(object())), &["leaf"]),
                ]
            }
        }
    )*};
}

boxed_sources! {
    plain: ;
    send: Send;
    sync: Sync;
    send_sync: Send Sync;
    unwind: UnwindSafe;
    send_unwind: Send UnwindSafe;
    sync_unwind: Sync UnwindSafe;
    send_sync_unwind: Send Sync UnwindSafe;
    ref_unwind: RefUnwindSafe;
    send_ref_unwind: Send RefUnwindSafe;
    sync_ref_unwind: Sync RefUnwindSafe;
    send_sync_ref_unwind: Send Sync RefUnwindSafe;
    both_unwind: UnwindSafe RefUnwindSafe;
    send_both_unwind: Send UnwindSafe RefUnwindSafe;
    sync_both_unwind: Sync UnwindSafe RefUnwindSafe;
    everything: Send Sync UnwindSafe RefUnwindSafe;
}

fn every_set() -> Vec<Cases> {
    vec![
        plain::all(),
        send::all(),
        sync::all(),
        send_sync::all(),
        unwind::all(),
        send_unwind::all(),
        sync_unwind::all(),
        send_sync_unwind::all(),
        ref_unwind::all(),
        send_ref_unwind::all(),
        sync_ref_unwind::all(),
        send_sync_ref_unwind::all(),
        both_unwind::all(),
        send_both_unwind::all(),
        sync_both_unwind::all(),
        everything::all(),
    ]
}

#[test]
fn every_boxed_object_is_a_source() {
    for (set, cases) in every_set().into_iter().enumerate() {
        for (e, expected) in cases {
            assert_eq!(chain(&*e), expected, "auto trait set {set}");
        }
    }
}

// The auto traits written in another order name the same object type.
#[test]
fn order_of_auto_traits_does_not_matter() {
    let e = send_sync_unwind::Marked {
        cause: Box::new(Leaf) as Box<dyn StdError + UnwindSafe + Sync + Send>,
        backtrace: std::backtrace::Backtrace::disabled(),
    };
    assert_eq!(chain(&e), ["marked", "leaf"]);
}

#[cfg(morvane_nightly_tests)]
#[test]
fn requests_reach_through_the_box() {
    use std::error::request_value;
    let marked = everything::Marked {
        cause: everything::object(),
        backtrace: std::backtrace::Backtrace::disabled(),
    };
    assert_eq!(request_value::<u32>(&marked), Some(7));
    let sync =
        sync::Marked { cause: sync::object(), backtrace: std::backtrace::Backtrace::disabled() };
    assert_eq!(request_value::<u32>(&sync), Some(7));
}
