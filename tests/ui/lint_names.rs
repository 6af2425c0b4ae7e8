// run
// Names that the default lints would flag, where the user allowed them on
// their own item: fields shown in messages (`_reason`, `Code`), types,
// variants and generic parameters in any case. Generated code raises no
// warning of its own for them.
#![deny(warnings)]

use std::error::Error as _;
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
#[error("{_reason} {Code} {Code:?} {Code:x} {Ptr:p} {}", .Code)]
pub struct Named {
    pub _reason: u8,
    pub Code: u8,
    pub Ptr: &'static u8,
    #[source]
    pub Cause: Leaf,
}

#[allow(non_camel_case_types, non_snake_case)]
#[derive(Debug, morvane::Error)]
pub enum lower_kind {
    #[error("{Code} {_reason:?}")]
    lower_variant { Code: u8, _reason: u8 },
    #[error("{0}")]
    tuple_variant(u8),
    #[error(transparent)]
    Forward { Inner: Leaf },
    #[error("converted")]
    Converted {
        #[from]
        Source: std::fmt::Error,
    },
}

#[allow(non_camel_case_types, non_snake_case, non_upper_case_globals)]
#[derive(Debug, morvane::Error)]
#[error("{Value} {}", n)]
pub struct Generic<'A, t: fmt::Debug, const n: usize> {
    pub Value: &'A str,
    #[source]
    pub Cause: Option<t>,
}

#[allow(non_camel_case_types)]
#[derive(Debug, morvane::Error)]
#[error(transparent)]
pub struct lower_transparent<e>(#[from] pub e);

fn main() {
    static PTR: u8 = 0;
    let named = Named { _reason: 1, Code: 10, Ptr: &PTR, Cause: Leaf };
    assert!(named.to_string().starts_with("1 10 10 a 0x"));
    assert!(named.to_string().ends_with(" 10"));
    assert!(named.source().is_some());
    assert_eq!(lower_kind::lower_variant { Code: 2, _reason: 3 }.to_string(), "2 3");
    assert_eq!(lower_kind::tuple_variant(4).to_string(), "4");
    assert_eq!(lower_kind::Forward { Inner: Leaf }.to_string(), "leaf");
    assert!(lower_kind::from(std::fmt::Error).source().is_some());
    let generic = Generic::<Leaf, 5> { Value: "v", Cause: None };
    assert_eq!(generic.to_string(), "v 5");
    assert_eq!(lower_transparent::from(Leaf).to_string(), "leaf");
}
