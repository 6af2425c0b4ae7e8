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
// - -Og with g++: it inlines the small accessors of the core's tokens,
//   texts and lists, which -O0 leaves as calls (-O0 costs g++ a sixth less
//   and makes expansion over twice as slow). clang++ has no such level (its
//   -Og is -O1), so there it is -O1 with a low inlining threshold.
// - Every file at that one level, in three units of similar cost built at
//   once (two on two CPUs, one on one), balanced by `COST`. A unit costs
//   little beyond its own code: the core includes almost no standard
//   headers (its own text, list and optional types stand in for <string>,
//   <vector> and <optional>, whose parse cost each unit a third of a
//   CPU-second), so the units parse about 50 M instructions of headers each.
//
// Figures from one `bench/build-time.sh 4 --cxx g++,clang++ --also <old>`
// run (whole cold build of a user's crate, shared 15-CPU machine, minima of
// 4 rounds), against the syn stack's 4.3 CPU-seconds and 2.6 s of wall
// time: with g++ 3.8 and 1.8 (before the core dropped the standard headers:
// 6.5 and 2.7), with clang++ 4.6 and 2.1 (8.1 and 3.5). The core in three
// units: 6.6 G instructions of g++ (-O0: 5.4 G), 9.1 G of clang++. On two
// CPUs (`--cpus 0,1`, 3 rounds): g++ 3.3 and 2.0, clang++ 4.1 and 2.4,
// against 3.8 and 2.9.
// `CXXFLAGS` come after our flags, so `CXXFLAGS=-O2` builds everything at
// -O2; `MORVANE_DERIVE_UNITS=N` sets the number of units.

// Its own compile is kept small, since rustc builds it unoptimised and
// compiles each generic std function it uses anew: paths are the `String`s
// cargo set (only UTF-8 values are accepted), so those functions see `&str`
// alone; messages are joined with `cat`, not `format!`; loops walk slices
// or indices, not iterator adapters. That took rustc's cold compile of this
// script from 860 to 673 M instructions (perf stat, linker included).

use std::env;
use std::fs;
use std::path::Path;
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

// The parts, joined.
fn cat(parts: &[&str]) -> String {
    let mut s = String::new();
    for part in parts {
        s.push_str(part);
    }
    s
}

// A value's `Display` text (an I/O error, an exit status), through one
// instantiation for every type.
fn shown(value: &dyn std::fmt::Display) -> String {
    value.to_string()
}

// Adds one directive (its parts, joined) to `say`.
fn directive(say: &mut String, parts: &[&str]) {
    for part in parts {
        say.push_str(part);
    }
    say.push('\n');
}

// The decimal digits of `n`, added to `s`.
fn push_number(s: &mut String, n: usize) {
    const DIGITS: [&str; 10] = ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9"];
    if n >= 10 {
        push_number(s, n / 10);
    }
    s.push_str(DIGITS[n % 10]);
}

// `text` with each byte `from` (ASCII) replaced by `to`.
fn replace_byte(text: &str, from: u8, to: &str) -> String {
    let bytes = text.as_bytes();
    let mut out = String::new();
    let (mut start, mut i) = (0, 0);
    while i < bytes.len() {
        if bytes[i] == from {
            out.push_str(&text[start..i]);
            out.push_str(to);
            start = i + 1;
        }
        i += 1;
    }
    out.push_str(&text[start..]);
    out
}

// The non-empty pieces of `text` between the (ASCII) bytes in `seps`.
fn split(text: &str, seps: &[u8]) -> Vec<String> {
    let bytes = text.as_bytes();
    let mut out = Vec::new();
    let (mut start, mut i) = (0, 0);
    while i <= bytes.len() {
        let mut at_sep = i == bytes.len();
        let mut j = 0;
        while !at_sep && j < seps.len() {
            at_sep = bytes[i] == seps[j];
            j += 1;
        }
        if at_sep {
            if start < i {
                out.push(String::from(&text[start..i]));
            }
            start = i + 1;
        }
        i += 1;
    }
    out
}

// `dir` joined with `name` by the platform's rules.
fn join(dir: &str, name: &str) -> String {
    Path::new(dir).join(name).to_string_lossy().into_owned()
}

