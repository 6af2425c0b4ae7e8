// run
// A field the message shows stays reachable by its own name wherever the
// message names it otherwise: as a width or precision, in a nested format
// string, inside a macro from the caller's tokens; and no field's name,
// however spelt, collides with the derive's own locals.
#![deny(warnings)]

#[derive(Debug, morvane::Error)]
#[error("[{code:>width$}] width {width}")]
pub struct Width {
    code: u32,
    width: usize,
}

#[derive(Debug, morvane::Error)]
#[error("{ratio:.prec$} {prec}")]
pub struct Precision {
    ratio: f64,
    prec: usize,
}

#[derive(Debug, morvane::Error)]
#[error("{ratio:6.prec$}|{ratio:w$.prec$}|{ratio:>#01.prec$?}", w = 7)]
pub struct PrecisionAfterWidth {
    ratio: f64,
    prec: usize,
}

#[derive(Debug, morvane::Error)]
#[error("{x:>x$}|{x:<.x$}")]
pub struct OwnWidth {
    x: usize,
}

#[derive(Debug, morvane::Error)]
#[error("{0:>1$}|{1}")]
pub struct PositionalWidth(u32, usize);

#[derive(Debug, morvane::Error)]
#[error("{x} and {}", format!("[{x:>3}]"))]
pub struct NestedFormat {
    x: u32,
}

#[derive(Debug, morvane::Error)]
#[error("{x} {}", format_args!("<{x:#x}>"))]
pub struct NestedArguments {
    x: u32,
}

#[derive(Debug, morvane::Error)]
#[error("{größe:>breite$}")]
pub struct NonAscii {
    größe: u8,
    breite: usize,
}

// Fields spelt like the derive's locals, beside the fields those would be
// generated for.
#[derive(Debug, morvane::Error)]
#[error("{code} {}", __display_code)]
pub struct LikeDisplay {
    __display_code: u32,
    code: u32,
}

#[derive(Debug, morvane::Error)]
#[error("{x:?} {__field_x} {p:p}")]
pub struct LikeField {
    __field_x: u32,
    x: u32,
    __pointer_p: u8,
    p: &'static u8,
}

#[derive(Debug, morvane::Error)]
pub enum Variants {
    #[error("[{code:>width$}] {width}")]
    Width { code: u32, width: usize },
    #[error("{0:>1$}")]
    Tuple(u32, usize),
    #[error("{x} {__display_x}")]
    Like { __display_x: u8, x: u8 },
}

// The field list and the message from the caller; the second form writes
// the message itself, over the caller's field names.
macro_rules! stamp {
    ($name:ident { $($field:ident: $ty:ty),* } $message:literal) => {
        #[derive(Debug, morvane::Error)]
        #[error($message)]
        pub struct $name { $($field: $ty),* }
    };
    // Arguments from the caller too: a nested format string's count
    // captures a field by its name.
    ($name:ident { $($field:ident: $ty:ty),* } $message:literal, $($arg:tt)+) => {
        #[derive(Debug, morvane::Error)]
        #[error($message, $($arg)+)]
        pub struct $name { $($field: $ty),* }
    };
    ($name:ident { $shown:ident: $ty:ty, $width:ident }) => {
        #[derive(Debug, morvane::Error)]
        #[error("({}) {}", format!("{:>1$}", $shown, *$width), $width)]
        pub struct $name { $shown: $ty, $width: usize }
    };
    // The message's own names, which the caller gives the fields.
    (@fixed $name:ident { $value:ident, $width:ident }) => {
        #[derive(Debug, morvane::Error)]
        #[error("<{value:>width$}> {width}")]
        pub struct $name { $value: u8, $width: usize }
    };
}
stamp!(Stamped { name: &'static str, w: usize } "[{name:>w$}]");
stamp!(StampedTwice { name: &'static str, w: usize } "[{name:>w$}] {w} {name:?}");
stamp!(StampedArguments { label: &'static str, width });
stamp!(StampedNestedWidth { label: &'static str, w: usize } "{label}{}", format!("[{:w$}]", 1));
stamp!(@fixed StampedNames { value, width });

static P: u8 = 5;

fn main() {
    let cases = [
        (Width { code: 7, width: 4 }.to_string(), format!("[{:>4}] width 4", 7)),
        (Precision { ratio: 0.5, prec: 3 }.to_string(), format!("{:.3} 3", 0.5)),
        (OwnWidth { x: 3 }.to_string(), format!("{0:>3}|{0:<.3}", 3)),
        (
            PrecisionAfterWidth { ratio: 0.5, prec: 2 }.to_string(),
            format!("{0:6.2}|{0:7.2}|{0:>#01.2?}", 0.5),
        ),
        (PositionalWidth(1, 2).to_string(), format!("{:>2}|2", 1)),
        (NestedFormat { x: 3 }.to_string(), format!("3 and [{:>3}]", 3)),
        (NestedArguments { x: 10 }.to_string(), format!("10 <{:#x}>", 10)),
        (NonAscii { größe: 1, breite: 3 }.to_string(), "  1".to_string()),
        (LikeDisplay { __display_code: 1, code: 2 }.to_string(), "2 1".to_string()),
        (
            LikeField { __field_x: 1, x: 2, __pointer_p: 3, p: &P }.to_string(),
            format!("2 1 {:p}", &P),
        ),
        (Variants::Width { code: 1, width: 2 }.to_string(), "[ 1] 2".to_string()),
        (Variants::Tuple(1, 3).to_string(), "  1".to_string()),
        (Variants::Like { __display_x: 1, x: 2 }.to_string(), "2 1".to_string()),
        (Stamped { name: "ab", w: 4 }.to_string(), "[  ab]".to_string()),
        (StampedTwice { name: "ab", w: 3 }.to_string(), r#"[ ab] 3 "ab""#.to_string()),
        (StampedArguments { label: "x", width: 2 }.to_string(), "( x) 2".to_string()),
        (StampedNestedWidth { label: "a", w: 3 }.to_string(), "a[  1]".to_string()),
        (StampedNames { value: 1, width: 2 }.to_string(), "< 1> 2".to_string()),
    ];
    for (shown, expected) in cases {
        assert_eq!(shown, expected);
    }
}
