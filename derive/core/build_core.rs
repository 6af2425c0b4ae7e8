// Builds the C++ core (core/src) into a static library, for cargo build
// scripts: the derive's (derive/build.rs) and the expander's
// (core/tools/build.rs) include this file, so both build it the same way.
//
// The library is always built for the host, with the host's C++ compiler:
// the derive runs inside rustc on the build machine, and the expander is a
// tool for it. The compiler comes from `CXX_<host>`, `HOST_CXX` or `CXX`;
// its family (GCC, Clang including Apple's, MSVC's cl.exe, clang-cl, and
// either of the first two targeting MinGW) is told by the driver's name, or
// where that says nothing (`c++`), by its `--version` text. Each family gets
// its own dialect, in three parts:
//
//   defaults    the optimisation level and warnings; the user may override
//   CXXFLAGS    the user's and the distribution's flags, as they are
//   essentials  what the library needs to link and load: C++20, no
//               exceptions, no RTTI, no LTO (rustc's linker cannot read LTO
//               objects), position-independent code, hidden symbols
//
// The core links like C: it uses no C++ runtime library (no operator new,
// no exceptions), so nothing but the C library is linked for it, with every
// toolchain. The expander's own file uses the standard library, and links
// it.
//
// The build script's own compile is kept small, since rustc builds it
// unoptimised and compiles each generic std function it uses anew: paths
// are the `String`s cargo set (only UTF-8 values are accepted), so those
// functions see `&str` alone; messages are joined with `cat`, not
// `format!`; loops walk slices or indices, not iterator adapters.

// Each build script uses its own part of this file.
#![allow(dead_code)]

use std::env;
use std::fs;
use std::path::Path;
use std::process::{Child, Command, Stdio};

#[derive(Clone, Copy, PartialEq)]
pub enum Family {
    Gcc,
    Clang,
    Msvc,
    ClangCl,
}

// How the archiver is driven: `ar crs` or `lib /OUT:`.
#[derive(Clone, Copy, PartialEq)]
pub enum ArStyle {
    Ar,
    Lib,
}

pub struct Tools {
    // The words of `CXX` (`CXX="ccache g++"` runs ccache).
    cxx: Vec<String>,
    // The command as the user reads it, and where it came from.
    cxx_line: String,
    cxx_from: String,
    pub family: Family,
    cxxflags: Vec<String>,
    cxxflags_from: String,
    // Archivers to try in turn, until one runs.
    ar: Vec<String>,
    // The host's triple, and whether it is a Windows (COFF) one.
    host: String,
    windows: bool,
}

// What to build: `sources` are paths relative to `src_dir`, as `COST` lists
// them. `cxx_runtime` links the C++ runtime library, for code that uses the
// standard library (the expander); the core itself needs none.
pub struct Build<'a> {
    pub src_dir: &'a str,
    pub out_dir: &'a str,
    pub lib_name: &'a str,
    pub sources: Vec<String>,
    pub defines: &'a [&'a str],
    pub cxx_runtime: bool,
}

// Ends the build with a message. Nothing has been printed to stdout yet
// (cargo's directives wait for success), so the message is the first thing
// cargo shows; and unlike a panic, no backtrace of this script buries it.
pub fn fail(message: &str) -> ! {
    fail_with(&[message])
}

// `fail` with the message's parts, joined: no `String` to build and drop at
// each of the many places that fail.
pub fn fail_with(parts: &[&str]) -> ! {
    let mut message = cat(&["\n", env!("CARGO_PKG_NAME"), ": "]);
    for part in parts {
        message.push_str(part);
    }
    eprintln!("{message}\n");
    std::process::exit(1)
}

// "cannot write PATH: ERROR", and the like.
fn fail_io(what: &str, path: &str, e: &std::io::Error) -> ! {
    fail_with(&[what, path, ": ", &shown(e)])
}

// The parts, joined.
pub fn cat(parts: &[&str]) -> String {
    let mut s = String::new();
    for part in parts {
        s.push_str(part);
    }
    s
}

// A value's `Display` text (an I/O error, an exit status), through one
// instantiation for every type.
pub fn shown(value: &dyn std::fmt::Display) -> String {
    value.to_string()
}

