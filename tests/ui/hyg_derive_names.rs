// run
// Fields named like the names the derive declares for itself: the
// formatter, the conversion's parameter and the arms' bindings are out of
// reach of the fields' bindings, so every impl still means what it says.
use std::error::Error as _;
use std::io;

#[derive(Debug, morvane::Error)]
#[error("flag {__formatter}, count {request}")]
pub struct Named {
    pub __formatter: bool,
    pub request: u8,
}

#[derive(Debug, morvane::Error)]
pub enum Kinds {
    #[error("{__formatter} {source:?} {transparent}")]
    Fields {
        __formatter: u8,
        transparent: u8,
        #[source]
        source: io::Error,
    },
    #[error("{0} {1}")]
    Tuple(u8, u8),
    #[error(transparent)]
    Wrapped { __formatter: io::Error },
    #[error("from")]
    Converted {
        #[from]
        source: std::fmt::Error,
    },
}

fn main() {
    let named = Named { __formatter: true, request: 3 };
    assert_eq!(named.to_string(), "flag true, count 3");
    let fields = Kinds::Fields { __formatter: 1, transparent: 2, source: io::Error::other("x") };
    assert_eq!(fields.to_string(), r#"1 Custom { kind: Other, error: "x" } 2"#);
    assert_eq!(fields.source().unwrap().to_string(), "x");
    assert_eq!(Kinds::Tuple(4, 5).to_string(), "4 5");
    let wrapped = Kinds::Wrapped { __formatter: io::Error::other("inner") };
    assert_eq!(wrapped.to_string(), "inner");
    let converted: Kinds = std::fmt::Error.into();
    assert_eq!(converted.to_string(), "from");
    assert!(converted.source().is_some());
}
