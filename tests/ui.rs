//! End-to-end cases compiled by the real rustc against the freshly built
//! `morvane` rlib and `morvane-derive` proc macro.
//!
//! Every `tests/ui/<case>.rs` is one crate. Beside it, `<case>.stderr` holds
//! the diagnostics rustc must print, in its human format so the carets show
//! exactly which tokens are underlined. A case without a `.stderr` file (or
//! with an empty one) is a pass case: it must compile with no output at all,
//! so a single warning fails it just as `-D warnings` would.
//!
//! Normalisation before comparing: the cases' directory becomes `$DIR`, the
//! workspace root `$MORVANE`, the standard library's sources `$SRC_DIR` (with
//! their line and column as `LL:COL`, which move between toolchains), and
//! trailing whitespace goes. The closing "aborting due to N previous errors"
//! line is kept on purpose: the count proves that an item reported exactly
//! one error and no follow-on errors.
//!
//! Header lines at the top of a case (`// key` or `// key: value`):
//!   `// run`                 compile as a binary and run it; it must exit 0
//!   `// rustc-env: K=V`      environment of the rustc invocation
//!   `// run-env: K=V`        environment of the `// run` executable
//!   `// rustc-flags: ...`    extra rustc arguments, split at whitespace
//!   `// edition: 2018`       the case's edition (2015, 2018, 2021 or 2024;
//!                            2021 without the header)
//!   `// only-nightly`        only in the build configured with
//!                            `--cfg morvane_nightly_tests` (which also has
//!                            `RUSTC_BOOTSTRAP=1`); such a case still says
//!                            `// rustc-env: RUSTC_BOOTSTRAP=1` itself
//!   `// ignore-nightly`      skipped in that build
//! `RUSTC_BOOTSTRAP`, `RUST_BACKTRACE` and `RUST_LIB_BACKTRACE` are cleared
//! unless a header sets them, so every case sees the same compiler and runtime
//! whatever the test process inherited.
//!
//! `MORVANE_BLESS=1` rewrites the `.stderr` files from the actual output
//! (removing it when the output is empty); a run that rewrote any fails, so
//! that the new expectations are reviewed before a run passes on them.
//! `MORVANE_UI_FILTER=text` runs only the cases whose name contains `text`;
//! a filter that leaves no case fails the run. Both are tools for a person at
//! a terminal: under `CI` (set, and neither `0` nor `false`) the harness
//! refuses them. The closing line names them when they are set, which
//! scripts/test-all.sh reads. `MORVANE_UI_PROGRESS=1` reports each finished
//! case on stderr (`ui: 12/83 name`), for scripts/test-all.sh's status line.
//!
//! The runtime rlib is taken from the test executable's own deps directory.
//! Builds of `morvane` with other features into the same target directory
//! leave further copies; the harness then takes the newest one not newer than
//! itself, and `MORVANE_UI_RLIB=path` names one explicitly.

