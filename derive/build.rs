// Compiles the C++ core (core/src) into a static library for the bridge.
//
// The derive runs inside rustc on the build machine, so the core is always
// built for the host, with the host's C++ compiler: a cross compiler named
// for the target would produce a library the proc macro cannot load.
//
// Header parsing, not code, dominates the core's build time, so the sources
// are compiled as a few unity translation units (each includes several
// .cpp files) instead of one unit per file; the units compile in parallel.

use std::env;
use std::ffi::{OsStr, OsString};
use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};
use std::thread;

mod provide_probe;

const LIB_NAME: &str = "morvane_core";

// Ends the build with a message; cargo shows it. Unlike a panic, no
// backtrace of this script buries the compiler's own output.
macro_rules! fail {
    ($($arg:tt)*) => {{
        eprintln!($($arg)*);
        std::process::exit(1)
    }};
}

// Needs C++20 and its library: a three-way comparison, `consteval`, `<span>`.
const PROBE: &str = r#"#include <compare>
#include <span>
consteval int probe_value() { return 20; }
struct Probe {
  int v;
  auto operator<=>(const Probe&) const = default;
};
int probe(std::span<const int> s) {
  return static_cast<int>(s.size()) + probe_value() + (Probe{1} < Probe{2});
}
"#;

fn main() {
    let manifest_dir = PathBuf::from(env_or_die("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env_or_die("OUT_DIR"));
    let host = env_or_die("HOST");
    let target = env::var("TARGET").unwrap_or_else(|_| host.clone());
    let src_dir = manifest_dir.join("core").join("src");

    let tools = Tools::find(&host, &target);

    // A directory entry makes cargo rescan it, so added files count too.
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed={}", src_dir.display());
    let mut sources = Vec::new();
    let mut headers = Vec::new();
    for dir in [src_dir.clone(), src_dir.join("syntax")] {
        for path in list_dir(&dir) {
            match path.extension().and_then(OsStr::to_str) {
                Some("cpp") => {
                    println!("cargo:rerun-if-changed={}", path.display());
                    sources.push(path);
                }
                Some("h") => {
                    println!("cargo:rerun-if-changed={}", path.display());
                    headers.push(path);
                }
                _ => {}
            }
        }
    }
    drop_tools_only(&mut sources, &headers);
    if sources.is_empty() {
        fail!("morvane-derive: no C++ sources found in {}", src_dir.display());
    }

    let mut flags: Vec<OsString> = [
        "-std=c++20",
        // Chosen by measurement (bench/build-time.sh, bench/micro.sh): -O1
        // builds the core in about three quarters of the CPU time -O2 takes
        // and its expansions run about a tenth slower, which is a few
        // milliseconds per `cargo check` even for thousands of error types.
        "-O1",
        "-fPIC",
        // rustc carries its own C++ runtime; the core must not export
        // symbols that could interpose on it, or be interposed on.
        "-fvisibility=hidden",
        "-fvisibility-inlines-hidden",
        "-Wall",
        "-Wextra",
        // No debug info: it nearly doubles the build time, and the core is
        // debugged through its own CMake build (CXXFLAGS=-g brings it back).
    ]
    .iter()
    .map(OsString::from)
    .collect();
    let mut include = OsString::from("-I");
    include.push(&src_dir);
    flags.push(include);
    // The user's flags come last so they can override ours.
    flags.extend(tools.cxxflags.iter().cloned());

    probe_compiler(&tools, &flags, &out_dir);

    let units = unity_units(&sources, &out_dir);
    let objects = compile_all(&tools, &flags, &units);
    archive(&tools, &objects, &out_dir);

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={LIB_NAME}");
    if !tools.stdlib.is_empty() {
        println!("cargo:rustc-link-lib={}", tools.stdlib);
    }
    provide_probe::emit();
}

// Parts of the core that only its tests and tools use (the compiler hands
// the derive its tokens ready-made): the lexer is half a CPU-second of the
// build. Each is left out while no other core file includes its header; a
// proc macro with a missing symbol would only fail when rustc loads it,
// with an unhelpful message, so the check must not guess.
const TOOLS_ONLY: [&str; 1] = ["syntax/lexer"];

fn drop_tools_only(sources: &mut Vec<PathBuf>, headers: &[PathBuf]) {
    for part in TOOLS_ONLY {
        let include = format!("#include \"{part}.h\"");
        let own = |p: &Path| {
            let p = p.to_string_lossy().replace('\\', "/");
            p.ends_with(&format!("{part}.cpp")) || p.ends_with(&format!("{part}.h"))
        };
        let used = sources
            .iter()
            .chain(headers)
            .filter(|p| !own(p))
            .any(|p| fs::read_to_string(p).map(|text| text.contains(&include)).unwrap_or(true));
        if !used {
            sources.retain(|p| !own(p));
        }
    }
}

fn env_or_die(name: &str) -> String {
    env::var(name).unwrap_or_else(|_| fail!("morvane-derive: cargo did not set {name}"))
}

fn list_dir(dir: &Path) -> Vec<PathBuf> {
    let entries = fs::read_dir(dir)
        .unwrap_or_else(|e| fail!("morvane-derive: cannot read {}: {e}", dir.display()));
    let mut paths: Vec<PathBuf> =
        entries.filter_map(|entry| entry.ok().map(|e| e.path())).filter(|p| p.is_file()).collect();
    // Sorted so that the units, and so the library, are the same on every run.
    paths.sort();
    paths
}

struct Tools {
    cxx: OsString,
    // Words after the first of `CXX` (`CXX="ccache g++"` runs ccache).
    cxx_args: Vec<OsString>,
    cxxflags: Vec<OsString>,
    ar: OsString,
    // The C++ runtime to link; empty links none (`CXXSTDLIB=`).
    stdlib: String,
}

impl Tools {
    fn find(host: &str, target: &str) -> Tools {
        let cxx_line = lookup("CXX", host, target).unwrap_or_else(|| "c++".into());
        let mut words = split_words(&cxx_line).into_iter();
        let cxx = words.next().unwrap_or_else(|| "c++".into());
        let cxx_args: Vec<OsString> = words.collect();
        let ar = lookup("AR", host, target).unwrap_or_else(|| "ar".into());
        let cxxflags =
            lookup("CXXFLAGS", host, target).map(|f| split_words(&f)).unwrap_or_default();
        let stdlib = match env::var_os("CXXSTDLIB") {
            Some(v) => v.to_string_lossy().into_owned(),
            None => default_stdlib().to_string(),
        };
        println!("cargo:rerun-if-env-changed=CXXSTDLIB");
        Tools { cxx, cxx_args, cxxflags, ar, stdlib }
    }

    fn cxx(&self) -> Command {
        let mut cmd = Command::new(&self.cxx);
        cmd.args(&self.cxx_args);
        cmd
    }
}

fn split_words(line: &OsStr) -> Vec<OsString> {
    line.to_string_lossy().split_ascii_whitespace().map(OsString::from).collect()
}

// The usual variable conventions for a tool, host flavour: `VAR_<triple>`,
// `VAR_<triple_with_underscores>`, `HOST_VAR`, then `VAR`. When cargo builds
// this crate for a target other than the host, the plain `VAR` (and
// `TARGET_VAR`, `VAR_<target>`) may name the target's tools, so only the
// host-specific names are read.
fn lookup(var: &str, host: &str, target: &str) -> Option<OsString> {
    let mut names = vec![
        format!("{var}_{host}"),
        format!("{var}_{}", host.replace('-', "_")),
        format!("HOST_{var}"),
    ];
    if host == target {
        names.push(var.to_string());
    }
    let mut found = None;
    for name in names {
        println!("cargo:rerun-if-env-changed={name}");
        if found.is_none() {
            if let Some(v) = env::var_os(&name).filter(|v| !v.is_empty()) {
                found = Some(v);
            }
        }
    }
    found
}

fn default_stdlib() -> &'static str {
    let os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    match os.as_str() {
        "macos" | "ios" | "freebsd" | "openbsd" | "netbsd" | "dragonfly" => "c++",
        _ => "stdc++",
    }
}

fn run(cmd: &mut Command) -> Result<Output, String> {
    cmd.stdin(Stdio::null())
        .output()
        .map_err(|e| format!("cannot run {:?}: {e}", cmd.get_program()))
}

fn probe_compiler(tools: &Tools, flags: &[OsString], out_dir: &Path) {
    let probe = out_dir.join("cxx20_probe.cpp");
    fs::write(&probe, PROBE)
        .unwrap_or_else(|e| fail!("morvane-derive: cannot write {}: {e}", probe.display()));
    let result = run(tools.cxx().args(flags).arg("-fsyntax-only").arg(&probe));
    let detail = match result {
        Ok(out) if out.status.success() => return,
        Ok(out) => String::from_utf8_lossy(&out.stderr).into_owned(),
        Err(e) => e,
    };
    fail!(
        "\n\nmorvane-derive needs a C++20 compiler: set CXX to one (g++ 10+ or clang 12+)\n\
         tried: {}\n\n{detail}\n",
        std::iter::once(&tools.cxx)
            .chain(&tools.cxx_args)
            .map(|w| w.to_string_lossy())
            .collect::<Vec<_>>()
            .join(" ")
    );
}

// How many units to split the core into. Each unit re-parses the standard
// headers (about 1.5 CPU-seconds), so more units cost CPU time while they
// shorten the wall time, which matters most: the user's crate waits for the
// derive. Two units by default; up to four when cargo runs fewer jobs than
// there are CPUs. MORVANE_DERIVE_UNITS overrides the choice.
fn unit_count(files: usize) -> usize {
    println!("cargo:rerun-if-env-changed=MORVANE_DERIVE_UNITS");
    if let Some(n) = env::var("MORVANE_DERIVE_UNITS").ok().and_then(|v| v.parse::<usize>().ok()) {
        return n.clamp(1, files);
    }
    let cpus = thread::available_parallelism().map(|n| n.get()).unwrap_or(1);
    let jobs = env::var("NUM_JOBS").ok().and_then(|v| v.parse::<usize>().ok()).unwrap_or(cpus);
    (cpus / jobs.max(1)).clamp(2, 4).min(cpus).min(files)
}

// Splits the sources into units of similar size, writing one .cpp per unit
// that includes its sources by absolute path. Returns (unit source, object).
fn unity_units(sources: &[PathBuf], out_dir: &Path) -> Vec<(PathBuf, PathBuf)> {
    let k = unit_count(sources.len());
    let mut by_size: Vec<(u64, &PathBuf)> =
        sources.iter().map(|p| (fs::metadata(p).map(|m| m.len()).unwrap_or(0), p)).collect();
    by_size.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(b.1)));
    let mut buckets: Vec<(u64, Vec<&PathBuf>)> = vec![(0, Vec::new()); k];
    for (size, path) in by_size {
        if let Some(lightest) = buckets.iter_mut().min_by_key(|b| b.0) {
            lightest.0 += size;
            lightest.1.push(path);
        }
    }
    let mut units = Vec::new();
    for (i, (_, mut files)) in buckets.into_iter().enumerate() {
        // Source order inside a unit is fixed, whatever the sizes.
        files.sort();
        let mut text = String::from("// Generated by morvane-derive's build script.\n");
        for file in files {
            let path = file.to_string_lossy().replace('\\', "/");
            let _ = writeln!(text, "#include \"{path}\"");
        }
        let unit = out_dir.join(format!("morvane_unit{i}.cpp"));
        write_if_changed(&unit, &text);
        units.push((unit, out_dir.join(format!("morvane_unit{i}.o"))));
    }
    // A unit left over from a build with more units must not be archived.
    for i in units.len().. {
        let stale = out_dir.join(format!("morvane_unit{i}.o"));
        if fs::remove_file(&stale).is_err() {
            break;
        }
    }
    units
}

