//! Structs deriving `Error`, compiled by rustc and exercised at run time:
//! messages, `source()` chains, transparent forwarding, `From` conversions
//! and generic structs. (Backtraces need the unstable request API; they are
//! tested in `backtrace.rs`.)

use std::error::Error as StdError;
use std::fmt::{self, Debug, Display};
use std::io;

use morvane::Error;

/// A hand-written leaf error with an optional cause of its own, so chains
/// can be checked to full depth.
#[derive(Debug)]
pub struct Leaf {
    name: &'static str,
    cause: Option<Box<Leaf>>,
}

impl Leaf {
    fn new(name: &'static str) -> Leaf {
        Leaf { name, cause: None }
    }
    fn caused_by(name: &'static str, cause: Leaf) -> Leaf {
        Leaf { name, cause: Some(Box::new(cause)) }
    }
}

impl Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(self.name)
    }
}

impl StdError for Leaf {
    fn source(&self) -> Option<&(dyn StdError + 'static)> {
        self.cause.as_deref().map(|c| c as &(dyn StdError + 'static))
    }
}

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

// ---- messages ----

#[derive(Error, Debug)]
#[error("plain message")]
pub struct Unit;

#[derive(Error, Debug)]
#[error("{} of {}", .0, .1)]
pub struct Pair(pub u8, pub u16);

#[derive(Error, Debug)]
#[error("cannot open {}: {:?} (attempt {})", .path, .mode, .attempt + 1)]
pub struct Open {
    pub path: String,
    pub mode: char,
    pub attempt: u32,
}

#[derive(Error, Debug)]
#[error("braces {{}} and {{{}}}", .0)]
pub struct Escaped(pub u8);

#[derive(Error, Debug)]
#[error("trailing comma")]
pub struct TrailingComma;

#[derive(Error, Debug)]
#[error("raw field {}", .r#type)]
pub struct KeywordField {
    pub r#type: &'static str,
}

/// No display attribute: the user writes Display, the derive the error impl.
#[derive(Error, Debug)]
pub struct OwnDisplay {
    pub code: i32,
}

impl Display for OwnDisplay {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "own display {}", self.code)
    }
}

