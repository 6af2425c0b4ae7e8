//! [`Report`]: an error printed with its chain of sources.
//!
//! An error's `Display` is its own message only; the causes behind it are
//! reached through [`source()`](core::error::Error::source). `Report` walks
//! that chain for printing, which is what a program's top level usually
//! wants, and what `main` shows when it returns `Err(report)`:
//!
//! ```
//! use morvane::Report;
//! use std::io;
//!
//! #[derive(Debug, morvane::Error)]
//! #[error("cannot start the service")]
//! pub struct StartError {
//!     #[from]
//!     source: ConfigError,
//! }
//!
//! #[derive(Debug, morvane::Error)]
//! #[error("cannot read {path}")]
//! pub struct ConfigError {
//!     path: String,
//!     #[source]
//!     cause: io::Error,
//! }
//!
//! fn start() -> Result<(), StartError> {
//!     let cause = io::Error::new(io::ErrorKind::NotFound, "no such file");
//!     Err(ConfigError { path: "app.conf".into(), cause })?
//! }
//!
//! // As `fn main() -> Result<(), Report<StartError>>` would, which prints
//! // `Error: ` and the report's `Debug` when it fails.
//! fn run() -> Result<(), Report<StartError>> {
//!     start()?;
//!     Ok(())
//! }
//!
//! let report = run().unwrap_err();
//! assert_eq!(
//!     report.to_string(),
//!     "cannot start the service: cannot read app.conf: no such file",
//! );
//! assert_eq!(
//!     format!("{report:?}"),
//!     "cannot start the service\n\
//!      \n\
//!      Caused by:\n   \
//!         0: cannot read app.conf\n   \
//!         1: no such file",
//! );
//! ```
//!
//! `Report` only formats: it holds the error as it is, adds no allocation
//! or backtrace of its own, and works in `no_std` on
//! [`core::error::Error`].
//!
//! # Boxed errors
//!
//! A `Box<dyn Error>` is not itself an `Error` (the standard library
//! implements the trait for a box of a sized error only), so a report of a
//! boxed error names the object: `Report<dyn Error>`,
//! `Report<dyn Error + Send>` or `Report<dyn Error + Send + Sync>` holds a
//! `Box` of it and prints exactly what a report of the error inside would.
//!
//! ```
//! # #[cfg(not(feature = "alloc"))] fn main() {}
//! # #[cfg(feature = "alloc")] fn main() {
//! use morvane::Report;
//! use std::error::Error;
//!
//! #[derive(Debug, morvane::Error)]
//! #[error("cannot load the plugin {0}")]
//! pub struct PluginError(&'static str, #[source] std::io::Error);
//!
//! fn load() -> Result<(), Box<dyn Error + Send + Sync>> {
//!     let cause = std::io::Error::other("bad magic number");
//!     Err(PluginError("gzip", cause))?
//! }
//!
//! // What `fn main() -> Result<(), Report<dyn Error + Send + Sync>>` returns.
//! fn run() -> Result<(), Report<dyn Error + Send + Sync>> {
//!     load()?; // a `Box<dyn Error + Send + Sync>`
//!     "42".parse::<u8>()?; // any `Error + Send + Sync` is boxed on the way
//!     Ok(())
//! }
//!
//! let report = run().unwrap_err();
//! assert_eq!(report.to_string(), "cannot load the plugin gzip: bad magic number");
//! assert_eq!(
//!     format!("{report:?}"),
//!     "cannot load the plugin gzip\n\nCaused by:\n      bad magic number",
//! );
//! assert!(report.inner().is::<PluginError>());
//! # }
//! ```
//!
//! # How `?` reaches a `Report`
//!
//! In one `From` step, as `?` reaches any error type: a function that
//! returns `Result<_, Report<E>>` takes `?` on a `Result<_, E>`, and one that
//! returns `Result<_, Report<dyn Error + ...>>` takes `?` on a result of
//! anything its `Box` converts from: the box itself, and for
//! `dyn Error` and `dyn Error + Send + Sync` any error type with those auto
//! traits, or a `&str` or `String` message. An error of another type needs
//! its own step first (`.map_err(E::from)?`), as it would for the box.
//! The boxed forms need the `alloc` feature, which `std` turns on.