use std::ffi::OsString;
use std::fs;
use std::io::{Read, Write};
use std::path::{Path, PathBuf};
use std::process::{Command, ExitStatus, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;
use std::time::{Duration, Instant, SystemTime};

/// Generous: a hang of the derive must fail the run, not stall it.
const CASE_TIMEOUT: Duration = Duration::from_secs(300);
const DIFF_CONTEXT: usize = 3;

#[test]
fn ui() {
    let env = Env::discover();
    if let Some(refused) = refused_switches(&env) {
        panic!("{refused}");
    }
    let cases = collect_cases(&env.case_dir);
    assert!(!cases.is_empty(), "no cases found in {}", env.case_dir.display());

    let results = run_all(&env, &cases);

    let mut failures = Vec::new();
    let mut tally = Tally::default();
    for (case, outcome) in cases.iter().zip(results) {
        match outcome {
            Outcome::Pass => tally.passed += 1,
            Outcome::Skipped => tally.skipped += 1,
            Outcome::Filtered => tally.filtered += 1,
            Outcome::Blessed => tally.blessed += 1,
            Outcome::Fail(report) => failures.push(format!("=== {} ===\n{}", case.name, report)),
        }
    }
    tally.failed = failures.len();
    // Written past the test harness's output capture, so the count shows in
    // every run and not only in a failing one.
    let _ = writeln!(std::io::stderr(), "{}", closing_line(&env, cases.len(), &tally));
    if !failures.is_empty() {
        panic!(
            "{} of {} ui cases failed (set MORVANE_BLESS=1 to accept the actual output)\n\n{}",
            failures.len(),
            cases.len(),
            failures.join("\n")
        );
    }
    if let Some(why) = unfinished(&env, &tally) {
        panic!("{why}");
    }
}

#[derive(Default)]
struct Tally {
    passed: usize,
    failed: usize,
    skipped: usize,
    filtered: usize,
    blessed: usize,
}

/// Blessing rewrites what the run checks against, and a filter leaves cases
/// out: neither belongs in a CI run.
fn refused_switches(env: &Env) -> Option<String> {
    if !env.ci {
        return None;
    }
    let mut set = Vec::new();
    if env.bless {
        set.push("MORVANE_BLESS (it rewrites the expectations)".to_string());
    }
    if let Some(filter) = &env.filter {
        set.push(format!("MORVANE_UI_FILTER={filter} (it leaves cases out)"));
    }
    if set.is_empty() {
        return None;
    }
    Some(format!("refused under CI: {}; unset it", set.join(", ")))
}

/// `ui: 63 cases, 60 passed, 0 failed, 3 skipped, 0 blessed`, and the
/// switches that were set, so that a run under them cannot pass for a full
/// one.
fn closing_line(env: &Env, cases: usize, t: &Tally) -> String {
    let mut line = format!(
        "ui: {cases} cases, {} passed, {} failed, {} skipped, {} blessed",
        t.passed, t.failed, t.skipped, t.blessed
    );
    if let Some(filter) = &env.filter {
        line.push_str(&format!("; MORVANE_UI_FILTER={filter} left out {}", t.filtered));
    }
    if env.bless {
        line.push_str(&format!("; MORVANE_BLESS rewrote {}", t.blessed));
    }
    line
}

/// Why a run without failures still does not pass: no case ran at all, or
/// expectations were rewritten and are yet to be reviewed.
fn unfinished(env: &Env, t: &Tally) -> Option<String> {
    if t.passed + t.blessed == 0 {
        let why = match &env.filter {
            Some(filter) => format!("MORVANE_UI_FILTER={filter} matches no case that runs here"),
            None => "every case was skipped in this configuration".to_string(),
        };
        return Some(format!("no ui case ran: {why}"));
    }
    if t.blessed > 0 {
        return Some(format!(
            "MORVANE_BLESS rewrote {} expectation(s): review `git diff tests/ui`, then run \
             again without it",
            t.blessed
        ));
    }
    None
}

/// Where things are, found once for all cases.
struct Env {
    rustc: OsString,
    deps_dir: PathBuf,
    rlib: PathBuf,
    case_dir: PathBuf,
    workspace_dir: PathBuf,
    out_dir: PathBuf,
    sysroot: Option<String>,
    nightly: bool,
    bless: bool,
    filter: Option<String>,
    progress: bool,
    ci: bool,
}

impl Env {
    fn discover() -> Env {
        let exe = std::env::current_exe().expect("cannot locate the test executable");
        let deps_dir = exe.parent().expect("test executable has no parent directory").to_path_buf();
        let built = fs::metadata(&exe).and_then(|m| m.modified()).ok();
        let rlib = match std::env::var_os("MORVANE_UI_RLIB") {
            Some(path) => PathBuf::from(path),
            None => {
                newest_artifact(&deps_dir, "libmorvane-", ".rlib", built).unwrap_or_else(|| {
                    panic!(
                        "no libmorvane-*.rlib in {}; run through `cargo test`",
                        deps_dir.display()
                    )
                })
            }
        };
        if artifacts(&deps_dir, "libmorvane-", ".rlib").len() > 1 {
            // The choice is a guess by modification time: say which one won.
            let _ = writeln!(
                std::io::stderr(),
                "ui: several runtime rlibs in {}; using {} (MORVANE_UI_RLIB overrides)",
                deps_dir.display(),
                rlib.display()
            );
        }
        let derive_prefix = format!("{}morvane_derive-", std::env::consts::DLL_PREFIX);
        if newest_artifact(&deps_dir, &derive_prefix, std::env::consts::DLL_SUFFIX, None).is_none()
        {
            panic!(
                "no {derive_prefix}*{} in {}; the proc macro was not built",
                std::env::consts::DLL_SUFFIX,
                deps_dir.display()
            );
        }
        let workspace_dir = PathBuf::from(env!("CARGO_MANIFEST_DIR"));
        // One directory per run, so that two runs at once cannot clobber
        // each other's outputs.
        let out_dir = PathBuf::from(option_env!("CARGO_TARGET_TMPDIR").unwrap_or("target/tmp"))
            .join(format!("ui-{}", std::process::id()));
        let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
        let sysroot = Command::new(&rustc)
            .args(["--print", "sysroot"])
            .output()
            .ok()
            .filter(|o| o.status.success())
            .map(|o| String::from_utf8_lossy(&o.stdout).trim().to_string());
        Env {
            rustc,
            deps_dir,
            rlib,
            case_dir: workspace_dir.join("tests").join("ui"),
            workspace_dir,
            out_dir,
            sysroot,
            nightly: cfg!(morvane_nightly_tests),
            bless: std::env::var_os("MORVANE_BLESS").is_some_and(|v| v != "0" && !v.is_empty()),
            filter: std::env::var("MORVANE_UI_FILTER").ok().filter(|f| !f.is_empty()),
            progress: std::env::var_os("MORVANE_UI_PROGRESS").is_some_and(|v| v != "0"),
            ci: std::env::var_os("CI").is_some_and(|v| !v.is_empty() && v != "0" && v != "false"),
        }
    }
}

/// Builds with other features leave other copies beside the one this test
/// executable was linked with. That one is the newest that is not newer than
/// the executable (a later `cargo build --no-default-features` must not win),
/// or, failing that, the newest of all.
fn newest_artifact(
    dir: &Path,
    prefix: &str,
    suffix: &str,
    not_after: Option<SystemTime>,
) -> Option<PathBuf> {
    let all = artifacts(dir, prefix, suffix);
    let newest = |limit: Option<SystemTime>| {
        all.iter()
            .filter(|(t, _)| limit.map_or(true, |limit| *t <= limit))
            .max_by_key(|(t, _)| *t)
            .map(|(_, p)| p.clone())
    };
    newest(not_after).or_else(|| newest(None))
}

fn artifacts(dir: &Path, prefix: &str, suffix: &str) -> Vec<(SystemTime, PathBuf)> {
    let mut found = Vec::new();
    let Ok(entries) = fs::read_dir(dir) else {
        return found;
    };
    for entry in entries.flatten() {
        let name = entry.file_name();
        let name = name.to_string_lossy();
        if !name.starts_with(prefix) || !name.ends_with(suffix) {
            continue;
        }
        let modified =
            entry.metadata().and_then(|m| m.modified()).unwrap_or(SystemTime::UNIX_EPOCH);
        found.push((modified, entry.path()));
    }
    found
}

#[derive(Default, Debug, PartialEq)]
struct Headers {
    run: bool,
    only_nightly: bool,
    ignore_nightly: bool,
    rustc_env: Vec<(String, String)>,
    run_env: Vec<(String, String)>,
    rustc_flags: Vec<String>,
    edition: Option<String>,
}

/// The editions rustc accepts; a case names one of them or none (2021).
const EDITIONS: &[&str] = &["2015", "2018", "2021", "2024"];
const DEFAULT_EDITION: &str = "2021";

struct Case {
    name: String,
    path: PathBuf,
    expected_path: PathBuf,
    headers: Headers,
}

fn collect_cases(dir: &Path) -> Vec<Case> {
    let entries =
        fs::read_dir(dir).unwrap_or_else(|e| panic!("cannot read {}: {e}", dir.display()));
    let mut cases: Vec<Case> = entries
        .flatten()
        .map(|e| e.path())
        .filter(|p| p.extension().is_some_and(|x| x == "rs"))
        .map(|path| {
            let name = path.file_stem().unwrap().to_string_lossy().into_owned();
            let text = fs::read_to_string(&path)
                .unwrap_or_else(|e| panic!("cannot read {}: {e}", path.display()));
            let headers =
                parse_headers(&text).unwrap_or_else(|e| panic!("{}: {e}", path.display()));
            Case { expected_path: path.with_extension("stderr"), name, path, headers }
        })
        .collect();
    cases.sort_by(|a, b| a.name.cmp(&b.name));
    cases
}

/// Reads the `//` lines at the top of a case. A line shaped like a directive
/// (`// word` or `// word: ...` with a lower-case word) that names no known
/// directive is an error, so a typo cannot silently turn a check off.
fn parse_headers(text: &str) -> Result<Headers, String> {
    let mut headers = Headers::default();
    for line in text.lines() {
        let line = line.trim_end();
        let Some(comment) = line.strip_prefix("//") else {
            break;
        };
        if comment.starts_with('/') || comment.starts_with('!') {
            continue;
        }
        let comment = comment.trim();
        let (key, value) = match comment.split_once(':') {
            Some((k, v)) => (k.trim(), Some(v.trim())),
            None => (comment, None),
        };
        let directive_like =
            !key.is_empty() && key.bytes().all(|b| b.is_ascii_lowercase() || b == b'-');
        if !directive_like {
            continue;
        }
        match (key, value) {
            ("run", None) => headers.run = true,
            ("only-nightly", None) => headers.only_nightly = true,
            ("ignore-nightly", None) => headers.ignore_nightly = true,
            ("rustc-env", Some(v)) => headers.rustc_env.push(parse_env(v)?),
            ("run-env", Some(v)) => headers.run_env.push(parse_env(v)?),
            ("rustc-flags", Some(v)) => {
                headers.rustc_flags.extend(v.split_whitespace().map(str::to_string))
            }
            ("edition", Some(v)) if EDITIONS.contains(&v) && headers.edition.is_none() => {
                headers.edition = Some(v.to_string())
            }
            _ => return Err(format!("unknown or malformed header `{line}`")),
        }
    }
    Ok(headers)
}

fn parse_env(text: &str) -> Result<(String, String), String> {
    match text.split_once('=') {
        Some((k, v)) if !k.trim().is_empty() => Ok((k.trim().to_string(), v.trim().to_string())),
        _ => Err(format!("expected KEY=VALUE, found `{text}`")),
    }
}

enum Outcome {
    Pass,
    Skipped,
    Filtered,
    Blessed,
    Fail(String),
}

fn run_all(env: &Env, cases: &[Case]) -> Vec<Outcome> {
    let workers = thread::available_parallelism().map_or(1, |n| n.get()).min(cases.len()).max(1);
    let next = AtomicUsize::new(0);
    let done = AtomicUsize::new(0);
    let results: Mutex<Vec<Option<Outcome>>> = Mutex::new((0..cases.len()).map(|_| None).collect());
    thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                let Some(case) = cases.get(i) else { break };
                let outcome = run_case(env, case);
                if env.progress {
                    let n = done.fetch_add(1, Ordering::Relaxed) + 1;
                    let verdict = match outcome {
                        Outcome::Fail(_) => " FAILED",
                        Outcome::Skipped | Outcome::Filtered => " skipped",
                        Outcome::Blessed => " blessed",
                        Outcome::Pass => "",
                    };
                    // Past the output capture, like the closing count.
                    let _ = writeln!(
                        std::io::stderr(),
                        "ui: {n}/{} {}{verdict}",
                        cases.len(),
                        case.name
                    );
                }
                results.lock().unwrap()[i] = Some(outcome);
            });
        }
    });
    let _ = fs::remove_dir_all(&env.out_dir);
    results.into_inner().unwrap().into_iter().map(|o| o.expect("a worker thread died")).collect()
}