#[test]
fn messages() {
    let open = Open { path: "/tmp/x".into(), mode: 'w', attempt: 2 };
    let cases: [(&dyn StdError, &str); 7] = [
        (&Unit, "plain message"),
        (&Pair(3, 400), "3 of 400"),
        (&open, "cannot open /tmp/x: 'w' (attempt 3)"),
        (&Escaped(7), "braces {} and {7}"),
        (&TrailingComma, "trailing comma"),
        (&KeywordField { r#type: "kw" }, "raw field kw"),
        (&OwnDisplay { code: -1 }, "own display -1"),
    ];
    for (e, text) in cases {
        assert_eq!(e.to_string(), text);
        assert!(e.source().is_none(), "{text}: no source field");
    }
}

// ---- sources ----

#[derive(Error, Debug)]
#[error("marked")]
pub struct Marked {
    #[source]
    pub cause: Leaf,
    pub note: &'static str,
}

#[derive(Error, Debug)]
#[error("by name")]
pub struct ByName {
    pub source: Leaf,
}

#[derive(Error, Debug)]
#[error("positional")]
pub struct Positional(pub u8, #[source] pub Leaf);

#[derive(Error, Debug)]
#[error("maybe")]
pub struct Maybe {
    #[source]
    pub cause: Option<Leaf>,
}

#[derive(Error, Debug)]
#[error("boxed")]
pub struct Boxed {
    pub source: Box<dyn StdError + Send + Sync>,
}

#[derive(Error, Debug)]
#[error("optional boxed")]
pub struct MaybeBoxed {
    pub source: Option<Box<dyn StdError + Send + Sync + 'static>>,
}

/// `r#source` is not the field named `source`: no source.
#[derive(Error, Debug)]
#[error("raw source")]
pub struct RawSource {
    pub r#source: Leaf,
}

#[derive(Error, Debug)]
#[error("outer")]
pub struct Outer {
    #[source]
    pub middle: Marked,
}

#[test]
fn source_chains() {
    let deep = || Leaf::caused_by("leaf", Leaf::new("root"));
    let cases: Vec<(Box<dyn StdError>, Vec<&str>)> = vec![
        (Box::new(Marked { cause: deep(), note: "n" }), vec!["marked", "leaf", "root"]),
        (Box::new(ByName { source: deep() }), vec!["by name", "leaf", "root"]),
        (Box::new(Positional(1, Leaf::new("leaf"))), vec!["positional", "leaf"]),
        (Box::new(Maybe { cause: Some(deep()) }), vec!["maybe", "leaf", "root"]),
        (Box::new(Maybe { cause: None }), vec!["maybe"]),
        (Box::new(Boxed { source: Box::new(deep()) }), vec!["boxed", "leaf", "root"]),
        (Box::new(Boxed { source: Box::new(Pair(1, 2)) }), vec!["boxed", "1 of 2"]),
        (
            Box::new(MaybeBoxed { source: Some(Box::new(Leaf::new("leaf"))) }),
            vec!["optional boxed", "leaf"],
        ),
        (Box::new(MaybeBoxed { source: None }), vec!["optional boxed"]),
        (Box::new(RawSource { r#source: Leaf::new("leaf") }), vec!["raw source"]),
        (
            Box::new(Outer { middle: Marked { cause: deep(), note: "n" } }),
            vec!["outer", "marked", "leaf", "root"],
        ),
    ];
    for (e, expected) in cases {
        assert_eq!(chain(&*e), expected);
    }
}

#[test]
fn source_is_the_field_itself() {
    let e = Marked { cause: Leaf::new("leaf"), note: "n" };
    let source = e.source().expect("a source");
    assert!(std::ptr::addr_eq(source, &e.cause));
    let boxed = Boxed { source: Box::new(Leaf::new("leaf")) };
    let source = boxed.source().expect("a source");
    assert!(std::ptr::addr_eq(source, &*boxed.source));
}

// ---- transparent ----

#[derive(Error, Debug)]
#[error(transparent)]
pub struct Forward(Leaf);

#[derive(Error, Debug)]
#[error(transparent)]
pub struct ForwardNamed {
    inner: Marked,
}

#[derive(Error, Debug)]
#[error(transparent)]
pub struct ForwardBoxed(Box<dyn StdError + Send + Sync>);

#[test]
fn transparent_forwards_display_and_source() {
    // The wrapper is invisible: its message and its sources are the inner
    // error's, so the chain skips the inner error itself.
    let cases: Vec<(Box<dyn StdError>, Vec<&str>)> = vec![
        (Box::new(Forward(Leaf::caused_by("leaf", Leaf::new("root")))), vec!["leaf", "root"]),
        (Box::new(Forward(Leaf::new("alone"))), vec!["alone"]),
        (
            Box::new(ForwardNamed { inner: Marked { cause: Leaf::new("leaf"), note: "n" } }),
            vec!["marked", "leaf"],
        ),
        (Box::new(ForwardBoxed(Box::new(Pair(5, 6)))), vec!["5 of 6"]),
        (
            Box::new(ForwardBoxed(Box::new(ByName { source: Leaf::new("leaf") }))),
            vec!["by name", "leaf"],
        ),
    ];
    for (e, expected) in cases {
        assert_eq!(chain(&*e), expected);
    }
    // Format flags reach the inner Display.
    assert_eq!(format!("{:>8}", Forward(Leaf::new("pad"))), format!("{:>8}", Leaf::new("pad")));
}

// ---- From ----

#[derive(Error, Debug)]
#[error("io failed")]
pub struct IoFailed(#[from] io::Error);

#[derive(Error, Debug)]
#[error("named from")]
pub struct NamedFrom {
    #[from]
    pub source: Leaf,
}

#[derive(Error, Debug)]
#[error("optional from")]
pub struct OptionalFrom {
    #[from]
    pub cause: Option<Leaf>,
}

#[derive(Error, Debug)]
#[error(transparent)]
pub struct TransparentFrom(#[from] Marked);

fn fails() -> Result<(), io::Error> {
    Err(io::Error::new(io::ErrorKind::PermissionDenied, "denied"))
}

fn question_mark() -> Result<(), IoFailed> {
    fails()?;
    Ok(())
}

#[test]
fn from_conversions() {
    let e = question_mark().unwrap_err();
    assert_eq!(chain(&e), ["io failed", "denied"]);
    assert_eq!(e.0.kind(), io::ErrorKind::PermissionDenied);

    let e = NamedFrom::from(Leaf::new("leaf"));
    assert_eq!(e.source.name, "leaf");

    // From the inner type into the optional field.
    let e: OptionalFrom = Leaf::new("inner").into();
    assert_eq!(chain(&e), ["optional from", "inner"]);

    let e = TransparentFrom::from(Marked { cause: Leaf::new("leaf"), note: "n" });
    assert_eq!(chain(&e), ["marked", "leaf"]);
}

// ---- generics ----

#[derive(Error, Debug)]
#[error("wrapped")]
pub struct Wrapped<E> {
    #[source]
    pub inner: E,
}

#[derive(Error, Debug)]
#[error("maybe wrapped")]
pub struct MaybeWrapped<E: Debug> {
    pub source: Option<E>,
}

#[derive(Error, Debug)]
#[error(transparent)]
pub struct Generic<E>(#[from] E);

#[derive(Error, Debug)]
#[error("{}: {}", .context, .value)]
pub struct Context<'a, T: Display, const N: usize>
where
    T: Debug,
{
    pub context: &'a str,
    pub value: T,
    pub extra: [u8; N],
}

#[derive(Error, Debug)]
#[error("with a default")]
pub struct Defaulted<E = Leaf> {
    #[source]
    pub inner: E,
}

/// Generic over a lifetime only: no bounds on `Self` are needed.
#[derive(Error, Debug)]
#[error("borrowed {}", .0)]
pub struct Borrowed<'a>(pub &'a str);

fn generic_chain<E: StdError + 'static>(e: E) -> Vec<String> {
    chain(&e)
}

#[test]
fn generic_structs() {
    assert_eq!(generic_chain(Wrapped { inner: Leaf::new("leaf") }), ["wrapped", "leaf"]);
    let nested = Wrapped { inner: Wrapped { inner: Pair(1, 2) } };
    assert_eq!(generic_chain(nested), ["wrapped", "wrapped", "1 of 2"]);
    assert_eq!(
        generic_chain(MaybeWrapped { source: Some(io::Error::other("io")) }),
        ["maybe wrapped", "io"]
    );
    assert_eq!(generic_chain(MaybeWrapped::<Leaf> { source: None }), ["maybe wrapped"]);

    let e: Generic<Leaf> = Leaf::caused_by("leaf", Leaf::new("root")).into();
    assert_eq!(generic_chain(e), ["leaf", "root"]);
    let e: Generic<io::Error> = io::Error::other("plain io").into();
    assert_eq!(e.to_string(), "plain io");

    let text = String::from("ctx");
    let e = Context { context: &text, value: 4.5, extra: [0; 3] };
    assert_eq!(e.to_string(), "ctx: 4.5");
    assert!(e.source().is_none());

    let e: Defaulted = Defaulted { inner: Leaf::new("leaf") };
    assert_eq!(generic_chain(e), ["with a default", "leaf"]);

    let owned = String::from("short-lived");
    let e = Borrowed(&owned);
    assert_eq!(e.to_string(), "borrowed short-lived");
    let as_error: &dyn StdError = &e;
    assert!(as_error.source().is_none());
}