use core::error::Error;
use core::fmt::{self, Write};
use core::iter::FusedIterator;

#[cfg(feature = "alloc")]
use alloc::boxed::Box;

/// An error, formatted with the chain of its sources.
///
/// - `{}` prints the chain on one line, the messages joined by `": "`:
///   `cannot start: cannot read app.conf: no such file`.
/// - `{:#}` and `{:?}` print the error's message, then a blank line and a
///   numbered "Caused by:" list of the sources (a single source goes
///   unnumbered); a message of several lines keeps its later lines indented
///   under its first. `main` prints a returned `Err` with `{:?}`, so
///   `fn main() -> Result<(), Report<E>>` shows every cause.
///
/// `E` is an error type, or an error object `dyn Error`,
/// `dyn Error + Send` or `dyn Error + Send + Sync` held in a `Box` (see
/// [boxed errors](crate::report#boxed-errors)). `From<E>` makes `?` wrap the
/// error; [`chain`](Report::chain) iterates over the error and its sources.
///
/// ```
/// use morvane::Report;
///
/// #[derive(Debug, morvane::Error)]
/// #[error("cannot parse the port")]
/// pub struct PortError(#[source] std::num::ParseIntError);
///
/// let report = Report::new(PortError("80x".parse::<u16>().unwrap_err()));
/// assert_eq!(report.to_string(), "cannot parse the port: invalid digit found in string");
/// assert_eq!(
///     format!("{report:#}"),
///     "cannot parse the port\n\nCaused by:\n      invalid digit found in string",
/// );
/// // `pretty` makes `{}` print over several lines as well.
/// assert_eq!(report.pretty(true).to_string().lines().count(), 4);
/// ```
pub struct Report<E: ?Sized + Reportable> {
    error: E::Owned,
    pretty: bool,
}

/// What a [`Report`] can hold: every error type, and with the `alloc`
/// feature the error objects `dyn Error`, `dyn Error + Send` and
/// `dyn Error + Send + Sync`, which it holds boxed. Not an interface: its
/// impls are this crate's.
// Hidden: rustdoc lists a visible trait's blanket impl on every error type
// of a user's crate, and nothing of this crate is to show there. Unsealed:
// a seal costs the runtime's build more than it guards here, since the
// blanket impl leaves a user nothing to implement it for but an object of
// their own.
#[doc(hidden)]
pub trait Reportable: Error {
    /// What a report of this error owns: the error itself, or a `Box` of the
    /// error object.
    type Owned;

    #[doc(hidden)]
    fn get(owned: &Self::Owned) -> &Self;

    #[doc(hidden)]
    fn as_dyn_error(&self) -> &(dyn Error + 'static)
    where
        Self: 'static;
}

// A blanket impl over sized errors, and impls for the unsized error objects:
// the two can never meet, which a blanket impl beside one for
// `Box<dyn Error>` could (the standard library may yet make that box an
// error).
impl<E: Error> Reportable for E {
    type Owned = E;

    #[inline]
    fn get(owned: &E) -> &E {
        owned
    }

    #[inline]
    fn as_dyn_error(&self) -> &(dyn Error + 'static)
    where
        Self: 'static,
    {
        self
    }
}

#[cfg(feature = "alloc")]
macro_rules! error_objects {
    ($($object:ty;)*) => {$(
        impl<'a> Reportable for $object {
            type Owned = Box<$object>;

            #[inline]
            fn get<'b>(owned: &'b Box<$object>) -> &'b $object {
                &**owned
            }

            #[inline]
            fn as_dyn_error(&self) -> &(dyn Error + 'static)
            where
                Self: 'static,
            {
                self
            }
        }

        /// Wraps anything the `Box` converts from, boxing it on the way.
        impl<'a, T: Into<Box<$object>>> From<T> for Report<$object> {
            #[inline]
            fn from(error: T) -> Report<$object> {
                Report { error: error.into(), pretty: false }
            }
        }
    )*};
}

