// `{field:p}` over a field that is no pointer: one error, on the message,
// in the terms of the field's type, naming no runtime item.

#[derive(Debug, morvane::Error)]
#[error("value at {value:p}")]
pub struct Named {
    pub value: u8,
}

#[derive(Debug, morvane::Error)]
pub enum Kind {
    #[error("{0:p} and {code}", code = 1)]
    Positional(u8),
}

fn main() {}
