//! Messages that name fields, compiled by rustc and formatted at run time:
//! every placeholder form on structs and enum variants, format specs, explicit
//! arguments beside field placeholders, and the bounds generic fields get.

// `ScannedArgument` calls a closure in place on purpose: such an argument
// can only be delimited by the expression scanner.
#![allow(clippy::redundant_closure_call)]

use std::fmt::{self, Debug, Display};
use std::io;
use std::path::{Path, PathBuf};

use morvane::Error;

#[derive(Error, Debug)]
#[error("read {path:?} failed: {source}")]
pub struct ReadError {
    pub path: PathBuf,
    pub source: io::Error,
}

#[derive(Error, Debug)]
#[error("code {0}, name {1:?}, padded [{0:>5}] [{1:<8}] [{0:^7}] [{0:+}] [{0:05}]")]
pub struct Tuple(pub i32, pub &'static str);

#[derive(Error, Debug)]
#[error("ratio {0:.2}, wide {0:>9.3}, sci {0:e} {0:E}")]
pub struct Ratio(pub f64);

#[derive(Error, Debug)]
#[error("hex {code:#x} {code:X} {code:#010x}, oct {code:o}, bin {code:#b}, dec {code}")]
pub struct Code {
    pub code: u32,
}

#[derive(Error, Debug)]
#[error("debug {0:?}, pretty {0:#?}")]
pub struct Pretty(pub Option<u8>);

#[derive(Error, Debug)]
#[error("at {ptr:p} via {reference:p}")]
pub struct Pointers {
    pub ptr: *const u8,
    pub reference: &'static u8,
}

#[derive(Error, Debug)]
#[error("pointer {0:p}, value {0}")]
pub struct TuplePointer(pub &'static u8);

// Pointers that are not `Copy`: formatting borrows the field, never moves it.
#[derive(Error, Debug)]
#[error("boxed {boxed:p}, shared {shared:p}, unique {unique:p}")]
pub struct OwnedPointers {
    pub boxed: Box<u8>,
    pub shared: std::rc::Rc<u8>,
    pub unique: &'static mut u8,
}

#[derive(Error, Debug)]
#[error("owned {owned}, borrowed {borrowed}, debug {owned:?}")]
pub struct Paths {
    pub owned: PathBuf,
    pub borrowed: &'static Path,
}

#[derive(Error, Debug)]
#[error("type {type}, {match:?}, escaped {{type}}")]
pub struct Keyword {
    pub r#type: &'static str,
    pub r#match: u8,
}

#[derive(Error, Debug)]
#[error("{name} has {n} items, first {first:?}, {}", .name.len(), n = .items.len(), first = .items.first())]
pub struct Explicit {
    pub name: String,
    pub items: Vec<u8>,
}

#[derive(Error, Debug)]
#[error(
    "{x} and {x:?} beside {__display_x}, {__field_x}, {___display_x}",
    __display_x = "a",
    __field_x = "b",
    ___display_x = "c"
)]
pub struct Collision {
    pub x: u8,
}

#[derive(Error, Debug)]
#[error("tuple {0} beside {__display0}", __display0 = 9)]
pub struct TupleCollision(pub u8);

#[derive(Error, Debug)]
#[error("{x} is named, {x:>w$} is padded", x = .value * 2, w = 6)]
pub struct ShadowedByArgument {
    pub value: u8,
}

#[derive(Error, Debug)]
#[error("closure {}, then {code}", (|a: &u8, b: u8| a + b)(.code, 1))]
pub struct ScannedArgument {
    pub code: u8,
}

/// With named fields a digit refers to the positional argument.
#[derive(Error, Debug)]
#[error("{0} {x} {1:?}", 5, "arg")]
pub struct NamedDigit {
    pub x: u8,
}

#[derive(Error, Debug)]
#[error("{{escaped}} {{{0}}} }}{{")]
pub struct Escapes(pub u8);

#[derive(Error, Debug)]
#[error(r#"raw "{0}" \n"#)]
pub struct RawMessage(pub u8);

#[derive(Error, Debug)]
#[error("ü {word} ✓")]
pub struct NonAscii {
    pub word: &'static str,
}

