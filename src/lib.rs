//! `#[derive(Error)]` for error structs and enums.
//!
//! Write each error's message and mark its cause; the derive writes the
//! implementations of [`core::error::Error`], [`Display`](core::fmt::Display)
//! and [`From`] that you would otherwise write by hand. The generated code
//! implements only those standard traits, so your error types stay plain
//! Rust types: switching the derive for hand-written impls later changes
//! nothing for your users.
//!
//! ```
//! use std::error::Error as _;
//! use std::io;
//!
//! #[derive(Debug, morvane::Error)]
//! pub enum LoadError {
//!     #[error("cannot read {path}")]
//!     Read {
//!         path: String,
//!         #[source]
//!         cause: io::Error,
//!     },
//!     #[error("line {line}: expected `key = value`")]
//!     Syntax { line: usize },
//! }
//!
//! let e = LoadError::Read { path: "app.conf".into(), cause: io::Error::other("denied") };
//! assert_eq!(e.to_string(), "cannot read app.conf");
//! assert_eq!(e.source().unwrap().to_string(), "denied");
//! assert_eq!(LoadError::Syntax { line: 3 }.to_string(), "line 3: expected `key = value`");
//! ```
//!
//! The derive is the macro [`Error`], re-exported here: write
//! `#[derive(morvane::Error)]`, or `use morvane::Error;` and
//! `#[derive(Error)]`. The type must also implement `Debug`, as
//! `core::error::Error` requires; deriving it is usual.
//!
//! # What the derive writes
//!
//! - `impl Error`, with a `source()` method when a field is the source and a
//!   `provide()` method when a field holds a [backtrace](#backtraces) and
//!   the compiler has the (unstable) error-request API.
//! - `impl Display` when the type has a message: `#[error("...")]`,
//!   `#[error(transparent)]` or `#[error(fmt = path)]`. Without one (on the
//!   struct, or on every variant of the enum) `Display` is yours to write.
//! - `impl From<T>` for each `#[from]` field.
//!
//! Bounds on the type's generic parameters are inferred from the way each
//! field is used (see [Generics](#generics)). A mistake in the attributes is a
//! compile error that underlines the tokens at fault; the derive then still
//! writes stand-in `Error` and `Display` impls, so one mistake gives one
//! error, not a cascade of "trait not implemented" ones elsewhere.
//!
//! # Messages
//!
//! `#[error("...")]` on a struct, or on a variant, is its `Display` text. A
//! placeholder names a field, `{field}` for a named field and `{0}` for a
//! positional one, and takes the format specs of `format!`:
//! `{code:#x}`, `{name:?}`, `{ratio:.2}`, `{id:>6}`, `{count:03}`.
//! `{{` and `}}` are literal braces. A raw field name such as `r#type` is
//! written `{type}`. A `Path` or `PathBuf` field (or a reference, `Box`,
//! `Rc`, `Arc` or `Cow` of one) prints through its `.display()` in
//! `{path}`, and as itself under `{path:?}`. Any other field in `{field}`
//! needs `Display`; without it, the compiler says so at the message.
//!
//! ```
//! use std::path::PathBuf;
//!
//! #[derive(Debug, morvane::Error)]
//! #[error("{path}: code {code:#06x} ({kind:?}), {ratio:.1}% done, [{id:>4}] {{raw}}")]
//! pub struct Failed {
//!     path: PathBuf,
//!     code: u16,
//!     kind: Option<char>,
//!     ratio: f64,
//!     id: u8,
//! }
//!
//! let e = Failed { path: "out/app.bin".into(), code: 0x2a, kind: Some('w'), ratio: 37.25, id: 7 };
//! assert_eq!(e.to_string(), "out/app.bin: code 0x002a (Some('w')), 37.2% done, [   7] {raw}");
//!
//! #[derive(Debug, morvane::Error)]
//! #[error("status {0} from {1:?}")]
//! pub struct Status(u16, &'static str);
//!
//! assert_eq!(Status(503, "upstream").to_string(), "status 503 from \"upstream\"");
//! ```
//!
//! ## Explicit arguments and `.field` shorthands
//!
//! Arguments may follow the message, as in `format!`. In them, `.field` (or
//! `.0`) stands for a field of the value being displayed, so an argument can
//! compute with the fields: `.items.len()`, `.attempt + 1`. Named arguments
//! (`n = ...`) are used as `{n}`, and may also serve as widths (`{x:>w$}`).
//! Field placeholders and explicit arguments mix freely.
//!
//! `.field` is a reference to the field (`&FieldType`), as a field bound
//! in a `match` on `&self` would be. Methods and operators look through
//! it (`.items.len()`, `.attempt + 1`), but a cast or a by-value use needs a
//! `*`: write `*.used as f64`, not `.used as f64`.
//!
//! ```
//! #[derive(Debug, morvane::Error)]
//! #[error("{:.0}% of the quota used", *.used as f64 * 100.0 / *.quota as f64)]
//! pub struct Quota {
//!     used: u32,
//!     quota: u32,
//! }
//!
//! assert_eq!(Quota { used: 3, quota: 4 }.to_string(), "75% of the quota used");
//!
//! #[derive(Debug, morvane::Error)]
//! #[error("{name} has {n} items, wanted at most {}; first is {first:?}", LIMIT,
//!         n = .items.len(), first = .items.first())]
//! pub struct TooMany {
//!     name: String,
//!     items: Vec<u8>,
//! }
//!
//! const LIMIT: usize = 2;
//!
//! let e = TooMany { name: "queue".into(), items: vec![4, 5, 6] };
//! assert_eq!(e.to_string(), "queue has 3 items, wanted at most 2; first is Some(4)");
//!
//! #[derive(Debug, morvane::Error)]
//! #[error("attempt {} of {}: [{label:>w$}]", .0 + 1, .1, label = "retry", w = 7)]
//! pub struct Attempt(u32, u32);
//!
//! assert_eq!(Attempt(2, 5).to_string(), "attempt 3 of 5: [  retry]");
//! ```
//!
//! In a tuple struct or tuple variant, `{0}` names a field, so it cannot
//! also name the first positional argument: mixing the two is rejected as
//! ambiguous; use a named argument instead.
//!
//! ## Enums
//!
//! Each variant has its own message. A message on the enum itself serves
//! every variant that has none of its own, with placeholders read against
//! each variant's fields. Once the enum or any variant has a message, every
//! variant needs one (its own or the enum's); `#[error(transparent)]` and
//! `#[error(fmt = ...)]` count as messages.
//!
//! ```
//! #[derive(Debug, morvane::Error)]
//! #[error("request failed ({0})")]
//! pub enum RequestError {
//!     Timeout(u32),
//!     Refused(&'static str),
//!     #[error("redirected {count} times")]
//!     Redirects { count: u8 },
//! }
//!
//! assert_eq!(RequestError::Timeout(30).to_string(), "request failed (30)");
//! assert_eq!(RequestError::Refused("tls").to_string(), "request failed (tls)");
//! assert_eq!(RequestError::Redirects { count: 9 }.to_string(), "redirected 9 times");
//! ```
//!
//! ## Formatting functions: `#[error(fmt = path)]`
//!
//! On an enum or a variant, `fmt = path::to::function` names a function that
//! writes the message. It receives a reference to each field, in order, then
//! the [`Formatter`](core::fmt::Formatter), and honours the caller's flags if it
//! wants to (`f.pad(...)`). Structs write their own `Display` instead.
//!
//! ```
//! use std::fmt;
//!
//! fn plural(count: &usize, noun: &&str, f: &mut fmt::Formatter<'_>) -> fmt::Result {
//!     let s = if *count == 1 { "" } else { "s" };
//!     write!(f, "{count} bad {noun}{s}")
//! }
//!
//! mod text {
//!     pub fn empty(f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
//!         f.pad("empty input")
//!     }
//! }
//!
//! #[derive(Debug, morvane::Error)]
//! pub enum CheckError {
//!     #[error(fmt = plural)]
//!     Bad(usize, &'static str),
//!     #[error(fmt = text::empty)]
//!     Empty,
//! }
//!
//! assert_eq!(CheckError::Bad(1, "line").to_string(), "1 bad line");
//! assert_eq!(CheckError::Bad(3, "line").to_string(), "3 bad lines");
//! assert_eq!(format!("[{:>12}]", CheckError::Empty), "[ empty input]");
//! ```
//!
//! # Sources: `#[source]`
//!
//! The source is what [`Error::source`](core::error::Error::source) returns:
//! the field marked `#[source]`, or else a field named `source`. Its type
//! is an error type, a `Box<dyn Error + Send + Sync>` (or another boxed
//! error object, with any of `Send`, `Sync`, `UnwindSafe` and
//! `RefUnwindSafe`), a reference or pointer that reaches either in up to
//! three `Deref` steps (`&'static E`, `Rc<E>`, `Arc<dyn Error + Sync>`,
//! `Arc<Box<dyn Error + Send + Sync>>`, a type of yours that derefs to an
//! error), or an `Option` of any of these, for a cause that may be absent.
//! A field of another type is the compiler's "the trait bound
//! `T: std::error::Error` is not satisfied", at the attribute or field
//! that made it the source.
//! `source()` returns `'static` errors, so a source cannot borrow
//! (`&'static` references aside).
//!
//! ```
//! use std::error::Error as _;
//! use std::{fmt, io};
//!
//! #[derive(Debug, morvane::Error)]
//! pub enum StoreError {
//!     #[error("cannot open the store")]
//!     Open(#[source] io::Error),
//!     #[error("record {id} is corrupt")]
//!     Corrupt { id: u64, source: Box<dyn std::error::Error + Send + Sync> },
//!     #[error("write failed")]
//!     Write { #[source] cause: Option<fmt::Error> },
//! }
//!
//! let e = StoreError::Open(io::Error::other("permission denied"));
//! assert_eq!(e.source().unwrap().to_string(), "permission denied");
//! let e = StoreError::Corrupt { id: 9, source: "bad checksum".into() };
//! assert_eq!(e.source().unwrap().to_string(), "bad checksum");
//! assert!(StoreError::Write { cause: None }.source().is_none());
//! assert!(StoreError::Write { cause: Some(fmt::Error) }.source().is_some());
//! ```
//!
//! # Conversions: `#[from]`
//!
//! `#[from]` on a field writes `From<FieldType>` for the type, so `?` converts
//! into it, and makes that field the source. The struct or variant may have no
//! other field, except a [backtrace](#backtraces), which the conversion
//! captures, and a [location](#locations), which it records, unless it says
//! [`#[from(others = default)]`](#context-fields-beside-from-fromothers--default).
//! On an `Option<E>` field the conversion is from `E`.
//!
//! ```
//! use std::error::Error as _;
//! use std::num::ParseIntError;
//!
//! #[derive(Debug, morvane::Error)]
//! pub enum PortError {
//!     #[error("not a number")]
//!     Parse(#[from] ParseIntError),
//!     #[error("port {0} is reserved")]
//!     Reserved(u16),
//! }
//!
//! fn port(text: &str) -> Result<u16, PortError> {
//!     let port: u16 = text.parse()?; // through From<ParseIntError>
//!     if port < 1024 {
//!         return Err(PortError::Reserved(port));
//!     }
//!     Ok(port)
//! }
//!
//! assert_eq!(port("8080").unwrap(), 8080);
//! let e = port("80x").unwrap_err();
//! assert_eq!(e.to_string(), "not a number");
//! assert_eq!(e.source().unwrap().to_string(), "invalid digit found in string");
//! assert_eq!(port("22").unwrap_err().to_string(), "port 22 is reserved");
//! ```
//!
//! ## Context fields beside `#[from]`: `#[from(others = default)]`
//!
//! A variant that carries context besides its source can still convert
//! from the source: write `#[from(others = default)]`, and the conversion
//! fills every other field with `Default::default()` (a backtrace and a
//! [location](#locations) field are still captured). Each of those fields
//! needs `Default`; one without it is the compiler's unmet `Default` bound,
//! at that field. A plain `#[from]` beside other fields is refused, with a
//! help line that names this opt-in.
//!
//! ```
//! use std::fmt;
//!
//! #[derive(Debug, morvane::Error)]
//! pub enum RenderError {
//!     #[error("template error in {path:?}")]
//!     Template {
//!         path: Option<String>,
//!         #[from(others = default)]
//!         source: fmt::Error,
//!     },
//! }
//!
//! fn render() -> Result<String, RenderError> {
//!     Err(fmt::Error)?; // `path: None`
//!     Ok(String::new())
//! }
//!
//! assert_eq!(render().unwrap_err().to_string(), "template error in None");
//! // Built by hand, the context is yours to give.
//! let e = RenderError::Template { path: Some("page.html".into()), source: fmt::Error };
//! assert_eq!(e.to_string(), "template error in Some(\"page.html\")");
//! ```
//!
//! # Transparent wrappers: `#[error(transparent)]`
//!
//! A struct or variant with exactly one field can forward to it: its
//! `Display` is the field's and its `source()` is the field's `source()`, so
//! the wrapper adds no line of its own to a chain of causes. This suits an
//! "other" variant and opaque public error types that hide their
//! representation. On the enum it applies to every variant without a message.
//!
//! ```
//! use std::error::Error as _;
//! use std::io;
//!
//! #[derive(Debug, morvane::Error)]
//! pub enum AppError {
//!     #[error("bad input")]
//!     Input,
//!     #[error(transparent)]
//!     Io(#[from] io::Error),
//! }
//!
//! /// An opaque public error: its variants stay private.
//! #[derive(Debug, morvane::Error)]
//! #[error(transparent)]
//! pub struct PublicError(#[from] AppError);
//!
//! let e: PublicError = AppError::from(io::Error::other("disk full")).into();
//! assert_eq!(e.to_string(), "disk full");
//! assert!(e.source().is_none(), "the io error has no source of its own");
//! assert_eq!(PublicError(AppError::Input).to_string(), "bad input");
//! ```
//!
//! # Generics
//!
//! Generic error types get the bounds their fields need, inferred per
//! implementation and added to the `where` clause you wrote: a field shown
//! with `{field}` needs `Display`, with `{field:?}` `Debug`, with `{field:x}`
//! `LowerHex`, and so on; a source needs `Error + 'static`, of the error it
//! reaches through `&`, `Box`, `Rc`, `Arc` and `Pin` (`E` of `Rc<E>`), or
//! only `'static` when it holds the type itself (`Option<Box<Self>>`); a
//! transparent field needs `Error` and `Display`. A parameter used in none
//! of these ways gets no bound.
//!
//! ```
//! use std::error::Error as _;
//! use std::fmt::Debug;
//!
//! #[derive(Debug, morvane::Error)]
//! #[error("{op} failed on {input:?}")]
//! pub struct Wrapper<E, T: Debug> {
//!     op: &'static str,
//!     input: T,
//!     #[source]
//!     cause: E,
//! }
//!
//! let e = Wrapper { op: "parse", input: vec![1u8], cause: "x".parse::<u8>().unwrap_err() };
//! assert_eq!(e.to_string(), "parse failed on [1]");
//! assert_eq!(e.source().unwrap().to_string(), "invalid digit found in string");
//!
//! #[derive(Debug, morvane::Error)]
//! #[error("{0:#x}: {1}")]
//! pub struct Coded<C, M>(C, M);
//!
//! // Any `C: LowerHex` and `M: Display` will do.
//! assert_eq!(Coded(255u8, "overflow").to_string(), "0xff: overflow");
//! ```
//!
//! # Backtraces
//!
//! A backtrace field is offered to callers through the `provide` method of
//! [`Error`](core::error::Error): a request for a `Backtrace` finds it.
//!
//! - A field whose type is `Backtrace` (any path ending in `Backtrace`) is
//!   the type's own; beside a source, the source's backtrace is preferred
//!   when it has one.
//! - `#[backtrace]` marks another field, such as an `Option<Backtrace>`, as
//!   the only one served.
//! - `#[backtrace]` on the source field forwards requests to the source.
//! - A `#[from]` conversion fills the type's own backtrace field with
//!   `Backtrace::capture()` (or `Some` of it).
//!
//! `provide` and `core::error::Request` belong to the compiler's
//! error-request API, which is not stable yet (feature
//! `error_generic_member_access`). So the `provide` method is written only
//! where the compiler has that API; this crate finds out by itself, with no
//! feature flag of its own:
//!
//! - **On stable Rust** a type with a backtrace field compiles like any
//!   other, without a `provide` method. `From` still captures the backtrace
//!   into the field, and the field is yours to read or print: no request
//!   finds it, and a source's own backtrace is not forwarded.
//! - **On nightly**, or on stable with `RUSTC_BOOTSTRAP=1` set for the build,
//!   the `provide` method is written, and requests find the backtraces as
//!   below. Your crate needs `#![feature(error_generic_member_access)]` only
//!   for its own use of the API (`request_ref`, `Error::provide`): the
//!   generated method compiles with or without it. Backtraces need `std`.
//!
//! Either way a backtrace field that the type offers must hold a
//! `std::backtrace::Backtrace`, behind a `Box`, an `Arc` or a reference if
//! you like, or an `Option` of one: anything else (`#[backtrace]` on a
//! `String`, a type of your own named `Backtrace`) is the compiler's
//! "mismatched types" at the field's type, on stable and nightly alike. A
//! type of your own is known by its written name: write it under another
//! (`use trace::Backtrace as Trace;`) and the field is an ordinary one.
//!
//! ```
//! // No feature gate: on stable, `From` captures and the field is there to read.
//! use std::backtrace::Backtrace;
//!
//! #[derive(Debug, morvane::Error)]
//! #[error("cannot parse the port")]
//! pub struct PortError {
//!     #[from]
//!     source: std::num::ParseIntError,
//!     backtrace: Backtrace,
//! }
//!
//! let e = PortError::from("x".parse::<u16>().unwrap_err());
//! let report = format!("{e}\n{}", e.backtrace);
//! assert!(report.starts_with("cannot parse the port\n"));
//! ```
//!
//! Requests, with the feature (this example runs only where the API is
//! available):
//!
//! ```
//! # #![cfg_attr(morvane_nightly_tests, feature(error_generic_member_access))]
//! // At the crate root: #![feature(error_generic_member_access)]
//! # #[cfg(not(morvane_nightly_tests))] fn main() {}
//! # #[cfg(morvane_nightly_tests)] fn main() {
//! use std::backtrace::Backtrace;
//! use std::error::request_ref;
//! use std::io;
//!
//! #[derive(Debug, morvane::Error)]
//! #[error("cannot save")]
//! pub struct SaveError {
//!     #[from]
//!     source: io::Error,
//!     backtrace: Backtrace, // captured by From
//! }
//!
//! #[derive(Debug, morvane::Error)]
//! pub enum JobError {
//!     #[error("job failed")]
//!     Save(#[source] #[backtrace] SaveError), // forwarded to the source
//!     #[error("timed out")]
//!     Timeout {
//!         #[backtrace]
//!         trace: Option<Backtrace>,
//!     },
//! }
//!
//! let e = JobError::Save(io::Error::other("disk full").into());
//! let JobError::Save(inner) = &e else { unreachable!() };
//! let found = request_ref::<Backtrace>(&e).expect("a backtrace");
//! assert!(std::ptr::eq(found, &inner.backtrace));
//! assert!(request_ref::<Backtrace>(&JobError::Timeout { trace: None }).is_none());
//! # }
//! ```
//!
//! # Locations
//!
//! A field of type `&'static Location<'static>` ([`core::panic::Location`],
//! imported or written with `core::panic::` or `std::panic::`) records
//! where the error was converted: the `From` conversion is
//! `#[track_caller]` and fills the field with `Location::caller()`, and
//! since `?` converts through `#[track_caller]` code, that is the line and
//! column of the expression the `?` applies to. It costs one pointer, needs
//! no `std` and no debug info, and works on stable Rust, where a backtrace
//! needs a capture. `#[location]` on the field says the same explicitly.
//!
//! - A struct or variant has at most one location field; it may stand
//!   beside `#[from]`, as a backtrace does.
//! - Otherwise it is an ordinary field: set it yourself when you build the
//!   error by hand (`Location::caller()`), and show it in the message with
//!   `{location}`, which prints `src/main.rs:10:5`. [`Report`] shows no
//!   location unless a message does.
//! - Where the compiler has the error-request API (see
//!   [Backtraces](#backtraces)), `provide` offers it to requests for
//!   `Location<'static>`, after the source's own, as it offers a backtrace.
//! - `.into()` and `Type::from(e)` record their caller too, and so does a
//!   closure's `|e| Type::from(e)` (the closure's line). A conversion passed
//!   as a function, `.map_err(Type::from)`, is called from inside `core` and
//!   records a place there; so does one in a helper that is not
//!   `#[track_caller]`, which records the helper's line.
//!
//! ```
//! use std::panic::Location;
//!
//! #[derive(Debug, morvane::Error)]
//! #[error("bad port number (at {location})")]
//! pub struct PortError {
//!     #[from]
//!     source: std::num::ParseIntError,
//!     location: &'static Location<'static>,
//! }
//!
//! fn port(text: &str) -> Result<u16, PortError> {
//!     let port = text.parse()?; // recorded: this line, column 16
//!     Ok(port)
//! }
//!
//! let e = port("80x").unwrap_err();
//! assert_eq!((e.location.file(), e.location.column()), (file!(), 16));
//! let at = format!("{}:{}:16", file!(), e.location.line());
//! assert_eq!(e.to_string(), format!("bad port number (at {at})"));
//! ```
//!
//! Requests, where the API is available:
//!
//! ```
//! # #![cfg_attr(morvane_nightly_tests, feature(error_generic_member_access))]
//! # #[cfg(not(morvane_nightly_tests))] fn main() {}
//! # #[cfg(morvane_nightly_tests)] fn main() {
//! use std::error::request_ref;
//! use std::panic::Location;
//!
//! #[derive(Debug, morvane::Error)]
//! #[error("cannot save")]
//! pub struct SaveError {
//!     #[from]
//!     source: std::io::Error,
//!     #[location]
//!     at: &'static Location<'static>,
//! }
//!
//! let e = SaveError::from(std::io::Error::other("disk full"));
//! assert!(std::ptr::eq(request_ref::<Location<'static>>(&e).unwrap(), e.at));
//! # }
//! ```
//!
//! # Printing the causes: [`Report`]
//!
//! An error's `Display` is its own message; [`Report`] prints the sources
//! behind it as well, `{}` on one line and `{:#}` or `{:?}` over several.
//! Returned from `main`, it shows the whole chain when the program fails:
//!
//! ```no_run
//! #[derive(Debug, morvane::Error)]
//! #[error("cannot load the settings")]
//! pub struct AppError(#[from] std::io::Error);
//!
//! fn run() -> Result<(), AppError> {
//!     let text = std::fs::read_to_string("settings.conf")?;
//!     println!("{} bytes of settings", text.len());
//!     Ok(())
//! }
//!
//! fn main() -> Result<(), morvane::Report<AppError>> {
//!     run()?;
//!     Ok(())
//! }
//! ```
//!
//! ```text
//! Error: cannot load the settings
//!
//! Caused by:
//!       No such file or directory (os error 2)
//! ```
//!
//! A program that boxes its errors reports the error object:
//! `Report<dyn Error + Send + Sync>` (or `dyn Error`, or `dyn Error + Send`)
//! holds the `Box` and prints what a report of the error inside would. `?`
//! reaches a report in one `From` step, as it reaches any error type:
//! `Report<E>` from an `E`, and a report of an error object from whatever
//! its `Box` converts from, so from any error type.
//!
//! ```
//! use std::error::Error;
//!
//! fn main() -> Result<(), morvane::Report<dyn Error + Send + Sync>> {
//!     let port: u16 = "8080".parse()?; // a ParseIntError, boxed on the way
//!     let boxed: Result<(), Box<dyn Error + Send + Sync>> = Ok(());
//!     boxed?;
//!     assert_eq!(port, 8080);
//!     Ok(())
//! }
//! ```
//!
//! # `no_std`
//!
//! With `default-features = false` the crate is `no_std`, and so is the
//! generated code: it names only `core` and this crate. Everything but
//! backtraces works, [`Report`] included, against `core::error::Error`;
//! `Path` and `PathBuf` fields (which are `std`) are not special then. The
//! `alloc` feature adds the reports of boxed error objects.
//! [Location](#locations) fields work there too.
//!
//! ```toml
//! [dependencies]
//! morvane = { version = "0.1", default-features = false }
//! ```
//!
//! # Attributes in brief
//!
//! | attribute | where | effect |
//! | --- | --- | --- |
//! | `#[error("text {field}", args...)]` | struct, enum, variant | the `Display` text |
//! | `#[error(transparent)]` | struct, enum, variant with one field | `Display` and `source()` of the field |
//! | `#[error(fmt = path)]` | enum, variant | `Display` by `path(&field..., formatter)` |
//! | `#[source]` | field | the field `source()` returns (else a field named `source`) |
//! | `#[from]` | field | `impl From<FieldType>`; the field is the source |
//! | `#[backtrace]` | field | offered through `provide` (else a field of type `Backtrace`) |
//! | `#[location]` | field | where `From` was called, by `#[track_caller]` (else a field of type `&'static Location<'static>`) |
//! | `#[from(others = default)]` | field | `#[from]`, the other fields filled with `Default::default()` |

