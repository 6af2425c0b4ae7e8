// A message the rewriting cannot read is left as written, so the compiler's
// own format-string error points into the message as the user wrote it.

#[derive(Debug, morvane::Error)]
#[error("{0} {")]
pub struct Unclosed(pub u8);

#[derive(Debug, morvane::Error)]
#[error("{x} {x")]
pub struct UnclosedName {
    pub x: u8,
}

#[derive(Debug, morvane::Error)]
#[error("{0} {99999999999}")]
pub struct HugeIndex(pub u8);

fn main() {}
