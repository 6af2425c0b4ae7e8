//! Generated error types, compiled by the real rustc and run.
//!
//! A seeded generator writes error types that cross field types (those the
//! derive has direct forms for, type parameters, references, `Option`, the
//! crate's own types and lookalikes of std's), messages (every placeholder
//! form and format spec, widths and precisions by field, by argument and by
//! `.*`, `.field` arguments, nested `format!` and `format_args!`, named
//! arguments that shadow fields or take the derive's own names), the
//! attributes, the places types are written in (`macro_rules!` from the
//! caller's tokens, functions, `const _`, modules), editions 2015 to 2024
//! and lint settings (`deny(warnings)`, `forbid` of the lints the output
//! touches, `forbid(deprecated)`, `forbid` of clippy's lints under
//! `clippy-driver`). For each type it also writes what a model expects: the
//! `Display` text as `format!` with explicit arguments prints it, the
//! `source()` (by address and by the chain's text), the variant `From` and
//! `?` build, with the line each records in a location field and the
//! defaults `#[from(others = default)]` gives the fields beside the source,
//! and with the error-request API the backtrace and the location a request
//! gets. Many types share one crate, one crate per edition and lint
//! setting; any diagnostic (a warning too) or any difference fails the test,
//! which prints the item alone, with its edition and lint setting, and what
//! rustc said of it alone.
//!
//! Environment:
//!   `MORVANE_GEN_SEED=N`   the seed (decimal or 0x hex; default fixed)
//!   `MORVANE_GEN_COUNT=N`  how many types (default 2000)
//!   `MORVANE_GEN_BATCH=N`  types per crate (default 50)
//!   `MORVANE_GEN_JOBS=N`   rustc processes at once (default: the CPUs)
//!   `MORVANE_GEN_CLIPPY_DRIVER=path`  the clippy driver of the clippy
//!                          setting (default `clippy-driver`; unused when
//!                          its toolchain is not rustc's)
//!   `MORVANE_GEN_STATS=1`  print what the run wrote, by dimension
//!   `MORVANE_GEN_KEEP=1`   keep the generated crates (their directory is
//!                          printed)
//! The runtime rlib and the derive are found as the ui harness finds them
//! (`MORVANE_UI_RLIB` overrides).

#[path = "generated/items.rs"]
mod items;
#[path = "generated/kinds.rs"]
mod kinds;
#[path = "generated/message.rs"]
mod message;
#[path = "generated/rng.rs"]
mod rng;

use items::{Context, Item};
use rng::Rng;
use std::collections::BTreeMap;
use std::fmt::Write as _;
use std::fs;
use std::io::Write as _;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::time::{Instant, SystemTime};

const DEFAULT_SEED: u64 = 0x6d6f_7276_616e_6526;
const DEFAULT_COUNT: usize = 2000;
const DEFAULT_BATCH: usize = 50;
const EDITIONS: [u32; 4] = [2015, 2018, 2021, 2024];

/// Shapes left out while a fault the generator found is open in the
/// derive (see the findings in the notes of issue 26). Each switch names
/// its finding; turn it back on when the fault is fixed, never to dodge a new
/// one.
pub struct Open {
    /// G1: a field that the message shows is also reached by its name: a
    /// nested `format!("{x}")` argument, a width or precision `x$`.
    pub field_by_name_beyond_message: bool,
    /// G2: `forbid(non_snake_case)` with a field `_y` or `__x` shown with a
    /// spec (the local `__field__y`).
    pub underscore_fields_under_forbid: bool,
    /// G3: `forbid(unused_variables)` with a named argument that shadows a
    /// field.
    pub shadowing_arguments_under_forbid: bool,
    /// G4: edition-2015 keywords as field names (`async`, `dyn`, `try`).
    pub keywords_of_later_editions_in_2015: bool,
    /// G5: a root module `core` whose `core::io::Error` is a boxed error.
    pub core_lookalike: bool,
    /// G6: fields named like the derive's message locals (`__field_x`,
    /// `__display_code`) beside the field they are named after.
    pub fields_named_like_locals: bool,
    /// G7: `forbid(deprecated)` with deprecated fields, the derive written
    /// by a `macro_rules!` around the caller's fields.
    pub deprecated_in_macro_shell_under_forbid: bool,
    /// G8: a precision naming a field after a width that names no field
    /// (`{x:6.p$}`, `{x:0$.p$}`, `{x:w$.p$}` with an argument `w`).
    pub precision_by_field_after_unnamed_width: bool,
}