#[cfg(feature = "alloc")]
error_objects! {
    dyn Error + 'a;
    dyn Error + Send + 'a;
    dyn Error + Send + Sync + 'a;
}

impl<E: Error> Report<E> {
    /// Wraps `error` as it is. `Report::from(error)` does the same where the
    /// report's type is known (as after `?`), and also boxes an error into a
    /// report of an error object; it is the type that tells the two apart.
    pub fn new(error: E) -> Report<E> {
        Report { error, pretty: false }
    }
}

impl<E: ?Sized + Reportable> Report<E> {
    /// With `true`, `{}` prints the multi-line form that `{:#}` and `{:?}`
    /// print.
    #[must_use]
    pub fn pretty(mut self, pretty: bool) -> Report<E> {
        self.pretty = pretty;
        self
    }

    /// The wrapped error.
    pub fn inner(&self) -> &E {
        E::get(&self.error)
    }

    /// The wrapped error, unwrapped: the error itself, or the `Box` of an
    /// error object.
    pub fn into_inner(self) -> E::Owned {
        self.error
    }

    /// The error and then each of its sources, outermost first.
    ///
    /// ```
    /// use morvane::Report;
    /// use std::io;
    ///
    /// #[derive(Debug, morvane::Error)]
    /// #[error("cannot save")]
    /// pub struct SaveError(#[from] io::Error);
    ///
    /// let report = Report::new(SaveError::from(io::Error::other("disk full")));
    /// let messages: Vec<String> = report.chain().map(|e| e.to_string()).collect();
    /// assert_eq!(messages, ["cannot save", "disk full"]);
    /// let io = report.chain().find_map(|e| e.downcast_ref::<io::Error>());
    /// assert_eq!(io.map(io::Error::kind), Some(io::ErrorKind::Other));
    /// ```
    pub fn chain(&self) -> Chain<'_>
    where
        E: 'static,
    {
        Chain::new(self.inner().as_dyn_error())
    }

    fn one_line(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        let error = self.inner();
        write!(f, "{error}")?;
        let mut next = error.source();
        while let Some(cause) = next {
            write!(f, ": {cause}")?;
            next = cause.source();
        }
        Ok(())
    }

    // The layout of the standard library's (unstable) report: causes
    // numbered when there are several, each one's later lines indented to
    // stand under its first.
    fn multi_line(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        let error = self.inner();
        write!(f, "{error}")?;
        let Some(first) = error.source() else {
            return Ok(());
        };
        f.write_str("\n\nCaused by:")?;
        let numbered = first.source().is_some();
        let mut next = Some(first);
        let mut index = 0usize;
        while let Some(cause) = next {
            f.write_char('\n')?;
            let mut out = Indented { f };
            if numbered {
                write!(out, "{index:>4}: {cause}")?;
            } else {
                write!(out, "      {cause}")?;
            }
            index += 1;
            next = cause.source();
        }
        Ok(())
    }
}

impl<E: Error> From<E> for Report<E> {
    fn from(error: E) -> Report<E> {
        Report::new(error)
    }
}

impl<E: ?Sized + Reportable> fmt::Display for Report<E> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        if self.pretty || f.alternate() {
            self.multi_line(f)
        } else {
            self.one_line(f)
        }
    }
}

/// The multi-line form, as `{:#}` prints it: what `main` shows of an `Err`.
impl<E: ?Sized + Reportable> fmt::Debug for Report<E> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        self.multi_line(f)
    }
}

impl<'a, E: ?Sized + Reportable + 'static> IntoIterator for &'a Report<E> {
    type Item = &'a (dyn Error + 'static);
    type IntoIter = Chain<'a>;

    fn into_iter(self) -> Chain<'a> {
        self.chain()
    }
}

