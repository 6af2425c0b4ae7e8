// A struct or variant holds one location field, `#[location]` marks only a
// field of the location type, and stands on a field.
use std::panic::Location;

#[derive(Debug, morvane::Error)]
#[error("two")]
pub struct Two {
    first: &'static Location<'static>,
    #[location]
    second: &'static Location<'static>,
}

#[derive(Debug, morvane::Error)]
pub enum TwoUnmarked {
    #[error("a")]
    A(&'static Location<'static>, &'static core::panic::Location<'static>),
}

#[derive(Debug, morvane::Error)]
#[error("wrong type")]
pub struct WrongType {
    #[location]
    at: Option<&'static Location<'static>>,
}

#[derive(Debug, morvane::Error)]
#[error("on the struct")]
#[location]
pub struct OnStruct {
    at: &'static Location<'static>,
}

#[derive(Debug, morvane::Error)]
#[error("twice")]
pub struct Twice {
    #[location]
    #[location]
    at: &'static Location<'static>,
}

#[derive(Debug, morvane::Error)]
#[error("with a value")]
pub struct WithValue {
    #[location(caller)]
    at: &'static Location<'static>,
}

fn main() {}