#![no_std]
// The crate's own items that name the error-request API come through
// `provide!`, whose allowance covers them; its tests use the API directly.
#![cfg_attr(all(test, morvane_nightly_tests), feature(error_generic_member_access))]
#![deny(missing_docs)]

#[cfg(any(feature = "std", test))]
extern crate std;

#[cfg(feature = "alloc")]
extern crate alloc;

/// Derives `Error`, and `Display` and `From` as the attributes ask, for a
/// struct or an enum.
///
/// The crate documentation teaches the attributes by example; in brief:
///
/// - `#[error("...", args...)]` on the struct, the enum or a variant: the
///   message, with `{field}` / `{0}` placeholders, format specs, and explicit
///   arguments in which `.field` is a field of the value.
/// - `#[error(transparent)]`: forward `Display` and `source()` to the only
///   field.
/// - `#[error(fmt = path)]` on an enum or variant: a function writes the
///   message, given the fields by reference and the formatter.
/// - `#[source]` on a field: what `source()` returns; without it, a field
///   named `source`.
/// - `#[from]` on a field: `From<FieldType>`; the field is also the source.
/// - `#[backtrace]` on a field, or a field of type `Backtrace`: served
///   through `provide` where the compiler has the unstable error-request
///   API; on stable Rust, only captured by `From` (see
///   [Backtraces](crate#backtraces)).
/// - `#[location]` on a field, or a field of type `&'static
///   Location<'static>`: where `From` (and so `?`) was called (see
///   [Locations](crate#locations)).
/// - `#[from(others = default)]`: `#[from]` beside other fields, which the
///   conversion fills with `Default::default()`.
///
/// ```
/// use morvane::Error;
///
/// #[derive(Debug, Error)]
/// #[error("cannot parse {input:?}")]
/// pub struct ParseError {
///     input: String,
///     #[source]
///     cause: std::num::ParseFloatError,
/// }
///
/// fn parse(input: &str) -> Result<f64, ParseError> {
///     input.parse().map_err(|cause| ParseError { input: input.into(), cause })
/// }
///
/// assert_eq!(parse("1.5").unwrap(), 1.5);
/// assert_eq!(parse("one").unwrap_err().to_string(), "cannot parse \"one\"");
/// ```
pub use morvane_derive::Error;

