//! PLACEHOLDER until the derive generates code: replace with an example that
//! uses the generated `Display`, `source()` and `From`.
//!
//! The derive already runs on these types (and would reject a malformed
//! attribute), but for now it expands to nothing, so `Display` and the cause
//! chain below are written by hand. The types carry no `#[error]` attribute and
//! no hand-written `Error` impl, so this file keeps compiling once generation
//! lands.

use std::fmt;

#[derive(Debug, morvane::Error)]
pub struct ReadError {
    pub path: String,
}

#[derive(Debug, morvane::Error)]
pub enum ConfigError {
    Missing { key: String },
    Unreadable {
        #[source]
        cause: ReadError,
    },
}

impl fmt::Display for ReadError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "cannot read {}", self.path)
    }
}

impl fmt::Display for ConfigError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            ConfigError::Missing { key } => write!(f, "missing key `{key}`"),
            ConfigError::Unreadable { .. } => f.write_str("configuration unavailable"),
        }
    }
}

impl ConfigError {
    /// Stands in for `Error::source` until the derive writes it.
    fn cause(&self) -> Option<&dyn fmt::Display> {
        match self {
            ConfigError::Missing { .. } => None,
            ConfigError::Unreadable { cause } => Some(cause),
        }
    }
}

fn load(path: &str) -> Result<(), ConfigError> {
    if path.is_empty() {
        return Err(ConfigError::Missing { key: "path".into() });
    }
    Err(ConfigError::Unreadable {
        cause: ReadError { path: path.into() },
    })
}

fn main() {
    for path in ["", "/etc/app.toml"] {
        if let Err(e) = load(path) {
            println!("error: {e}");
            if let Some(cause) = e.cause() {
                println!("  caused by: {cause}");
            }
        }
    }
}
