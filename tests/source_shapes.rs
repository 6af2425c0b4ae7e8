//! The shapes a source can take: an error, a reference to one, a smart
//! pointer to an error or to an error object, up to three `Deref` steps
//! down, a type of the user's that derefs to an error, and options of
//! these; as `#[source]`, `#[from]` and transparent fields, in structs and
//! enums. Each must be found, as the same error type the field's own
//! `Error` impl or `Deref` chain leads to; with the error-request API,
//! requests must reach it.

#![cfg_attr(morvane_nightly_tests, feature(error_generic_member_access))]
#![deny(warnings)]

use std::error::Error as StdError;
use std::fmt;
use std::ops::Deref;
use std::rc::Rc;
use std::sync::Arc;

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

static LEAF: Leaf = Leaf;

/// A report type that is no error itself but derefs to its error object.
#[derive(Debug)]
pub struct Report(Box<dyn StdError + Send + Sync>);

impl Deref for Report {
    type Target = dyn StdError + Send + Sync;
    fn deref(&self) -> &Self::Target {
        &*self.0
    }
}

impl fmt::Display for Report {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        self.0.fmt(f)
    }
}

pub type BoxError = Box<dyn StdError + Send + Sync>;

macro_rules! shapes {
    ($($module:ident: $ty:ty = $value:expr;)*) => {$(
        mod $module {
            #[allow(unused_imports)]
            use super::*;

            pub type Shape = $ty;

            pub fn value() -> Shape {
                $value
            }

            #[derive(Debug, morvane::Error)]
            #[error("marked")]
            pub struct Marked {
                #[source]
                pub cause: Shape,
                pub backtrace: std::backtrace::Backtrace,
            }

            #[derive(Debug, morvane::Error)]
            #[error("optional")]
            pub struct Optional(#[source] pub Option<Shape>);

            #[derive(Debug, morvane::Error)]
            #[error(transparent)]
            pub struct Transparent(#[from] pub Shape);

            #[derive(Debug, morvane::Error)]
            pub enum Kind {
                #[error("converted")]
                Converted(#[from] Shape),
                #[error("optional")]
                Optional { source: Option<Shape>, backtrace: std::backtrace::Backtrace },
                #[error(transparent)]
                Transparent(Shape),
            }

            // Each form with the source `Marked` finds beneath it.
            pub fn all() -> Vec<(Box<dyn StdError>, bool)> {
                let trace = std::backtrace::Backtrace::disabled;
                vec![
                    (Box::new(Marked { cause: value(), backtrace: trace() }), false),
                    (Box::new(Optional(Some(value()))), false),
                    (Box::new(Transparent::from(value())), true),
                    (Box::new(Kind::from(value())), false),
                    (Box::new(Kind::Optional { source: Some(value()), backtrace: trace() }), false),
                    (Box::new(Kind::Transparent(value())), true),
                ]
            }
        }
    )*};
}

shapes! {
    concrete: Leaf = Leaf;
    reference: &'static Leaf = &LEAF;
    object_reference: &'static (dyn StdError + Send + Sync) = &LEAF;
    boxed: Box<Leaf> = Box::new(Leaf);
    rc: Rc<Leaf> = Rc::new(Leaf);
    arc: Arc<Leaf> = Arc::new(Leaf);
    arc_object: Arc<dyn StdError + Send + Sync> = Arc::new(Leaf);
    alias: BoxError = Box::new(Leaf);
    report: Report = Report(Box::new(Leaf));
    rc_box: Rc<Box<dyn StdError>> = Rc::new(Box::new(Leaf));
    arc_alias: Arc<BoxError> = Arc::new(Box::new(Leaf));
    reference_box: &'static BoxError = Box::leak(Box::new(Box::new(Leaf) as BoxError));
    three_steps: Box<Rc<Box<dyn StdError>>> = Box::new(Rc::new(Box::new(Leaf)));
}

/// The error `Marked` reports as its source for each shape: the field's
/// own type where that is an error (`Box<Leaf>`, `Arc<…>`; `Rc` is none), else the
/// error its references and `Deref` steps lead to.
fn source_kind(e: &(dyn StdError + 'static)) -> &'static str {
    if e.is::<Leaf>() {
        "Leaf"
    } else if e.is::<Box<Leaf>>() {
        "Box<Leaf>"
    } else if e.is::<Arc<Leaf>>() {
        "Arc<Leaf>"
    } else if e.is::<Arc<dyn StdError + Send + Sync>>() {
        "Arc<dyn Error>"
    } else {
        "other"
    }
}

type Forms = fn() -> Vec<(Box<dyn StdError>, bool)>;

const SHAPES: &[(&str, Forms)] = &[
    ("concrete", concrete::all),
    ("reference", reference::all),
    ("object_reference", object_reference::all),
    ("boxed", boxed::all),
    ("rc", rc::all),
    ("arc", arc::all),
    ("arc_object", arc_object::all),
    ("alias", alias::all),
    ("report", report::all),
    ("rc_box", rc_box::all),
    ("arc_alias", arc_alias::all),
    ("reference_box", reference_box::all),
    ("three_steps", three_steps::all),
];

#[test]
fn every_shape_is_a_source() {
    for (name, forms) in SHAPES {
        for (e, transparent) in forms() {
            if transparent {
                // The field's message and source (a leaf has none).
                assert_eq!(e.to_string(), "leaf", "{name}");
                assert!(e.source().is_none(), "{name}");
            } else {
                let source = e.source().unwrap_or_else(|| panic!("{name}: no source"));
                assert_eq!(source.to_string(), "leaf", "{name}");
            }
        }
    }
}

#[test]
fn the_source_is_the_error_the_field_leads_to() {
    let expected = [
        ("concrete", "Leaf"),
        ("reference", "Leaf"),
        ("object_reference", "Leaf"),
        ("boxed", "Box<Leaf>"),
        ("rc", "Leaf"),
        ("arc", "Arc<Leaf>"),
        ("arc_object", "Arc<dyn Error>"),
        ("alias", "Leaf"),
        ("report", "Leaf"),
        ("rc_box", "Leaf"),
        ("arc_alias", "Leaf"),
        ("reference_box", "Leaf"),
        ("three_steps", "Leaf"),
    ];
    for ((name, forms), (expected_name, kind)) in SHAPES.iter().zip(expected) {
        assert_eq!(*name, expected_name);
        let (marked, _) = forms().swap_remove(0);
        assert_eq!(source_kind(marked.source().unwrap()), kind, "{name}");
    }
}

// Optional sources that are absent, and a generic source and transparent
// field bounded by `Error` alone.
#[derive(Debug, morvane::Error)]
#[error("generic")]
pub struct Generic<E> {
    #[source]
    cause: Option<E>,
}

#[derive(Debug, morvane::Error)]
#[error(transparent)]
pub struct Forward<E>(E);

/// A transparent field that borrows: the object need not be `'static`.
#[derive(Debug, morvane::Error)]
#[error("borrowed {0}")]
pub struct Borrowed<'a>(&'a str);

#[derive(Debug, morvane::Error)]
#[error(transparent)]
pub struct ForwardBorrowed<'a>(Borrowed<'a>);

#[test]
fn generic_absent_and_borrowing_sources() {
    assert!(reference::Optional(None).source().is_none());
    assert!(three_steps::Optional(None).source().is_none());
    let some = Generic { cause: Some(Arc::new(Leaf)) };
    assert_eq!(some.source().map(|s| s.to_string()).as_deref(), Some("leaf"));
    assert!(Generic::<Leaf> { cause: None }.source().is_none());
    let forwarded =
        Forward(concrete::Marked { cause: Leaf, backtrace: std::backtrace::Backtrace::disabled() });
    assert_eq!(forwarded.to_string(), "marked");
    assert_eq!(forwarded.source().map(|s| s.to_string()).as_deref(), Some("leaf"));
    let text = String::from("text");
    let borrowed = ForwardBorrowed(Borrowed(&text));
    assert_eq!(borrowed.to_string(), "borrowed text");
    assert!(borrowed.source().is_none());
}

// Generic sources behind pointers: each is an error for any `E: Error +
// 'static`, as hand-written impls bounded so would be, whether or not the
// pointer is an error itself (`Rc<E>` and `Pin<Box<E>>` are none).
#[derive(Debug, morvane::Error)]
pub enum Pointed<E> {
    #[error("rc")]
    Rc(#[source] Rc<E>),
    #[error("pinned")]
    Pinned(#[source] std::pin::Pin<Box<E>>),
    #[error("optional rc")]
    OptionalRc(#[source] Option<Rc<E>>),
    #[error("boxed")]
    Boxed(#[source] Box<E>),
    #[error("arc")]
    Arc(#[source] Arc<E>),
    #[error("rc box")]
    RcBox(#[source] Rc<Box<E>>),
    #[error(transparent)]
    Forward(Rc<E>),
}

#[derive(Debug, morvane::Error)]
#[error("static")]
pub struct StaticRef<E: 'static>(#[source] &'static E);

#[derive(Debug, morvane::Error)]
#[error("converted")]
pub struct PinnedFrom<E: 'static>(#[from] std::pin::Pin<&'static E>);

#[derive(Debug, morvane::Error)]
#[error(transparent)]
pub struct ForwardPinned<E>(std::pin::Pin<Rc<E>>);

// A recursive source: the item is an error through its own impl, for any
// message type, as a hand-written impl bounded by `T: Debug + Display +
// 'static` is.
#[derive(Debug, morvane::Error)]
#[error("{value}")]
pub struct Chain<T> {
    value: T,
    #[source]
    next: Option<Box<Chain<T>>>,
}

#[derive(Debug, morvane::Error)]
pub enum Tree<T> {
    #[error("leaf {0}")]
    Leaf(T),
    #[error("node")]
    Node(#[source] Rc<Self>),
}

fn source_text(e: &dyn StdError) -> Option<String> {
    e.source().map(|s| s.to_string())
}

#[test]
fn generic_sources_behind_pointers() {
    fn boxed(e: Pointed<Leaf>) -> Box<dyn StdError> {
        Box::new(e)
    }
    let forms = [
        boxed(Pointed::Rc(Rc::new(Leaf))),
        boxed(Pointed::Pinned(Box::pin(Leaf))),
        boxed(Pointed::OptionalRc(Some(Rc::new(Leaf)))),
        boxed(Pointed::Boxed(Box::new(Leaf))),
        boxed(Pointed::Arc(Arc::new(Leaf))),
        boxed(Pointed::RcBox(Rc::new(Box::new(Leaf)))),
        Box::new(StaticRef(&LEAF)),
        Box::new(PinnedFrom::from(std::pin::Pin::new(&LEAF))),
    ];
    for e in &forms {
        assert_eq!(source_text(&**e).as_deref(), Some("leaf"), "{e}");
    }
    assert!(source_text(&Pointed::<Leaf>::OptionalRc(None)).is_none());
    let forwarded = Pointed::Forward(Rc::new(Generic { cause: Some(Leaf) }));
    assert_eq!(
        (forwarded.to_string(), source_text(&forwarded).as_deref()),
        ("generic".into(), Some("leaf"))
    );
    let pinned = ForwardPinned(Rc::pin(Generic { cause: Some(Leaf) }));
    assert_eq!(source_text(&pinned).as_deref(), Some("leaf"));

    // `String` is no error: only the chain is.
    let chain =
        Chain { value: "outer", next: Some(Box::new(Chain { value: "inner", next: None })) };
    assert_eq!(source_text(&chain).as_deref(), Some("inner"));
    let tree = Tree::Node(Rc::new(Tree::Leaf(String::from("x"))));
    assert_eq!(source_text(&tree).as_deref(), Some("leaf x"));
}

#[cfg(morvane_nightly_tests)]
#[test]
fn requests_reach_the_source_through_every_shape() {
    use std::error::request_value;
    for (name, forms) in SHAPES {
        let forms = forms();
        // `Marked` and `Kind::Optional` forward requests to their source.
        for index in [0, 4] {
            assert_eq!(request_value::<u32>(&*forms[index].0), Some(7), "{name} #{index}");
        }
    }
}