// Adds one directive (its parts, joined) to `say`.
pub fn directive(say: &mut String, parts: &[&str]) {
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
pub fn split(text: &str, seps: &[u8]) -> Vec<String> {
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
pub fn join(dir: &str, name: &str) -> String {
    Path::new(dir).join(name).to_string_lossy().into_owned()
}

pub fn env_or_die(name: &str) -> String {
    match env::var(name) {
        Ok(v) => v,
        Err(_) => fail_with(&["cargo did not set ", name]),
    }
}

// The host the build script runs on, and the target (the host when cargo
// names none).
pub fn host_and_target() -> (String, String) {
    let host = env_or_die("HOST");
    let target = match env::var("TARGET") {
        Ok(target) => target,
        Err(_) => host.clone(),
    };
    (host, target)
}

// The file names in `dir`, sorted so that the units, and so the library,
// are the same on every run.
pub fn list_dir(dir: &str) -> Vec<String> {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(e) => fail_io("cannot read ", dir, &e),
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
pub fn contains(hay: &[u8], needle: &[u8]) -> bool {
    let mut i = 0;
    while i + needle.len() <= hay.len() {
        if &hay[i..i + needle.len()] == needle {
            return true;
        }
        i += 1;
    }
    false
}

fn starts_with(text: &str, prefix: &str) -> bool {
    text.len() >= prefix.len() && &text.as_bytes()[..prefix.len()] == prefix.as_bytes()
}

// Splits a variable's value at ASCII whitespace.
fn words(line: &str) -> Vec<String> {
    split(line, b" \t\n\x0c\r")
}

// The core's library sources under `src_dir` (its top directory and
// syntax/), with a rerun directive for each: the `.cpp` files and the
// headers, by their paths relative to `src_dir`.
pub fn core_sources(src_dir: &str, say: &mut String) -> (Vec<String>, Vec<String>) {
    // A directory entry makes cargo rescan it, so added files count too.
    directive(say, &["cargo:rerun-if-changed=", src_dir]);
    let mut sources: Vec<String> = Vec::new();
    let mut headers: Vec<String> = Vec::new();
    for sub in &["", "syntax/"] {
        for name in &list_dir(&join(src_dir, sub)) {
            let rel = cat(&[sub, name]);
            let path = join(src_dir, &rel);
            if name.as_bytes().ends_with(b".cpp") {
                sources.push(rel);
            } else if name.as_bytes().ends_with(b".h") {
                headers.push(rel);
            } else {
                continue;
            }
            directive(say, &["cargo:rerun-if-changed=", &path]);
        }
    }
    if sources.is_empty() {
        fail_with(&["no C++ sources found in ", src_dir]);
    }
    (sources, headers)
}

// The stem of a program's file name, lower-case, without `.exe`:
// `C:\VS\bin\CL.EXE` is `cl`, `/usr/bin/clang++-14` is `clang++-14`.
pub fn program_stem(program: &str) -> String {
    let mut start = 0;
    let bytes = program.as_bytes();
    let mut i = 0;
    while i < bytes.len() {
        if bytes[i] == b'/' || bytes[i] == b'\\' {
            start = i + 1;
        }
        i += 1;
    }
    let mut stem = program[start..].to_ascii_lowercase();
    if stem.as_bytes().ends_with(b".exe") {
        stem = String::from(&stem[..stem.len() - 4]);
    }
    stem
}

// The compiler itself among the words of `CXX`: the first, or the second
// after a compiler cache or distributor.
pub fn driver_index(cxx: &[String]) -> usize {
    const WRAPPERS: [&str; 4] = ["ccache", "sccache", "distcc", "buildcache"];
    if cxx.len() > 1 {
        let stem = program_stem(&cxx[0]);
        for w in &WRAPPERS {
            if stem == *w {
                return 1;
            }
        }
    }
    0
}

// The words of a tool variable: the program, then its arguments. A value
// that names a file as a whole is one program, spaces and all (`C:\Program
// Files\...\cl.exe`).
pub fn command_words(line: &str) -> Vec<String> {
    // Trimmed of the whitespace `words` splits at.
    let b = line.as_bytes();
    let (mut start, mut end) = (0, b.len());
    while start < end && is_space(b[start]) {
        start += 1;
    }
    while end > start && is_space(b[end - 1]) {
        end -= 1;
    }
    let trimmed = &line[start..end];
    if !trimmed.is_empty() && Path::new(trimmed).is_file() {
        // Split at no byte: the whole, as one word.
        return split(trimmed, &[]);
    }
    words(line)
}

fn is_space(b: u8) -> bool {
    b == b' ' || b == b'\t' || b == b'\n' || b == b'\x0c' || b == b'\r'
}

// The family a driver's name tells, if it does.
pub fn family_by_name(stem: &str) -> Option<Family> {
    if stem == "cl" {
        Some(Family::Msvc)
    } else if starts_with(stem, "clang-cl") {
        Some(Family::ClangCl)
    } else if contains(stem.as_bytes(), b"clang") {
        Some(Family::Clang)
    } else if contains(stem.as_bytes(), b"g++") || contains(stem.as_bytes(), b"gcc") {
        Some(Family::Gcc)
    } else {
        None
    }
}

// The default compiler, and what to install when there is none, by host.
pub fn default_cxx(host: &str) -> &'static str {
    if contains(host.as_bytes(), b"-windows-msvc") {
        "cl.exe"
    } else {
        "c++"
    }
}

pub fn install_advice(host: &str) -> &'static str {
    let h = host.as_bytes();
    if contains(h, b"-windows-msvc") {
        "install the Visual Studio Build Tools with the \"Desktop development with C++\" \
         workload (https://visualstudio.microsoft.com/downloads/) and build from a Developer \
         Command Prompt, which puts cl.exe on the PATH; or set CXX (clang-cl works too)"
    } else if contains(h, b"-windows-gnu") {
        "install MinGW-w64's g++ (MSYS2: `pacman -S mingw-w64-ucrt-x86_64-gcc`) and put it on \
         the PATH, or set CXX"
    } else if contains(h, b"-apple-") {
        "install the Xcode Command Line Tools (`xcode-select --install`), or set CXX"
    } else if contains(h, b"bsd") || contains(h, b"dragonfly") {
        "install clang or g++ (FreeBSD ships clang++ in its base system; OpenBSD: \
         `pkg_add g++`; NetBSD: `pkgin install gcc12`), or set CXX"
    } else {
        "install g++ (`apt install g++` on Debian and Ubuntu, `dnf install gcc-c++` on Fedora, \
         `pacman -S gcc` on Arch, `apk add g++` on Alpine), or set CXX"
    }
}

const NEEDS: &str = concat!(
    env!("CARGO_PKG_NAME"),
    " needs a C++20 compiler (g++ 10+, clang 12+, Apple clang 13+, MSVC 19.29+ of Visual Studio \
     2019 16.11, or clang-cl) with its standard headers"
);

// The usual variable conventions for a tool, host flavour: `VAR_<triple>`,
// `VAR_<triple_with_underscores>`, `HOST_VAR`, then `VAR`. When cargo builds
// this crate for a target other than the host, the plain `VAR` (and
// `TARGET_VAR`, `VAR_<target>`) may name the target's tools, so only the
// host-specific names are read. Returns the value and the variable's name.
fn lookup(var: &str, host: &str, target: &str, say: &mut String) -> Option<(String, String)> {
    let underscored = replace_byte(host, b'-', "_");
    let count = if host == target { 4 } else { 3 };
    let mut found = None;
    let mut i = 0;
    while i < count {
        let name = match i {
            0 => cat(&[var, "_", host]),
            1 => cat(&[var, "_", &underscored]),
            2 => cat(&["HOST_", var]),
            _ => String::from(var),
        };
        i += 1;
        directive(say, &["cargo:rerun-if-env-changed=", &name]);
        if found.is_none() {
            if let Some(v) = env::var_os(&name) {
                if !v.is_empty() {
                    found = Some((v.to_string_lossy().into_owned(), name));
                }
            }
        }
    }
    found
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

    fn cl_dialect(&self) -> bool {
        self.family == Family::Msvc || self.family == Family::ClangCl
    }

    // Whether the user chose an optimisation level: then ours is left out,
    // with the tuning that goes with it.
    fn user_sets_opt(&self) -> bool {
        for flag in &self.cxxflags {
            let b = flag.as_bytes();
            if b.len() >= 2 && (b[0] == b'-' || (b[0] == b'/' && self.cl_dialect())) && b[1] == b'O'
            {
                return true;
            }
        }
        false
    }

    // The flags the user may override, before theirs.
    //
    // The level is the cheapest that keeps expansion quick: -Og with g++
    // inlines the small accessors of the core's tokens, texts and lists,
    // which -O0 leaves as calls (-O0 costs g++ a sixth less and makes
    // expansion over twice as slow). clang has no such level (its -Og is
    // -O1), so there it is -O1 with a low inlining threshold. cl's /O1 is
    // its smallest level that inlines.
    fn defaults(&self, cmd: &mut Command) {
        let opt = !self.user_sets_opt();
        match self.family {
            Family::Gcc => {
                if opt {
                    cmd.arg("-Og");
                }
                cmd.arg("-Wall").arg("-Wextra");
            }
            Family::Clang => {
                if opt {
                    cmd.arg("-O1").arg("-mllvm").arg("-inline-threshold=40");
                }
                cmd.arg("-Wall").arg("-Wextra");
            }
            Family::ClangCl => {
                if opt {
                    cmd.arg("/clang:-O1").arg("-mllvm").arg("-inline-threshold=40");
                }
                cmd.arg("/W4");
            }
            Family::Msvc => {
                if opt {
                    cmd.arg("/O1");
                }
                // /W4 flags each narrowing the GNU compilers accept quietly.
                cmd.arg("/W3");
            }
        }
    }

    // What the library needs, after the user's flags so that it holds.
    fn essentials(&self, cmd: &mut Command, src_dir: &str, cxx_runtime: bool) {
        if self.cl_dialect() {
            // clang-cl before 15 ignores /std:c++20.
            cmd.arg("/nologo").arg(if self.family == Family::Msvc {
                "/std:c++20"
            } else {
                "/clang:-std=c++20"
            });
            cmd.arg("/Zc:__cplusplus");
            // No exceptions, no RTTI, and no CRT chosen by the objects: the
            // final link picks the one rustc links (/MD unless crt-static).
            cmd.arg("/EHs-c-").arg("/D_HAS_EXCEPTIONS=0").arg("/GR-");
            let crt_static = match env::var("CARGO_CFG_TARGET_FEATURE") {
                Ok(f) => contains(f.as_bytes(), b"crt-static"),
                Err(_) => false,
            };
            cmd.arg(if crt_static { "/MT" } else { "/MD" });
            if !cxx_runtime {
                cmd.arg("/Zl");
            }
            if self.family == Family::Msvc {
                cmd.arg("/GL-");
            } else {
                cmd.arg("-fno-lto");
                // clang-cl aimed at a Unix target (CXXFLAGS=--target=...)
                // builds for a shared object there.
                if !self.windows {
                    cmd.arg("/clang:-fPIC").arg("/clang:-fvisibility=hidden");
                }
            }
            cmd.arg(cat(&["/I", src_dir]));
        } else {
            cmd.arg("-std=c++20").arg("-fno-exceptions").arg("-fno-rtti").arg("-fno-lto");
            if !self.windows {
                // rustc carries its own C++ runtime; the core must not export
                // symbols that could interpose on it, or be interposed on.
                cmd.arg("-fPIC").arg("-fvisibility=hidden").arg("-fvisibility-inlines-hidden");
            }
            cmd.arg("-I").arg(src_dir);
        }
    }

    // The compiler with defaults, then (when asked) the user's flags, then
    // the essentials.
    fn command(&self, src_dir: &str, user_flags: bool, cxx_runtime: bool) -> Command {
        let mut cmd = self.cxx();
        self.defaults(&mut cmd);
        if user_flags {
            for flag in &self.cxxflags {
                cmd.arg(flag.as_str());
            }
        }
        self.essentials(&mut cmd, src_dir, cxx_runtime);
        cmd
    }

    fn obj_ext(&self) -> &'static str {
        if self.cl_dialect() {
            ".obj"
        } else {
            ".o"
        }
    }

    fn why_prefix(&self) -> String {
        cat(&["the C++ compiler `", &self.cxx_line, "` (", &self.cxx_from, ")"])
    }
}

