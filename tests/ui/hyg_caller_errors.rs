// Mistakes in tokens that a declarative macro's caller wrote are reported
// at those tokens, inside the macro call, as for a hand-written item: the
// generated code placed at them resolves its own names at the call site,
// so the only errors are the mistakes themselves.

macro_rules! with_body {
    ($name:ident { $($body:tt)* }) => {
        #[derive(Debug, morvane::Error)]
        #[error("with body")]
        pub struct $name { $($body)* }
    };
}

with_body!(NotAnError { #[source] cause: u8 });

macro_rules! variants {
    ($name:ident { $($variants:tt)* }) => {
        #[derive(Debug, morvane::Error)]
        pub enum $name { $($variants)* }
    };
}

variants!(Kind {
    #[error(transparent)]
    Forward(String),
    #[error("{}", .2)]
    Missing(u8),
});

fn main() {}