fn run_case(env: &Env, case: &Case) -> Outcome {
    if env.filter.as_ref().is_some_and(|f| !case.name.contains(f.as_str())) {
        return Outcome::Filtered;
    }
    if (case.headers.only_nightly && !env.nightly) || (case.headers.ignore_nightly && env.nightly) {
        return Outcome::Skipped;
    }
    match check_case(env, case) {
        Ok(outcome) => outcome,
        Err(report) => Outcome::Fail(report),
    }
}

fn check_case(env: &Env, case: &Case) -> Result<Outcome, String> {
    let out_dir = env.out_dir.join(&case.name);
    fs::create_dir_all(&out_dir)
        .map_err(|e| format!("cannot create {}: {e}", out_dir.display()))?;
    let crate_name = case.name.replace('-', "_");
    let exe = out_dir.join(format!("{crate_name}{}", std::env::consts::EXE_SUFFIX));

    let mut rustc = Command::new(&env.rustc);
    rustc
        .arg(&case.path)
        .args(["--edition", case.headers.edition.as_deref().unwrap_or(DEFAULT_EDITION)])
        .args(["--crate-name", &crate_name])
        .args(["--color", "never", "--error-format", "human"])
        .arg("--diagnostic-width=140")
        .arg("--extern")
        .arg(concat_os("morvane=", env.rlib.as_os_str()))
        .arg("-L")
        .arg(concat_os("dependency=", env.deps_dir.as_os_str()));
    if case.headers.run {
        rustc.args(["--crate-type", "bin", "-o"]).arg(&exe);
    } else {
        // Type checking and lints are all a diagnostics case needs.
        rustc.args(["--crate-type", "lib", "--emit", "metadata", "--out-dir"]).arg(&out_dir);
    }
    rustc.args(&case.headers.rustc_flags);
    rustc.env_remove("RUSTC_BOOTSTRAP");
    for (k, v) in &case.headers.rustc_env {
        rustc.env(k, v);
    }
    let compiled = run_with_timeout(rustc)?;

    let actual = normalize(&compiled.stderr, env);
    let expected = match fs::read_to_string(&case.expected_path) {
        Ok(text) => normalize(&text, env),
        Err(e) if e.kind() == std::io::ErrorKind::NotFound => String::new(),
        Err(e) => return Err(format!("cannot read {}: {e}", case.expected_path.display())),
    };

    let mut outcome = Outcome::Pass;
    if actual != expected {
        if env.bless {
            bless(&case.expected_path, &actual)?;
            outcome = Outcome::Blessed;
        } else {
            let what = if expected.is_empty() {
                "a pass case must compile without any diagnostic, but rustc printed:".to_string()
            } else {
                format!(
                    "diagnostics differ from {} (- expected, + actual):",
                    relative(&case.expected_path, env)
                )
            };
            return Err(format!("{what}\n{}", line_diff(&expected, &actual)));
        }
    }
    let clean = actual.is_empty();
    if clean && !compiled.status.success() {
        return Err(format!("rustc printed nothing but exited with {}", compiled.status));
    }

    if case.headers.run {
        if !compiled.status.success() {
            return Err("a `// run` case must compile".to_string());
        }
        let mut program = Command::new(&exe);
        program.current_dir(&out_dir).env_remove("RUST_BACKTRACE").env_remove("RUST_LIB_BACKTRACE");
        for (k, v) in &case.headers.run_env {
            program.env(k, v);
        }
        let ran = run_with_timeout(program)?;
        if !ran.status.success() {
            return Err(format!(
                "the program exited with {}\n--- stdout\n{}--- stderr\n{}",
                ran.status, ran.stdout, ran.stderr
            ));
        }
    }
    Ok(outcome)
}

