// Compiles the C++ core (core/src) into a static library for the bridge.
//
// The derive runs inside rustc on the build machine, so the core is always
// built for the host, with the host's C++ compiler: a cross compiler named
// for the target would produce a library the proc macro cannot load.
//
// A user's first build waits for this script: for its own compile, then
// for the core, then for the bridge. So the script is plain code (its own
// Rust compile is on that path), the compiler is found before anything
// else is said, and the core is built in parallel units at the cheapest
// level that keeps expansion quick:
//
// - -Og with g++: it inlines the standard containers' accessors, which -O0
//   leaves as calls (-O0 makes expansion 2.5 times slower and costs g++ as
//   much). clang++ has no such level (its -Og is -O1), so there it is -O1
//   with a low inlining threshold.
// - Every file at that one level. -O1 for the two files expansion spends
//   most of its time in (the token builder, the wire encoder) would save
//   about a tenth of its instructions, but only in a unit of its own, which
//   costs as much as a third of the core again: each unit parses the
//   standard headers and compiles the inline code they share anew.
// - Three units of similar cost built at once (two on two CPUs, one on
//   one), balanced by `COST`.
//
// Figures from one `bench/build-time.sh 4 --cxx g++,clang++ --also <old>`
// run (whole cold build of a user's crate, loaded 15-CPU machine, minima of
// 4 rounds): with g++ 8.4 CPU-seconds and 3.5 s of wall time, against 9.1
// and 5.7 for the core at -O1 in two units behind a C++20 probe; with
// clang++ 10.7 and 4.4, against 11.8 and 7.5. Expansion runs 13-34% more
// instructions than at -O1 (bench/micro.sh under callgrind). A later run
// (3 rounds), after the core's lists became one type compiled once: g++
// 5.6 CPU-seconds and 2.4 s, clang++ 6.6 and 2.8, against 4.0 and 2.4 for
// the syn stack in the same run.
// `CXXFLAGS` come after our flags, so `CXXFLAGS=-O2` builds everything at
// -O2; `MORVANE_DERIVE_UNITS=N` sets the number of units.

use std::env;
use std::fs;
use std::io::ErrorKind;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

mod provide_probe;

const LIB_NAME: &str = "morvane_core";

// Parts of the core that only its tests and tools use (the compiler hands
// the derive its tokens ready-made). Each is left out while no other core
// file includes its header; a proc macro with a missing symbol would only
// fail when rustc loads it, with an unhelpful message, so the check must
// not guess.
const TOOLS_ONLY: [&str; 1] = ["syntax/lexer"];

const FLAGS: [&str; 6] = [
    "-std=c++20",
    "-fPIC",
    // rustc carries its own C++ runtime; the core must not export symbols
    // that could interpose on it, or be interposed on.
    "-fvisibility=hidden",
    "-fvisibility-inlines-hidden",
    "-Wall",
    "-Wextra",
    // No debug info: it nearly doubles the build time, and the core is
    // debugged through its own CMake build (CXXFLAGS=-g brings it back).
];

// Needs C++20 and its library: a three-way comparison, `consteval`, `<span>`.
// Compiled only after the core failed to compile, to say why.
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

// Ends the build with a message. Nothing has been printed to stdout yet
// (cargo's directives wait for success), so the message is the first thing
// cargo shows; and unlike a panic, no backtrace of this script buries it.
fn fail(message: &str) -> ! {
    eprintln!("\nmorvane-derive: {message}\n");
    std::process::exit(1)
}