// Reads the tool variables and runs the compiler once, so that a compiler
// that cannot run is the first thing reported; its name or its version text
// chooses the family.
pub fn find_tools(host: &str, target: &str, say: &mut String) -> Tools {
    let (cxx_line, cxx_from) = match lookup("CXX", host, target, say) {
        Some((v, name)) => (v, cat(&["from ", &name])),
        None => (
            String::from(default_cxx(host)),
            String::from("the default; set CXX to choose another"),
        ),
    };
    let mut cxx = command_words(&cxx_line);
    if cxx.is_empty() {
        cxx.push(String::from(default_cxx(host)));
    }
    let (cxxflags, cxxflags_from) = match lookup("CXXFLAGS", host, target, say) {
        Some((v, name)) => (words(&v), name),
        None => (Vec::new(), String::new()),
    };
    let driver = program_stem(&cxx[driver_index(&cxx)]);
    let named = family_by_name(&driver);
    let windows = contains(host.as_bytes(), b"-windows");
    let mut tools = Tools {
        cxx,
        cxx_line,
        cxx_from,
        family: Family::Gcc,
        cxxflags,
        cxxflags_from,
        ar: Vec::new(),
        host: String::from(host),
        windows,
    };
    // cl takes no `--version`: run alone it prints its banner and usage.
    let mut probe = tools.cxx();
    if named != Some(Family::Msvc) {
        probe.arg("--version");
    }
    let version = match probe.stderr(Stdio::null()).output() {
        Ok(out) if out.status.success() || named == Some(Family::Msvc) => out.stdout,
        Ok(out) => fail_with(&[
            &tools.why_prefix(),
            " failed to run (`--version`: ",
            &shown(&out.status),
            ")\n",
            NEEDS,
            ": ",
            install_advice(host),
        ]),
        Err(e) => {
            let why = if e.kind() == std::io::ErrorKind::NotFound {
                String::from("not found")
            } else {
                shown(&e)
            };
            fail_with(&[
                "cannot run ",
                &tools.why_prefix(),
                ": ",
                &why,
                "\n",
                NEEDS,
                ": ",
                install_advice(host),
            ])
        }
    };
    tools.family = match named {
        Some(f) => f,
        None if contains(&version, b"clang") => Family::Clang,
        None => Family::Gcc,
    };
    tools.ar = match lookup("AR", host, target, say) {
        // One program, named whole (`lookup` finds no empty value).
        Some((v, _)) => split(&v, &[]),
        None => {
            let mut list: Vec<String> = Vec::new();
            for name in default_archivers(tools.family, host) {
                list.push(String::from(*name));
            }
            list
        }
    };
    tools
}