fn bless(path: &Path, actual: &str) -> Result<(), String> {
    let result = if actual.is_empty() {
        match fs::remove_file(path) {
            Err(e) if e.kind() == std::io::ErrorKind::NotFound => Ok(()),
            other => other,
        }
    } else {
        fs::write(path, actual)
    };
    result.map_err(|e| format!("cannot bless {}: {e}", path.display()))
}

fn concat_os(prefix: &str, value: &std::ffi::OsStr) -> OsString {
    let mut s = OsString::from(prefix);
    s.push(value);
    s
}

fn relative(path: &Path, env: &Env) -> String {
    path.strip_prefix(&env.workspace_dir).unwrap_or(path).display().to_string()
}

struct Finished {
    status: ExitStatus,
    stdout: String,
    stderr: String,
}

/// Runs a command to completion, reading both pipes on their own threads so
/// that a chatty child cannot block on a full pipe, and kills it after
/// `CASE_TIMEOUT`.
fn run_with_timeout(mut cmd: Command) -> Result<Finished, String> {
    let describe = format!("{:?}", cmd);
    let mut child = cmd
        .stdin(Stdio::null())
        .stdout(Stdio::piped())
        .stderr(Stdio::piped())
        .spawn()
        .map_err(|e| format!("cannot start {describe}: {e}"))?;
    let drain = |mut pipe: Box<dyn Read + Send>| {
        thread::spawn(move || {
            let mut buf = Vec::new();
            let _ = pipe.read_to_end(&mut buf);
            String::from_utf8_lossy(&buf).into_owned()
        })
    };
    let stdout = drain(Box::new(child.stdout.take().unwrap()));
    let stderr = drain(Box::new(child.stderr.take().unwrap()));
    let start = Instant::now();
    let status = loop {
        match child.try_wait() {
            Ok(Some(status)) => break status,
            Ok(None) if start.elapsed() > CASE_TIMEOUT => {
                let _ = child.kill();
                let _ = child.wait();
                return Err(format!("timed out after {}s: {describe}", CASE_TIMEOUT.as_secs()));
            }
            Ok(None) => thread::sleep(Duration::from_millis(10)),
            Err(e) => return Err(format!("waiting for {describe}: {e}")),
        }
    };
    Ok(Finished {
        status,
        stdout: stdout.join().unwrap_or_default(),
        stderr: stderr.join().unwrap_or_default(),
    })
}