fn main() {
    let manifest_dir = env_or_die("CARGO_MANIFEST_DIR");
    let out_dir = env_or_die("OUT_DIR");
    let host = env_or_die("HOST");
    let target = match env::var("TARGET") {
        Ok(target) => target,
        Err(_) => host.clone(),
    };
    let src_dir = join(&join(&manifest_dir, "core"), "src");
    // cargo's directives, printed once the library is built.
    let mut say = String::from("cargo:rerun-if-changed=build.rs\n");

    let tools = find_tools(&host, &target, &mut say);

    // A directory entry makes cargo rescan it, so added files count too.
    directive(&mut say, &["cargo:rerun-if-changed=", &src_dir]);
    let mut sources: Vec<String> = Vec::new();
    let mut headers: Vec<String> = Vec::new();
    for sub in &["", "syntax/"] {
        for name in &list_dir(&join(&src_dir, sub)) {
            let rel = cat(&[sub, name]);
            let path = join(&src_dir, &rel);
            if name.as_bytes().ends_with(b".cpp") {
                sources.push(rel);
            } else if name.as_bytes().ends_with(b".h") {
                headers.push(rel);
            } else {
                continue;
            }
            directive(&mut say, &["cargo:rerun-if-changed=", &path]);
        }
    }
    drop_tools_only(&src_dir, &mut sources, &headers);
    if sources.is_empty() {
        fail(&cat(&["no C++ sources found in ", &src_dir]));
    }

    let units = plan_units(&src_dir, &sources, &out_dir, &mut say);
    let children = start_compiles(&tools, &src_dir, units, &out_dir);
    // rustc's probe runs while the C++ compiler does.
    provide_probe::emit(&out_dir, &mut say);
    wait_compiles(&tools, &src_dir, children, &out_dir, &mut say);
    archive(&tools, units, &out_dir);

    directive(&mut say, &["cargo:rustc-link-search=native=", &out_dir]);
    directive(&mut say, &["cargo:rustc-link-lib=static=", LIB_NAME]);
    if !tools.stdlib.is_empty() {
        directive(&mut say, &["cargo:rustc-link-lib=", &tools.stdlib]);
    }
    print!("{say}");
}

fn env_or_die(name: &str) -> String {
    match env::var(name) {
        Ok(v) => v,
        Err(_) => fail(&cat(&["cargo did not set ", name])),
    }
}