// The archivers to try, in turn, where AR names none: MSVC's for cl, LLVM's
// first for clang-cl on Windows, and `ar` (else `llvm-ar`) elsewhere, the
// host's own archiver for the host's objects.
pub fn default_archivers(family: Family, host: &str) -> &'static [&'static str] {
    match family {
        Family::Msvc => &["lib.exe", "llvm-lib"],
        Family::ClangCl if contains(host.as_bytes(), b"-windows") => &["llvm-lib", "lib.exe"],
        _ => &["ar", "llvm-ar"],
    }
}

// Unit `i`'s file in the output directory, by its extension.
fn unit_file(out_dir: &str, i: usize, ext: &str) -> String {
    let mut name = String::from("morvane_unit");
    push_number(&mut name, i);
    name.push_str(ext);
    join(out_dir, &name)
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

// How many compilers may run at once: cargo's job count (NUM_JOBS), else
// the CPUs. Within it, the jobserver decides (`Jobs`).
fn job_limit() -> usize {
    if let Ok(v) = env::var("NUM_JOBS") {
        if let Some(n) = parse_count(&v) {
            return if n == 0 { 1 } else { n };
        }
    }
    match std::thread::available_parallelism() {
        Ok(n) => n.get(),
        Err(_) => 1,
    }
}

// How many units: three, or fewer where fewer compilers may run. Each
// further unit parses the headers and compiles the inline code they share
// again, so units beyond the compilers that can run at once only cost.
// MORVANE_DERIVE_UNITS overrides the choice.
fn unit_count(say: &mut String) -> usize {
    say.push_str("cargo:rerun-if-env-changed=MORVANE_DERIVE_UNITS\n");
    if let Ok(v) = env::var("MORVANE_DERIVE_UNITS") {
        if let Some(n) = parse_count(&v) {
            return if n == 0 { 1 } else { n };
        }
    }
    let n = job_limit();
    if n < 3 {
        n
    } else {
        3
    }
}

// What each file costs g++ to compile at -Og, in millions of instructions
// beyond the headers (measured file by file, with every core header
// included). The units are balanced by it, since a file's size says
// little: fmt.cpp costs three times scan_expr.cpp, which is two thirds
// its size. A file not listed (a new one) counts 60 per KB of source;
// stale figures only make the units less even, and the build waits for
// the slowest unit.
const COST: [(&str, u64); 25] = [
    ("ast.cpp", 299),
    ("attr.cpp", 688),
    ("expand.cpp", 967),
    ("fallback.cpp", 69),
    ("fmt.cpp", 786),
    ("generics.cpp", 281),
    ("lib.cpp", 142),
    ("prop.cpp", 240),
    ("scan_expr.cpp", 249),
    ("syntax/builder.cpp", 193),
    ("syntax/context.cpp", 111),
    ("syntax/error.cpp", 61),
    ("syntax/expr.cpp", 65),
    ("syntax/list.cpp", 80),
    ("syntax/literal.cpp", 324),
    ("syntax/memory.cpp", 87),
    ("syntax/parse.cpp", 229),
    ("syntax/printer.cpp", 102),
    ("syntax/sort.cpp", 102),
    ("syntax/stack.cpp", 91),
    ("syntax/str.cpp", 66),
    ("syntax/tree.cpp", 1211),
    ("syntax/wire.cpp", 749),
    ("unraw.cpp", 66),
    ("valid.cpp", 300),
];

fn cost(name: &str, path: &str) -> u64 {
    for &(known, cost) in &COST {
        if known == name {
            return cost;
        }
    }
    match fs::metadata(path) {
        Ok(m) => m.len() * 60 / 1024,
        Err(_) => 0,
    }
}

// Splits the sources into units of similar cost, costliest file first into
// the unit with the least so far. Each unit is a .cpp that includes its
// sources by absolute path. Returns the number of units.
fn plan_units(build: &Build, say: &mut String) -> usize {
    let sources = &build.sources;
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
        let c = cost(&sources[s], &join(build.src_dir, &sources[s]));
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
        let mut text = String::from("// Generated by morvane's build script.\n");
        for define in build.defines {
            text.push_str("#define ");
            text.push_str(define);
            text.push('\n');
        }
        // Source order inside a unit is fixed, whatever the costs.
        let mut s = 0;
        while s < n {
            if unit_of[s] == u {
                text.push_str("#include \"");
                text.push_str(&replace_byte(&join(build.src_dir, &sources[s]), b'\\', "/"));
                text.push_str("\"\n");
            }
            s += 1;
        }
        write_if_changed(&unit_file(build.out_dir, u, ".cpp"), &text);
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
        fail_io("cannot write ", path, &e);
    }
}