fn normalize(text: &str, env: &Env) -> String {
    let mut text = text.replace("\r\n", "\n");
    // Longest prefix first: the case directory lies inside the workspace.
    text = text.replace(&*env.case_dir.to_string_lossy(), "$DIR");
    text = text.replace(&*env.out_dir.to_string_lossy(), "$OUT");
    text = text.replace(&*env.workspace_dir.to_string_lossy(), "$MORVANE");
    if let Some(sysroot) = &env.sysroot {
        text = text.replace(&format!("{sysroot}/lib/rustlib/src/rust/library"), "$SRC_DIR");
    }
    text = replace_rustc_source_prefix(&text);
    let mut out = String::with_capacity(text.len());
    for line in text.lines() {
        out.push_str(&mask_src_dir_position(line.trim_end()));
        out.push('\n');
    }
    let trimmed = out.trim_end_matches('\n');
    if trimmed.is_empty() {
        String::new()
    } else {
        format!("{trimmed}\n")
    }
}

/// Without the rust-src component rustc names std files as
/// `/rustc/<commit hash>/library/...`.
fn replace_rustc_source_prefix(text: &str) -> String {
    const MARK: &str = "/rustc/";
    let mut out = String::with_capacity(text.len());
    let mut rest = text;
    while let Some(at) = rest.find(MARK) {
        let after = &rest[at + MARK.len()..];
        let hash_len = after.bytes().take_while(u8::is_ascii_hexdigit).count();
        if hash_len >= 7 && after[hash_len..].starts_with("/library") {
            out.push_str(&rest[..at]);
            out.push_str("$SRC_DIR");
            rest = &after[hash_len + "/library".len()..];
        } else {
            out.push_str(&rest[..at + MARK.len()]);
            rest = after;
        }
    }
    out.push_str(rest);
    out
}

