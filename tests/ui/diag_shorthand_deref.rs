// A `.field` shorthand is a reference to the field: where an argument needs
// the value, the compiler's help to dereference it writes `*.field`, the
// form that parses, and a misspelt field is named where it is written.

#[derive(Debug, morvane::Error)]
#[error("{:.0}%", .used as f64 * 100.0)]
pub struct Quota {
    used: u32,
}

#[derive(Debug, morvane::Error)]
#[error("{}", .0 as f64 / .1.0 as f64)]
pub struct Ratio(u32, (u8, u8));

#[derive(Debug, morvane::Error)]
#[error("{}", .usd)]
pub struct Typo {
    used: u32,
}

fn main() {}