/// Names and literals the derive writes anew, which must match the input's.
#[derive(Error, Debug)]
#[error("{größe} {ärger}{} {:?} {} {}", 1.5, 'c', r"raw", 7u8)]
pub struct InputTexts {
    pub größe: u8,
    pub ärger: u8,
}

#[derive(Error, Debug)]
#[error("self is {self:?}")]
pub struct ShowsSelf {
    pub x: u8,
}

#[derive(Error, Debug)]
pub enum Variants {
    #[error("tuple {0} and {1:?}")]
    Tuple(u8, &'static str),
    #[error("struct {name:>6}|{count:03}")]
    Struct { name: &'static str, count: u8 },
    #[error("unit")]
    Unit,
    #[error("keyword {type}")]
    Keyword { r#type: u8 },
    #[error("pointer {0:p}")]
    Pointer(&'static u8),
    #[error("path {0} and {path}", path = "explicit")]
    Path(PathBuf),
    #[error("mixed {x} {}", .y + 1)]
    Mixed { x: u8, y: u8 },
    #[error("collision {x} {__display_x}", __display_x = 3)]
    Collision { x: u8 },
}

/// The enum's message is rewritten for each variant against its own fields.
#[derive(Error, Debug)]
#[error("inherited {0:?}")]
pub enum Inherited {
    First(u8),
    Second(&'static str),
    #[error("own {name}")]
    Third {
        name: &'static str,
    },
}

/// Displays, but is not Debug.
pub struct OnlyDisplay;

impl Display for OnlyDisplay {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("only display")
    }
}

/// Debug, but does not display.
#[derive(Debug)]
pub struct OnlyDebug;

#[derive(Error, Debug)]
#[error("value {value}")]
pub struct ShowsGeneric<T> {
    pub value: T,
}

#[derive(Error, Debug)]
#[error("value {value:?}")]
pub struct DebugsGeneric<T> {
    pub value: T,
}

#[derive(Error, Debug)]
#[error("hex {0:x}, shown {1}")]
pub struct HexGeneric<H, D>(pub H, pub D);

#[derive(Error, Debug)]
pub enum GenericVariants<A, B> {
    #[error("shown {0}")]
    Shown(A),
    #[error("debugged {value:?}")]
    Debugged { value: B },
}

fn render(e: &dyn Display) -> String {
    e.to_string()
}

#[test]
fn named_struct_with_source() {
    let e = ReadError {
        path: PathBuf::from("/etc/app.toml"),
        source: io::Error::new(io::ErrorKind::NotFound, "missing"),
    };
    assert_eq!(e.to_string(), "read \"/etc/app.toml\" failed: missing");
    assert!(std::error::Error::source(&e).is_some());
}

#[test]
fn positional_fields_with_specs() {
    assert_eq!(
        Tuple(42, "ab").to_string(),
        "code 42, name \"ab\", padded [   42] [ab      ] [  42   ] [+42] [00042]"
    );
    assert_eq!(Ratio(1.23456).to_string(), "ratio 1.23, wide     1.235, sci 1.23456e0 1.23456E0");
    assert_eq!(Pretty(Some(7)).to_string(), "debug Some(7), pretty Some(\n    7,\n)");
}

#[test]
fn integer_traits() {
    assert_eq!(
        Code { code: 255 }.to_string(),
        "hex 0xff FF 0x000000ff, oct 377, bin 0b11111111, dec 255"
    );
}

#[test]
fn pointers_print_the_field_itself() {
    static BYTE: u8 = 5;
    let ptr: *const u8 = &BYTE;
    let e = Pointers { ptr, reference: &BYTE };
    // The field's own pointer value, not the address of a local bound to it.
    assert_eq!(e.to_string(), format!("at {:p} via {:p}", e.ptr, e.reference));
    assert_eq!(format!("{:p}", e.ptr), format!("{:p}", e.reference));

    let t = TuplePointer(&BYTE);
    assert_eq!(t.to_string(), format!("pointer {:p}, value 5", t.0));

    let o = OwnedPointers {
        boxed: Box::new(1),
        shared: std::rc::Rc::new(2),
        unique: Box::leak(Box::new(3)),
    };
    let expected = format!("boxed {:p}, shared {:p}, unique {:p}", o.boxed, o.shared, o.unique);
    assert_eq!(o.to_string(), expected);
}

#[test]
fn path_fields_display() {
    let e = Paths { owned: PathBuf::from("a/b.txt"), borrowed: Path::new("/c") };
    assert_eq!(e.to_string(), "owned a/b.txt, borrowed /c, debug \"a/b.txt\"");
}

#[test]
fn keyword_fields() {
    let e = Keyword { r#type: "t", r#match: 3 };
    assert_eq!(e.to_string(), "type t, 3, escaped {type}");
}

#[test]
fn explicit_arguments_beside_placeholders() {
    let e = Explicit { name: "list".to_owned(), items: vec![4, 5] };
    assert_eq!(e.to_string(), "list has 2 items, first Some(4), 4");
    assert_eq!(ShadowedByArgument { value: 4 }.to_string(), "8 is named,      8 is padded");
    assert_eq!(ScannedArgument { code: 2 }.to_string(), "closure 3, then 2");
    assert_eq!(NamedDigit { x: 1 }.to_string(), "5 1 \"arg\"");
}

#[test]
fn generated_names_avoid_explicit_ones() {
    assert_eq!(Collision { x: 1 }.to_string(), "1 and 1 beside a, b, c");
    assert_eq!(TupleCollision(1).to_string(), "tuple 1 beside 9");
}

#[test]
fn literal_text() {
    assert_eq!(Escapes(1).to_string(), "{escaped} {1} }{");
    assert_eq!(RawMessage(2).to_string(), "raw \"2\" \\n");
    assert_eq!(NonAscii { word: "wörd" }.to_string(), "ü wörd ✓");
    assert_eq!(ShowsSelf { x: 1 }.to_string(), "self is ShowsSelf { x: 1 }");
    assert_eq!(InputTexts { größe: 1, ärger: 2 }.to_string(), "1 21.5 'c' raw 7");
}

#[test]
fn enum_variants() {
    static BYTE: u8 = 1;
    assert_eq!(Variants::Tuple(1, "s").to_string(), "tuple 1 and \"s\"");
    assert_eq!(Variants::Struct { name: "ab", count: 7 }.to_string(), "struct     ab|007");
    assert_eq!(Variants::Unit.to_string(), "unit");
    assert_eq!(Variants::Keyword { r#type: 2 }.to_string(), "keyword 2");
    let p = Variants::Pointer(&BYTE);
    assert_eq!(p.to_string(), format!("pointer {:p}", &BYTE as *const u8));
    assert_eq!(Variants::Path(PathBuf::from("x/y")).to_string(), "path x/y and explicit");
    assert_eq!(Variants::Mixed { x: 1, y: 2 }.to_string(), "mixed 1 3");
    assert_eq!(Variants::Collision { x: 4 }.to_string(), "collision 4 3");
}

#[test]
fn inherited_messages() {
    assert_eq!(Inherited::First(1).to_string(), "inherited 1");
    assert_eq!(Inherited::Second("s").to_string(), "inherited \"s\"");
    assert_eq!(Inherited::Third { name: "n" }.to_string(), "own n");
}

#[test]
fn generic_fields_get_the_bounds_they_use() {
    // Display alone suffices for `{value}`, Debug alone for `{value:?}`.
    assert_eq!(render(&ShowsGeneric { value: OnlyDisplay }), "value only display");
    assert_eq!(render(&DebugsGeneric { value: OnlyDebug }), "value OnlyDebug");
    assert_eq!(render(&HexGeneric(255u8, OnlyDisplay)), "hex ff, shown only display");
    assert_eq!(
        render(&GenericVariants::<OnlyDisplay, OnlyDebug>::Shown(OnlyDisplay)),
        "shown only display"
    );
    assert_eq!(
        render(&GenericVariants::<OnlyDisplay, OnlyDebug>::Debugged { value: OnlyDebug }),
        "debugged OnlyDebug"
    );
    // With Debug and Display both present it is an error type.
    let e: &dyn std::error::Error = &ShowsGeneric { value: 3 };
    assert_eq!(e.to_string(), "value 3");
}