pub mod report;
pub use report::Report;

// The trait generated code checks a source taken by its name with: rustc
// names it in the message where the field is no error, and by this
// shorter path.
#[doc(hidden)]
pub use __private17::ErrorSource;

/// Items named by generated code. Not a public interface: the module name
/// changes whenever its contents change incompatibly.
#[doc(hidden)]
pub mod __private17 {
    use core::fmt::{self, Pointer};
    use core::ops::Deref;
    use core::panic::{RefUnwindSafe, UnwindSafe};

    pub use core::error::Error;

    // The derive's errors, by a path that resolves in every edition.
    pub use core::compile_error;

    #[cfg(feature = "std")]
    pub use std::backtrace::Backtrace;

    // Each helper trait is sealed by its own marker, so that no user type can
    // implement them and the blanket impls below can never clash.
    mod sealed {
        pub trait DynError {}
        pub trait Source {}
        pub trait Display {}
        #[cfg(feature = "std")]
        pub trait PathLike {}
    }

    /// A source or transparent field as `&dyn Error`, whether it holds an
    /// error, a boxed error object or a pointer to either.
    ///
    /// Generated code calls `(&&&(field,)).as_dyn_error()`, where `field`
    /// is a `&Field`. Method lookup tries one receiver shape after another,
    /// from `&&&(field,)` down to the tuple itself, and each shape has one
    /// impl: the field behind a reference, the field itself, then its
    /// `Deref` target, two and three `Deref` steps down; the last shape
    /// takes anything and returns the field unchanged. Lookup therefore
    /// never fails: a field that is no error reaches the coercion to
    /// `&dyn Error` and fails there as the compiler's own unmet
    /// "`Field: std::error::Error`", at the user's attribute (so does one
    /// that would need a fourth `Deref` step). The tuple
    /// keeps the lookup off the field's own type, which the user might
    /// otherwise be told to implement this trait for.
    ///
    /// Generic over the object's lifetime `'a`, apart from the borrow: the
    /// transparent forms bound a generic field by `Error` alone, without
    /// `'static`, while `source()` needs `'static` objects behind a borrow
    /// of `self`.
    pub trait AsDynError<'a>: sealed::Source {
        type Target;
        #[allow(clippy::wrong_self_convention)]
        fn as_dyn_error(self) -> Self::Target;
    }

    /// A source taken by its name, a field `source` without `#[source]`:
    /// what the adapter gives back must be an error, and where it is not,
    /// the compiler's message says why the field is taken as the source.
    /// The name is one no other crate's item is likely to have, so that
    /// the compiler writes it without its path.
    #[diagnostic::on_unimplemented(
        message = "the trait bound `{Self}: std::error::Error` is not satisfied",
        note = "a field named `source` is the error's source: mark the field that holds the \
                cause `#[source]`, or give this one another name"
    )]
    // Hidden itself: rustdoc lists a visible trait's blanket impl on every
    // error type of a user's crate.
    #[doc(hidden)]
    pub trait ErrorSource {
        fn error_source(&self) -> &(dyn Error + 'static);
    }

    #[diagnostic::do_not_recommend]
    impl<T: Error + 'static> ErrorSource for T {
        #[inline]
        fn error_source(&self) -> &(dyn Error + 'static) {
            self
        }
    }

    #[diagnostic::do_not_recommend]
    impl ErrorSource for dyn Error + 'static {
        #[inline]
        fn error_source(&self) -> &(dyn Error + 'static) {
            self
        }
    }

    /// What a source finally reaches: an error type, or an error object
    /// with any set of the auto traits. Generated code also calls its
    /// method on a source whose path names a standard error type unless the
    /// crate has a module of that name (`std::io::Error`): method lookup
    /// finds it on an error type at once, and reaches the object inside a
    /// `Box` (the crate's own `std::io::Error` may be a boxed error).
    pub trait DynError<'a>: sealed::DynError {
        fn dyn_error(&self) -> &(dyn Error + 'a);
        /// The `source()` of what it reaches, for a transparent field.
        #[inline]
        fn dyn_source<'s>(&'s self) -> Option<&'s (dyn Error + 'static)>
        where
            'a: 's,
        {
            let error: &'s (dyn Error + 'a) = self.dyn_error();
            error.source()
        }
    }

    impl<T: Error> sealed::DynError for T {}
    impl<'a, T: Error + 'a> DynError<'a> for T {
        #[inline]
        fn dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    // `Box<dyn Error + …>` is not itself an `Error`; its `Deref` target is
    // the object, which these impls cover: one per set of the auto traits
    // users write on error objects (the order of the traits does not make
    // another type), each coerced to the plain object. The object's own
    // lifetime `'o` only has to outlive the one asked for.
    macro_rules! impl_dyn_error_for_objects {
        ($($($auto:ident)*;)*) => {$(
            impl<'o> sealed::DynError for dyn Error $(+ $auto)* + 'o {}
            impl<'a, 'o: 'a> DynError<'a> for dyn Error $(+ $auto)* + 'o {
                #[inline]
                fn dyn_error(&self) -> &(dyn Error + 'a) {
                    self
                }
            }
        )*};
    }
    impl_dyn_error_for_objects! {
        ;
        Send;
        Sync;
        Send Sync;
        UnwindSafe;
        Send UnwindSafe;
        Sync UnwindSafe;
        Send Sync UnwindSafe;
        RefUnwindSafe;
        Send RefUnwindSafe;
        Sync RefUnwindSafe;
        Send Sync RefUnwindSafe;
        UnwindSafe RefUnwindSafe;
        Send UnwindSafe RefUnwindSafe;
        Sync UnwindSafe RefUnwindSafe;
        Send Sync UnwindSafe RefUnwindSafe;
    }

    // The receiver shapes, in the order method lookup tries them on
    // `&&&(field,)`: by value, by reference and by mutable reference,
    // then by value after each of the three dereferences (the mutable
    // borrows there would be of a place behind `&`, so those shapes have
    // no impl). Each impl reads the field out of the tuple, `field: &'b
    // Field`, and reaches the error from it; `MorvaneProvide` forwards
    // requests through the same shapes.
    macro_rules! source_shapes {
        ($(
            <$($param:ident),*> $shape:ty where [$($bound:tt)*]
                => |$field:ident| $reach:expr;
        )*) => {$(
            impl<'b, $($param: ?Sized),*> sealed::Source for $shape {}
            impl<'a: 'b, 'b, $($param: ?Sized),*> AsDynError<'a> for $shape
            where
                $($bound)*
            {
                type Target = &'b (dyn Error + 'a);
                #[inline]
                fn as_dyn_error(self) -> Self::Target {
                    let $field = self.0;
                    $reach
                }
            }
            provide! {
                impl<'b, $($param: ?Sized),*> MorvaneProvide<'b> for $shape
                where
                    Self: AsDynError<'b, Target = &'b (dyn Error + 'b)>,
                {
                    #[inline]
                    fn morvane_provide(self, request: &mut Request<'b>) {
                        provide_from(self.as_dyn_error(), request);
                    }
                }
            }
        )*};
    }
    source_shapes! {
        // A reference field stands for its referent, as it would under
        // autoderef: `&'static E` is a source of type `E`.
        <T> &&&(&'b &T,) where [T: DynError<'a>] => |field| (**field).dyn_error();
        <T> &&&&(&'b T,) where [T: DynError<'a>] => |field| field.dyn_error();
        <T> &mut &&&(&'b T,) where [T: Deref<Target: DynError<'a>>]
            => |field| (**field).dyn_error();
        <T> &&(&'b T,) where [T: Deref<Target: Deref<Target: DynError<'a>>>]
            => |field| (***field).dyn_error();
        <T> &(&'b T,) where [T: Deref<Target: Deref<Target: Deref<Target: DynError<'a>>>>]
            => |field| (****field).dyn_error();
    }

    impl<T: ?Sized> sealed::Source for (&T,) {}
    // Anything else: the field itself, which the caller's coercion to
    // `&dyn Error` then finds is no error.
    impl<'a, 'b, T: ?Sized> AsDynError<'a> for (&'b T,) {
        type Target = &'b T;
        #[inline]
        fn as_dyn_error(self) -> &'b T {
            self.0
        }
    }

    /// Generated `provide` methods are written inside `provide! { ... }`:
    /// where the compiler has the error-request API the method stands as
    /// written, and elsewhere it is left out, so that a type with a
    /// backtrace field compiles on stable Rust too. `provide! { @unprovided
    /// ... }` holds the opposite: items that stand only without the method,
    /// an impl of `BacktraceFields`, which check what the method would, so
    /// that both compilers give one verdict. The derive's probe of the
    /// compiler decides, for this crate's own items that need the API too.
    pub use morvane_derive::provide;

    /// Implemented by generated code where `provide` is left out: the
    /// method type-checks and reads the backtrace fields as `provide` would,
    /// and, as a trait method, needs no allowance to stay alive.
    pub trait BacktraceFields {
        fn backtrace_fields(&self);
    }

    // Where the compiler has the error-request API: `Request`, an alias of
    // `core::error::Request`, and `provide_from(error, request)`, which
    // calls `Error::provide`, written by the derive, which may use the
    // API; the items below use it through them.
    provide! { @runtime }

    provide! {
        /// Lets a source error serve a request made of the error that wraps
        /// it: `(&&&(field,)).morvane_provide(request)` reaches the error
        /// through the receiver shapes of `AsDynError`.
        pub trait MorvaneProvide<'b>: sealed::Source {
            fn morvane_provide(self, request: &mut Request<'b>);
        }

        // A field that is no error serves nothing: `source()` reports it,
        // once.
        impl<'b, T: ?Sized> MorvaneProvide<'b> for (&'b T,) {
            #[inline]
            fn morvane_provide(self, _: &mut Request<'b>) {}
        }
    }

    /// The value a message placeholder formats: the field itself, or
    /// `.display()` of a `Path`, a `PathBuf`, or a reference or smart
    /// pointer to one.
    ///
    /// Generated code calls `(binding,).as_display()` on a binding of type
    /// `&Field`. Method lookup tries the tuple itself first, where only
    /// path-like fields have an impl, then a reference to it, where every
    /// field has one. That one asks nothing of the field: the formatting
    /// macro requires `Display` of what it returns, so a field without
    /// `Display` is the compiler's usual "doesn't implement
    /// `std::fmt::Display`" at the message, never a method that seems to
    /// be missing. The tuple keeps the lookup off the field's own type,
    /// which the user might otherwise be told to implement this trait for.
    pub trait AsDisplay: sealed::Display {
        type Target;
        #[allow(clippy::wrong_self_convention)]
        fn as_display(self) -> Self::Target;
    }

    impl<T: ?Sized> sealed::Display for &(&T,) {}
    impl<'a, T: ?Sized> AsDisplay for &(&'a T,) {
        type Target = &'a T;
        #[inline]
        fn as_display(self) -> &'a T {
            self.0
        }
    }

    #[cfg(feature = "std")]
    impl<T: ?Sized + PathLike> sealed::Display for (&T,) {}
    #[cfg(feature = "std")]
    impl<'a, T: ?Sized + PathLike> AsDisplay for (&'a T,) {
        type Target = std::path::Display<'a>;
        #[inline]
        fn as_display(self) -> Self::Target {
            self.0.as_path().display()
        }
    }

    /// The field types shown through `Path::display`: none of them
    /// implements `Display`.
    #[cfg(feature = "std")]
    pub trait PathLike: sealed::PathLike {
        fn as_path(&self) -> &std::path::Path;
    }

    #[cfg(feature = "std")]
    macro_rules! impl_path_like {
        ($(<$($param:ident),*> $ty:ty => |$this:ident| $path:expr;)*) => {$(
            impl<$($param: ?Sized + PathLike),*> sealed::PathLike for $ty {}
            impl<$($param: ?Sized + PathLike),*> PathLike for $ty {
                #[inline]
                fn as_path(&self) -> &std::path::Path {
                    let $this = self;
                    $path
                }
            }
        )*};
    }
    #[cfg(feature = "std")]
    impl_path_like! {
        <> std::path::Path => |this| this;
        <> std::path::PathBuf => |this| this;
        <> std::borrow::Cow<'_, std::path::Path> => |this| this;
        <P> &P => |this| (**this).as_path();
        <P> &mut P => |this| (**this).as_path();
        <P> std::boxed::Box<P> => |this| (**this).as_path();
        <P> std::rc::Rc<P> => |this| (**this).as_path();
        <P> std::sync::Arc<P> => |this| (**this).as_path();
    }

    /// A field formatted with `{field:p}`. The wrapped reference is the
    /// binding of the field, so formatting looks through it and prints the
    /// field's own pointer value, not the binding's address.
    pub struct Var<'a, T: ?Sized>(pub &'a T);

    impl<T: Pointer + ?Sized> Pointer for Var<'_, T> {
        #[inline]
        fn fmt(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
            Pointer::fmt(self.0, formatter)
        }
    }
}

