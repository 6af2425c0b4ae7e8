//! Loading a small `key = value` configuration, with every error type
//! described by `#[derive(morvane::Error)]`: messages with field
//! placeholders, `#[source]` chains, `#[from]` conversions used by `?`, and a
//! transparent wrapper.
//!
//! Run with `cargo run --example config_loader`.

use std::error::Error;
use std::fmt::Write as _;
use std::num::ParseIntError;
use std::path::{Path, PathBuf};
use std::{fs, io};

#[derive(Debug, morvane::Error)]
pub enum ConfigError {
    #[error("cannot read {path}")]
    Read {
        path: PathBuf,
        #[source]
        cause: io::Error,
    },
    #[error("{origin}, line {line}")]
    Line {
        origin: String,
        line: usize,
        #[source]
        problem: LineError,
    },
    #[error("missing key `{0}`")]
    Missing(&'static str),
}

#[derive(Debug, morvane::Error)]
pub enum LineError {
    #[error("expected `key = value`, found {found:?}")]
    NoEquals { found: String },
    #[error("bad port number")]
    Port(#[from] ParseIntError),
    #[error(transparent)]
    Key(#[from] KeyError),
}

#[derive(Debug, morvane::Error)]
#[error("unknown key `{key}` (known: {})", KNOWN.join(", "))]
pub struct KeyError {
    pub key: String,
}

const KNOWN: [&str; 2] = ["host", "port"];

#[derive(Debug)]
pub struct Config {
    pub host: String,
    pub port: u16,
}

fn parse_line(line: &str, config: &mut (Option<String>, Option<u16>)) -> Result<(), LineError> {
    let (key, value) = line.split_once('=').ok_or_else(|| LineError::NoEquals {
        found: line.to_string(),
    })?;
    match key.trim() {
        "host" => config.0 = Some(value.trim().to_string()),
        // `?` converts through the generated `From<ParseIntError>`.
        "port" => config.1 = Some(value.trim().parse()?),
        other => {
            return Err(KeyError {
                key: other.to_string(),
            }
            .into())
        }
    }
    Ok(())
}

pub fn parse(origin: &str, text: &str) -> Result<Config, ConfigError> {
    let mut found = (None, None);
    for (index, line) in text.lines().enumerate() {
        if line.trim().is_empty() || line.starts_with('#') {
            continue;
        }
        parse_line(line, &mut found).map_err(|problem| ConfigError::Line {
            origin: origin.to_string(),
            line: index + 1,
            problem,
        })?;
    }
    Ok(Config {
        host: found.0.ok_or(ConfigError::Missing("host"))?,
        port: found.1.ok_or(ConfigError::Missing("port"))?,
    })
}

pub fn load(path: &Path) -> Result<Config, ConfigError> {
    let text = fs::read_to_string(path).map_err(|cause| ConfigError::Read {
        path: path.to_path_buf(),
        cause,
    })?;
    parse(&path.display().to_string(), &text)
}

/// The error's message followed by its chain of causes, one per line.
fn report(error: &dyn Error) -> String {
    let mut out = format!("error: {error}");
    let mut cause = error.source();
    while let Some(c) = cause {
        let _ = write!(out, "\n  caused by: {c}");
        cause = c.source();
    }
    out
}

fn main() {
    match load(Path::new("/nonexistent/app.conf")) {
        Ok(config) => println!("loaded {config:?}"),
        Err(e) => println!("{}", report(&e)),
    }
    let inputs = [
        ("good.conf", "# a comment\nhost = example.org\nport = 8080\n"),
        ("no-port.conf", "host = example.org\n"),
        ("typo.conf", "host = example.org\nprot = 8080\n"),
        ("bad-port.conf", "port = 80x\n"),
        ("no-equals.conf", "host example.org\n"),
    ];
    for (origin, text) in inputs {
        match parse(origin, text) {
            Ok(config) => println!("{origin}: loaded {config:?}"),
            Err(e) => println!("{}", report(&e)),
        }
    }
}