/// What is left out now: true means the shape is generated.
pub const GENERATE: Open = Open {
    field_by_name_beyond_message: true,
    underscore_fields_under_forbid: true,
    shadowing_arguments_under_forbid: true,
    keywords_of_later_editions_in_2015: true,
    core_lookalike: true,
    fields_named_like_locals: true,
    deprecated_in_macro_shell_under_forbid: true,
    precision_by_field_after_unnamed_width: true,
};

/// Counts of what the generator wrote, by dimension.
#[derive(Default)]
pub struct Stats(BTreeMap<String, usize>);

impl Stats {
    pub fn add(&mut self, what: &str) {
        *self.0.entry(what.to_string()).or_insert(0) += 1;
    }
}

#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum Lints {
    None,
    DenyWarnings,
    /// `deny(warnings)` and `forbid` of every lint the output could touch.
    Forbid,
    /// `deny(warnings)` and `forbid(deprecated)` beside deprecated fields
    /// and variants, which the checks cannot name: such types derive
    /// `Default` and are built by it.
    ForbidDeprecated,
    /// `deny(warnings)` and `forbid` of clippy's lints that generated code
    /// could raise, compiled by `clippy-driver` where there is one.
    Clippy,
}

impl Lints {
    const ALL: [Lints; 5] =
        [Lints::None, Lints::DenyWarnings, Lints::Forbid, Lints::ForbidDeprecated, Lints::Clippy];

    /// Forbids the naming and qualification lints: the generated items must
    /// keep to them too.
    pub fn forbids_style(self) -> bool {
        matches!(self, Lints::Forbid | Lints::ForbidDeprecated)
    }

    fn describe(self) -> &'static str {
        match self {
            Lints::None => "no lint attributes",
            Lints::DenyWarnings => "#![deny(warnings)]",
            Lints::Forbid => {
                "#![deny(warnings)] and #![forbid(...)] of the lints the output touches"
            }
            Lints::ForbidDeprecated => "#![deny(warnings)] and #![forbid(deprecated, ...)]",
            Lints::Clippy => "#![deny(warnings)] and #![forbid(clippy::...)] under clippy-driver",
        }
    }

    fn header(self, edition: u32) -> String {
        match self {
            Lints::None => String::new(),
            Lints::DenyWarnings => "#![deny(warnings)]\n".to_string(),
            // clippy's style lints are the checks' and the messages' own
            // business, not the derive's.
            Lints::Clippy => "#![deny(warnings)]\n#![allow(clippy::all)]\n#![forbid(\n    clippy::used_underscore_binding,\n    \
                              clippy::elidable_lifetime_names,\n    clippy::needless_lifetimes,\n    \
                              clippy::trait_duplication_in_bounds,\n    clippy::type_repetition_in_bounds\n)]\n"
                .to_string(),
            Lints::ForbidDeprecated => {
                "#![deny(warnings)]\n#![forbid(deprecated, unused_variables, non_snake_case, \
                                        unused_qualifications)]\n"
                    .to_string()
            }
            Lints::Forbid => {
                let mut s = String::from(
                    "#![deny(warnings)]\n#![forbid(\n    unused_qualifications,\n    non_snake_case,\n    \
                     non_camel_case_types,\n    non_upper_case_globals,\n    unused_variables,\n    \
                     unused_lifetimes,\n    single_use_lifetimes,\n    dead_code,\n    trivial_casts,\n    \
                     trivial_numeric_casts,\n    unused_results,\n    let_underscore_drop,\n    unsafe_code,\n    \
                     unused_imports,\n    unused_mut,\n    unused_must_use,\n    unreachable_code,\n    \
                     unreachable_patterns,\n    redundant_lifetimes,\n    explicit_outlives_requirements,\n    \
                     elided_lifetimes_in_paths,\n    unused_macros,\n    unused_parens,\n    unused_braces\n)]\n",
                );
                if edition >= 2018 {
                    s.push_str("#![deny(rust_2018_idioms)]\n");
                }
                s
            }
        }
    }
}

/// What all types of one crate share.
pub struct Crate {
    pub edition: u32,
    pub lints: Lints,
    /// A root module `core` whose `core::io::Error` is a boxed error.
    pub core_lookalike: bool,
    pub nightly: bool,
}

/// The support code of every generated crate: leaf errors, a type with
/// every formatting trait, the helpers the checks use, and the report.
const SUPPORT: &str = r#"
#[derive(Debug, Default)]
struct Leaf(u32);
impl std::fmt::Display for Leaf {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        write!(f, "leaf{}", self.0)
    }
}
impl std::error::Error for Leaf {}