/// `$SRC_DIR/core/src/fmt/mod.rs:123:4` -> `$SRC_DIR/core/src/fmt/mod.rs:LL:COL`.
fn mask_src_dir_position(line: &str) -> String {
    let Some(at) = line.find("$SRC_DIR/") else {
        return line.to_string();
    };
    let tail = &line[at..];
    let path_end = tail.find(".rs:").map(|i| i + ".rs:".len());
    let Some(path_end) = path_end else {
        return line.to_string();
    };
    let after = &tail[path_end..];
    let digits = |s: &str| s.bytes().take_while(u8::is_ascii_digit).count();
    let l = digits(after);
    if l == 0 || !after[l..].starts_with(':') {
        return line.to_string();
    }
    let c = digits(&after[l + 1..]);
    if c == 0 {
        return line.to_string();
    }
    format!("{}LL:COL{}", &line[..at + path_end], &after[l + 1 + c..])
}

/// A line diff from the longest common subsequence, printed as hunks with a
/// few lines of context.
fn line_diff(expected: &str, actual: &str) -> String {
    let a: Vec<&str> = expected.lines().collect();
    let b: Vec<&str> = actual.lines().collect();
    let (n, m) = (a.len(), b.len());
    // lcs[i][j]: length of the LCS of a[i..] and b[j..].
    let mut lcs = vec![vec![0u32; m + 1]; n + 1];
    for i in (0..n).rev() {
        for j in (0..m).rev() {
            lcs[i][j] =
                if a[i] == b[j] { lcs[i + 1][j + 1] + 1 } else { lcs[i + 1][j].max(lcs[i][j + 1]) };
        }
    }
    let mut ops: Vec<(char, &str)> = Vec::new();
    let (mut i, mut j) = (0, 0);
    while i < n || j < m {
        if i < n && j < m && a[i] == b[j] {
            ops.push((' ', a[i]));
            i += 1;
            j += 1;
        } else if i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1]) {
            ops.push(('-', a[i]));
            i += 1;
        } else {
            ops.push(('+', b[j]));
            j += 1;
        }
    }
    let changed: Vec<usize> = (0..ops.len()).filter(|&k| ops[k].0 != ' ').collect();
    let mut out = String::new();
    let mut shown_until = 0usize;
    for (idx, &k) in changed.iter().enumerate() {
        let from = k.saturating_sub(DIFF_CONTEXT).max(shown_until);
        if idx > 0 && from > shown_until {
            out.push_str("   ...\n");
        }
        let next_change = changed.get(idx + 1).copied().unwrap_or(usize::MAX);
        let to = if next_change.saturating_sub(k) <= 2 * DIFF_CONTEXT + 1 {
            k + 1
        } else {
            (k + 1 + DIFF_CONTEXT).min(ops.len())
        };
        for &(tag, line) in &ops[from.max(shown_until)..to] {
            out.push(tag);
            out.push_str(line);
            out.push('\n');
        }
        shown_until = to;
    }
    out
}

