//! The field types the generator draws from: what each is written as, the
//! formatting traits it has, how a value of it is built, and how it serves
//! as an error's source.

use super::rng::Rng;

// Formatting traits, as bits.
pub const DISPLAY: u16 = 1;
pub const DEBUG: u16 = 2;
pub const LOWER_HEX: u16 = 4;
pub const UPPER_HEX: u16 = 8;
pub const OCTAL: u16 = 16;
pub const BINARY: u16 = 32;
pub const LOWER_EXP: u16 = 64;
pub const UPPER_EXP: u16 = 128;
pub const POINTER: u16 = 256;
pub const INTEGER: u16 =
    DISPLAY | DEBUG | LOWER_HEX | UPPER_HEX | OCTAL | BINARY | LOWER_EXP | UPPER_EXP;

/// The spec letters of each trait but `Display` and `Debug`.
pub const SPEC_TRAITS: &[(u16, &str)] = &[
    (LOWER_HEX, "x"),
    (UPPER_HEX, "X"),
    (OCTAL, "o"),
    (BINARY, "b"),
    (LOWER_EXP, "e"),
    (UPPER_EXP, "E"),
    (POINTER, "p"),
];

#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum Kind {
    U32,
    I64,
    Usize,
    U8,
    F64,
    Bool,
    Char,
    Str,
    Owned,
    QualString,
    Path,
    Code,
    OptU32,
    RefU32,
    /// `&'a str`: the item takes a lifetime.
    Borrowed,
    /// The crate's own `String` where a module declares one.
    Shadow,
    Leaf,
    Mid,
    Io,
    IoShort,
    ParseInt,
    FmtErr,
    BoxDyn,
    BoxDynPlain,
    BoxLeaf,
    ArcMid,
    OptLeaf,
    OptIo,
    /// `core::io::Error` where the crate's own root module `core` makes it
    /// a boxed error.
    CoreIo,
    Bt,
    OptBt,
    BoxStr,
    Cow,
    /// `[u8; N]`: the item takes a const parameter.
    Array,
    RefLeaf,
    ArcDyn,
    /// `io::Error` where a module's own `io` makes it `Mid`.
    ShadowIo,
    CoreFmtErr,
    AbsIo,
    /// `alloc::string::String`, beside `extern crate alloc;`.
    AllocString,
    /// `&'static Location<'static>`: filled by `From` with its caller.
    Loc,
    /// The same written with `core::panic::`.
    LocCore,
}

/// How a field is an error's source, which decides what `source()` must
/// return for it.
#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum ErrShape {
    No,
    /// The field itself.
    Sized,
    /// `Box<dyn Error + Send + Sync>`: its pointee.
    Unsync,
    /// `Box<dyn Error>`: its pointee.
    Plain,
    /// `Box<E>`, `Arc<E>`, `&E`: the pointer or its pointee.
    Pointer,
    /// `Arc<dyn Error + Send + Sync>`: the pointer or its pointee.
    DynPointer,
    /// `Option<E>`: `E` when there is one.
    Opt,
}

use Kind::*;

pub const DISPLAY_KINDS: &[Kind] = &[
    U32,
    I64,
    Usize,
    U8,
    F64,
    Bool,
    Char,
    Str,
    Owned,
    QualString,
    Path,
    Code,
    OptU32,
    RefU32,
    Borrowed,
    BoxStr,
    Cow,
    Array,
    AllocString,
];
pub const ERROR_KINDS: &[Kind] = &[
    Leaf,
    Mid,
    Io,
    IoShort,
    ParseInt,
    FmtErr,
    BoxDyn,
    BoxDynPlain,
    BoxLeaf,
    ArcMid,
    OptLeaf,
    OptIo,
    RefLeaf,
    ArcDyn,
    CoreFmtErr,
    AbsIo,
];
/// The kinds with a `Default`, which a type built by `Default` draws from.
pub const DEFAULT_DISPLAY_KINDS: &[Kind] =
    &[U32, I64, Usize, U8, F64, Bool, Char, Str, Owned, Path, Code, OptU32, BoxStr, Cow];
pub const DEFAULT_ERROR_KINDS: &[Kind] = &[Leaf, Mid, FmtErr, BoxLeaf, OptLeaf];

/// The kinds a type parameter stands for.
pub const GENERIC_KINDS: &[Kind] = &[U32, Owned, Code, Bool, Leaf, Mid, Io];