/// Writes through to the formatter, indenting each line after the first.
struct Indented<'a, 'b> {
    f: &'a mut fmt::Formatter<'b>,
}

impl Write for Indented<'_, '_> {
    #[inline]
    fn write_str(&mut self, s: &str) -> fmt::Result {
        for (i, line) in s.split('\n').enumerate() {
            if i > 0 {
                self.f.write_str("\n      ")?;
            }
            self.f.write_str(line)?;
        }
        Ok(())
    }
}

/// An iterator over an error and its sources, outermost first, from
/// [`Report::chain`] or [`Chain::new`].
///
/// ```
/// use morvane::report::Chain;
///
/// let e = "x".parse::<u8>().unwrap_err();
/// assert_eq!(Chain::new(&e).count(), 1);
/// ```
#[derive(Clone)]
pub struct Chain<'a> {
    next: Option<&'a (dyn Error + 'static)>,
}

impl<'a> Chain<'a> {
    /// The chain that starts at `error`.
    #[inline]
    pub fn new(error: &'a (dyn Error + 'static)) -> Chain<'a> {
        Chain { next: Some(error) }
    }
}

impl<'a> Iterator for Chain<'a> {
    type Item = &'a (dyn Error + 'static);

    #[inline]
    fn next(&mut self) -> Option<Self::Item> {
        let error = self.next?;
        self.next = error.source();
        Some(error)
    }
}

impl FusedIterator for Chain<'_> {}

impl fmt::Debug for Chain<'_> {
    #[inline]
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.debug_list().entries(self.clone()).finish()
    }
}

#[cfg(test)]
mod tests {
    use super::{Chain, Report, Reportable};
    use core::error::Error;
    use core::fmt;
    use std::boxed::Box;
    use std::format;
    use std::string::{String, ToString};
    use std::vec::Vec;

    /// A chain of hand-written errors: each message, outermost first.
    #[derive(Debug)]
    struct Link {
        message: &'static str,
        source: Option<std::boxed::Box<Link>>,
    }

    impl Link {
        fn chain(messages: &[&'static str]) -> Link {
            let (first, rest) = messages.split_first().expect("at least one message");
            Link {
                message: first,
                source: (!rest.is_empty()).then(|| std::boxed::Box::new(Link::chain(rest))),
            }
        }
    }

    impl fmt::Display for Link {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            // A message that reacts to `{:#}` must not see the report's flag.
            if f.alternate() {
                f.write_str("ALTERNATE ")?;
            }
            f.write_str(self.message)
        }
    }

    impl Error for Link {
        fn source(&self) -> Option<&(dyn Error + 'static)> {
            self.source.as_deref().map(|s| s as _)
        }
    }

