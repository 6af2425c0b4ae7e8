// run
// Error types written by declarative macros, with the derive, the attributes,
// the fields and the message arguments coming from either side of the macro.
// The generated code must resolve its own names (`self`, bindings, locals)
// whichever side each token of the item was written on.
#![deny(warnings)]

use std::fmt;

#[derive(Debug)]
pub struct Leaf;

impl fmt::Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("leaf")
    }
}

impl std::error::Error for Leaf {}

// The whole body from the caller; derive and message from the macro.
macro_rules! with_body {
    ($name:ident { $($body:tt)* }) => {
        #[derive(Debug, morvane::Error)]
        #[error("with body")]
        pub struct $name { $($body)* }
    };
    ($name:ident ( $($body:tt)* )) => {
        #[derive(Debug, morvane::Error)]
        #[error("with body")]
        pub struct $name ( $($body)* );
    };
}

with_body!(Marked { #[source] cause: Leaf });
with_body!(Named { source: Leaf });
with_body!(Optional { #[source] cause: Option<Leaf> });
with_body!(Converted { #[from] cause: Leaf });
with_body!(Captured { #[from] cause: Leaf, backtrace: std::backtrace::Backtrace });
with_body!(Positional(#[source] pub Leaf));

// Generic parameters from the caller, bounds inferred from its fields.
macro_rules! generic {
    ($name:ident<$t:ident> { $($body:tt)* }) => {
        #[derive(Debug, morvane::Error)]
        #[error("generic {value}")]
        pub struct $name<$t> { $($body)* }
    };
}

generic!(Generic<E> { value: E, #[source] cause: Option<E> });

// Fields forwarded one by one, attributes as `meta` fragments; the outer
// attributes too.
macro_rules! forwarded {
    ($(#[$outer:meta])* $name:ident { $($(#[$m:meta])* $f:ident: $t:ty),* $(,)? }) => {
        #[derive(Debug, morvane::Error)]
        $(#[$outer])*
        pub struct $name { $($(#[$m])* pub $f: $t),* }
    };
}

forwarded!(#[error("code {code}: {}", .code)] Forwarded { code: u8, #[source] cause: Leaf });
forwarded!(#[error("{_reason} {}", self.code)] Receiver { code: u8, _reason: u8 });
forwarded!(#[error("debug {self:?}")] Debugged { code: u8 });
forwarded!(#[error(transparent)] Forward { #[from] inner: Leaf });
forwarded!(#[error("{type} {}", .r#type)] Keyword { r#type: u8 });

// The message and its arguments from the macro, the fields from the caller.
macro_rules! macro_message {
    ($name:ident { $f:ident: $t:ty }) => {
        #[derive(Debug, morvane::Error)]
        #[error("{} is {}, {}", .0, .0, .0 + 1)]
        pub struct $name(pub $t);

        #[derive(Debug, morvane::Error)]
        #[error("{} then {}", .$f, $f)]
        pub struct Fields { pub $f: $t }
    };
}

macro_message!(Message { code: u8 });

// An argument expression from the caller, as an `expr` fragment.
macro_rules! with_argument {
    ($name:ident, $arg:expr) => {
        #[derive(Debug, morvane::Error)]
        #[error("argument {}", $arg)]
        pub struct $name {
            code: u8,
        }
    };
}

with_argument!(Argument, self.code + 1);

// The derive and attributes from the caller, the body from the macro.
macro_rules! caller_derive {
    ($(#[$m:meta])* $name:ident) => {
        $(#[$m])*
        pub struct $name {
            #[source]
            cause: Leaf,
            count: u8,
        }
    };
}

caller_derive!(#[derive(Debug, morvane::Error)] #[error("count {count} {}", .count)] CallerDerive);

// Enum variants from the caller, each form once.
macro_rules! variants {
    ($name:ident { $($variants:tt)* }) => {
        #[derive(Debug, morvane::Error)]
        pub enum $name { $($variants)* }
    };
}

fn render(code: &u8, f: &mut fmt::Formatter<'_>) -> fmt::Result {
    write!(f, "rendered {code}")
}

variants!(Kind {
    #[error("tuple {} {}", .0, .1)]
    Tuple(u8, u8),
    #[error(transparent)]
    Transparent(Leaf),
    #[error("named {code}")]
    Named { code: u8, #[source] cause: Leaf },
    #[error("by name")]
    ByName { source: Leaf },
    #[error("optional")]
    Optional(#[source] Option<Leaf>),
    #[error("from")]
    From(#[from] std::fmt::Error),
    #[error(fmt = render)]
    Rendered(u8),
});

// One transparent variant through a `meta` fragment.
macro_rules! transparent_variant {
    ($(#[$m:meta])* $variant:ident($t:ty)) => {
        #[derive(Debug, morvane::Error)]
        pub enum Wrapped {
            $(#[$m])*
            $variant($t),
            #[error("other")]
            Other,
        }
    };
}

transparent_variant!(#[error(transparent)] Inner(Leaf));

fn chain(e: &(dyn std::error::Error + 'static)) -> Vec<String> {
    let mut out = vec![e.to_string()];
    let mut cur = e.source();
    while let Some(s) = cur {
        out.push(s.to_string());
        cur = s.source();
    }
    out
}

fn main() {
    assert_eq!(chain(&Marked { cause: Leaf }), ["with body", "leaf"]);
    assert_eq!(chain(&Named { source: Leaf }), ["with body", "leaf"]);
    assert_eq!(chain(&Optional { cause: Some(Leaf) }), ["with body", "leaf"]);
    assert_eq!(chain(&Optional { cause: None }), ["with body"]);
    assert_eq!(chain(&Converted::from(Leaf)), ["with body", "leaf"]);
    assert_eq!(chain(&Captured::from(Leaf)), ["with body", "leaf"]);
    assert_eq!(chain(&Positional(Leaf)), ["with body", "leaf"]);
    assert_eq!(chain(&Generic { value: Leaf, cause: Some(Leaf) }), ["generic leaf", "leaf"]);
    assert_eq!(chain(&Forwarded { code: 7, cause: Leaf }), ["code 7: 7", "leaf"]);
    assert_eq!(Receiver { code: 1, _reason: 2 }.to_string(), "2 1");
    assert_eq!(Debugged { code: 3 }.to_string(), "debug Debugged { code: 3 }");
    assert_eq!(chain(&Forward::from(Leaf)), ["leaf"]);
    assert_eq!(Keyword { r#type: 8 }.to_string(), "8 8");
    assert_eq!(Message(4).to_string(), "4 is 4, 5");
    assert_eq!(Fields { code: 3 }.to_string(), "3 then 3");
    assert_eq!(Argument { code: 1 }.to_string(), "argument 2");
    assert_eq!(chain(&CallerDerive { cause: Leaf, count: 2 }), ["count 2 2", "leaf"]);
    let kinds: [(Kind, &[&str]); 8] = [
        (Kind::Tuple(1, 2), &["tuple 1 2"]),
        (Kind::Transparent(Leaf), &["leaf"]),
        (Kind::Named { code: 5, cause: Leaf }, &["named 5", "leaf"]),
        (Kind::ByName { source: Leaf }, &["by name", "leaf"]),
        (Kind::Optional(Some(Leaf)), &["optional", "leaf"]),
        (Kind::Optional(None), &["optional"]),
        (Kind::from(std::fmt::Error), &["from", "an error occurred when formatting an argument"]),
        (Kind::Rendered(6), &["rendered 6"]),
    ];
    for (e, expected) in kinds {
        assert_eq!(chain(&e), expected);
    }
    assert_eq!(chain(&Wrapped::Inner(Leaf)), ["leaf"]);
    assert_eq!(chain(&Wrapped::Other), ["other"]);
}