impl Kind {
    pub fn ty(self) -> &'static str {
        match self {
            U32 => "u32",
            I64 => "i64",
            Usize => "usize",
            U8 => "u8",
            F64 => "f64",
            Bool => "bool",
            Char => "char",
            Str => "&'static str",
            Owned | Shadow => "String",
            QualString => "std::string::String",
            Path => "std::path::PathBuf",
            Code => "Code",
            OptU32 => "Option<u32>",
            RefU32 => "&'static u32",
            Borrowed => "&'a str",
            Leaf => "Leaf",
            Mid => "Mid",
            Io => "std::io::Error",
            IoShort => "io::Error",
            ParseInt => "std::num::ParseIntError",
            FmtErr => "std::fmt::Error",
            BoxDyn => "Box<dyn std::error::Error + Send + Sync>",
            BoxDynPlain => "Box<dyn std::error::Error>",
            BoxLeaf => "Box<Leaf>",
            ArcMid => "std::sync::Arc<Mid>",
            OptLeaf => "Option<Leaf>",
            OptIo => "Option<std::io::Error>",
            CoreIo => "core::io::Error",
            Bt => "std::backtrace::Backtrace",
            OptBt => "Option<std::backtrace::Backtrace>",
            BoxStr => "Box<str>",
            Cow => "std::borrow::Cow<'static, str>",
            Array => "[u8; N]",
            RefLeaf => "&'static Leaf",
            ArcDyn => "std::sync::Arc<dyn std::error::Error + Send + Sync>",
            ShadowIo => "io::Error",
            CoreFmtErr => "core::fmt::Error",
            AbsIo => "::std::io::Error",
            AllocString => "alloc::string::String",
            Loc => "&'static std::panic::Location<'static>",
            LocCore => "&'static core::panic::Location<'static>",
        }
    }

    /// The type with its `'static` lifetime where the check names it.
    pub fn concrete(self) -> &'static str {
        match self {
            Borrowed => "&'static str",
            Array => "[u8; 3]",
            ShadowIo => "Mid",
            k => k.ty(),
        }
    }

    pub fn traits(self) -> u16 {
        match self {
            U32 | I64 | Usize | U8 => INTEGER,
            F64 => DISPLAY | DEBUG | LOWER_EXP | UPPER_EXP,
            Code => INTEGER,
            RefU32 => INTEGER | POINTER,
            OptU32 | OptLeaf | OptIo | OptBt | Array => DEBUG,
            _ => DISPLAY | DEBUG,
        }
    }

    pub fn is_usize(self) -> bool {
        self == Usize
    }

    /// Has `.len()`.
    pub fn has_len(self) -> bool {
        matches!(self, Str | Owned | QualString | Borrowed | BoxStr | Cow | Array | AllocString)
    }

    pub fn err(self) -> ErrShape {
        match self {
            Leaf | Mid | Io | IoShort | ParseInt | FmtErr | ShadowIo | CoreFmtErr | AbsIo => {
                ErrShape::Sized
            }
            BoxDyn | CoreIo => ErrShape::Unsync,
            BoxDynPlain => ErrShape::Plain,
            BoxLeaf | ArcMid | RefLeaf => ErrShape::Pointer,
            ArcDyn => ErrShape::DynPointer,
            OptLeaf | OptIo => ErrShape::Opt,
            _ => ErrShape::No,
        }
    }

    pub fn is_backtrace(self) -> bool {
        matches!(self, Bt | OptBt)
    }

    pub fn is_location(self) -> bool {
        matches!(self, Loc | LocCore)
    }

    /// The type a `#[from]` field of this kind converts from.
    pub fn converted_type(self) -> &'static str {
        match self {
            OptLeaf => "Leaf",
            OptIo => "std::io::Error",
            OptBt => "std::backtrace::Backtrace",
            k => k.concrete(),
        }
    }

    /// An expression of `converted_type`.
    pub fn converted_value(self, rng: &mut Rng) -> String {
        match self {
            OptLeaf => Leaf.value(rng),
            OptIo => Io.value(rng),
            k => {
                let mut v = k.value(rng);
                // `None` converts nothing: the conversion always has a value.
                if let Some(inner) = v.strip_prefix("Some(") {
                    v = inner[..inner.len() - 1].to_string();
                }
                v
            }
        }
    }

    /// An expression that builds a value, varied by `rng`.
    pub fn value(self, rng: &mut Rng) -> String {
        let n = rng.below(1000);
        match self {
            U32 => format!("{n}u32"),
            I64 => format!("-{n}i64"),
            Usize => format!("{}usize", rng.below(13)),
            U8 => format!("{}u8", n % 256),
            F64 => format!("{n}.{}f64", rng.pick(&["25", "5", "0", "125", "333"])),
            Bool => rng.pick(&["true", "false"]).to_string(),
            Char => format!("'{}'", rng.pick(&["q", "Z", "é", "→", "7"])),
            Str | Borrowed => format!("\"{}\"", rng.pick(&["t", "", "two words", "ünï", "{x}"])),
            Owned => format!("String::from(\"s{n}\")"),
            QualString => format!("std::string::String::from(\"q{n}\")"),
            Path => format!("std::path::PathBuf::from(\"/p/{n}\")"),
            Code => format!("Code({n})"),
            OptU32 => {
                if rng.chance(50) {
                    format!("Some({n})")
                } else {
                    "None".to_string()
                }
            }
            RefU32 => format!("&{n}"),
            Shadow => format!("String({n})"),
            Leaf => format!("Leaf({n})"),
            Mid => format!("Mid {{ leaf: Leaf({n}) }}"),
            Io | IoShort => {
                if rng.chance(50) {
                    format!("std::io::Error::new(std::io::ErrorKind::Other, \"io{n}\")")
                } else {
                    format!("std::io::Error::new(std::io::ErrorKind::NotFound, Mid {{ leaf: Leaf({n}) }})")
                }
            }
            ParseInt => format!("\"x{n}\".parse::<u8>().unwrap_err()"),
            FmtErr => "std::fmt::Error".to_string(),
            BoxDyn | CoreIo => {
                if rng.chance(50) {
                    format!("Box::new(Leaf({n}))")
                } else {
                    format!("Box::new(Mid {{ leaf: Leaf({n}) }})")
                }
            }
            BoxDynPlain => format!("Box::new(Mid {{ leaf: Leaf({n}) }})"),
            BoxLeaf => format!("Box::new(Leaf({n}))"),
            ArcMid => format!("std::sync::Arc::new(Mid {{ leaf: Leaf({n}) }})"),
            OptLeaf => {
                if rng.chance(70) {
                    format!("Some(Leaf({n}))")
                } else {
                    "None".to_string()
                }
            }
            OptIo => {
                if rng.chance(70) {
                    format!("Some(std::io::Error::new(std::io::ErrorKind::Other, \"o{n}\"))")
                } else {
                    "None".to_string()
                }
            }
            Bt => "std::backtrace::Backtrace::capture()".to_string(),
            BoxStr => format!("Box::from(\"b{n}\")"),
            Cow => format!("std::borrow::Cow::Borrowed(\"c{n}\")"),
            Array => format!("[{}u8; 3]", n % 256),
            RefLeaf => format!("&Leaf({n})"),
            ArcDyn => format!("std::sync::Arc::new(Leaf({n}))"),
            ShadowIo => format!("Mid {{ leaf: Leaf({n}) }}"),
            CoreFmtErr => "core::fmt::Error".to_string(),
            AbsIo => format!("::std::io::Error::new(::std::io::ErrorKind::Other, \"abs{n}\")"),
            AllocString => format!("alloc::string::String::from(\"a{n}\")"),
            Loc | LocCore => "std::panic::Location::caller()".to_string(),
            OptBt => {
                if rng.chance(70) {
                    "Some(std::backtrace::Backtrace::capture())".to_string()
                } else {
                    "None".to_string()
                }
            }
        }
    }

    /// The `Default` value, as an expression of the concrete type.
    pub fn default_value(self) -> String {
        match self {
            Char => "'\\0'".to_string(),
            Str => "\"\"".to_string(),
            OptU32 => "None::<u32>".to_string(),
            F64 => "0f64".to_string(),
            Bool => "false".to_string(),
            U32 | I64 | Usize | U8 => format!("0{}", self.ty()),
            _ => format!("<{}>::default()", self.ty()),
        }
    }

    /// What a `{}` of the field shows, for the local `local` bound to a
    /// reference to it.
    pub fn shown(self, local: &str) -> String {
        match self {
            Path => format!("{local}.display()"),
            _ => local.to_string(),
        }
    }

    /// `(want, also)`: an expression of the `Option<&dyn Error>` that
    /// `source()` must return for the field bound to `local`, and an address
    /// that may stand in for it (a pointer's own), or a null pointer.
    pub fn source_of(self, local: &str) -> (String, String) {
        let null = "std::ptr::null()".to_string();
        match self.err() {
            ErrShape::No => ("None".to_string(), null),
            ErrShape::Sized => (format!("Some(dyn_of({local}))"), null),
            ErrShape::Unsync => (format!("Some(unsync(&**{local}))"), null),
            ErrShape::Plain => (format!("Some(&**{local})"), null),
            ErrShape::Pointer => (format!("Some(dyn_of(&**{local}))"), format!("addr({local})")),
            ErrShape::DynPointer => (format!("Some(unsync(&**{local}))"), format!("addr({local})")),
            ErrShape::Opt => (format!("{local}.as_ref().map(dyn_of)"), null),
        }
    }

    /// What `source()` of a transparent wrapper around the field returns.
    pub fn transparent_source(self, local: &str) -> String {
        match self.err() {
            ErrShape::Unsync | ErrShape::Plain | ErrShape::Pointer | ErrShape::DynPointer => {
                format!("std::error::Error::source(&**{local})")
            }
            _ => format!("std::error::Error::source({local})"),
        }
    }
}
