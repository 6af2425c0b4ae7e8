// A mistake in one variant is its one error: the conversions of the
// variants that are right stay, so each `?` that relies on them compiles.
// A `#[from]` beside an extra field keeps its conversion too.

#[derive(Debug, morvane::Error)]
pub enum E {
    #[error("io failed {source:z}")]
    Io {
        #[from]
        source: std::io::Error,
    },
    #[error("parse")]
    Parse(#[from] std::num::ParseIntError),
}

pub fn a() -> Result<(), E> {
    std::fs::read("a")?;
    Ok(())
}

pub fn b() -> Result<u8, E> {
    Ok("7".parse::<u8>()?)
}

pub fn c() -> Result<(), E> {
    std::fs::read("c")?;
    "8".parse::<u8>()?;
    Ok(())
}

#[derive(Debug, morvane::Error)]
#[error("read {path}")]
pub struct ReadError {
    #[from]
    source: std::io::Error,
    path: String,
}

pub fn read() -> Result<Vec<u8>, ReadError> {
    Ok(std::fs::read("r")?)
}

// Generic, with the item's where clause, and a type written twice: one
// conversion, no conflict of the derive's making.
#[derive(Debug, morvane::Error)]
pub enum Wrapped<T: std::fmt::Debug>
where
    T: Clone,
{
    #[error("first")]
    First(#[from] Box<T>),
    #[error("again")]
    Again(#[from] Box<T>),
    #[error("{0:z}")]
    Third(T),
}

pub fn wrapped<T: std::fmt::Debug + Clone>(t: T) -> Result<(), Wrapped<T>> {
    Err(Box::new(t))?;
    Ok(())
}

fn main() {}