// Cargo's jobserver, as a client: every compiler beyond the first needs a
// token from it. The first runs on the token cargo gave this script. Tokens
// are taken without blocking (a read end of our own, opened non-blocking,
// so that cargo's is untouched) and given back as compilers finish. Where
// the jobserver cannot be read that way (Windows' semaphore, pipes outside
// Linux), only NUM_JOBS limits the compilers.
struct Jobs {
    #[cfg(unix)]
    pipe: Option<(fs::File, fs::File)>,
    // The tokens taken, as read (given back as they came).
    held: [u8; 64],
    count: usize,
}

// The open flag's value where it is known for the host (None: no non-blocking
// reads, so no jobserver tokens, only NUM_JOBS).
#[cfg(unix)]
const O_NONBLOCK: Option<i32> = if cfg!(all(
    target_os = "linux",
    any(
        target_arch = "x86_64",
        target_arch = "x86",
        target_arch = "aarch64",
        target_arch = "arm",
        target_arch = "riscv64",
        target_arch = "powerpc64",
        target_arch = "s390x",
        target_arch = "loongarch64"
    )
)) {
    Some(0o4000)
} else if cfg!(any(
    target_os = "macos",
    target_os = "freebsd",
    target_os = "openbsd",
    target_os = "netbsd",
    target_os = "dragonfly"
)) {
    Some(4)
} else {
    None
};

