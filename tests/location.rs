//! Location fields: a `From` conversion marked `#[track_caller]` records
//! where `?` converted the error, on stable Rust and through `provide` where
//! the compiler has the error-request API; and `#[from(others = default)]`,
//! which fills the fields beside the source with their defaults.

#![cfg_attr(morvane_nightly_tests, feature(error_generic_member_access))]
#![deny(warnings)]

use std::backtrace::Backtrace;
use std::error::Error as _;
use std::fmt;
use std::num::ParseIntError;
use std::panic::Location;

use morvane::Error;

#[derive(Debug, Error)]
#[error("not a number, at {location}")]
pub struct NumberError {
    #[from]
    source: ParseIntError,
    location: &'static Location<'static>,
}

/// Two levels, each recording its own `?`.
#[derive(Debug, Error)]
pub enum ConfigError {
    #[error("bad port")]
    Port {
        #[from]
        source: NumberError,
        #[location]
        at: &'static core::panic::Location<'static>,
    },
    #[error("missing {0}")]
    Missing(&'static str),
}

// Each sets `line` to the line of its `?`; the location's column is that
// of the expression `?` applies to.
fn parse(text: &str, line: &mut u32) -> Result<u16, NumberError> {
    *line = line!() + 1;
    let value = text.parse::<u16>()?;
    Ok(value)
}

fn port(text: &str, line: &mut u32, inner: &mut u32) -> Result<u16, ConfigError> {
    *line = line!() + 1;
    let port = parse(text, inner)?;
    Ok(port)
}

fn assert_at(location: &Location<'_>, line: u32, column: u32) {
    assert_eq!((location.file(), location.line(), location.column()), (file!(), line, column));
}

#[test]
fn question_mark_records_its_own_line_and_column() {
    let mut line = 0;
    let e = parse("x", &mut line).unwrap_err();
    assert_at(e.location, line, 17);
    assert_eq!(e.to_string(), format!("not a number, at {}:{line}:17", file!()));
    assert_eq!(e.source().unwrap().to_string(), "invalid digit found in string");

    // Through two conversions: each level keeps the `?` that made it.
    let (mut outer, mut inner) = (0, 0);
    let ConfigError::Port { source, at } = port("x", &mut outer, &mut inner).unwrap_err() else {
        panic!()
    };
    assert_at(at, outer, 16);
    assert_at(source.location, inner, 17);
    assert_ne!(outer, inner);

    // `From::from` and `.into()` called directly record their caller too
    // (a method call at its name).
    let line = line!() + 1;
    let e = NumberError::from("x".parse::<u8>().unwrap_err());
    assert_at(e.location, line, 13);
    let line = line!() + 1;
    let e: NumberError = "y".parse::<u8>().unwrap_err().into();
    assert_at(e.location, line, 57);

    // A closure's conversion records the closure; one passed as a function
    // is called from inside `core`, which is what it records.
    let line = line!() + 2;
    #[allow(clippy::redundant_closure)] // the closure is what is tested
    let e = "z".parse::<u8>().map_err(|e| NumberError::from(e)).unwrap_err();
    assert_at(e.location, line, 43);
    let e = "z".parse::<u8>().map_err(NumberError::from).unwrap_err();
    assert_ne!(e.location.file(), file!());
}

#[test]
fn a_location_field_is_an_ordinary_field_otherwise() {
    // Built by hand, it holds what the caller put there.
    let here = Location::caller();
    let e = ConfigError::Port {
        source: NumberError { source: "z".parse::<u8>().unwrap_err(), location: here },
        at: here,
    };
    assert!(std::ptr::eq(
        match &e {
            ConfigError::Port { at, .. } => *at,
            ConfigError::Missing(_) => unreachable!(),
        },
        here
    ));
    assert_eq!(e.to_string(), "bad port");
    assert_eq!(ConfigError::Missing("host").to_string(), "missing host");
    // A report shows the messages alone; a location is shown by a message
    // that names it.
    let report = morvane::Report::new(e).to_string();
    assert_eq!(report, format!("bad port: not a number, at {here}: invalid digit found in string"));
}

/// A type of the user's named `Location`, without the shape of
/// `&'static Location<'static>`, is an ordinary field: no `From` fills it,
/// so the struct needs it to be the source or a backtrace to derive `From`.
mod lookalike {
    #[derive(Debug, Default, PartialEq)]
    pub struct Location {
        pub line: u32,
    }

    #[derive(Debug, morvane::Error)]
    #[error("at line {}", .location.line)]
    pub struct Positioned {
        pub location: Location,
        pub borrowed: &'static Location,
        #[source]
        pub source: std::fmt::Error,
    }

