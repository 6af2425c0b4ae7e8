// An item a macro writes with `$lt:lifetime` and `$p:path` fragments in its
// generics. A broken attribute is its one error, and the fallback
// implementations, built from the same generics, keep every use of the type
// as an error free of further errors.

macro_rules! item {
    ($lt:lifetime, $p:path) => {
        #[derive(Debug, morvane::Error)]
        #[error("x")]
        pub struct S<$lt, T: $p>(#[source] #[source] pub &$lt T);
    };
}

item!('a, std::fmt::Debug);

pub fn show<'a, T: std::fmt::Debug>(s: &S<'a, T>) -> String {
    s.to_string()
}

pub fn as_error<'a, T: std::fmt::Debug>(s: &'a S<'a, T>) -> &'a dyn std::error::Error {
    s
}