impl Jobs {
    #[cfg(unix)]
    fn from_cargo() -> Jobs {
        Jobs { pipe: jobserver_pipe(), held: [0; 64], count: 0 }
    }
    #[cfg(not(unix))]
    fn from_cargo() -> Jobs {
        Jobs { held: [0; 64], count: 0 }
    }

    fn present(&self) -> bool {
        #[cfg(unix)]
        return self.pipe.is_some();
        #[cfg(not(unix))]
        return false;
    }

    // One more token, if one is free now.
    fn try_take(&mut self) -> bool {
        #[cfg(unix)]
        if let Some((read, _)) = &mut self.pipe {
            use std::io::Read;
            if self.count == self.held.len() {
                return false;
            }
            let at = self.count;
            return match read.read(&mut self.held[at..at + 1]) {
                Ok(1) => {
                    self.count += 1;
                    true
                }
                _ => false,
            };
        }
        true
    }

    fn give_back(&mut self) {
        if self.count == 0 {
            return;
        }
        self.count -= 1;
        #[cfg(unix)]
        if let Some((_, write)) = &mut self.pipe {
            use std::io::Write;
            let at = self.count;
            // One byte: a pipe takes it whole.
            let _ = write.write(&self.held[at..at + 1]);
        }
    }

    fn give_back_all(&mut self) {
        while self.count > 0 {
            self.give_back();
        }
    }
}

// The jobserver's pipe from `CARGO_MAKEFLAGS` (`--jobserver-auth=R,W`, the
// older `--jobserver-fds=R,W`, or `--jobserver-auth=fifo:PATH`), opened anew:
// a read end that does not block and a write end.
#[cfg(unix)]
fn jobserver_pipe() -> Option<(fs::File, fs::File)> {
    use std::os::unix::fs::OpenOptionsExt;
    let nonblock = O_NONBLOCK?;
    let flags = env::var("CARGO_MAKEFLAGS").ok()?;
    let mut auth = String::new();
    for word in &words(&flags) {
        for prefix in &["--jobserver-auth=", "--jobserver-fds="] {
            if starts_with(word, prefix) {
                auth = String::from(&word[prefix.len()..]);
            }
        }
    }
    let (read_path, write_path) = if starts_with(&auth, "fifo:") {
        (String::from(&auth[5..]), String::from(&auth[5..]))
    } else {
        // A pipe is opened anew only through Linux's /proc.
        if !cfg!(target_os = "linux") {
            return None;
        }
        let fds = split(&auth, b",");
        if fds.len() != 2 || parse_count(&fds[0]).is_none() || parse_count(&fds[1]).is_none() {
            return None;
        }
        (cat(&["/proc/self/fd/", &fds[0]]), cat(&["/proc/self/fd/", &fds[1]]))
    };
    let read = fs::OpenOptions::new().read(true).custom_flags(nonblock).open(&read_path).ok()?;
    let write = fs::OpenOptions::new().write(true).open(&write_path).ok()?;
    Some((read, write))
}

