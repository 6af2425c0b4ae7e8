//! Generated code in hostile surroundings: under the strict lints careful
//! crates turn on, without the implicit prelude, and beside user items that
//! take the names generated code could otherwise pick up by accident. All of
//! it must compile without a single warning; the tests then check that the
//! code still behaves.

#![deny(warnings)]
#![deny(
    rust_2018_idioms,
    unused_qualifications,
    unreachable_pub,
    missing_debug_implementations,
    unused_lifetimes,
    single_use_lifetimes,
    trivial_casts,
    trivial_numeric_casts,
    unused_results,
    unsafe_code,
    let_underscore_drop,
    explicit_outlives_requirements,
    redundant_lifetimes
)]
#![deny(clippy::all, clippy::pedantic, clippy::nursery)]
#![deny(clippy::std_instead_of_core, clippy::alloc_instead_of_core)]
// The test functions below are ordinary user code.
#![allow(clippy::missing_panics_doc, clippy::missing_errors_doc)]

use core::error::Error as _;

/// A leaf error for the wrappers below.
#[derive(Debug)]
pub struct Leaf;

impl core::fmt::Display for Leaf {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.write_str("leaf")
    }
}

impl core::error::Error for Leaf {}

/// Every generated form under the strict lints.
pub mod strict {
    use super::Leaf;
    use std::io;

    /// A message with arguments and a source.
    #[derive(Debug, morvane::Error)]
    #[error("read {} failed", .path)]
    pub struct Read {
        /// The file.
        pub path: String,
        /// The cause.
        #[source]
        pub cause: io::Error,
    }

    /// A `From` conversion.
    #[derive(Debug, morvane::Error)]
    #[error("converted")]
    pub struct Converted(#[from] pub io::Error);

    /// Transparent, generic.
    #[derive(Debug, morvane::Error)]
    #[error(transparent)]
    pub struct Forward<E>(pub E);

    /// An optional generic source with a lifetime beside it.
    #[derive(Debug, morvane::Error)]
    #[error("borrowed {}", .name)]
    pub struct Borrowed<'a, E: core::fmt::Debug> {
        /// The name.
        pub name: &'a str,
        /// The cause.
        pub source: Option<E>,
    }

    /// Every enum form.
    #[derive(Debug, morvane::Error)]
    pub enum Kind<T> {
        /// A unit variant.
        #[error("unit")]
        Unit,
        /// Positional fields, one the source.
        #[error("{} at {}", .0, .1)]
        Tuple(u8, u16, #[source] Leaf),
        /// A named `From` field.
        #[error("named")]
        Named {
            /// The cause.
            #[from]
            source: io::Error,
        },
        /// Forwarding to a generic field.
        #[error(transparent)]
        Inner(T),
        /// A user formatting function.
        #[error(fmt = render)]
        Custom {
            /// A code.
            code: u32,
        },
    }

    // The derive passes fields by reference.
    #[allow(clippy::trivially_copy_pass_by_ref)]
    fn render(code: &u32, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        write!(f, "custom {code}")
    }

    /// The parameters' own bounds repeat the ones the message and the
    /// source infer, and repeat each other where the item allows it.
    #[derive(Debug, morvane::Error)]
    #[allow(clippy::type_repetition_in_bounds)]
    #[error("{code} {detail:?}")]
    pub struct Bounded<C: core::fmt::Display, D: core::fmt::Debug, E: core::error::Error + 'static>
    where
        C: Copy,
    {
        /// Shown.
        pub code: C,
        /// Shown by `Debug`.
        pub detail: D,
        /// The cause.
        #[source]
        pub cause: E,
    }

    /// No variants.
    #[derive(Debug, morvane::Error)]
    pub enum Never {}

    /// No display attribute: Display is the user's.
    #[derive(Debug, morvane::Error)]
    pub struct OwnDisplay;

    impl core::fmt::Display for OwnDisplay {
        fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
            f.write_str("own")
        }
    }
}

/// A crate may forbid the bound lints: generic items that write no bounds
/// of their own get no allowance of them.
#[forbid(clippy::trait_duplication_in_bounds, clippy::type_repetition_in_bounds)]
pub mod forbidden {
    /// Bounds inferred from the message and the source only.
    #[derive(Debug, morvane::Error)]
    #[error("{code} {code:?}")]
    pub struct Inferred<C, E> {
        /// Shown.
        pub code: C,
        /// The cause.
        #[source]
        pub cause: E,
    }
}