    #[derive(Debug, morvane::Error)]
    #[error("defaulted")]
    pub struct Defaulted {
        #[from(others = default)]
        pub source: std::fmt::Error,
        pub location: Location,
    }

    static LINE_9: Location = Location { line: 9 };

    #[test]
    fn stays_an_ordinary_field() {
        let e = Positioned {
            location: Location { line: 3 },
            borrowed: &LINE_9,
            source: std::fmt::Error,
        };
        assert_eq!(e.to_string(), "at line 3");
        assert_eq!(e.borrowed.line, 9);
        assert_eq!(Defaulted::from(std::fmt::Error).location, Location::default());
    }
}

// ---- `#[from]` beside context fields ----

#[derive(Debug, Error)]
pub enum RenderError {
    #[error("template error in {path:?}")]
    Template {
        path: Option<String>,
        #[from(others = default)]
        source: fmt::Error,
        attempts: u32,
    },
    #[error("line {0}: {1}")]
    Line(usize, #[from(others = default)] ParseIntError, Vec<String>),
}

/// Generic, beside a backtrace and a location, which `From` fills as it
/// does without the opt-in.
#[derive(Debug, Error)]
#[error("{name}: {source}")]
pub struct Wrapped<E: std::error::Error + 'static, T: Default + fmt::Debug> {
    name: String,
    extra: T,
    #[from(others = default)]
    source: E,
    backtrace: Backtrace,
    location: &'static Location<'static>,
}

#[derive(Debug, Error)]
pub enum Generic<E: std::error::Error + 'static, T: Default + fmt::Debug> {
    #[error("generic")]
    Inner {
        #[from(others = default)]
        source: E,
        context: T,
        #[backtrace]
        trace: Option<Backtrace>,
        at: &'static Location<'static>,
    },
}

fn render() -> Result<(), RenderError> {
    Err(fmt::Error)?;
    Ok(())
}

#[test]
fn from_fills_the_other_fields_with_their_defaults() {
    let RenderError::Template { path, attempts, .. } = render().unwrap_err() else { panic!() };
    assert_eq!((path, attempts), (None, 0));
    let e = RenderError::from("q".parse::<u8>().unwrap_err());
    assert_eq!(e.to_string(), "line 0: invalid digit found in string");
    let RenderError::Line(0, _, lines) = e else { panic!() };
    assert!(lines.is_empty());

    let line = line!() + 1;
    let e: Wrapped<fmt::Error, Vec<u8>> = fmt::Error.into();
    assert_eq!((e.name.as_str(), e.extra.len()), ("", 0));
    assert_at(e.location, line, 54);
    assert_eq!(e.to_string(), ": an error occurred when formatting an argument");
    assert!(e.source().is_some());
    let _ = e.backtrace.status();

    let line = line!() + 1;
    let Generic::Inner { context, trace, at, .. } = Generic::<fmt::Error, u8>::from(fmt::Error);
    assert_eq!(context, 0);
    assert!(trace.is_some());
    assert_at(at, line, 53);
}

/// Requests find the location, after the source's own.
#[cfg(morvane_nightly_tests)]
mod provide {
    use super::*;
    use std::error::request_ref;

    #[derive(Debug, Error)]
    #[error("leaf")]
    pub struct Leaf {
        location: &'static Location<'static>,
    }

    #[derive(Debug, Error)]
    pub enum Outer {
        #[error("wrapped")]
        Wrapped {
            #[from]
            source: Leaf,
            location: &'static Location<'static>,
        },
        #[error("traced")]
        Traced { backtrace: Backtrace, at: &'static Location<'static> },
        #[error("bare")]
        Bare,
    }

    #[test]
    fn requests_find_the_location() {
        let leaf = Leaf { location: Location::caller() };
        assert!(std::ptr::eq(request_ref::<Location<'static>>(&leaf).unwrap(), leaf.location));

        let e = parse("x", &mut 0).unwrap_err();
        assert!(std::ptr::eq(request_ref::<Location<'static>>(&e).unwrap(), e.location));

        // The source's location comes first, as a source's backtrace does.
        let inner = Leaf { location: Location::caller() };
        let inner_at = inner.location;
        let e = Outer::from(inner);
        assert!(std::ptr::eq(request_ref::<Location<'static>>(&e).unwrap(), inner_at));

        let here = Location::caller();
        let e = Outer::Traced { backtrace: Backtrace::capture(), at: here };
        assert!(std::ptr::eq(request_ref::<Location<'static>>(&e).unwrap(), here));
        assert!(request_ref::<Backtrace>(&e).is_some());
        assert!(request_ref::<Location<'static>>(&Outer::Bare).is_none());
    }
}
