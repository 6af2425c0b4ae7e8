// only-nightly
// run
// rustc-env: RUSTC_BOOTSTRAP=1
// The `provide` paths over deprecated fields and fields in any case, with
// the user's allowances on the item only.
#![feature(error_generic_member_access)]
#![deny(warnings)]

use std::backtrace::Backtrace;
use std::error::request_ref;
use std::fmt;

#[derive(Debug)]
pub struct Leaf;

impl fmt::Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("leaf")
    }
}

impl std::error::Error for Leaf {}

#[allow(non_snake_case)]
#[derive(Debug, morvane::Error)]
#[error("struct")]
pub struct Struct {
    #[deprecated]
    #[source]
    pub Cause: Option<Leaf>,
    #[deprecated]
    pub Trace: Backtrace,
}

#[allow(non_snake_case)]
#[derive(Debug, morvane::Error)]
pub enum Kind {
    #[error("own")]
    Own {
        #[deprecated]
        #[source]
        Cause: Leaf,
        #[deprecated]
        #[backtrace]
        Trace: Option<Backtrace>,
    },
    #[deprecated]
    #[error("converted")]
    Converted(#[from] Leaf, Backtrace),
}

#[allow(deprecated)]
fn main() {
    let e = Struct { Cause: None, Trace: Backtrace::disabled() };
    assert!(std::ptr::eq(request_ref::<Backtrace>(&e).unwrap(), &e.Trace));
    let own = Kind::Own { Cause: Leaf, Trace: Some(Backtrace::disabled()) };
    assert!(request_ref::<Backtrace>(&own).is_some());
    assert!(request_ref::<Backtrace>(&Kind::from(Leaf)).is_some());
}