fn main() {
    let manifest_dir = PathBuf::from(env_or_die("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env_or_die("OUT_DIR"));
    let host = env_or_die("HOST");
    let target = env::var("TARGET").unwrap_or_else(|_| host.clone());
    let src_dir = manifest_dir.join("core").join("src");
    // cargo's directives, printed once the library is built.
    let mut say = String::from("cargo:rerun-if-changed=build.rs\n");

    let tools = find_tools(&host, &target, &mut say);

    // A directory entry makes cargo rescan it, so added files count too.
    say.push_str(&format!("cargo:rerun-if-changed={}\n", src_dir.display()));
    let mut sources: Vec<String> = Vec::new();
    let mut headers: Vec<String> = Vec::new();
    for sub in ["", "syntax/"] {
        for name in list_dir(&src_dir.join(sub)) {
            let rel = format!("{sub}{name}");
            let path = src_dir.join(&rel);
            if name.ends_with(".cpp") {
                sources.push(rel);
            } else if name.ends_with(".h") {
                headers.push(rel);
            } else {
                continue;
            }
            say.push_str(&format!("cargo:rerun-if-changed={}\n", path.display()));
        }
    }
    drop_tools_only(&src_dir, &mut sources, &headers);
    if sources.is_empty() {
        fail(&format!("no C++ sources found in {}", src_dir.display()));
    }

    let units = plan_units(&src_dir, &sources, &out_dir, &mut say);
    let children = start_compiles(&tools, &src_dir, &units, &out_dir);
    // rustc's probe runs while the C++ compiler does.
    provide_probe::emit(&mut say);
    wait_compiles(&tools, &src_dir, children, &out_dir, &mut say);
    archive(&tools, &units, &out_dir);

    say.push_str(&format!("cargo:rustc-link-search=native={}\n", out_dir.display()));
    say.push_str(&format!("cargo:rustc-link-lib=static={LIB_NAME}\n"));
    if !tools.stdlib.is_empty() {
        say.push_str(&format!("cargo:rustc-link-lib={}\n", tools.stdlib));
    }
    print!("{say}");
}

fn env_or_die(name: &str) -> String {
    match env::var(name) {
        Ok(v) => v,
        Err(_) => fail(&format!("cargo did not set {name}")),
    }
}

// The file names in `dir`, sorted so that the units, and so the library,
// are the same on every run.
fn list_dir(dir: &Path) -> Vec<String> {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(e) => fail(&format!("cannot read {}: {e}", dir.display())),
    };
    let mut names: Vec<String> = Vec::new();
    for entry in entries {
        let Ok(entry) = entry else { continue };
        if !entry.file_type().map(|t| t.is_file()).unwrap_or(false) {
            continue;
        }
        let name = entry.file_name().to_string_lossy().into_owned();
        // Insertion sort: a few dozen names, and no sort to instantiate.
        let mut i = names.len();
        while i > 0 && names[i - 1] > name {
            i -= 1;
        }
        names.insert(i, name);
    }
    names
}

// Whether `needle` occurs in `hay`, by a plain loop: `str::contains` would
// instantiate a substring searcher in this script's own compile.
fn contains(hay: &str, needle: &str) -> bool {
    let (hay, needle) = (hay.as_bytes(), needle.as_bytes());
    let mut i = 0;
    while i + needle.len() <= hay.len() {
        if &hay[i..i + needle.len()] == needle {
            return true;
        }
        i += 1;
    }
    false
}

// Splits a variable's value at ASCII whitespace.
fn words(line: &str) -> Vec<String> {
    let mut out = Vec::new();
    let mut word = String::new();
    for c in line.chars() {
        if c.is_ascii_whitespace() {
            if !word.is_empty() {
                out.push(std::mem::take(&mut word));
            }
        } else {
            word.push(c);
        }
    }
    if !word.is_empty() {
        out.push(word);
    }
    out
}

fn drop_tools_only(src_dir: &Path, sources: &mut Vec<String>, headers: &[String]) {
    for part in TOOLS_ONLY {
        let include = format!("#include \"{part}.h\"");
        let own_cpp = format!("{part}.cpp");
        let own_h = format!("{part}.h");
        let mut used = false;
        for list in [&sources[..], headers] {
            for rel in list {
                if *rel == own_cpp || *rel == own_h {
                    continue;
                }
                // An unreadable file might include it: keep the part.
                match fs::read_to_string(src_dir.join(rel)) {
                    Ok(text) => used |= contains(&text, &include),
                    Err(_) => used = true,
                }
            }
        }
        if !used {
            sources.retain(|rel| *rel != own_cpp);
        }
    }
}

#[derive(PartialEq)]
enum Family {
    Gcc,
    Clang,
}

struct Tools {
    // The words of `CXX` (`CXX="ccache g++"` runs ccache).
    cxx: Vec<String>,
    // The command as the user reads it, and where it came from.
    cxx_line: String,
    cxx_from: String,
    family: Family,
    cxxflags: Vec<String>,
    cxxflags_from: String,
    ar: String,
    // The C++ runtime to link; empty links none (`CXXSTDLIB=`).
    stdlib: String,
}

impl Tools {
    fn cxx(&self) -> Command {
        let mut cmd = Command::new(&self.cxx[0]);
        for arg in &self.cxx[1..] {
            cmd.arg(arg);
        }
        cmd.stdin(Stdio::null());
        cmd
    }

    // The compiler with our flags, then `opt`, then (when asked) the user's
    // flags, last so that they can override ours.
    fn command(&self, src_dir: &Path, opt: &[&str], user_flags: bool) -> Command {
        let mut cmd = self.cxx();
        for flag in FLAGS.iter().chain(opt) {
            cmd.arg(flag);
        }
        cmd.arg("-I").arg(src_dir);
        if user_flags {
            for flag in &self.cxxflags {
                cmd.arg(flag);
            }
        }
        cmd
    }
}

// Reads the tool variables and runs the compiler once (`--version`), so that
// a compiler that cannot run is the first thing reported, and its family
// chooses the flags.
fn find_tools(host: &str, target: &str, say: &mut String) -> Tools {
    let (cxx_line, cxx_from) = match lookup("CXX", host, target, say) {
        Some((v, name)) => (v, format!("from {name}")),
        None => ("c++".to_string(), "the default; set CXX to choose another".to_string()),
    };
    let mut cxx = words(&cxx_line);
    if cxx.is_empty() {
        cxx.push("c++".to_string());
    }
    let (cxxflags, cxxflags_from) = match lookup("CXXFLAGS", host, target, say) {
        Some((v, name)) => (words(&v), name),
        None => (Vec::new(), String::new()),
    };
    let ar = match lookup("AR", host, target, say) {
        Some((v, _)) => v,
        None => "ar".to_string(),
    };
    say.push_str("cargo:rerun-if-env-changed=CXXSTDLIB\n");
    let stdlib = match env::var("CXXSTDLIB") {
        Ok(v) => v,
        Err(_) => default_stdlib().to_string(),
    };
    let mut tools =
        Tools { cxx, cxx_line, cxx_from, family: Family::Gcc, cxxflags, cxxflags_from, ar, stdlib };
    let version = match tools.cxx().arg("--version").stderr(Stdio::null()).output() {
        Ok(out) if out.status.success() => out.stdout,
        Ok(out) => fail(&format!(
            "the C++ compiler `{}` ({}) failed to run (`--version`: {})\n{}",
            tools.cxx_line, tools.cxx_from, out.status, NEEDS
        )),
        Err(e) => {
            let why = if e.kind() == ErrorKind::NotFound {
                "not found".to_string()
            } else {
                e.to_string()
            };
            fail(&format!(
                "cannot run the C++ compiler `{}` ({}): {why}\n{}",
                tools.cxx_line, tools.cxx_from, NEEDS
            ))
        }
    };
    if contains(&String::from_utf8_lossy(&version), "clang") {
        tools.family = Family::Clang;
    }
    tools
}

const NEEDS: &str = "morvane-derive needs a C++20 compiler (g++ 10+ or clang 12+) with its \
                     standard library: install one, or set CXX to one";

// The usual variable conventions for a tool, host flavour: `VAR_<triple>`,
// `VAR_<triple_with_underscores>`, `HOST_VAR`, then `VAR`. When cargo builds
// this crate for a target other than the host, the plain `VAR` (and
// `TARGET_VAR`, `VAR_<target>`) may name the target's tools, so only the
// host-specific names are read. Returns the value and the variable's name.
fn lookup(var: &str, host: &str, target: &str, say: &mut String) -> Option<(String, String)> {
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
        say.push_str(&format!("cargo:rerun-if-env-changed={name}\n"));
        if found.is_none() {
            if let Some(v) = env::var_os(&name).filter(|v| !v.is_empty()) {
                found = Some((v.to_string_lossy().into_owned(), name));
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

struct Unit {
    source: PathBuf,
    object: PathBuf,
}

// How many units: three, or one per CPU where there are fewer. Each further
// unit parses the standard headers and compiles the inline code they share
// again (about 2.9 G instructions of g++): measured on 15 CPUs, the core in
// two units took 14.6 G instructions, its larger unit 7.6; in three, 16.7
// and 5.7. MORVANE_DERIVE_UNITS overrides the choice.
fn unit_count(say: &mut String) -> usize {
    say.push_str("cargo:rerun-if-env-changed=MORVANE_DERIVE_UNITS\n");
    if let Some(n) = env::var("MORVANE_DERIVE_UNITS").ok().and_then(|v| v.parse::<usize>().ok()) {
        return n.max(1);
    }
    match std::thread::available_parallelism() {
        Ok(n) => n.get().min(3),
        Err(_) => 1,
    }
}

// What each file costs g++ to compile at -Og, in millions of instructions
// beyond the standard headers (measured file by file). The units are
// balanced by it, since a file's size says little: fmt.cpp costs more than
// the parser twice its size, the literal decoder next to nothing. Files not
// listed (small ones, and new ones) count 60 per KB of source; stale
// figures only make the units less even.
const COST: [(&str, u64); 14] = [
    ("ast.cpp", 420),
    ("attr.cpp", 850),
    ("expand.cpp", 1110),
    ("fmt.cpp", 970),
    ("generics.cpp", 290),
    ("lib.cpp", 310),
    ("prop.cpp", 290),
    ("scan_expr.cpp", 270),
    ("syntax/builder.cpp", 180),
    ("syntax/literal.cpp", 280),
    ("syntax/parse.cpp", 280),
    ("syntax/tree.cpp", 1310),
    ("syntax/wire.cpp", 760),
    ("valid.cpp", 480),
];

fn cost(src_dir: &Path, rel: &str) -> u64 {
    for (name, cost) in COST {
        if name == rel {
            return cost;
        }
    }
    fs::metadata(src_dir.join(rel)).map(|m| m.len() * 60 / 1024).unwrap_or(0)
}

// Splits the sources into units of similar cost, costliest file first into
// the unit with the least so far. Each unit is a .cpp that includes its
// sources by absolute path.
fn plan_units(src_dir: &Path, sources: &[String], out_dir: &Path, say: &mut String) -> Vec<Unit> {
    let k = unit_count(say).min(sources.len());
    // (cost, file), costliest first.
    let mut files: Vec<(u64, &String)> = Vec::new();
    for rel in sources {
        let c = cost(src_dir, rel);
        let mut i = files.len();
        while i > 0 && files[i - 1].0 < c {
            i -= 1;
        }
        files.insert(i, (c, rel));
    }
    let mut groups: Vec<(u64, Vec<&String>)> = Vec::new();
    for _ in 0..k {
        groups.push((0, Vec::new()));
    }
    for (c, rel) in files {
        let mut lightest = 0;
        for i in 1..groups.len() {
            if groups[i].0 < groups[lightest].0 {
                lightest = i;
            }
        }
        groups[lightest].0 += c;
        groups[lightest].1.push(rel);
    }
    let mut units = Vec::new();
    for (_, files) in &groups {
        let mut text = String::from("// Generated by morvane-derive's build script.\n");
        // Source order inside a unit is fixed, whatever the costs.
        for rel in sources {
            if files.contains(&rel) {
                let path = src_dir.join(rel).to_string_lossy().replace('\\', "/");
                text.push_str(&format!("#include \"{path}\"\n"));
            }
        }
        let i = units.len();
        let source = out_dir.join(format!("morvane_unit{i}.cpp"));
        write_if_changed(&source, &text);
        units.push(Unit { source, object: out_dir.join(format!("morvane_unit{i}.o")) });
    }
    units
}

fn write_if_changed(path: &Path, text: &str) {
    if fs::read_to_string(path).map(|old| old == text).unwrap_or(false) {
        return;
    }
    if let Err(e) = fs::write(path, text) {
        fail(&format!("cannot write {}: {e}", path.display()));
    }
}

fn opt_flags(tools: &Tools) -> &'static [&'static str] {
    match tools.family {
        Family::Gcc => &["-Og"],
        Family::Clang => &["-O1", "-mllvm", "-inline-threshold=40"],
    }
}

// Starts every unit's compiler at once; each writes its messages to a file,
// so that no pipe fills while another compiler is waited for.
fn start_compiles(
    tools: &Tools,
    src_dir: &Path,
    units: &[Unit],
    out_dir: &Path,
) -> Vec<(Child, PathBuf)> {
    let mut children: Vec<(Child, PathBuf)> = Vec::new();
    for (i, unit) in units.iter().enumerate() {
        let log = out_dir.join(format!("morvane_unit{i}.log"));
        let file = match fs::File::create(&log) {
            Ok(f) => f,
            Err(e) => fail(&format!("cannot write {}: {e}", log.display())),
        };
        let mut cmd = tools.command(src_dir, opt_flags(tools), true);
        cmd.arg("-c").arg(&unit.source).arg("-o").arg(&unit.object);
        cmd.stdout(Stdio::null()).stderr(file);
        match cmd.spawn() {
            Ok(child) => children.push((child, log)),
            Err(e) => fail(&format!(
                "cannot run the C++ compiler `{}` ({}): {e}",
                tools.cxx_line, tools.cxx_from
            )),
        }
    }
    children
}

fn wait_compiles(
    tools: &Tools,
    src_dir: &Path,
    children: Vec<(Child, PathBuf)>,
    out_dir: &Path,
    say: &mut String,
) {
    let mut failures = String::new();
    for (mut child, log) in children {
        let status = child.wait();
        let messages = fs::read_to_string(&log).unwrap_or_default();
        match status {
            Ok(s) if s.success() => {
                // Warnings reach the developer through cargo's warning lines.
                for line in messages.split('\n') {
                    if contains(line, "warning:") {
                        say.push_str(&format!("cargo:warning={line}\n"));
                    }
                }
            }
            Ok(s) => failures.push_str(&format!("\n--- {} ({s}) ---\n{messages}", log.display())),
            Err(e) => failures.push_str(&format!("\n--- {} ---\n{e}\n", log.display())),
        }
    }
    if !failures.is_empty() {
        explain_failure(tools, src_dir, out_dir);
        fail(&format!("compiling the C++ core failed:{failures}"));
    }
}

// After a failed compile: when even a small C++20 file does not compile,
// say that, and whether the user's flags are to blame, in place of the
// core's many errors.
fn explain_failure(tools: &Tools, src_dir: &Path, out_dir: &Path) {
    let probe = out_dir.join("cxx20_probe.cpp");
    if fs::write(&probe, PROBE).is_err() {
        return;
    }
    let run = |with_user_flags: bool| {
        let mut cmd = tools.command(src_dir, &[], with_user_flags);
        cmd.arg("-fsyntax-only").arg(&probe).stdout(Stdio::null());
        match cmd.output() {
            Ok(out) if out.status.success() => None,
            Ok(out) => Some(String::from_utf8_lossy(&out.stderr).into_owned()),
            Err(e) => Some(e.to_string()),
        }
    };
    let Some(detail) = run(true) else { return };
    if !tools.cxxflags.is_empty() && run(false).is_none() {
        fail(&format!(
            "the C++ compiler `{}` ({}) compiles C++20, but not with the flags in {} (`{}`): \
             change or unset them\n\n{detail}",
            tools.cxx_line,
            tools.cxx_from,
            tools.cxxflags_from,
            tools.cxxflags.join(" ")
        ));
    }
    fail(&format!(
        "the C++ compiler `{}` ({}) does not compile C++20\n{NEEDS}\n\n{detail}",
        tools.cxx_line, tools.cxx_from
    ));
}

fn archive(tools: &Tools, units: &[Unit], out_dir: &Path) {
    let lib = out_dir.join(format!("lib{LIB_NAME}.a"));
    // `ar` adds to an existing archive; start from nothing.
    let _ = fs::remove_file(&lib);
    let mut cmd = Command::new(&tools.ar);
    cmd.arg("crs").arg(&lib).stdin(Stdio::null());
    for unit in units {
        cmd.arg(&unit.object);
    }
    match cmd.output() {
        Ok(out) if out.status.success() => {}
        Ok(out) => fail(&format!("{} failed:\n{}", tools.ar, String::from_utf8_lossy(&out.stderr))),
        Err(e) => fail(&format!("cannot run {}: {e}", tools.ar)),
    }
}