#[cfg(test)]
mod harness_checks {
    use super::*;

    #[test]
    fn headers() {
        let table: &[(&str, Result<Headers, ()>)] = &[
            ("pub struct S;\n", Ok(Headers::default())),
            (
                "// run\n// run-env: RUST_BACKTRACE=1\n// rustc-env: RUSTC_BOOTSTRAP=1\n// rustc-flags: -A dead_code --cfg x\nfn main() {}\n",
                Ok(Headers {
                    run: true,
                    run_env: vec![("RUST_BACKTRACE".into(), "1".into())],
                    rustc_env: vec![("RUSTC_BOOTSTRAP".into(), "1".into())],
                    rustc_flags: vec!["-A".into(), "dead_code".into(), "--cfg".into(), "x".into()],
                    ..Headers::default()
                }),
            ),
            (
                "// Prose comments are not directives.\n// only-nightly\n\n// run\n",
                Ok(Headers { only_nightly: true, ..Headers::default() }),
            ),
            ("/// doc\n// ignore-nightly\n", Ok(Headers { ignore_nightly: true, ..Headers::default() })),
            ("// runn\n", Err(())),
            ("// rustc-env: NOVALUE\n", Err(())),
            ("// run: yes\n", Err(())),
            ("// edition: 2018\n", Ok(Headers { edition: Some("2018".into()), ..Headers::default() })),
            ("// edition: 2023\n", Err(())),
            ("// edition\n", Err(())),
            ("// edition: 2018\n// edition: 2024\n", Err(())),
        ];
        for (text, expected) in table {
            assert_eq!(&parse_headers(text).map_err(|_| ()), expected, "{text:?}");
        }
    }

    fn sample_env() -> Env {
        Env {
            rustc: "rustc".into(),
            deps_dir: "/t/debug/deps".into(),
            rlib: "/t/debug/deps/libmorvane-1.rlib".into(),
            case_dir: "/w/tests/ui".into(),
            workspace_dir: "/w".into(),
            out_dir: "/t/tmp/ui".into(),
            sysroot: Some("/sys".into()),
            nightly: false,
            bless: false,
            filter: None,
            progress: false,
            ci: false,
        }
    }

