// run
// The quick start of README.md, as written there (keep the two in step),
// and what its types do.

use std::io;
use std::path::PathBuf;

#[derive(Debug, morvane::Error)]
pub enum ConfigError {
    #[error("cannot read {path}")]
    Read {
        path: PathBuf,
        #[source]
        cause: io::Error,
    },
    #[error("line {line}: expected `key = value`")]
    Syntax { line: usize },
    #[error(transparent)]
    Io(#[from] io::Error),
}

fn main() {
    use std::error::Error;

    let read = ConfigError::Read {
        path: PathBuf::from("/etc/app.conf"),
        cause: io::Error::new(io::ErrorKind::NotFound, "no such file"),
    };
    assert_eq!(read.to_string(), "cannot read /etc/app.conf");
    assert_eq!(read.source().map(|s| s.to_string()).as_deref(), Some("no such file"));

    let syntax = ConfigError::Syntax { line: 3 };
    assert_eq!(syntax.to_string(), "line 3: expected `key = value`");
    assert!(syntax.source().is_none());

    // Transparent: the io error's own message, and its own (absent) source.
    let io: ConfigError = io::Error::new(io::ErrorKind::Other, "disk on fire").into();
    assert_eq!(io.to_string(), "disk on fire");
    assert!(io.source().is_none());
}