fn write_if_changed(path: &Path, text: &str) {
    if fs::read_to_string(path).map(|old| old == text).unwrap_or(false) {
        return;
    }
    fs::write(path, text)
        .unwrap_or_else(|e| fail!("morvane-derive: cannot write {}: {e}", path.display()));
}

fn compile_all(tools: &Tools, flags: &[OsString], units: &[(PathBuf, PathBuf)]) -> Vec<PathBuf> {
    let results: Vec<Result<Output, String>> = thread::scope(|scope| {
        let handles: Vec<_> = units
            .iter()
            .map(|(src, obj)| {
                scope.spawn(move || {
                    run(tools.cxx().args(flags).arg("-c").arg(src).arg("-o").arg(obj))
                })
            })
            .collect();
        handles
            .into_iter()
            .map(|h| h.join().unwrap_or_else(|_| Err("compiler thread panicked".into())))
            .collect()
    });
    let mut failures = String::new();
    for ((src, _), result) in units.iter().zip(&results) {
        match result {
            Ok(out) if out.status.success() => {
                // Warnings reach the developer through cargo's warning lines.
                for line in String::from_utf8_lossy(&out.stderr).lines() {
                    if line.contains("warning:") {
                        println!("cargo:warning={line}");
                    }
                }
            }
            Ok(out) => {
                let _ = write!(
                    failures,
                    "\n--- {} ({}) ---\n{}",
                    src.display(),
                    out.status,
                    String::from_utf8_lossy(&out.stderr)
                );
            }
            Err(e) => {
                let _ = write!(failures, "\n--- {} ---\n{e}\n", src.display());
            }
        }
    }
    if !failures.is_empty() {
        fail!("morvane-derive: compiling the C++ core failed:{failures}");
    }
    units.iter().map(|(_, obj)| obj.clone()).collect()
}

fn archive(tools: &Tools, objects: &[PathBuf], out_dir: &Path) {
    let lib = out_dir.join(format!("lib{LIB_NAME}.a"));
    // `ar` adds to an existing archive; start from nothing.
    let _ = fs::remove_file(&lib);
    let result = run(Command::new(&tools.ar).arg("crs").arg(&lib).args(objects));
    match result {
        Ok(out) if out.status.success() => {}
        Ok(out) => fail!(
            "morvane-derive: {} failed:\n{}",
            tools.ar.to_string_lossy(),
            String::from_utf8_lossy(&out.stderr)
        ),
        Err(e) => fail!("morvane-derive: {e}"),
    }
}
