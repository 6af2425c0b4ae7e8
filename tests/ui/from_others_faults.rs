// `#[from]` beside other fields needs the opt-in, which the error names,
// and the opt-in says exactly `others = default`.

#[derive(Debug, morvane::Error)]
#[error("template")]
pub struct NotOptedIn {
    path: Option<String>,
    #[from]
    source: std::fmt::Error,
}

#[derive(Debug, morvane::Error)]
pub enum NoValue {
    #[error("a")]
    A(#[from(others)] std::fmt::Error, u8),
}

#[derive(Debug, morvane::Error)]
#[error("b")]
pub struct OtherValue {
    #[from(others = none)]
    source: std::fmt::Error,
    n: u8,
}

#[derive(Debug, morvane::Error)]
#[error("c")]
pub struct Leftover {
    #[from(others = default, rest)]
    source: std::fmt::Error,
    n: u8,
}

#[derive(Debug, morvane::Error)]
#[error("d")]
pub struct Duplicate {
    #[from]
    #[from(others = default)]
    source: std::fmt::Error,
    n: u8,
}

// Still only the source may be `#[from]`.
#[derive(Debug, morvane::Error)]
#[error("e")]
pub struct NotTheSource {
    #[source]
    cause: std::io::Error,
    #[from(others = default)]
    other: std::fmt::Error,
}

fn main() {}
