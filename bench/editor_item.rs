// The editor benchmark's item: a typical error enum of six variants (a
// message with named fields and a source, positional placeholders with a
// format spec, a transparent `#[from]`, a `#[from]` with a message, an
// extra `.field` argument, a unit variant).

use std::io;

#[derive(Debug, morvane_derive::Error)]
pub enum ConfigError {
    #[error("cannot read {path}: {cause}")]
    Read {
        path: String,
        #[source]
        cause: io::Error,
    },
    #[error("line {0}, column {1:>4}: expected `key = value`")]
    Syntax(usize, usize),
    #[error(transparent)]
    Io(#[from] io::Error),
    #[error("bad number")]
    Number(#[from] std::num::ParseIntError),
    #[error("{} keys, limit {max}", .keys.len())]
    TooMany { keys: Vec<String>, max: usize },
    #[error("empty file")]
    Empty,
}