#[derive(Debug, Default)]
struct Mid {
    leaf: Leaf,
}
impl std::fmt::Display for Mid {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        write!(f, "mid{}", self.leaf.0)
    }
}
impl std::error::Error for Mid {
    fn source(&self) -> Option<&(dyn std::error::Error + 'static)> {
        Some(&self.leaf)
    }
}

#[derive(Debug, Clone, Copy, Default)]
struct Code(u32);
impl std::fmt::Display for Code {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.pad(&format!("C{}", self.0))
    }
}
impl std::fmt::LowerHex for Code {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        std::fmt::LowerHex::fmt(&self.0, f)
    }
}
impl std::fmt::UpperHex for Code {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        std::fmt::UpperHex::fmt(&self.0, f)
    }
}
impl std::fmt::Octal for Code {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        std::fmt::Octal::fmt(&self.0, f)
    }
}
impl std::fmt::Binary for Code {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        std::fmt::Binary::fmt(&self.0, f)
    }
}
impl std::fmt::LowerExp for Code {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        std::fmt::LowerExp::fmt(&self.0, f)
    }
}
impl std::fmt::UpperExp for Code {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        std::fmt::UpperExp::fmt(&self.0, f)
    }
}

/// Shows what a closure writes: the oracle of `fmt = path`.
struct Via<F: Fn(&mut std::fmt::Formatter<'_>) -> std::fmt::Result>(F);
impl<F: Fn(&mut std::fmt::Formatter<'_>) -> std::fmt::Result> std::fmt::Display for Via<F> {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        (self.0)(f)
    }
}