// Compiles every unit, as many at once as the job limit and the jobserver
// allow; each compiler writes its messages to a file, so that no pipe fills
// while another is waited for. `meanwhile` runs once the first compilers
// are started (the derive's rustc probe runs while they work).
fn compile_units(
    tools: &Tools,
    build: &Build,
    units: usize,
    say: &mut String,
    meanwhile: &mut dyn FnMut(&mut String),
) {
    let mut jobs = Jobs::from_cargo();
    let limit = job_limit();
    // The compilers running, and their units.
    let mut running: Vec<Child> = Vec::new();
    let mut units_running: Vec<usize> = Vec::new();
    let mut next = 0;
    let mut failures = String::new();
    let mut started = false;
    loop {
        // A compiler runs on this script's own token, or on one taken
        // before and not yet given back, or on a new one.
        while next < units
            && running.len() < limit
            && (running.len() <= jobs.count || jobs.try_take())
        {
            running.push(start_unit(tools, build, next));
            units_running.push(next);
            next += 1;
        }
        if !started {
            started = true;
            meanwhile(say);
        }
        if running.is_empty() {
            break;
        }
        if jobs.present() {
            // Poll both the compilers and the jobserver.
            let mut i = 0;
            let mut done = false;
            while i < running.len() {
                match running[i].try_wait() {
                    Ok(None) => i += 1,
                    status => {
                        // Reaped already: `wait` has the status at once.
                        let _ = running.remove(i).wait();
                        let unit = units_running.remove(i);
                        finish_unit(build, unit, status, &mut failures, say);
                        done = true;
                    }
                }
            }
            if !done {
                std::thread::sleep(std::time::Duration::from_millis(2));
            }
            // Nothing left to start: tokens beyond the running go back.
            while next >= units && jobs.count + 1 > running.len().max(1) {
                jobs.give_back();
            }
        } else {
            let mut child = running.remove(0);
            let status = match child.wait() {
                Ok(s) => Ok(Some(s)),
                Err(e) => Err(e),
            };
            let unit = units_running.remove(0);
            finish_unit(build, unit, status, &mut failures, say);
        }
    }
    jobs.give_back_all();
    if !failures.is_empty() {
        explain_failure(tools, build);
        fail_with(&["compiling the C++ core failed:", &failures]);
    }
}

// A source file to compile. clang-cl reads an absolute Unix path as an
// option (`/work/...` as `/w`): /Tp names it as a C++ source in either cl.
fn source_arg(tools: &Tools, cmd: &mut Command, path: &str) {
    if tools.cl_dialect() {
        cmd.arg(cat(&["/Tp", path]));
    } else {
        cmd.arg(path);
    }
}

fn start_unit(tools: &Tools, build: &Build, i: usize) -> Child {
    let log = unit_file(build.out_dir, i, ".log");
    let file = match fs::File::create(log.as_str()) {
        Ok(f) => f,
        Err(e) => fail_io("cannot write ", &log, &e),
    };
    // cl writes its diagnostics to stdout.
    let out = match file.try_clone() {
        Ok(f) => Stdio::from(f),
        Err(_) => Stdio::null(),
    };
    let mut cmd = tools.command(build.src_dir, true, build.cxx_runtime);
    let obj = unit_file(build.out_dir, i, tools.obj_ext());
    if tools.cl_dialect() {
        cmd.arg("/c").arg(cat(&["/Fo", &obj]));
    } else {
        cmd.arg("-c").arg("-o").arg(obj.as_str());
    }
    source_arg(tools, &mut cmd, &unit_file(build.out_dir, i, ".cpp"));
    cmd.stdout(out).stderr(file);
    match cmd.spawn() {
        Ok(child) => child,
        Err(e) => fail_with(&["cannot run ", &tools.why_prefix(), ": ", &shown(&e)]),
    }
}

fn finish_unit(
    build: &Build,
    i: usize,
    status: std::io::Result<Option<std::process::ExitStatus>>,
    failures: &mut String,
    say: &mut String,
) {
    let log = unit_file(build.out_dir, i, ".log");
    let messages = fs::read_to_string(log.as_str()).unwrap_or_default();
    match status {
        Ok(Some(s)) if s.success() => {
            // Warnings reach the developer through cargo's warning lines.
            for line in &split(&messages, b"\r\n") {
                let l = line.as_bytes();
                if contains(l, b"warning:") || contains(l, b": warning C") {
                    directive(say, &["cargo:warning=", line]);
                }
            }
        }
        Ok(Some(s)) => {
            failures.push_str(&cat(&["\n--- ", &log, " (", &shown(&s), ") ---\n", &messages]))
        }
        Ok(None) => failures.push_str(&cat(&["\n--- ", &log, " ---\n", &messages])),
        Err(e) => failures.push_str(&cat(&["\n--- ", &log, " ---\n", &shown(&e), "\n"])),
    }
}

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

// Compiles the C++20 probe, with or without the user's flags; returns why
// it failed, if it did.
fn probe_fails(tools: &Tools, build: &Build, probe: &str, user_flags: bool) -> Option<String> {
    let mut cmd = tools.command(build.src_dir, user_flags, build.cxx_runtime);
    cmd.arg(if tools.cl_dialect() { "/Zs" } else { "-fsyntax-only" });
    source_arg(tools, &mut cmd, probe);
    match cmd.output() {
        Ok(out) if out.status.success() => None,
        Ok(out) => Some(output_text(&out)),
        Err(e) => Some(shown(&e)),
    }
}

// What a program printed, stdout then stderr.
fn output_text(out: &std::process::Output) -> String {
    let mut text = String::from_utf8_lossy(&out.stdout).into_owned();
    text.push_str(&String::from_utf8_lossy(&out.stderr));
    text
}