#[cfg(test)]
mod tests {
    use super::__private17::{AsDisplay, AsDynError, Error, Var};
    use core::fmt;
    use std::boxed::Box;
    use std::format;
    use std::string::{String, ToString};

    #[derive(Debug)]
    struct Leaf;
    impl fmt::Display for Leaf {
        fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
            f.write_str("leaf")
        }
    }
    impl Error for Leaf {}

    #[derive(Debug)]
    struct Wrapper(Leaf);
    impl fmt::Display for Wrapper {
        fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
            f.write_str("wrapper")
        }
    }
    impl Error for Wrapper {
        fn source(&self) -> Option<&(dyn Error + 'static)> {
            Some((&&&(&self.0,)).as_dyn_error())
        }
    }

    // Mirrors generated `Display` bodies over a generic field: the binding
    // is `&T` and the inferred bound is `T: Display`.
    fn display_binding<T: fmt::Display + ?Sized>(binding: &T) -> String {
        format!("{}", (binding,).as_display())
    }

    #[test]
    fn as_display_of_display_types_is_their_display() {
        let owned = String::from("owned");
        let borrowed: &str = "borrowed";
        let number = 42u32;
        // Bindings of `String`, `&str`, `&&str`, `u32` and `Leaf` fields.
        assert_eq!(format!("{}", (&owned,).as_display()), "owned");
        assert_eq!(format!("{}", (&borrowed,).as_display()), "borrowed");
        assert_eq!(format!("{}", (&&borrowed,).as_display()), "borrowed");
        assert_eq!(format!("{:>5}", (&number,).as_display()), "   42");
        assert_eq!(display_binding::<str>("unsized"), "unsized");
        assert_eq!(format!("{}", (&Leaf,).as_display()), "leaf");
    }

    #[test]
    fn as_display_of_paths_uses_display_method() {
        use std::borrow::Cow;
        use std::path::{Path, PathBuf};
        use std::rc::Rc;
        use std::sync::Arc;
        let buf = PathBuf::from("dir/file.txt");
        let path: &Path = &buf;
        // Bindings of `PathBuf`, `Path`, `&Path`, `&&Path`, `&PathBuf`,
        // `Box<Path>`, `Rc<PathBuf>`, `Arc<Path>` and `Cow<Path>` fields.
        let shown = [
            format!("{}", (&buf,).as_display()),
            format!("{}", (path,).as_display()),
            format!("{}", (&path,).as_display()),
            format!("{}", (&&path,).as_display()),
            format!("{}", (&&buf,).as_display()),
            format!("{}", (&Box::<Path>::from(path),).as_display()),
            format!("{}", (&Rc::new(buf.clone()),).as_display()),
            format!("{}", (&Arc::<Path>::from(path),).as_display()),
            format!("{}", (&Cow::Borrowed(path),).as_display()),
        ];
        for text in shown {
            assert_eq!(text, "dir/file.txt");
        }
    }

    #[test]
    fn var_prints_the_fields_pointer_not_the_bindings() {
        let value = 7u8;
        let reference: &u8 = &value;
        let raw: *const u8 = &value;
        let boxed = Box::new(9u16);
        let binding_ref = &reference;
        assert_eq!(format!("{:p}", Var(binding_ref)), format!("{:p}", reference));
        assert_ne!(format!("{:p}", Var(binding_ref)), format!("{:p}", binding_ref));
        assert_eq!(format!("{:p}", Var(&raw)), format!("{:p}", raw));
        assert_eq!(format!("{:p}", Var(&boxed)), format!("{:p}", boxed));
        assert_eq!(format!("{:#p}", Var(&raw)), format!("{:#p}", raw));
    }

    #[test]
    fn as_dyn_error_of_concrete_and_boxed_sources() {
        let concrete = Wrapper(Leaf);
        assert_eq!((&&&(&concrete,)).as_dyn_error().to_string(), "wrapper");
        let source = (&&&(&concrete,)).as_dyn_error().source().map(|s| s.to_string());
        assert_eq!(source.as_deref(), Some("leaf"));

        let send_sync: Box<dyn Error + Send + Sync> = Box::new(Wrapper(Leaf));
        let send: Box<dyn Error + Send> = Box::new(Leaf);
        let plain: Box<dyn Error> = Box::new(Leaf);
        let unwind: Box<dyn Error + Send + Sync + core::panic::UnwindSafe> = Box::new(Leaf);
        assert_eq!((&&&(&send_sync,)).as_dyn_error().to_string(), "wrapper");
        assert!((&&&(&send_sync,)).as_dyn_error().source().is_some());
        assert_eq!((&&&(&send,)).as_dyn_error().to_string(), "leaf");
        assert_eq!((&&&(&plain,)).as_dyn_error().to_string(), "leaf");
        assert_eq!((&&&(&unwind,)).as_dyn_error().to_string(), "leaf");

        // Through `.as_ref()?` on an optional source, as generated code does.
        fn first(source: &Option<Box<dyn Error + Send + Sync>>) -> Option<&(dyn Error + 'static)> {
            Some((&&&(source.as_ref()?,)).as_dyn_error())
        }
        assert!(first(&None).is_none());
        assert_eq!(first(&Some(Box::new(Leaf))).map(|e| e.to_string()).as_deref(), Some("leaf"));
    }

    // The transparent forms, bounded by `Error` alone.
    #[derive(Debug)]
    struct Transparent<T>(T);
    impl<T: fmt::Display> fmt::Display for Transparent<T> {
        fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
            self.0.fmt(f)
        }
    }
    impl<T: Error> Error for Transparent<T> {
        fn source(&self) -> Option<&(dyn Error + 'static)> {
            Error::source((&&&(&self.0,)).as_dyn_error())
        }
    }
    #[derive(Debug)]
    enum Either<T> {
        Left(T),
        Right(Leaf),
    }
    impl<T> fmt::Display for Either<T> {
        fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
            f.write_str("either")
        }
    }
    impl<T: Error> Error for Either<T> {
        fn source(&self) -> Option<&(dyn Error + 'static)> {
            match self {
                Either::Left(transparent) => Error::source((&&&(transparent,)).as_dyn_error()),
                Either::Right(source) => Some((&&&(source,)).as_dyn_error()),
            }
        }
    }

    #[test]
    fn transparent_forms_forward_source() {
        let wrapped = Transparent(Wrapper(Leaf));
        assert_eq!(wrapped.source().map(|s| s.to_string()).as_deref(), Some("leaf"));
        assert!(Transparent(Leaf).source().is_none());
        let left: Either<Wrapper> = Either::Left(Wrapper(Leaf));
        assert_eq!(left.source().map(|s| s.to_string()).as_deref(), Some("leaf"));
        let right: Either<Wrapper> = Either::Right(Leaf);
        assert_eq!(right.source().map(|s| s.to_string()).as_deref(), Some("leaf"));
    }

    #[test]
    fn as_dyn_error_keeps_a_non_static_lifetime() {
        #[derive(Debug)]
        struct Borrowing<'s>(&'s str);
        impl fmt::Display for Borrowing<'_> {
            fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str(self.0)
            }
        }
        impl Error for Borrowing<'_> {}
        // A transparent wrapper's `Display` over a generic `E: Error`.
        fn forward<'a, E: Error + 'a>(e: &E) -> String {
            (&&&(e,)).as_dyn_error().to_string()
        }
        let text = String::from("short-lived");
        assert_eq!(forward(&Borrowing(&text)), "short-lived");
    }

    #[cfg(morvane_nightly_tests)]
    #[test]
    fn morvane_provide_forwards_to_the_source() {
        use super::__private17::MorvaneProvide;
        #[derive(Debug)]
        struct Tagged;
        impl fmt::Display for Tagged {
            fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("tagged")
            }
        }
        impl Error for Tagged {
            fn provide<'a>(&'a self, request: &mut core::error::Request<'a>) {
                request.provide_value::<u32>(17);
            }
        }
        #[derive(Debug)]
        struct Outer(Box<dyn Error + Send + Sync>);
        impl fmt::Display for Outer {
            fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("outer")
            }
        }
        impl Error for Outer {
            fn provide<'a>(&'a self, request: &mut core::error::Request<'a>) {
                (&&&(&self.0,)).morvane_provide(request);
            }
        }
        let outer = Outer(Box::new(Tagged));
        assert_eq!(core::error::request_value::<u32>(&outer), Some(17));
        assert_eq!(core::error::request_value::<u32>(&Tagged), Some(17));
        assert_eq!(core::error::request_value::<u64>(&outer), None);
    }

    // A backtrace field provided under the runtime's name is found by
    // requests for the standard type, as generated `provide` bodies need.
    #[cfg(all(morvane_nightly_tests, feature = "std"))]
    #[test]
    fn backtrace_provided_under_the_runtime_name() {
        use super::__private17::Backtrace;
        #[derive(Debug)]
        struct WithTrace {
            backtrace: Backtrace,
        }
        impl fmt::Display for WithTrace {
            fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("with trace")
            }
        }
        impl Error for WithTrace {
            fn provide<'a>(&'a self, request: &mut core::error::Request<'a>) {
                request.provide_ref::<Backtrace>(&self.backtrace);
            }
        }
        let e = WithTrace { backtrace: Backtrace::capture() };
        let got = core::error::request_ref::<std::backtrace::Backtrace>(&e);
        assert!(got.is_some_and(|b| core::ptr::eq(b, &e.backtrace)));
    }
}