    #[test]
    fn switches() {
        struct Row {
            ci: bool,
            bless: bool,
            filter: Option<&'static str>,
            passed: usize,
            blessed: usize,
            refused: bool,
            // How the reason a clean run does not pass begins, if it does not.
            unfinished: Option<&'static str>,
        }
        let row = |ci, bless, filter, passed, blessed, refused, unfinished| Row {
            ci,
            bless,
            filter,
            passed,
            blessed,
            refused,
            unfinished,
        };
        let table = [
            row(false, false, None, 60, 0, false, None),
            row(false, false, None, 0, 0, false, Some("no ui case ran: every case was skipped")),
            row(false, false, Some("dup"), 2, 0, false, None),
            row(false, false, Some("none"), 0, 0, false, Some("no ui case ran: MORVANE_UI_FILTER")),
            row(false, true, None, 60, 0, false, None),
            row(false, true, None, 59, 1, false, Some("MORVANE_BLESS rewrote 1 expectation")),
            row(true, false, None, 60, 0, false, None),
            row(true, true, None, 60, 0, true, None),
            row(true, false, Some("dup"), 2, 0, true, None),
        ];
        for r in table {
            let env = Env {
                ci: r.ci,
                bless: r.bless,
                filter: r.filter.map(str::to_string),
                ..sample_env()
            };
            let case = format!("CI {}, bless {}, filter {:?}", r.ci, r.bless, r.filter);
            assert_eq!(refused_switches(&env).is_some(), r.refused, "{case}");
            let tally = Tally { passed: r.passed, blessed: r.blessed, ..Tally::default() };
            match (r.unfinished, unfinished(&env, &tally)) {
                (None, None) => {}
                (Some(want), Some(got)) => assert!(got.starts_with(want), "{case}: {got}"),
                (want, got) => panic!("{case}: want {want:?}, got {got:?}"),
            }
        }
        // The closing line names each switch that is set.
        let env = Env { bless: true, filter: Some("dup".into()), ..sample_env() };
        let t = Tally { passed: 2, skipped: 1, filtered: 60, ..Tally::default() };
        assert_eq!(
            closing_line(&env, 63, &t),
            "ui: 63 cases, 2 passed, 0 failed, 1 skipped, 0 blessed; MORVANE_UI_FILTER=dup left \
             out 60; MORVANE_BLESS rewrote 0"
        );
    }

    #[test]
    fn normalization() {
        let env = sample_env();
        let table = [
            (" --> /w/tests/ui/a.rs:3:1  \n", " --> $DIR/a.rs:3:1\n"),
            ("   ::: /w/src/lib.rs:10:5\n", "   ::: $MORVANE/src/lib.rs:10:5\n"),
            (
                "  --> /rustc/0123456789abcdef0123456789abcdef01234567/library/core/src/fmt/mod.rs:100:20\n",
                "  --> $SRC_DIR/core/src/fmt/mod.rs:LL:COL\n",
            ),
            (
                "  ::: /sys/lib/rustlib/src/rust/library/core/src/error.rs:7:1\n",
                "  ::: $SRC_DIR/core/src/error.rs:LL:COL\n",
            ),
            ("/rustc/zz/library\n", "/rustc/zz/library\n"),
            ("error: x\r\n\r\n\n\n", "error: x\n"),
            ("\n\n", ""),
        ];
        for (input, expected) in table {
            assert_eq!(normalize(input, &env), expected, "{input:?}");
        }
    }

    #[test]
    fn artifact_choice() {
        let dir = PathBuf::from(env!("CARGO_TARGET_TMPDIR"))
            .join(format!("ui-artifacts-{}", std::process::id()));
        fs::create_dir_all(&dir).unwrap();
        let at = |secs: u64| SystemTime::UNIX_EPOCH + Duration::from_secs(secs);
        for (name, secs) in [
            ("libmorvane-a.rlib", 100),
            ("libmorvane-b.rlib", 200),
            ("libmorvane-c.rlib", 300),
            ("libmorvane_derive-d.rlib", 400),
            ("libmorvane-e.rmeta", 500),
        ] {
            let file = fs::File::create(dir.join(name)).unwrap();
            file.set_modified(at(secs)).unwrap();
        }
        let table = [
            (Some(250), Some("libmorvane-b.rlib")),
            (Some(300), Some("libmorvane-c.rlib")),
            (Some(50), Some("libmorvane-c.rlib")),
            (None, Some("libmorvane-c.rlib")),
        ];
        for (exe_time, expected) in table {
            let chosen = newest_artifact(&dir, "libmorvane-", ".rlib", exe_time.map(at));
            let chosen = chosen.as_ref().and_then(|p| p.file_name()).and_then(|n| n.to_str());
            assert_eq!(chosen, expected, "{exe_time:?}");
        }
        assert_eq!(newest_artifact(&dir, "libnothing-", ".rlib", None), None);
        fs::remove_dir_all(&dir).unwrap();
    }

    #[test]
    fn diff() {
        let table = [
            ("a\nb\nc\n", "a\nb\nc\n", ""),
            ("a\nb\nc\n", "a\nx\nc\n", " a\n-b\n+x\n c\n"),
            ("", "error: e\n", "+error: e\n"),
            (
                "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n",
                "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
                "+0\n 1\n 2\n 3\n   ...\n 9\n 10\n 11\n-12\n",
            ),
        ];
        for (a, b, expected) in table {
            assert_eq!(line_diff(a, b), expected, "{a:?} -> {b:?}");
        }
    }
}