// After a failed compile: when even a small C++20 file does not compile,
// say that, and whether the user's flags are to blame, in place of the
// core's many errors.
fn explain_failure(tools: &Tools, build: &Build) {
    let probe = join(build.out_dir, "cxx20_probe.cpp");
    if fs::write(probe.as_str(), PROBE).is_err() {
        return;
    }
    let Some(detail) = probe_fails(tools, build, &probe, true) else { return };
    if !tools.cxxflags.is_empty() && probe_fails(tools, build, &probe, false).is_none() {
        let mut flags = String::new();
        for flag in &tools.cxxflags {
            if !flags.is_empty() {
                flags.push(' ');
            }
            flags.push_str(flag);
        }
        fail_with(&[
            &tools.why_prefix(),
            " compiles C++20, but not with the flags in ",
            &tools.cxxflags_from,
            " (`",
            &flags,
            "`): change or unset them\n\n",
            &detail,
        ]);
    }
    fail_with(&[&tools.why_prefix(), " does not compile C++20\n", NEEDS, "\n\n", &detail]);
}

// The library's file: `name.lib` where the linker is MSVC's (or speaks its
// language), `libname.a` elsewhere, MinGW included.
pub fn lib_file_name(lib_name: &str, host: &str) -> String {
    if contains(host.as_bytes(), b"-msvc") {
        cat(&[lib_name, ".lib"])
    } else {
        cat(&["lib", lib_name, ".a"])
    }
}

fn lib_file(tools: &Tools, build: &Build) -> String {
    join(build.out_dir, &lib_file_name(build.lib_name, &tools.host))
}

pub fn ar_style(ar: &str) -> ArStyle {
    let stem = program_stem(ar);
    if stem == "lib" || starts_with(&stem, "llvm-lib") {
        ArStyle::Lib
    } else {
        ArStyle::Ar
    }
}

fn archive(tools: &Tools, build: &Build, units: usize) -> String {
    let lib = lib_file(tools, build);
    let mut tried = String::new();
    for ar in &tools.ar {
        // `ar` adds to an existing archive; start from nothing.
        let _ = fs::remove_file(lib.as_str());
        let words = command_words(ar);
        if words.is_empty() {
            continue;
        }
        let mut cmd = Command::new(words[0].as_str());
        for w in &words[1..] {
            cmd.arg(w.as_str());
        }
        match ar_style(ar) {
            ArStyle::Ar => {
                cmd.arg("crs").arg(lib.as_str());
            }
            ArStyle::Lib => {
                cmd.arg("/nologo").arg(cat(&["/OUT:", &lib]));
            }
        }
        cmd.stdin(Stdio::null());
        let mut i = 0;
        while i < units {
            cmd.arg(unit_file(build.out_dir, i, tools.obj_ext()).as_str());
            i += 1;
        }
        match cmd.output() {
            Ok(out) if out.status.success() => return lib,
            Ok(out) => fail_with(&[ar, " failed:\n", &output_text(&out)]),
            Err(e) if e.kind() == std::io::ErrorKind::NotFound => {
                tried.push_str(&cat(&[" `", ar, "`"]));
            }
            Err(e) => fail_io("cannot run ", ar, &e),
        }
    }
    fail_with(&[
        "no archiver found (tried",
        &tried,
        "); set AR to one (ar or llvm-ar, lib.exe or llvm-lib for MSVC targets)",
    ])
}

// Builds the library and adds the directives that link it to `say`.
pub fn build(
    tools: &Tools,
    build: &Build,
    say: &mut String,
    meanwhile: &mut dyn FnMut(&mut String),
) {
    let units = plan_units(build, say);
    compile_units(tools, build, units, say, meanwhile);
    archive(tools, build, units);
    directive(say, &["cargo:rustc-link-search=native=", build.out_dir]);
    directive(say, &["cargo:rustc-link-lib=static=", build.lib_name]);
    // The core needs no C++ runtime; code beside it that uses the standard
    // library needs the platform's (MSVC's objects name theirs). CXXSTDLIB
    // chooses another, or none when empty.
    say.push_str("cargo:rerun-if-env-changed=CXXSTDLIB\n");
    let stdlib = match env::var("CXXSTDLIB") {
        Ok(v) => v,
        Err(_) if build.cxx_runtime => String::from(runtime_lib(tools.family, &tools.host)),
        Err(_) => String::new(),
    };
    if !stdlib.is_empty() {
        directive(say, &["cargo:rustc-link-lib=", &stdlib]);
    }
}

// The C++ runtime library that code using the standard library links:
// none named for cl, whose objects name their own; LLVM's where clang is
// the system's compiler; GNU's elsewhere, MinGW included.
pub fn runtime_lib(family: Family, host: &str) -> &'static str {
    let h = host.as_bytes();
    if family == Family::Msvc || family == Family::ClangCl {
        ""
    } else if contains(h, b"-apple-") || contains(h, b"bsd") || contains(h, b"dragonfly") {
        "c++"
    } else {
        "stdc++"
    }
}
