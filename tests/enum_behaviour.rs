//! Enums deriving `Error`, compiled by rustc and exercised at run time:
//! Display and `source()` per variant, enum-level messages and what a
//! variant's own attribute overrides, `From` per variant, `fmt = path`
//! functions, generic enums and an enum without variants. (Backtraces are
//! tested in `backtrace.rs`.)

use std::error::Error as StdError;
use std::fmt::{self, Debug, Display};
use std::io;

use morvane::Error;

#[derive(Debug)]
pub struct Leaf(&'static str);

impl Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(self.0)
    }
}

impl StdError for Leaf {}

/// The error and its sources, outermost first, as their messages.
fn chain(e: &(dyn StdError + 'static)) -> Vec<String> {
    let mut out = vec![e.to_string()];
    let mut cur = e.source();
    while let Some(s) = cur {
        out.push(s.to_string());
        cur = s.source();
    }
    out
}

#[derive(Error, Debug)]
pub enum Load {
    #[error("not found")]
    NotFound,
    #[error("bad line {}: {}", .0, .1)]
    Syntax(usize, &'static str),
    #[error("cannot read {}", .path)]
    Read {
        path: &'static str,
        #[source]
        cause: io::Error,
    },
    #[error("by name")]
    Named { source: Leaf },
    #[error("maybe")]
    Maybe(#[source] Option<Leaf>),
    #[error("boxed")]
    Boxed(#[source] Box<dyn StdError + Send + Sync>),
    #[error(transparent)]
    Other(Leaf),
    #[error(transparent)]
    Nested(Box<Load>),
}

#[test]
fn display_and_source_per_variant() {
    let cases: Vec<(Load, Vec<&str>)> = vec![
        (Load::NotFound, vec!["not found"]),
        (Load::Syntax(3, "x = "), vec!["bad line 3: x = "]),
        (
            Load::Read { path: "a.toml", cause: io::Error::other("denied") },
            vec!["cannot read a.toml", "denied"],
        ),
        (Load::Named { source: Leaf("leaf") }, vec!["by name", "leaf"]),
        (Load::Maybe(Some(Leaf("leaf"))), vec!["maybe", "leaf"]),
        (Load::Maybe(None), vec!["maybe"]),
        (Load::Boxed(Box::new(Leaf("boxed leaf"))), vec!["boxed", "boxed leaf"]),
        // Transparent: the inner error's message and the inner error's sources.
        (Load::Other(Leaf("other")), vec!["other"]),
        (Load::Nested(Box::new(Load::Named { source: Leaf("deep") })), vec!["by name", "deep"]),
    ];
    for (e, expected) in cases {
        assert_eq!(chain(&e), expected, "{e:?}");
    }
}

/// The enum's message for every variant without one of its own.
#[derive(Error, Debug)]
#[error("shared message")]
pub enum Inherits {
    First,
    Second(u8),
    #[error("own message {}", .0)]
    Third(u8),
    #[error(transparent)]
    Fourth(Leaf),
    Fifth {
        source: Leaf,
    },
}

/// An enum-level `transparent` for every variant.
#[derive(Error, Debug)]
#[error(transparent)]
pub enum AllTransparent {
    Io(io::Error),
    Leaf { inner: Leaf },
}

#[test]
fn inherited_messages_and_own_ones() {
    let cases: Vec<(Inherits, Vec<&str>)> = vec![
        (Inherits::First, vec!["shared message"]),
        (Inherits::Second(2), vec!["shared message"]),
        (Inherits::Third(3), vec!["own message 3"]),
        (Inherits::Fourth(Leaf("fourth")), vec!["fourth"]),
        (Inherits::Fifth { source: Leaf("cause") }, vec!["shared message", "cause"]),
    ];
    for (e, expected) in cases {
        assert_eq!(chain(&e), expected, "{e:?}");
    }
    assert_eq!(chain(&AllTransparent::Io(io::Error::other("io"))), ["io"]);
    assert_eq!(chain(&AllTransparent::Leaf { inner: Leaf("leaf") }), ["leaf"]);
}

#[derive(Error, Debug)]
pub enum Converted {
    #[error("io")]
    Io(#[from] io::Error),
    #[error("leaf")]
    Leaf {
        #[from]
        source: Leaf,
    },
    #[error("optional")]
    Optional(#[from] Option<fmt::Error>),
    #[error(transparent)]
    Forwarded(#[from] Load),
}

fn convert_io() -> Result<(), Converted> {
    Err(io::Error::other("disk"))?;
    Ok(())
}

#[test]
fn from_per_variant() {
    let e = convert_io().unwrap_err();
    assert!(matches!(e, Converted::Io(_)));
    assert_eq!(chain(&e), ["io", "disk"]);

    let e = Converted::from(Leaf("leaf"));
    assert!(matches!(e, Converted::Leaf { .. }));
    assert_eq!(chain(&e), ["leaf", "leaf"]);

    // From the inner type into the optional field.
    let e = Converted::from(fmt::Error);
    assert!(matches!(e, Converted::Optional(Some(fmt::Error))));
    assert_eq!(chain(&e), ["optional", "an error occurred when formatting an argument"]);

    let e: Converted = Load::NotFound.into();
    assert_eq!(chain(&e), ["not found"]);
}

// ---- fmt = path ----

fn unit_text(f: &mut fmt::Formatter<'_>) -> fmt::Result {
    f.write_str("unit via function")
}

// The fields arrive as references, then the formatter.
fn pair_text(code: &u16, name: &&'static str, f: &mut fmt::Formatter<'_>) -> fmt::Result {
    write!(f, "{name} has code {code:#06x}")
}

mod text {
    use std::fmt;

    pub fn named(path: &String, line: &usize, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "{path}:{line}")
    }

    pub fn generic<T: fmt::Debug>(value: &T, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "generic {value:?}")
    }

    /// Honours the caller's format flags.
    pub fn padded(f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.pad("padded")
    }
}

#[derive(Error, Debug)]
pub enum Custom {
    #[error(fmt = unit_text)]
    Unit,
    #[error(fmt = pair_text)]
    Pair(u16, &'static str),
    #[error(fmt = text::named)]
    Named { path: String, line: usize },
    #[error(fmt = text::generic)]
    Generic(Vec<u8>),
    #[error(fmt = crate::text::padded)]
    Padded,
    #[error("a plain message beside them")]
    Plain,
}

#[test]
fn fmt_path_functions() {
    let cases = [
        (Custom::Unit, "unit via function"),
        (Custom::Pair(0x2a, "answer"), "answer has code 0x002a"),
        (Custom::Named { path: "src/lib.rs".into(), line: 7 }, "src/lib.rs:7"),
        (Custom::Generic(vec![1, 2]), "generic [1, 2]"),
        (Custom::Padded, "padded"),
        (Custom::Plain, "a plain message beside them"),
    ];
    for (e, text) in cases {
        assert_eq!(e.to_string(), text);
    }
    assert_eq!(format!("[{:>8}]", Custom::Padded), "[  padded]");
}

// ---- generics ----

#[derive(Error, Debug)]
pub enum Generic<E, T: Debug> {
    #[error(transparent)]
    Inner(E),
    #[error("wrapped")]
    Wrapped(#[source] E),
    #[error("maybe")]
    Maybe { source: Option<T> },
    #[error("value {:?}", .0)]
    Value(T),
}

#[derive(Error, Debug)]
pub enum GenericFrom<E> {
    #[error(transparent)]
    Inner(#[from] E),
}

fn generic_chain<E: StdError + 'static>(e: E) -> Vec<String> {
    chain(&e)
}

#[test]
fn generic_enums() {
    type G = Generic<Leaf, io::Error>;
    assert_eq!(generic_chain(G::Inner(Leaf("inner"))), ["inner"]);
    assert_eq!(generic_chain(G::Wrapped(Leaf("cause"))), ["wrapped", "cause"]);
    assert_eq!(generic_chain(G::Maybe { source: Some(io::Error::other("io")) }), ["maybe", "io"]);
    assert_eq!(generic_chain(G::Maybe { source: None }), ["maybe"]);
    let value = G::Value(io::Error::other("v"));
    assert!(value.to_string().starts_with("value Custom"), "{value}");

    let e: GenericFrom<Leaf> = Leaf("converted").into();
    assert_eq!(generic_chain(e), ["converted"]);
}

// ---- no variants ----

#[derive(Error, Debug)]
pub enum Never {}

fn never_fails() -> Result<u8, Never> {
    Ok(1)
}

/// An uninhabited error type in signatures that take any error.
fn describe<E: StdError>(r: Result<u8, E>) -> String {
    match r {
        Ok(v) => v.to_string(),
        Err(e) => e.to_string(),
    }
}

#[test]
fn enum_without_variants() {
    assert_eq!(describe(never_fails()), "1");
    let boxed: Result<u8, Box<dyn StdError>> = never_fails().map_err(Into::into);
    assert_eq!(boxed.unwrap(), 1);
}