// The file names in `dir`, sorted so that the units, and so the library,
// are the same on every run.
fn list_dir(dir: &str) -> Vec<String> {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(e) => fail(&cat(&["cannot read ", dir, ": ", &shown(&e)])),
    };
    let mut names: Vec<String> = Vec::new();
    for entry in entries {
        let Ok(entry) = entry else { continue };
        match entry.file_type() {
            Ok(t) if t.is_file() => {}
            _ => continue,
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
// instantiate a substring searcher in this script's own compile. On bytes,
// so that an ASCII needle is found in text that is not all UTF-8 just as in
// its lossy conversion.
fn contains(hay: &[u8], needle: &[u8]) -> bool {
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
    split(line, b" \t\n\x0c\r")
}

fn drop_tools_only(src_dir: &str, sources: &mut Vec<String>, headers: &[String]) {
    for part in &TOOLS_ONLY {
        let include = cat(&["#include \"", part, ".h\""]);
        let own_cpp = cat(&[part, ".cpp"]);
        let own_h = cat(&[part, ".h"]);
        let mut used = false;
        for list in &[&sources[..], headers] {
            for rel in *list {
                if *rel == own_cpp || *rel == own_h {
                    continue;
                }
                // An unreadable file might include it: keep the part.
                match fs::read_to_string(join(src_dir, rel).as_str()) {
                    Ok(text) => used |= contains(text.as_bytes(), include.as_bytes()),
                    Err(_) => used = true,
                }
            }
        }
        if !used {
            let mut i = 0;
            while i < sources.len() {
                if sources[i] == own_cpp {
                    sources.remove(i);
                } else {
                    i += 1;
                }
            }
        }
    }
}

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
        let mut cmd = Command::new(self.cxx[0].as_str());
        for arg in &self.cxx[1..] {
            cmd.arg(arg.as_str());
        }
        cmd.stdin(Stdio::null());
        cmd
    }

    // The compiler with our flags, then `opt`, then (when asked) the user's
    // flags, last so that they can override ours.
    fn command(&self, src_dir: &str, opt: &[&str], user_flags: bool) -> Command {
        let mut cmd = self.cxx();
        for flag in &FLAGS {
            cmd.arg(*flag);
        }
        for flag in opt {
            cmd.arg(*flag);
        }
        cmd.arg("-I").arg(src_dir);
        if user_flags {
            for flag in &self.cxxflags {
                cmd.arg(flag.as_str());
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
        Some((v, name)) => (v, cat(&["from ", &name])),
        None => (String::from("c++"), String::from("the default; set CXX to choose another")),
    };
    let mut cxx = words(&cxx_line);
    if cxx.is_empty() {
        cxx.push(String::from("c++"));
    }
    let (cxxflags, cxxflags_from) = match lookup("CXXFLAGS", host, target, say) {
        Some((v, name)) => (words(&v), name),
        None => (Vec::new(), String::new()),
    };
    let ar = match lookup("AR", host, target, say) {
        Some((v, _)) => v,
        None => String::from("ar"),
    };
    say.push_str("cargo:rerun-if-env-changed=CXXSTDLIB\n");
    let stdlib = match env::var("CXXSTDLIB") {
        Ok(v) => v,
        Err(_) => String::from(default_stdlib()),
    };
    let mut tools =
        Tools { cxx, cxx_line, cxx_from, family: Family::Gcc, cxxflags, cxxflags_from, ar, stdlib };
    let version = match tools.cxx().arg("--version").stderr(Stdio::null()).output() {
        Ok(out) if out.status.success() => out.stdout,
        Ok(out) => fail(&cat(&[
            "the C++ compiler `",
            &tools.cxx_line,
            "` (",
            &tools.cxx_from,
            ") failed to run (`--version`: ",
            &shown(&out.status),
            ")\n",
            NEEDS,
        ])),
        Err(e) => {
            let why = if e.kind() == std::io::ErrorKind::NotFound {
                String::from("not found")
            } else {
                shown(&e)
            };
            fail(&cat(&[
                "cannot run the C++ compiler `",
                &tools.cxx_line,
                "` (",
                &tools.cxx_from,
                "): ",
                &why,
                "\n",
                NEEDS,
            ]))
        }
    };
    if contains(&version, b"clang") {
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
    let names = [
        cat(&[var, "_", host]),
        cat(&[var, "_", &replace_byte(host, b'-', "_")]),
        cat(&["HOST_", var]),
        String::from(var),
    ];
    let count = if host == target { 4 } else { 3 };
    let mut found = None;
    for name in &names[..count] {
        directive(say, &["cargo:rerun-if-env-changed=", name]);
        if found.is_none() {
            if let Some(v) = env::var_os(name) {
                if !v.is_empty() {
                    found = Some((v.to_string_lossy().into_owned(), name.clone()));
                }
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

// Unit `i`'s file in the output directory, by its extension.
fn unit_file(out_dir: &str, i: usize, ext: &str) -> String {
    let mut name = String::from("morvane_unit");
    push_number(&mut name, i);
    name.push_str(ext);
    join(out_dir, &name)
}

// How many units: three, or one per CPU where there are fewer. Each further
// unit parses the standard headers and compiles the inline code they share
// again (about 2.9 G instructions of g++): measured on 15 CPUs, the core in
// two units took 14.6 G instructions, its larger unit 7.6; in three, 16.7
// and 5.7. MORVANE_DERIVE_UNITS overrides the choice.
fn unit_count(say: &mut String) -> usize {
    say.push_str("cargo:rerun-if-env-changed=MORVANE_DERIVE_UNITS\n");
    if let Ok(v) = env::var("MORVANE_DERIVE_UNITS") {
        if let Some(n) = parse_count(&v) {
            return if n == 0 { 1 } else { n };
        }
    }
    match std::thread::available_parallelism() {
        Ok(n) => {
            let n = n.get();
            if n < 3 {
                n
            } else {
                3
            }
        }
        Err(_) => 1,
    }
}

// A decimal count as `str::parse::<usize>` reads it (a leading `+` allowed),
// or None.
fn parse_count(text: &str) -> Option<usize> {
    let mut digits = text.as_bytes();
    if digits.len() > 1 && digits[0] == b'+' {
        digits = &digits[1..];
    }
    if digits.is_empty() {
        return None;
    }
    let mut n: usize = 0;
    for &d in digits {
        if !d.is_ascii_digit() {
            return None;
        }
        n = n.checked_mul(10)?.checked_add((d - b'0') as usize)?;
    }
    Some(n)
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

fn cost(src_dir: &str, rel: &str) -> u64 {
    for &(name, cost) in &COST {
        if name == rel {
            return cost;
        }
    }
    match fs::metadata(join(src_dir, rel).as_str()) {
        Ok(m) => m.len() * 60 / 1024,
        Err(_) => 0,
    }
}

// Splits the sources into units of similar cost, costliest file first into
// the unit with the least so far. Each unit is a .cpp that includes its
// sources by absolute path. Returns the number of units.
fn plan_units(src_dir: &str, sources: &[String], out_dir: &str, say: &mut String) -> usize {
    let k = unit_count(say).min(sources.len());
    // Each source's cost, and the sources' indices costliest first (in
    // source order among equal costs).
    let n = sources.len();
    let mut costs: Vec<u64> = Vec::new();
    let mut order: Vec<usize> = Vec::new();
    // Each source's unit, and each unit's cost so far.
    let mut unit_of: Vec<usize> = Vec::new();
    let mut loads: Vec<u64> = Vec::new();
    while costs.len() < n {
        let s = costs.len();
        let c = cost(src_dir, &sources[s]);
        costs.push(c);
        let mut i = order.len();
        while i > 0 && costs[order[i - 1]] < c {
            i -= 1;
        }
        order.insert(i, s);
        unit_of.push(0);
    }
    while loads.len() < k {
        loads.push(0);
    }
    for &s in &order {
        let mut lightest = 0;
        let mut i = 1;
        while i < k {
            if loads[i] < loads[lightest] {
                lightest = i;
            }
            i += 1;
        }
        loads[lightest] += costs[s];
        unit_of[s] = lightest;
    }
    let mut u = 0;
    while u < k {
        let mut text = String::from("// Generated by morvane-derive's build script.\n");
        // Source order inside a unit is fixed, whatever the costs.
        let mut s = 0;
        while s < n {
            if unit_of[s] == u {
                text.push_str("#include \"");
                text.push_str(&replace_byte(&join(src_dir, &sources[s]), b'\\', "/"));
                text.push_str("\"\n");
            }
            s += 1;
        }
        write_if_changed(&unit_file(out_dir, u, ".cpp"), &text);
        u += 1;
    }
    k
}

fn write_if_changed(path: &str, text: &str) {
    if let Ok(old) = fs::read_to_string(path) {
        if old == text {
            return;
        }
    }
    if let Err(e) = fs::write(path, text) {
        fail(&cat(&["cannot write ", path, ": ", &shown(&e)]));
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
fn start_compiles(tools: &Tools, src_dir: &str, units: usize, out_dir: &str) -> Vec<Child> {
    let mut children: Vec<Child> = Vec::new();
    let mut i = 0;
    while i < units {
        let log = unit_file(out_dir, i, ".log");
        let file = match fs::File::create(log.as_str()) {
            Ok(f) => f,
            Err(e) => fail(&cat(&["cannot write ", &log, ": ", &shown(&e)])),
        };
        let mut cmd = tools.command(src_dir, opt_flags(tools), true);
        cmd.arg("-c").arg(unit_file(out_dir, i, ".cpp").as_str());
        cmd.arg("-o").arg(unit_file(out_dir, i, ".o").as_str());
        cmd.stdout(Stdio::null()).stderr(file);
        match cmd.spawn() {
            Ok(child) => children.push(child),
            Err(e) => fail(&cat(&[
                "cannot run the C++ compiler `",
                &tools.cxx_line,
                "` (",
                &tools.cxx_from,
                "): ",
                &shown(&e),
            ])),
        }
        i += 1;
    }
    children
}

fn wait_compiles(
    tools: &Tools,
    src_dir: &str,
    mut children: Vec<Child>,
    out_dir: &str,
    say: &mut String,
) {
    let mut failures = String::new();
    let mut i = 0;
    while i < children.len() {
        let status = children[i].wait();
        let log = unit_file(out_dir, i, ".log");
        let messages = fs::read_to_string(log.as_str()).unwrap_or_default();
        match status {
            Ok(s) if s.success() => {
                // Warnings reach the developer through cargo's warning lines.
                for line in &split(&messages, b"\n") {
                    if contains(line.as_bytes(), b"warning:") {
                        directive(say, &["cargo:warning=", line]);
                    }
                }
            }
            Ok(s) => {
                failures.push_str(&cat(&["\n--- ", &log, " (", &shown(&s), ") ---\n", &messages]))
            }
            Err(e) => failures.push_str(&cat(&["\n--- ", &log, " ---\n", &shown(&e), "\n"])),
        }
        i += 1;
    }
    if !failures.is_empty() {
        explain_failure(tools, src_dir, out_dir);
        fail(&cat(&["compiling the C++ core failed:", &failures]));
    }
}

// Compiles the C++20 probe, with or without the user's flags; returns why
// it failed, if it did.
fn probe_fails(tools: &Tools, src_dir: &str, probe: &str, user_flags: bool) -> Option<String> {
    let mut cmd = tools.command(src_dir, &[], user_flags);
    cmd.arg("-fsyntax-only").arg(probe).stdout(Stdio::null());
    match cmd.output() {
        Ok(out) if out.status.success() => None,
        Ok(out) => Some(String::from_utf8_lossy(&out.stderr).into_owned()),
        Err(e) => Some(shown(&e)),
    }
}

// After a failed compile: when even a small C++20 file does not compile,
// say that, and whether the user's flags are to blame, in place of the
// core's many errors.
fn explain_failure(tools: &Tools, src_dir: &str, out_dir: &str) {
    let probe = join(out_dir, "cxx20_probe.cpp");
    if fs::write(probe.as_str(), PROBE).is_err() {
        return;
    }
    let Some(detail) = probe_fails(tools, src_dir, &probe, true) else { return };
    if !tools.cxxflags.is_empty() && probe_fails(tools, src_dir, &probe, false).is_none() {
        let mut flags = String::new();
        for flag in &tools.cxxflags {
            if !flags.is_empty() {
                flags.push(' ');
            }
            flags.push_str(flag);
        }
        fail(&cat(&[
            "the C++ compiler `",
            &tools.cxx_line,
            "` (",
            &tools.cxx_from,
            ") compiles C++20, but not with the flags in ",
            &tools.cxxflags_from,
            " (`",
            &flags,
            "`): change or unset them\n\n",
            &detail,
        ]));
    }
    fail(&cat(&[
        "the C++ compiler `",
        &tools.cxx_line,
        "` (",
        &tools.cxx_from,
        ") does not compile C++20\n",
        NEEDS,
        "\n\n",
        &detail,
    ]));
}

fn archive(tools: &Tools, units: usize, out_dir: &str) {
    let lib = join(out_dir, &cat(&["lib", LIB_NAME, ".a"]));
    // `ar` adds to an existing archive; start from nothing.
    let _ = fs::remove_file(lib.as_str());
    let mut cmd = Command::new(tools.ar.as_str());
    cmd.arg("crs").arg(lib.as_str()).stdin(Stdio::null());
    let mut i = 0;
    while i < units {
        cmd.arg(unit_file(out_dir, i, ".o").as_str());
        i += 1;
    }
    match cmd.output() {
        Ok(out) if out.status.success() => {}
        Ok(out) => fail(&cat(&[&tools.ar, " failed:\n", &String::from_utf8_lossy(&out.stderr)])),
        Err(e) => fail(&cat(&["cannot run ", &tools.ar, ": ", &shown(&e)])),
    }
}