    #[test]
    fn formats() {
        // messages, `{}`, `{:#}` (which `{:?}` and `pretty` must match)
        let table: &[(&[&str], &str, &str)] = &[
            (&["alone"], "alone", "alone"),
            (&["outer", "inner"], "outer: inner", "outer\n\nCaused by:\n      inner"),
            (&["a", "b", "c"], "a: b: c", "a\n\nCaused by:\n   0: b\n   1: c"),
            (
                &["top\nsecond line", "cause\nmore", "root"],
                "top\nsecond line: cause\nmore: root",
                "top\nsecond line\n\nCaused by:\n   0: cause\n      more\n   1: root",
            ),
            (
                &["s", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10"],
                "s: c1: c2: c3: c4: c5: c6: c7: c8: c9: c10",
                "s\n\nCaused by:\n   0: c1\n   1: c2\n   2: c3\n   3: c4\n   4: c5\n   5: c6\n   \
                 6: c7\n   7: c8\n   8: c9\n   9: c10",
            ),
        ];
        for &(messages, one_line, multi_line) in table {
            let report = Report::new(Link::chain(messages));
            check(report, messages, one_line, multi_line);
            // A boxed error object prints exactly what the error does.
            check(Report::<dyn Error>::from(Link::chain(messages)), messages, one_line, multi_line);
            let send: Box<dyn Error + Send> = Box::new(Link::chain(messages));
            check(Report::from(send), messages, one_line, multi_line);
            let send_sync: Box<dyn Error + Send + Sync> = Box::new(Link::chain(messages));
            check(Report::from(send_sync), messages, one_line, multi_line);
        }
    }

    fn check<E: ?Sized + Reportable>(
        report: Report<E>,
        messages: &[&str],
        one_line: &str,
        multi_line: &str,
    ) {
        assert_eq!(format!("{report}"), one_line, "{messages:?}");
        assert_eq!(format!("{report:#}"), multi_line, "{messages:?}");
        assert_eq!(format!("{report:?}"), multi_line, "{messages:?}");
        assert_eq!(format!("{report:#?}"), multi_line, "{messages:?}");
        let pretty = report.pretty(true);
        assert_eq!(format!("{pretty}"), multi_line, "{messages:?}");
        assert_eq!(format!("{}", pretty.pretty(false)), one_line, "{messages:?}");
    }

    #[test]
    fn question_mark_wraps_and_the_chain_iterates() {
        fn fails() -> Result<(), Link> {
            Err(Link::chain(&["a", "b", "c"]))
        }
        fn run() -> Result<(), Report<Link>> {
            fails()?;
            Ok(())
        }
        let report = run().unwrap_err();
        let messages: Vec<String> = report.chain().map(|e| e.to_string()).collect();
        assert_eq!(messages, ["a", "b", "c"]);
        assert_eq!((&report).into_iter().count(), 3);
        let last = report.chain().last().and_then(|e| e.downcast_ref::<Link>());
        assert_eq!(last.map(|l| l.message), Some("c"));
        let mut chain = Chain::new(report.inner());
        assert_eq!(chain.by_ref().count(), 3);
        assert!(chain.next().is_none(), "the chain stays finished");
        let parse = "x".parse::<u8>().unwrap_err();
        assert_eq!(format!("{:?}", Chain::new(&parse)), "[ParseIntError { kind: InvalidDigit }]");
        assert_eq!(report.into_inner().message, "a");
    }

    #[test]
    fn question_mark_reaches_a_report_of_an_error_object() {
        fn boxed() -> Result<(), Box<dyn Error + Send + Sync>> {
            Err(Box::new(Link::chain(&["boxed", "cause"])))
        }
        fn concrete() -> Result<(), Link> {
            Err(Link::chain(&["concrete"]))
        }
        fn run(step: u8) -> Result<(), Report<dyn Error + Send + Sync>> {
            match step {
                0 => boxed()?,
                1 => concrete()?,
                2 => Err("a message")?,
                _ => Err(String::from("an owned message"))?,
            }
            Ok(())
        }
        fn plain() -> Result<(), Report<dyn Error>> {
            concrete()?;
            Ok(())
        }
        fn send() -> Result<(), Report<dyn Error + Send>> {
            let boxed: Box<dyn Error + Send> = Box::new(Link::chain(&["send"]));
            Err(boxed)?
        }
        let shown: Vec<String> = (0..4).map(|step| run(step).unwrap_err().to_string()).collect();
        assert_eq!(shown, ["boxed: cause", "concrete", "a message", "an owned message"]);
        assert_eq!(plain().unwrap_err().to_string(), "concrete");
        assert_eq!(send().unwrap_err().to_string(), "send");

        let report = run(0).unwrap_err();
        assert_eq!(report.chain().count(), 2);
        assert_eq!((&report).into_iter().count(), 2);
        assert_eq!(report.inner().downcast_ref::<Link>().map(|l| l.message), Some("boxed"));
        let inner: Box<dyn Error + Send + Sync> = report.into_inner();
        assert_eq!(inner.to_string(), "boxed");

        // A report keeps the auto traits of what it holds.
        fn send_sync<T: Send + Sync>(_: &T) {}
        send_sync(&run(1).unwrap_err());
    }
}