fn dyn_of<E: std::error::Error + 'static>(e: &E) -> &(dyn std::error::Error + 'static) {
    e
}
fn unsync<'a>(e: &'a (dyn std::error::Error + Send + Sync + 'static)) -> &'a (dyn std::error::Error + 'static) {
    e
}
fn addr<T: ?Sized>(r: &T) -> *const () {
    std::ptr::from_ref(r).cast()
}
fn chain(mut e: Option<&(dyn std::error::Error + 'static)>) -> String {
    let mut s = String::new();
    while let Some(x) = e {
        s.push_str(&x.to_string());
        s.push_str(" <- ");
        e = x.source();
    }
    s
}

/// Runners of the types inside `const _: () = {...}`, which have no name.
struct Slot<const N: usize>;
trait Run {
    fn run(r: &mut Report);
}
impl Run for Slot<0> {
    fn run(r: &mut Report) {
        r.checked += 1;
    }
}

struct Report {
    failures: Vec<String>,
    checked: usize,
}
impl Report {
    fn fail(&mut self, id: &str, how: &str, variant: &str, what: &str, got: &str, want: &str) {
        self.failures.push(format!(
            "FAIL {} {} {} ({}):\n  got:  {:?}\n  want: {:?}",
            id, what, variant, how, got, want
        ));
    }
    fn display(&mut self, id: &str, how: &str, variant: &str, v: &dyn std::fmt::Display, want: String) {
        self.checked += 1;
        let got = v.to_string();
        if got != want {
            self.fail(id, how, variant, "Display", &got, &want);
        }
    }
    fn source(
        &mut self,
        id: &str,
        how: &str,
        variant: &str,
        got: Option<&(dyn std::error::Error + 'static)>,
        want: Option<&(dyn std::error::Error + 'static)>,
        also: *const (),
    ) {
        self.checked += 1;
        let same = match (got, want) {
            (None, None) => true,
            (Some(g), Some(w)) => addr(g) == addr(w) || addr(g) == also,
            _ => false,
        };
        if !same {
            let at = |e: Option<&(dyn std::error::Error + 'static)>| match e {
                Some(e) => format!("Some({:p})", addr(e)),
                None => "None".to_string(),
            };
            self.fail(id, how, variant, "source() address", &at(got), &at(want));
        }
        let (g, w) = (chain(got), chain(want));
        if g != w {
            self.fail(id, how, variant, "source() chain", &g, &w);
        }
    }
    fn variant(&mut self, id: &str, how: &str, got: &str, want: &str) {
        self.checked += 1;
        if got != want {
            self.fail(id, how, want, "variant built", got, want);
        }
    }
    /// A location field holds this file's `line`; 0 checks nothing.
    fn location(&mut self, id: &str, how: &str, variant: &str, got: &std::panic::Location<'_>, line: u32) {
        if line == 0 {
            return;
        }
        self.checked += 1;
        if (got.file(), got.line()) != (file!(), line) {
            self.fail(id, how, variant, "location", &got.to_string(), &format!("{}:{}", file!(), line));
        }
    }
    fn defaulted(&mut self, id: &str, how: &str, variant: &str, got: String, want: String) {
        self.checked += 1;
        if got != want {
            self.fail(id, how, variant, "field at its default", &got, &want);
        }
    }
}

/// Every support item is used, whatever the types use.
fn touch(r: &mut Report) {
    let leaf = Leaf(1);
    let mid = Mid { leaf: Leaf(2) };
    let boxed: Box<dyn std::error::Error + Send + Sync> = Box::new(Leaf(3));
    r.display("support", "touch", "", &Code(4), "C4".to_string());
    r.display("support", "touch", "", &Via(|f: &mut std::fmt::Formatter<'_>| f.write_str("via")), "via".to_string());
    r.source("support", "touch", "", Some(dyn_of(&mid)), Some(&mid), std::ptr::null());
    r.source("support", "touch", "", std::error::Error::source(&leaf), None, addr(&leaf));
    r.source("support", "touch", "", Some(unsync(&*boxed)), Some(unsync(&*boxed)), std::ptr::null());
    r.variant("support", "touch", "", "");
    r.location("support", "touch", "", std::panic::Location::caller(), 0);
    r.defaulted("support", "touch", "", String::new(), String::new());
    <Slot<0> as Run>::run(r);
    let all = format!("{:x}{:X}{:o}{:b}{:e}{:E}", Code(1), Code(2), Code(3), Code(4), Code(5), Code(6));
    r.display("support", "touch", "", &all, "1231005e06E0".to_string());
}
"#;

/// With the error-request API: the backtrace check.
const SUPPORT_NIGHTLY: &str = r#"
impl Report {
    fn backtrace(&mut self, id: &str, how: &str, variant: &str, got: Option<*const ()>, want: Option<*const ()>) {
        self.checked += 1;
        if got != want {
            self.fail(id, how, variant, "provided backtrace", &format!("{:?}", got), &format!("{:?}", want));
        }
    }
    fn provided_location(&mut self, id: &str, how: &str, variant: &str, got: Option<*const ()>, want: Option<*const ()>) {
        self.checked += 1;
        if got != want {
            self.fail(id, how, variant, "provided location", &format!("{:?}", got), &format!("{:?}", want));
        }
    }
}
fn touch_nightly(r: &mut Report) {
    let leaf = Leaf(0);
    r.backtrace("support", "touch", "", std::error::request_ref::<std::backtrace::Backtrace>(&leaf).map(addr), None);
    r.provided_location("support", "touch", "", std::error::request_ref::<std::panic::Location<'static>>(&leaf).map(addr), None);
}
"#;

const CORE_LOOKALIKE: &str = r#"
/// A root module named like the standard crate, whose `io::Error` is no
/// `std::io::Error`.
mod core {
    pub mod io {
        pub type Error = Box<dyn std::error::Error + Send + Sync>;
    }
}
fn touch_core() -> core::io::Error {
    Box::new(Leaf(0))
}
"#;

/// The macros the contexts use, by name.
const MACROS: &[(&str, &str)] = &[
    (
        "stamp_tokens",
        "macro_rules! stamp_tokens {\n    ($($item:tt)*) => {\n        $($item)*\n    };\n}\n",
    ),
    (
        "stamp_struct",
        "macro_rules! stamp_struct {\n    \
         ($(#[$a:meta])* struct $n:ident { $($(#[$fa:meta])* $f:ident : $t:ty),* $(,)? }) => {\n        \
         #[derive(Debug, morvane::Error)]\n        $(#[$a])* struct $n { $($(#[$fa])* $f: $t),* }\n    };\n    \
         ($(#[$a:meta])* struct $n:ident ( $($(#[$fa:meta])* $t:ty),* $(,)? );) => {\n        \
         #[derive(Debug, morvane::Error)]\n        $(#[$a])* struct $n ( $($(#[$fa])* $t),* );\n    };\n    \
         ($(#[$a:meta])* struct $n:ident;) => {\n        #[derive(Debug, morvane::Error)]\n        \
         $(#[$a])* struct $n;\n    };\n}\n",
    ),
    (
        "stamp_enum",
        "macro_rules! stamp_enum {\n    ($(#[$a:meta])* enum $n:ident { $($body:tt)* }) => {\n        \
         #[derive(Debug, morvane::Error)]\n        $(#[$a])* enum $n { $($body)* }\n    };\n}\n",
    ),
];

/// One crate's source, with the lines each item takes.
struct Source {
    text: String,
    /// (item index, first line, last line), 1-based.
    spans: Vec<(usize, usize, usize)>,
}

fn crate_source(krate: &Crate, items: &[&Item]) -> Source {
    let mut text = String::from("//! Generated by tests/generated.rs.\n");
    text.push_str(&krate.lints.header(krate.edition));
    if krate.nightly {
        text.push_str("#![feature(error_generic_member_access)]\n");
    }
    if krate.edition == 2015 {
        text.push_str("extern crate morvane;\n");
    }
    if items.iter().any(|i| i.uses_alloc) {
        text.push_str("extern crate alloc;\n");
    }
    if items.iter().any(|i| i.uses_io) {
        text.push_str("use std::io;\n");
    }
    text.push_str(SUPPORT);
    if krate.nightly {
        text.push_str(SUPPORT_NIGHTLY);
    }
    if krate.core_lookalike {
        text.push_str(CORE_LOOKALIKE);
    }
    for (name, def) in MACROS {
        if items.iter().any(|i| i.macros.contains(name)) {
            text.push_str(def);
        }
    }
    let mut spans = Vec::new();
    for (n, item) in items.iter().enumerate() {
        let first = text.lines().count() + 1;
        text.push_str(&item.text);
        spans.push((n, first, text.lines().count()));
    }
    text.push_str("fn main() {\n    let mut r = Report { failures: Vec::new(), checked: 0 };\n    touch(&mut r);\n");
    if krate.nightly {
        text.push_str("    touch_nightly(&mut r);\n");
    }
    if krate.core_lookalike {
        text.push_str(
            "    r.display(\"support\", \"touch\", \"\", &touch_core(), \"leaf0\".to_string());\n",
        );
    }
    for item in items {
        let _ = writeln!(text, "    {}", item.call);
    }
    text.push_str(
        "    for f in &r.failures {\n        println!(\"{}\", f);\n    }\n    println!(\"checked {}\", r.checked);\n    \
         if !r.failures.is_empty() {\n        std::process::exit(1);\n    }\n}\n",
    );
    Source { text, spans }
}

struct Env {
    rustc: std::ffi::OsString,
    /// `clippy-driver` of the same toolchain, if any.
    clippy: Option<std::ffi::OsString>,
    rlib: PathBuf,
    deps: PathBuf,
    out: PathBuf,
    nightly: bool,
}

impl Env {
    /// `label` names the directory of this test's crates.
    fn discover(label: &str) -> Env {
        let exe = std::env::current_exe().expect("cannot locate the test executable");
        let deps = exe.parent().expect("no deps directory").to_path_buf();
        let built = fs::metadata(&exe).and_then(|m| m.modified()).ok();
        let rlib = match std::env::var_os("MORVANE_UI_RLIB") {
            Some(p) => PathBuf::from(p),
            None => newest(&deps, "libmorvane-", ".rlib", built).unwrap_or_else(|| {
                panic!("no libmorvane-*.rlib in {}; run through `cargo test`", deps.display())
            }),
        };
        let out = PathBuf::from(option_env!("CARGO_TARGET_TMPDIR").unwrap_or("target/tmp"))
            .join(format!("{label}-{}", std::process::id()));
        let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
        let version =
            |cmd: &mut Command| cmd.output().ok().filter(|o| o.status.success()).map(|o| o.stdout);
        let rustc_version = version(Command::new(&rustc).arg("--version"));
        let driver =
            std::env::var_os("MORVANE_GEN_CLIPPY_DRIVER").unwrap_or_else(|| "clippy-driver".into());
        let clippy = version(Command::new(&driver).args(["--rustc", "--version"]))
            .filter(|v| Some(v) == rustc_version.as_ref())
            .map(|_| driver);
        Env { rustc, clippy, rlib, deps, out, nightly: cfg!(morvane_nightly_tests) }
    }
}

/// The newest artifact not newer than `not_after` (the one this test was
/// built with), else the newest.
fn newest(
    dir: &Path,
    prefix: &str,
    suffix: &str,
    not_after: Option<SystemTime>,
) -> Option<PathBuf> {
    let mut all = Vec::new();
    for entry in fs::read_dir(dir).ok()?.flatten() {
        let name = entry.file_name().to_string_lossy().into_owned();
        if name.starts_with(prefix) && name.ends_with(suffix) {
            let t = entry.metadata().and_then(|m| m.modified()).unwrap_or(SystemTime::UNIX_EPOCH);
            all.push((t, entry.path()));
        }
    }
    let pick = |limit: Option<SystemTime>| {
        all.iter()
            .filter(|(t, _)| limit.map_or(true, |l| *t <= l))
            .max_by_key(|(t, _)| *t)
            .map(|(_, p)| p.clone())
    };
    pick(not_after).or_else(|| pick(None))
}

struct Built {
    diagnostics: String,
    exe: Option<PathBuf>,
}

fn compile(env: &Env, krate: &Crate, name: &str, source: &str) -> Built {
    let dir = env.out.join(name);
    fs::create_dir_all(&dir).unwrap();
    let src = dir.join("main.rs");
    fs::write(&src, source).unwrap();
    let exe = dir.join(name);
    let compiler = match (&env.clippy, krate.lints) {
        (Some(clippy), Lints::Clippy) => clippy,
        _ => &env.rustc,
    };
    let mut cmd = Command::new(compiler);
    cmd.arg(&src)
        .args([
            "--edition",
            &krate.edition.to_string(),
            "--crate-type",
            "bin",
            "--crate-name",
            name,
        ])
        .args(["--color", "never", "-C", "debuginfo=0", "-C", "opt-level=0"])
        .arg("--extern")
        .arg(format!("morvane={}", env.rlib.display()))
        .arg("-L")
        .arg(format!("dependency={}", env.deps.display()))
        .arg("-o")
        .arg(&exe);
    cmd.env_remove("RUSTC_BOOTSTRAP");
    if env.nightly {
        cmd.env("RUSTC_BOOTSTRAP", "1");
    }
    let out = cmd.output().expect("cannot run rustc");
    let diagnostics = String::from_utf8_lossy(&out.stderr).into_owned();
    Built { diagnostics, exe: out.status.success().then_some(exe) }
}

/// The items a diagnostic's lines point into.
fn implicated(diagnostics: &str, file: &str, spans: &[(usize, usize, usize)]) -> Vec<usize> {
    let mut found = Vec::new();
    let mark = format!("{file}:");
    for line in diagnostics.lines() {
        let Some(at) = line.find(&mark) else { continue };
        let rest = &line[at + mark.len()..];
        let Some(n) = rest.split(':').next().and_then(|n| n.parse::<usize>().ok()) else {
            continue;
        };
        for &(item, first, last) in spans {
            if (first..=last).contains(&n) && !found.contains(&item) {
                found.push(item);
            }
        }
    }
    found
}

struct Failure {
    crate_name: String,
    report: String,
}

fn describe(krate: &Crate, item: &Item) -> String {
    format!(
        "type {} (edition {}, {}, context: {}{}{})",
        item.id,
        krate.edition,
        krate.lints.describe(),
        item.context.describe(),
        if krate.core_lookalike { ", a root module `core`" } else { "" },
        if krate.nightly { ", RUSTC_BOOTSTRAP=1" } else { "" }
    )
}

/// Compiles and runs one crate of `items`; a failure names each item at
/// fault with the item alone, its edition and lint setting.
fn check_crate(env: &Env, krate: &Crate, name: &str, items: &[Item]) -> Result<usize, Failure> {
    let all: Vec<&Item> = items.iter().collect();
    let source = crate_source(krate, &all);
    let built = compile(env, krate, name, &source.text);
    let fail = |report: String| Failure { crate_name: name.to_string(), report };
    if !built.diagnostics.trim().is_empty() || built.exe.is_none() {
        let mut report = String::new();
        let mut culprits = implicated(&built.diagnostics, "main.rs", &source.spans);
        if culprits.is_empty() {
            // The diagnostics point elsewhere (into a macro's definition):
            // each type alone tells.
            culprits = (0..items.len()).collect();
        }
        let mut explained = 0;
        for &n in &culprits {
            if explained == 6 {
                break;
            }
            let item = &items[n];
            let alone_name = format!("{name}_item{}", item.id);
            let alone = crate_source(krate, &[item]);
            let b = compile(env, krate, &alone_name, &alone.text);
            if b.diagnostics.trim().is_empty() && b.exe.is_some() {
                continue;
            }
            explained += 1;
            let _ = write!(
                report,
                "=== {} does not compile cleanly ===\n--- the type ---\n{}\
                 --- rustc on a crate of it alone, with its checks ({}) ---\n{}\n",
                describe(krate, item),
                item.decl,
                env.out.join(&alone_name).join("main.rs").display(),
                b.diagnostics.trim_end()
            );
        }
        if explained == 0 {
            let _ = write!(
                report,
                "=== crate {name} (edition {}, {}) does not compile cleanly; no type alone fails (types {:?}) ===\n{}\n",
                krate.edition,
                krate.lints.describe(),
                culprits.iter().map(|&n| items[n].id).collect::<Vec<_>>(),
                built.diagnostics.trim_end()
            );
        }
        return Err(fail(report));
    }
    let out = Command::new(built.exe.unwrap())
        .env_remove("RUST_BACKTRACE")
        .env_remove("RUST_LIB_BACKTRACE")
        .output();
    let out = out.expect("cannot run a generated program");
    let stdout = String::from_utf8_lossy(&out.stdout).into_owned();
    if out.status.success() {
        let checked =
            stdout.lines().find_map(|l| l.strip_prefix("checked ")).and_then(|n| n.parse().ok());
        return Ok(checked.unwrap_or(0));
    }
    let mut report = String::new();
    let mut seen = Vec::new();
    // Each failure is a `FAIL` line and its indented got/want lines.
    let mut in_failure = false;
    for line in stdout.lines() {
        if line.starts_with("  ") && in_failure {
            let _ = writeln!(report, "{line}");
            continue;
        }
        in_failure = line.starts_with("FAIL ");
        if !in_failure {
            continue;
        }
        let id: usize =
            line[5..].split(' ').next().and_then(|n| n.parse().ok()).unwrap_or(usize::MAX);
        if !seen.contains(&id) {
            seen.push(id);
            if let Some(item) = items.iter().find(|i| i.id == id) {
                let _ = write!(
                    report,
                    "=== {} behaves otherwise than expected ===\n--- the type ---\n{}\
                     --- its checks: {} ---\n",
                    describe(krate, item),
                    item.decl,
                    env.out.join(name).join("main.rs").display()
                );
            }
        }
        let _ = writeln!(report, "{line}");
    }
    if seen.is_empty() {
        let _ = write!(
            report,
            "=== crate {name}: the program failed ({}) ===\n{stdout}{}\n",
            out.status,
            String::from_utf8_lossy(&out.stderr)
        );
    }
    Err(fail(report))
}

fn env_number(name: &str, default: u64) -> u64 {
    match std::env::var(name) {
        Ok(v) if !v.trim().is_empty() => {
            let v = v.trim();
            let parsed = match v.strip_prefix("0x") {
                Some(hex) => u64::from_str_radix(hex, 16),
                None => v.parse(),
            };
            parsed.unwrap_or_else(|_| panic!("{name}={v} is not a number"))
        }
        _ => default,
    }
}

#[test]
fn generated_types() {
    let seed = env_number("MORVANE_GEN_SEED", DEFAULT_SEED);
    let count = env_number("MORVANE_GEN_COUNT", DEFAULT_COUNT as u64) as usize;
    let batch = (env_number("MORVANE_GEN_BATCH", DEFAULT_BATCH as u64) as usize).max(1);
    let jobs = env_number(
        "MORVANE_GEN_JOBS",
        std::thread::available_parallelism().map_or(1, |n| n.get()) as u64,
    )
    .max(1) as usize;
    let keep = std::env::var_os("MORVANE_GEN_KEEP").is_some_and(|v| v != "0" && !v.is_empty());
    let env = Env::discover("generated");
    let start = Instant::now();

    // Every crate's types, generated up front (the generator is cheap).
    let mut master = Rng::new(seed);
    let mut crates = Vec::new();
    let mut stats = Stats::default();
    let mut id = 1;
    let crate_count = count.div_ceil(batch);
    for k in 0..crate_count {
        let mut rng = master.fork();
        // Editions and lint settings in turn, so that even a short run has
        // each of them.
        let krate = Crate {
            edition: EDITIONS[k % EDITIONS.len()],
            lints: Lints::ALL[(k / EDITIONS.len()) % Lints::ALL.len()],
            core_lookalike: rng.chance(30) && GENERATE.core_lookalike,
            nightly: env.nightly,
        };
        let n = batch.min(count - k * batch);
        let mut items = Vec::new();
        for _ in 0..n {
            let mut item_rng = rng.fork();
            items.push(items::generate(&mut item_rng, &mut stats, &krate, id));
            id += 1;
        }
        stats.add(&format!("crates: edition {}", krate.edition));
        *stats.0.entry(format!("types: edition {}", krate.edition)).or_insert(0) += n;
        *stats.0.entry(format!("types: lints {:?}", krate.lints)).or_insert(0) += n;
        if krate.core_lookalike {
            *stats.0.entry("types: crate with a root module `core`".to_string()).or_insert(0) += n;
        }
        crates.push((krate, items));
    }

    let next = AtomicUsize::new(0);
    let failures: Mutex<Vec<Failure>> = Mutex::new(Vec::new());
    let checked = AtomicUsize::new(0);
    std::thread::scope(|scope| {
        for _ in 0..jobs.min(crates.len()).max(1) {
            scope.spawn(|| loop {
                let k = next.fetch_add(1, Ordering::Relaxed);
                let Some((krate, items)) = crates.get(k) else { break };
                let name = format!("gen{k}");
                match check_crate(&env, krate, &name, items) {
                    Ok(n) => {
                        let _ = checked.fetch_add(n, Ordering::Relaxed);
                        if !keep {
                            let _ = fs::remove_dir_all(env.out.join(&name));
                        }
                    }
                    Err(f) => failures.lock().unwrap().push(f),
                }
            });
        }
    });
    let mut failures = failures.into_inner().unwrap();
    failures.sort_by(|a, b| a.crate_name.cmp(&b.crate_name));

    let mut summary = format!(
        "generated: seed {seed:#x}, {count} types in {crate_count} crates, {} checks passed, {} crate(s) failed, {:.1}s with {jobs} jobs{}{}\n",
        checked.load(Ordering::Relaxed),
        failures.len(),
        start.elapsed().as_secs_f64(),
        if env.nightly { ", RUSTC_BOOTSTRAP=1" } else { "" },
        if env.clippy.is_some() { ", clippy-driver" } else { ", no clippy-driver of this toolchain" }
    );
    if std::env::var_os("MORVANE_GEN_STATS").is_some() {
        for (k, v) in &stats.0 {
            let _ = writeln!(summary, "  {v:7}  {k}");
        }
    }
    let _ = std::io::stderr().write_all(summary.as_bytes());
    if failures.is_empty() && !keep {
        let _ = fs::remove_dir_all(&env.out);
    } else {
        let _ = writeln!(std::io::stderr(), "generated crates kept in {}", env.out.display());
    }
    if !failures.is_empty() {
        let reports: Vec<String> = failures.into_iter().map(|f| f.report).collect();
        panic!(
            "generated types failed (reproduce with MORVANE_GEN_SEED={seed:#x} MORVANE_GEN_COUNT={count}):\n\n{}",
            reports.join("\n")
        );
    }
}

/// The harness itself: a type that prints otherwise than its model says,
/// and one that does not compile, are each reported with the type alone.
#[test]
fn faults_are_reported() {
    let env = Env::discover("generated-faults");
    let krate = Crate {
        edition: 2021,
        lints: Lints::DenyWarnings,
        core_lookalike: false,
        nightly: env.nightly,
    };
    let item = |id: usize, decl: &str, check: &str| Item {
        id,
        context: Context::Root,
        text: format!("{decl}{check}"),
        decl: decl.to_string(),
        call: format!("run_{id}(&mut r);"),
        macros: Vec::new(),
        uses_io: false,
        uses_alloc: false,
    };
    let wrong = item(
        1,
        "#[derive(Debug, morvane::Error)]\n#[error(\"code {code}\")]\nstruct G1 { code: u32 }\n",
        "fn run_1(r: &mut Report) {\n    let v = G1 { code: 7 };\n    \
         r.display(\"1\", \"built\", \"\", &v, \"code 8\".to_string());\n}\n",
    );
    let broken = item(
        2,
        "#[derive(Debug, morvane::Error)]\n#[error(\"{missing}\")]\nstruct G2 { code: u32 }\n",
        "fn run_2(r: &mut Report) {\n    r.display(\"2\", \"built\", \"\", &G2 { code: 1 }, String::new());\n}\n",
    );
    let cases = [
        (&wrong, "behaves otherwise than expected", "want: \"code 8\""),
        (&broken, "does not compile cleanly", "missing"),
    ];
    for (n, (case, verdict, detail)) in cases.into_iter().enumerate() {
        let name = format!("fault{n}");
        let report = match check_crate(&env, &krate, &name, std::slice::from_ref(case)) {
            Ok(_) => panic!("type {} passed", case.id),
            Err(f) => f.report,
        };
        assert!(
            report.contains(&format!("type {} (edition 2021, #![deny(warnings)]", case.id)),
            "{report}"
        );
        assert!(report.contains(verdict) && report.contains(detail), "{report}");
        assert!(report.contains(&case.decl), "{report}");
    }
    let _ = fs::remove_dir_all(&env.out);
}
