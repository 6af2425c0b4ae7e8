// run
// Forbidden lints the derive's code could meet through the fields: locals
// named after fields spelt `_reason` or `__x`, identifiers in the arguments
// spelt like a field they do not read, named arguments over a field's
// name, and deprecated fields and variants (which std's `Debug` and
// `Clone` derives read too). The generated code needs no allowance of any
// of them, so none meets the forbid (E0453), and raises none of them.
#![forbid(non_snake_case, unused_variables, deprecated, unused, nonstandard_style)]
#![deny(warnings)]

use std::io;

#[derive(Debug, morvane::Error)]
#[error("{_reason} {__x} {_y:?} {_z:>__w$}")]
pub struct Underscored {
    _reason: String,
    __x: u8,
    _y: u8,
    _z: u8,
    __w: usize,
}

#[derive(Debug, morvane::Error)]
#[error("{} items", .items.len())]
pub struct Items {
    items: Vec<u8>,
    len: usize,
}

#[derive(Debug, morvane::Error)]
#[error("x {flag} {}", (|x: u8| x + 1)(2))]
pub struct Shadowed {
    flag: bool,
    x: u8,
}

#[derive(Debug, morvane::Error)]
#[error("{}", Self::label())]
pub struct Paths {
    label: u8,
}

impl Paths {
    fn label() -> &'static str {
        "paths"
    }
}

#[derive(Debug, Clone, morvane::Error)]
pub enum Old {
    #[deprecated]
    #[error("old {code}")]
    Gone {
        #[deprecated]
        code: u8,
    },
    #[deprecated]
    #[error(transparent)]
    Through(#[deprecated] std::fmt::Error),
    #[error("new {0} {1}")]
    New(#[deprecated] u8, #[deprecated] u8),
    #[error(fmt = show)]
    Shown {
        #[deprecated]
        a: u8,
    },
}

fn show(a: &u8, f: &mut std::fmt::Formatter) -> std::fmt::Result {
    write!(f, "shown {a}")
}

#[derive(Debug, morvane::Error)]
pub enum Sources {
    #[error("from")]
    Converted {
        #[deprecated]
        #[from]
        source: std::fmt::Error,
    },
    #[error("src {1}")]
    Sourced(#[deprecated] #[source] io::Error, #[deprecated] u8),
}

#[deprecated]
#[derive(Debug, morvane::Error)]
#[error("{x} {}", .y)]
pub struct OldStruct {
    #[deprecated]
    x: u8,
    #[deprecated]
    #[source]
    y: io::Error,
}

// Named arguments over fields' names, raw ones too, and in an enum's
// message over its variants' fields; a field named like the local another
// field's placeholder gets.
#[derive(Debug, morvane::Error)]
#[error("{type:?} {x:*>}", r#type = "lit")]
pub struct RawArgument {
    r#type: u8,
    __field_x: bool,
    x: char,
}

#[derive(Debug, morvane::Error)]
#[error("{code} {name}", name = 'n')]
pub enum Inherited {
    A { code: u8, name: u8 },
    B { name: u8, code: u8 },
}

// A macro that stamps out the item from the caller's attributes, which
// reach the derive inside `$a:meta` fragments (compiled only: the crate
// can build such a value only through a deprecated field).
macro_rules! stamp {
    ($(#[$a:meta])* struct $name:ident { $($(#[$fa:meta])* $field:ident: $ty:ty),* }) => {
        #[derive(Debug, morvane::Error)]
        $(#[$a])* pub struct $name { $($(#[$fa])* $field: $ty),* }
    };
}
stamp! {
    #[error("{x} {}", .y)]
    struct Stamped { #[deprecated] x: u32, #[deprecated] y: u32 }
}

#[derive(Debug, morvane::Error)]
#[error(transparent)]
pub struct Transparent {
    #[deprecated]
    #[from]
    inner: io::Error,
}

fn main() {
    use std::error::Error as _;
    let u = Underscored { _reason: "r".into(), __x: 1, _y: 2, _z: 3, __w: 2 };
    assert_eq!(u.to_string(), "r 1 2  3");
    let items = Items { items: vec![1, 2], len: 0 };
    assert_eq!((items.to_string(), items.len), ("2 items".to_string(), 0));
    let shadowed = Shadowed { flag: true, x: 4 };
    assert_eq!((shadowed.flag, shadowed.x), (true, 4));
    assert_eq!(shadowed.to_string(), "x true 3");
    let paths = Paths { label: 1 };
    assert_eq!((paths.to_string(), paths.label), ("paths".to_string(), 1));
    assert_eq!(Old::New(3, 4).to_string(), "new 3 4");
    assert_eq!(Old::Shown { a: 5 }.clone().to_string(), "shown 5");
    let from = Sources::from(std::fmt::Error);
    assert_eq!((from.to_string(), from.source().is_some()), ("from".to_string(), true));
    let raw = RawArgument { r#type: 1, __field_x: true, x: 'c' };
    assert_eq!((raw.to_string(), raw.r#type, raw.__field_x), (r#""lit" c"#.to_string(), 1, true));
    assert_eq!(Inherited::B { name: 1, code: 2 }.to_string(), "2 n");
    if let Inherited::A { name, .. } = (Inherited::A { code: 1, name: 3 }) {
        assert_eq!(name, 3);
    }
    let wrapped = Transparent::from(io::Error::other("inner"));
    assert_eq!(wrapped.to_string(), "inner");
}
