// A placeholder that shows a field without `Display`: one error, at the
// message, in the compiler's own words for format strings, and nothing that
// points into the runtime. Paths and references to them still display.

use std::path::{Path, PathBuf};

#[derive(Debug)]
pub struct Opaque;

#[derive(Debug, morvane::Error)]
#[error("value {value} here")]
pub struct Named {
    pub value: Opaque,
}

#[derive(Debug, morvane::Error)]
pub enum Positional {
    #[error("at {1}: {0}")]
    A(Opaque, &'static Path),
    #[error("in {0}")]
    B(Box<PathBuf>),
}
