//! Loading a small `key = value` configuration file, with every error type
//! described by `#[derive(morvane::Error)]`: messages with field
//! placeholders, `#[source]` chains, `#[from]` conversions used by `?`, and a
//! transparent wrapper.
//!
//! The hierarchy: a `ConfigError` says which file failed and how (it could
//! not be read, a line did not parse, or the values are not acceptable); its
//! source says why, down to the standard library's own errors.
//!
//! Every failure is printed through `morvane::Report`, which adds the chain
//! of sources to the message: on one line with `{}`, over several with
//! `{:#}`, and as `main` shows it when `main` returns the error.
//!
//! Run with `cargo run --example config_loader`; with file names after
//! `--`, it loads each in turn with `?` and stops at the first that fails.

use std::num::ParseIntError;
use std::path::{Path, PathBuf};
use std::{env, fs, io, process};

use morvane::Report;

/// Everything `load` can report, with the file it concerns.
#[derive(Debug, morvane::Error)]
pub enum ConfigError {
    #[error("cannot read {path}")]
    Read {
        path: PathBuf,
        #[source]
        cause: io::Error,
    },
    #[error("{origin}, line {line}")]
    Parse {
        origin: String,
        line: usize,
        #[source]
        problem: ParseError,
    },
    #[error("{origin} is not a usable configuration")]
    Invalid {
        origin: String,
        #[source]
        problem: ValidationError,
    },
}

/// Why one line did not parse.
#[derive(Debug, morvane::Error)]
pub enum ParseError {
    #[error("expected `key = value`, found {found:?}")]
    NoEquals { found: String },
    #[error("bad port number {text:?}")]
    Port {
        text: String,
        #[source]
        cause: ParseIntError,
    },
    #[error("bad number of workers")]
    Workers(#[from] ParseIntError),
    #[error(transparent)]
    Key(#[from] UnknownKey),
}

#[derive(Debug, morvane::Error)]
#[error("unknown key `{key}` (known: {})", KNOWN.join(", "))]
pub struct UnknownKey {
    pub key: String,
}

const KNOWN: [&str; 3] = ["host", "port", "workers"];

/// Values that parse but cannot be used together or at all.
#[derive(Debug, morvane::Error)]
pub enum ValidationError {
    #[error("missing key `{0}`")]
    Missing(&'static str),
    #[error("port {port} is reserved (use {min} or above)", min = MIN_PORT)]
    ReservedPort { port: u16 },
    #[error("{workers} workers is more than the limit of {}", MAX_WORKERS)]
    TooManyWorkers { workers: u32 },
}

const MIN_PORT: u16 = 1024;
const MAX_WORKERS: u32 = 64;

#[derive(Debug)]
pub struct Config {
    pub host: String,
    pub port: u16,
    pub workers: u32,
}

#[derive(Default)]
struct Found {
    host: Option<String>,
    port: Option<u16>,
    workers: Option<u32>,
}

fn parse_line(line: &str, found: &mut Found) -> Result<(), ParseError> {
    let (key, value) =
        line.split_once('=').ok_or_else(|| ParseError::NoEquals { found: line.to_string() })?;
    let value = value.trim();
    match key.trim() {
        "host" => found.host = Some(value.to_string()),
        "port" => {
            let port = value
                .parse()
                .map_err(|cause| ParseError::Port { text: value.to_string(), cause })?;
            found.port = Some(port);
        }
        // `?` converts through the generated `From<ParseIntError>`.
        "workers" => found.workers = Some(value.parse()?),
        other => return Err(UnknownKey { key: other.to_string() }.into()),
    }
    Ok(())
}

fn validate(found: Found) -> Result<Config, ValidationError> {
    let config = Config {
        host: found.host.ok_or(ValidationError::Missing("host"))?,
        port: found.port.ok_or(ValidationError::Missing("port"))?,
        workers: found.workers.unwrap_or(4),
    };
    if config.port < MIN_PORT {
        return Err(ValidationError::ReservedPort { port: config.port });
    }
    if config.workers > MAX_WORKERS {
        return Err(ValidationError::TooManyWorkers { workers: config.workers });
    }
    Ok(config)
}

pub fn parse(origin: &str, text: &str) -> Result<Config, ConfigError> {
    let mut found = Found::default();
    for (index, line) in text.lines().enumerate() {
        if line.trim().is_empty() || line.trim_start().starts_with('#') {
            continue;
        }
        parse_line(line, &mut found).map_err(|problem| ConfigError::Parse {
            origin: origin.to_string(),
            line: index + 1,
            problem,
        })?;
    }
    validate(found).map_err(|problem| ConfigError::Invalid { origin: origin.to_string(), problem })
}

pub fn load(path: &Path) -> Result<Config, ConfigError> {
    let text = fs::read_to_string(path)
        .map_err(|cause| ConfigError::Read { path: path.to_path_buf(), cause })?;
    parse(&path.display().to_string(), &text)
}

fn main() -> Result<(), Report<ConfigError>> {
    // Files named on the command line: `?` wraps a failure in a `Report`,
    // which `main` prints with all its causes, exiting with status 1.
    let named: Vec<PathBuf> = env::args_os().skip(1).map(PathBuf::from).collect();
    if !named.is_empty() {
        for path in &named {
            let config = load(path)?;
            println!("{}: loaded {config:?}", path.display());
        }
        return Ok(());
    }

    // A real file first: one that loads, then one that is not there.
    let dir = env::temp_dir().join(format!("morvane-config-loader-{}", process::id()));
    let good = dir.join("app.conf");
    let written = fs::create_dir_all(&dir)
        .and_then(|()| fs::write(&good, "# the service\nhost = example.org\nport = 8080\n"));
    if let Err(e) = written {
        eprintln!("cannot write {}: {e}", good.display());
        process::exit(1);
    }
    for path in [good.clone(), dir.join("missing.conf")] {
        match load(&path) {
            Ok(config) => println!("{}: loaded {config:?}", path.display()),
            Err(e) => println!("error: {}", Report::new(e)),
        }
    }
    let _ = fs::remove_dir_all(&dir);

    // Then texts with one fault each, to show every kind of error.
    let inputs = [
        ("no-equals.conf", "host example.org\n"),
        ("bad-port.conf", "host = example.org\nport = 80x\n"),
        ("bad-workers.conf", "host = example.org\nport = 8080\nworkers = -1\n"),
        ("typo.conf", "host = example.org\nprot = 8080\n"),
        ("no-port.conf", "host = example.org\n"),
        ("low-port.conf", "host = example.org\nport = 80\n"),
        ("busy.conf", "host = example.org\nport = 8080\nworkers = 500\n"),
    ];
    for (origin, text) in inputs {
        match parse(origin, text) {
            Ok(config) => println!("{origin}: loaded {config:?}"),
            Err(e) => println!("error: {}", Report::new(e)),
        }
    }

    // The longest chain again, over several lines.
    if let Err(e) = parse("bad-port.conf", "port = 80x\n") {
        println!("\nerror: {:#}", Report::new(e));
    }
    Ok(())
}