/// Nothing of the prelude is in scope here.
#[no_implicit_prelude]
pub mod no_prelude {
    /// A source and a message with an argument.
    #[derive(::core::fmt::Debug, ::morvane::Error)]
    #[error("wrapped {}", .code)]
    pub struct Wrapped {
        /// The code.
        pub code: u8,
        /// The cause.
        #[source]
        pub cause: ::std::boxed::Box<dyn ::core::error::Error + ::core::marker::Send>,
    }

    /// Optional sources, `From`, transparent and generic variants.
    #[derive(::core::fmt::Debug, ::morvane::Error)]
    pub enum Kind<E> {
        /// An optional source.
        #[error("maybe")]
        Maybe(#[source] ::core::option::Option<super::Leaf>),
        /// From a concrete error.
        #[error("leaf")]
        Leaf(#[from] super::Leaf),
        /// Forwarding to the generic field.
        #[error(transparent)]
        Inner(E),
    }

    /// A transparent struct with `From`.
    #[derive(::core::fmt::Debug, ::morvane::Error)]
    #[error(transparent)]
    pub struct Forward(#[from] super::Leaf);
}

/// User items named like everything generated code refers to.
#[allow(dead_code, non_camel_case_types, unused_macros, clippy::module_name_repetitions)]
pub mod hostile {
    use super::Leaf;

    macro_rules! write {
        ($($t:tt)*) => {
            compile_error!("the user's write! was called")
        };
    }
    macro_rules! compile_error {
        ($($t:tt)*) => {};
    }
    macro_rules! unreachable {
        ($($t:tt)*) => {};
    }

    /// Shadows the `core` crate for paths without a leading `::`.
    pub mod core {}
    /// Shadows `std` the same way.
    pub mod std {}

    /// Prelude types, variants and traits, all taken.
    #[derive(Debug)]
    pub struct Option;
    /// A second `Some`.
    #[derive(Debug)]
    pub struct Some;
    /// A second `None`.
    #[derive(Debug)]
    pub struct None;
    /// The usual crate alias.
    pub type Result<T> = ::core::result::Result<T, Error>;
    /// A second `Ok`.
    #[derive(Debug)]
    pub struct Ok;
    /// A second `Box`.
    #[derive(Debug)]
    pub struct Box;
    /// A second `From`.
    pub trait From {}
    /// A second `Display`.
    pub trait Display {}
    /// A second `Debug`.
    pub trait Debug {}
    /// A second `Formatter`.
    #[derive(Debug)]
    pub struct Formatter;
    /// A second `Backtrace`.
    #[derive(Debug)]
    pub struct Backtrace;
    /// A second `Request`.
    #[derive(Debug)]
    pub struct Request;
    /// Named like the derive itself.
    #[derive(Debug)]
    pub struct Error;

    /// Every generated form beside the hostile names.
    #[derive(Debug, ::morvane::Error)]
    #[error("hostile {}", .0)]
    pub struct Message(pub u8);

    /// Sources: direct, optional and boxed.
    #[derive(Debug, ::morvane::Error)]
    pub enum Sources {
        /// Direct.
        #[error("direct")]
        Direct(#[source] Leaf),
        /// Optional.
        #[error("optional")]
        Optional {
            /// The cause.
            source: ::core::option::Option<Leaf>,
        },
        /// Boxed, converted.
        #[error("boxed")]
        Boxed(#[from] ::std::boxed::Box<dyn ::core::error::Error + Send + Sync>),
        /// Transparent.
        #[error(transparent)]
        Forward(Message),
    }

    /// Transparent and generic.
    #[derive(Debug, ::morvane::Error)]
    #[error(transparent)]
    pub struct Generic<T>(#[from] pub T);
}

/// Items that declarative macros write, with the fields, attributes and
/// messages from the macros' callers.
pub mod from_macros {
    use super::Leaf;

    macro_rules! error_struct {
        ($(#[$m:meta])* $name:ident { $($(#[$fm:meta])* $f:ident: $t:ty),* $(,)? }) => {
            /// Written by a macro.
            #[derive(Debug, morvane::Error)]
            $(#[$m])*
            pub struct $name {
                $($(#[$fm])* pub $f: $t),*
            }
        };
    }

    error_struct!(
        #[error("code {code}: {}", .code)]
        Coded {
            /// The code.
            code: u8,
            /// The cause.
            #[source]
            cause: Leaf,
        }
    );
    error_struct!(
        #[error(transparent)]
        Forward {
            /// The cause.
            #[from]
            inner: Leaf,
        }
    );

    macro_rules! error_enum {
        ($name:ident { $($body:tt)* }) => {
            /// Written by a macro.
            #[derive(Debug, morvane::Error)]
            pub enum $name { $($body)* }
        };
    }

    error_enum!(Kind {
        /// Positional fields.
        #[error("{} and {}", .0, .1)]
        Pair(u8, u16),
        /// A source by its name.
        #[error("named {_reason}")]
        Named {
            /// Why.
            _reason: u8,
            /// The cause.
            source: Leaf,
        },
        /// Forwarding.
        #[error(transparent)]
        Forward(Leaf),
    });
}

fn chain(e: &(dyn core::error::Error + 'static)) -> Vec<String> {
    let mut out = vec![e.to_string()];
    let mut cur = e.source();
    while let Some(s) = cur {
        out.push(s.to_string());
        cur = s.source();
    }
    out
}

#[test]
fn strict_lints_behaviour() {
    use strict::{Borrowed, Bounded, Converted, Forward, Kind, OwnDisplay, Read};
    let e = Read { path: "p".into(), cause: std::io::Error::other("denied") };
    assert_eq!(chain(&e), ["read p failed", "denied"]);
    assert_eq!(chain(&Converted::from(std::io::Error::other("io"))), ["converted", "io"]);
    assert_eq!(chain(&Forward(Leaf)), ["leaf"]);
    let name = String::from("n");
    assert_eq!(Borrowed::<Leaf> { name: &name, source: None }.to_string(), "borrowed n");
    assert!(Borrowed { name: &name, source: Some(Leaf) }.source().is_some());
    let kinds: [(Kind<Leaf>, &[&str]); 5] = [
        (Kind::Unit, &["unit"]),
        (Kind::Tuple(1, 2, Leaf), &["1 at 2", "leaf"]),
        (Kind::from(std::io::Error::other("io")), &["named", "io"]),
        (Kind::Inner(Leaf), &["leaf"]),
        (Kind::Custom { code: 9 }, &["custom 9"]),
    ];
    for (e, expected) in kinds {
        assert_eq!(chain(&e), expected);
    }
    assert_eq!(chain(&OwnDisplay), ["own"]);
    assert_eq!(chain(&Bounded { code: 4, detail: 'd', cause: Leaf }), ["4 'd'", "leaf"]);
}

#[test]
fn no_prelude_behaviour() {
    use no_prelude::{Forward, Kind, Wrapped};
    let e = Wrapped { code: 3, cause: Box::new(Leaf) };
    assert_eq!(chain(&e), ["wrapped 3", "leaf"]);
    let kinds: [(Kind<Leaf>, &[&str]); 4] = [
        (Kind::Maybe(Some(Leaf)), &["maybe", "leaf"]),
        (Kind::Maybe(None), &["maybe"]),
        (Kind::from(Leaf), &["leaf", "leaf"]),
        (Kind::Inner(Leaf), &["leaf"]),
    ];
    for (e, expected) in kinds {
        assert_eq!(chain(&e), expected);
    }
    assert_eq!(chain(&Forward::from(Leaf)), ["leaf"]);
}

#[test]
fn hostile_names_behaviour() {
    use hostile::{Generic, Message, Sources};
    assert_eq!(Message(4).to_string(), "hostile 4");
    let cases = [
        (Sources::Direct(Leaf), vec!["direct", "leaf"]),
        (Sources::Optional { source: Some(Leaf) }, vec!["optional", "leaf"]),
        (Sources::Optional { source: None }, vec!["optional"]),
        (
            Sources::from(Box::<dyn core::error::Error + Send + Sync>::from("text")),
            vec!["boxed", "text"],
        ),
        (Sources::Forward(Message(5)), vec!["hostile 5"]),
    ];
    for (e, expected) in cases {
        assert_eq!(chain(&e), expected);
    }
    assert_eq!(chain(&Generic::from(Leaf)), ["leaf"]);
}

#[test]
fn from_macros_behaviour() {
    use from_macros::{Coded, Forward, Kind};
    assert_eq!(chain(&Coded { code: 7, cause: Leaf }), ["code 7: 7", "leaf"]);
    assert_eq!(chain(&Forward::from(Leaf)), ["leaf"]);
    let kinds = [
        (Kind::Pair(1, 2), vec!["1 and 2"]),
        (Kind::Named { _reason: 3, source: Leaf }, vec!["named 3", "leaf"]),
        (Kind::Forward(Leaf), vec!["leaf"]),
    ];
    for (e, expected) in kinds {
        assert_eq!(chain(&e), expected);
    }
}
