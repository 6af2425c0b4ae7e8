// Mistakes a new user makes, each told in the user's terms: a `fmt`
// function that takes a field by value or the wrong arguments is reported
// at the path the user wrote, where rustc's suggestions then apply; an
// enum's message that shows a field one variant lacks names the variant;
// a field named `source` that is no error says why it counts as the source.
use std::fmt;

fn by_value(code: u32, f: &mut fmt::Formatter) -> fmt::Result {
    write!(f, "{code}")
}

fn describe(error: &Arity, f: &mut fmt::Formatter) -> fmt::Result {
    write!(f, "{error:?}")
}

#[derive(Debug, morvane::Error)]
pub enum ByValue {
    #[error(fmt = by_value)]
    Named { code: u32 },
    #[error(fmt = by_value)]
    Positional(u32),
}

#[derive(Debug, morvane::Error)]
#[error(fmt = describe)]
pub enum Arity {
    Two(u32, u8),
}

#[derive(Debug, morvane::Error)]
#[error("failed: {0}")]
pub enum Inherited {
    Tuple(u8),
    Unit,
}

#[derive(Debug, morvane::Error)]
#[error("named source")]
pub struct NamedSource {
    source: String,
}

fn main() {}
