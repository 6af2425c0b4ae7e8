// A digit placeholder in a container with positional fields, beside a
// positional argument, could mean either; the error points at the first
// positional argument, whatever the number and whatever comes before it.

#[derive(Debug, morvane::Error)]
#[error("{0}: {}", 42)]
pub struct TupleStruct(pub u8);

#[derive(Debug, morvane::Error)]
#[error("{7} {name}", name = "n", "first", "second")]
pub struct NotAFieldIndex(pub u8);

#[derive(Debug, morvane::Error)]
pub enum TupleVariant {
    #[error("{0} {}", "text")]
    A(u8),
}

// Inherited by both variants; only the tuple variant makes it ambiguous.
#[derive(Debug, morvane::Error)]
#[error("{0}", 1 + 2)]
pub enum Inherited {
    Named { x: u8 },
    Positional(u8),
}

// A struct with named fields reads the digit as the argument: no error.
#[derive(Debug, morvane::Error)]
#[error("{0} {x}", 5)]
pub struct NamedFields {
    pub x: u8,
}

fn main() {}
