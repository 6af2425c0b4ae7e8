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
// its own dialect (a `Dialect`), in three parts:
//
//   defaults    the optimisation level and warnings; the user may override
//   CXXFLAGS    the user's and the distribution's flags, as they are
//   essentials  what the library needs to link and load: C++20, no
//               exceptions, no RTTI, no LTO (rustc's linker cannot read LTO
//               objects), no instrumentation that calls a runtime rustc
//               does not load (sanitizers, coverage, profiling; see
//               `undo_instrumentation`), position-independent code, hidden
//               symbols
//
// The core links like C: it uses no C++ runtime library (no operator new,
// no exceptions), so nothing but the C library is linked for it, with every
// toolchain. The expander's own file uses the standard library, and links
// it.
//
// The build script's own compile is on the way to a user's first build,
// and rustc compiles it unoptimised: each generic std function it uses
// anew, each destructor with cleanup code around every call it spans. So
// the code is plain. Text is `&'static str` (kept until the script exits,
// see `keep`), and so are the texts and lists being built (`text`,
// `list`); commands, files, directory listings and programs' output are
// never dropped; an I/O error is taken by value where it is shown
// (`error_text`), so no function holds one across its next calls; the
// dialects are tables of words; every program runs through `command`;
// messages are joined with `cat`, not `format!`; loops walk slices or
// indices, not iterator adapters; options are matched, not passed on with
// `?`; an error that is not reported is bound (`Err(_e)`) rather than
// dropped with its result, so that no result type needs a destructor.

// Each build script uses its own part of this file; `?` and a `for` over a
// listing that must not be dropped are avoided on purpose (see above).
#![allow(dead_code, clippy::question_mark, clippy::while_let_on_iterator)]

use std::env;
use std::fs;
use std::mem::ManuallyDrop;
use std::path::Path;
use std::process::{Child, Command, Stdio};

// No derives: each would cost this script's compile (coherence and
// well-formedness checks of its impls); only the tests compare these.
#[cfg_attr(test, derive(Clone, Copy, PartialEq, Debug))]
pub enum Family {
    Gcc,
    Clang,
    Msvc,
    ClangCl,
}

// How the archiver is driven: `ar crs` or `lib /OUT:`.
#[cfg_attr(test, derive(Clone, Copy, PartialEq, Debug))]
pub enum ArStyle {
    Ar,
    Lib,
}

pub struct Tools {
    // The words of `CXX` (`CXX="ccache g++"` runs ccache).
    cxx: &'static [&'static str],
    // The command as the user reads it, and where it came from.
    cxx_line: &'static str,
    cxx_from: &'static str,
    pub family: Family,
    cxxflags: &'static [&'static str],
    cxxflags_from: &'static str,
    // After the essentials: what switches off the instrumentation the
    // user's flags name feature by feature (`-fsanitize-coverage=`).
    undo: &'static [&'static str],
    // Archivers to try in turn, until one runs.
    ar: &'static [&'static str],
    // The host's triple, and whether it is a Windows (COFF) one.
    host: &'static str,
    windows: bool,
}

// What to build: `sources` are paths relative to `src_dir`, as `COST` lists
// them. `cxx_runtime` links the C++ runtime library, for code that uses the
// standard library (the expander); the core itself needs none.
pub struct Build {
    pub src_dir: &'static str,
    pub out_dir: &'static str,
    pub lib_name: &'static str,
    pub sources: &'static [&'static str],
    pub defines: &'static [&'static str],
    pub cxx_runtime: bool,
}

// A family's flags, as words.
struct Dialect {
    // cl's syntax (`/c`, `/Fo`, `/I`), not the GNU drivers'.
    cl: bool,
    // The level, unless the user sets one, then the warnings: the defaults.
    opt: &'static [&'static str],
    // The level for the files where the first buys least (`COLD`),
    // which then make a unit of their own; empty: the one level for all.
    cold: &'static [&'static str],
    warnings: &'static [&'static str],
    // The essentials, around the CRT choice (cl only: `/MT` or `/MD`, and
    // `/Zl` unless the C++ runtime is linked): before it, after it (for the
    // GNU drivers, which have none: what one driver adds to those both
    // share), and for a host that is not Windows; the include directory
    // comes last.
    essentials: &'static [&'static str],
    after_crt: &'static [&'static str],
    not_windows: &'static [&'static str],
    obj_ext: &'static str,
}

// The dialects of the GNU drivers (g++ and clang++), cl and clang-cl.
//
// The level is the cheapest that keeps expansion quick: -Og with g++
// inlines the small accessors of the core's tokens, texts and lists, which
// -O0 leaves as calls (-O0 costs g++ a sixth less and makes expansion over
// twice as slow). clang has no such level (its -Og is -O1), and its -O1
// costs a third more than g++'s -Og (its optimiser and code generator,
// not its front end). So clang gets -O1 without inlining beyond what
// removes a call (threshold 0) for the files expansion spends most time
// in, and -O0, which costs it a quarter of that, in a unit of their own
// for the files where -O1 buys least (`COLD`). cl's /O1 is its smallest level that
// inlines; its /W4 flags each narrowing the GNU compilers accept quietly.
//
// The essentials come after the user's flags, so that they hold. cl's
// objects choose no CRT (`/Zl`) where nothing needs the C++ runtime: the
// final link picks the one rustc links (/MD unless crt-static). clang-cl
// before 15 ignores /std:c++20; aimed at a Unix target
// (CXXFLAGS=--target=...) it builds for a shared object there. rustc
// carries its own C++ runtime; the core must not export symbols that could
// interpose on it, or be interposed on.
//
// Instrumentation makes the code call a runtime: sanitizers (`__asan_*`),
// coverage (`__gcov_*`, `llvm_gcda_*`), profiling (`__llvm_profile_*`),
// XRay, split stacks (`__morestack`). rustc loads none of them with a proc
// macro, which then fails to load ("can't find crate"); the essentials
// switch each off, in the forms each compiler knows (clang's are g++'s and
// its `after_crt`).
const GNU_ESSENTIALS: [&str; 9] = [
    "-std=c++20",
    "-fno-exceptions",
    "-fno-rtti",
    "-fno-lto",
    "-fno-sanitize=all",
    "-fno-profile-arcs",
    "-fno-test-coverage",
    "-fno-profile-generate",
    "-fno-split-stack",
];
const GNU_NOT_WINDOWS: [&str; 3] = ["-fPIC", "-fvisibility=hidden", "-fvisibility-inlines-hidden"];
const GNU_WARNINGS: [&str; 2] = ["-Wall", "-Wextra"];
const GCC: Dialect = Dialect {
    cl: false,
    opt: &["-Og"],
    cold: &[],
    warnings: &GNU_WARNINGS,
    essentials: &GNU_ESSENTIALS,
    after_crt: &[],
    not_windows: &GNU_NOT_WINDOWS,
    obj_ext: ".o",
};

const CLANG: Dialect = Dialect {
    cl: false,
    opt: &["-O1", "-mllvm", "-inline-threshold=0"],
    cold: &["-O0"],
    warnings: &GNU_WARNINGS,
    essentials: &GNU_ESSENTIALS,
    after_crt: &["-fno-profile-instr-generate", "-fno-coverage-mapping", "-fno-xray-instrument"],
    not_windows: &GNU_NOT_WINDOWS,
    obj_ext: ".o",
};

const MSVC: Dialect = Dialect {
    cl: true,
    opt: &["/O1"],
    cold: &[],
    warnings: &["/W3"],
    essentials: &[
        "/nologo",
        "/std:c++20",
        "/Zc:__cplusplus",
        "/EHs-c-",
        "/D_HAS_EXCEPTIONS=0",
        "/GR-",
    ],
    after_crt: &["/GL-"],
    not_windows: &[],
    obj_ext: ".obj",
};

const CLANG_CL: Dialect = Dialect {
    cl: true,
    opt: &["/clang:-O1", "-mllvm", "-inline-threshold=0"],
    cold: &["/Od"],
    warnings: &["/W4"],
    essentials: &[
        "/nologo",
        "/clang:-std=c++20",
        "/Zc:__cplusplus",
        "/EHs-c-",
        "/D_HAS_EXCEPTIONS=0",
        "/GR-",
    ],
    after_crt: &[
        "-fno-lto",
        "-fno-sanitize=all",
        "-fno-profile-instr-generate",
        "-fno-coverage-mapping",
        "/clang:-fno-profile-arcs",
        "/clang:-fno-test-coverage",
        "/clang:-fno-profile-generate",
    ],
    not_windows: &["/clang:-fPIC", "/clang:-fvisibility=hidden"],
    obj_ext: ".obj",
};

// Text made here lives until the script exits, which is soon: keeping it
// (leaking the `String`) makes it a `&'static str`, which needs no drop.
pub fn keep(text: String) -> &'static str {
    text.leak()
}

// A new, empty text or list that is kept the same way from the start: a
// `String` or `Vec` owned by a function would need cleanup code (its drop
// on unwinding) around every call made while it is alive.
pub fn text() -> &'static mut String {
    Box::leak(Box::new(String::new()))
}

pub fn list<'a, T: 'a>() -> &'a mut Vec<T> {
    Box::leak(Box::new(Vec::new()))
}

// A name or a value from the OS, read lossily (see `var`).
fn lossy(os: std::ffi::OsString) -> &'static str {
    let os = ManuallyDrop::new(os);
    keep(os.to_string_lossy().into_owned())
}

// What a program printed, or a file held, read lossily.
fn lossy_bytes(bytes: &[u8]) -> &'static str {
    keep(String::from_utf8_lossy(bytes).into_owned())
}

// An I/O error's text; taking the error, so that no caller holds one
// across its next calls.
pub fn error_text(e: std::io::Error) -> &'static str {
    shown(&e)
}

// Ends the build with a message. Nothing has been printed to stdout yet
// (cargo's directives wait for success), so the message is the first thing
// cargo shows; and unlike a panic, no backtrace of this script buries it.
pub fn fail(message: &str) -> ! {
    fail_with(&[message])
}

// `fail` with the message's parts, joined.
pub fn fail_with(parts: &[&str]) -> ! {
    eprint!("{}", cat(&["\n", env!("CARGO_PKG_NAME"), ": ", cat(parts), "\n\n"]));
    std::process::exit(1)
}

// "cannot write PATH: ERROR", and the like.
fn fail_io(what: &str, path: &str, e: std::io::Error) -> ! {
    fail_with(&[what, path, ": ", error_text(e)])
}

// The parts, joined.
pub fn cat(parts: &[&str]) -> &'static str {
    let s = text();
    let mut i = 0;
    while i < parts.len() {
        s.push_str(parts[i]);
        i += 1;
    }
    s
}

// The words, joined by single spaces.
fn spaced(words: &[&str]) -> &'static str {
    let s = text();
    let mut i = 0;
    while i < words.len() {
        if i > 0 {
            s.push(' ');
        }
        s.push_str(words[i]);
        i += 1;
    }
    s
}

// A value's `Display` text (an I/O error, an exit status), through one
// instantiation for every type.
pub fn shown(value: &dyn std::fmt::Display) -> &'static str {
    keep(value.to_string())
}

// Adds one directive (its parts, joined) to `say`.
pub fn directive(say: &mut String, parts: &[&str]) {
    let mut i = 0;
    while i < parts.len() {
        say.push_str(parts[i]);
        i += 1;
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
fn replace_byte(text: &str, from: u8, to: &str) -> &'static str {
    let bytes = text.as_bytes();
    let out = self::text();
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
pub fn split<'a>(text: &'a str, seps: &[u8]) -> &'a [&'a str] {
    let bytes = text.as_bytes();
    let out = list();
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
                out.push(&text[start..i]);
            }
            start = i + 1;
        }
        i += 1;
    }
    out
}

// `dir` joined with the relative path `name`, as `Path::join` would.
pub fn join(dir: &str, name: &str) -> &'static str {
    let b = dir.as_bytes();
    let ends_in_sep =
        b.is_empty() || b[b.len() - 1] == b'/' || (cfg!(windows) && b[b.len() - 1] == b'\\');
    cat(&[dir, if ends_in_sep { "" } else { std::path::MAIN_SEPARATOR_STR }, name])
}

// A variable's value. One that is not UTF-8 is read lossily: a path so
// changed names no file, and the build fails saying which.
pub fn var(name: &str) -> Option<&'static str> {
    match env::var_os(name) {
        Some(v) => Some(lossy(v)),
        None => None,
    }
}

pub fn env_or_die(name: &str) -> &'static str {
    match var(name) {
        Some(v) => v,
        None => fail_with(&["cargo did not set ", name]),
    }
}

// The host the build script runs on, and the target (the host when cargo
// names none).
pub fn host_and_target() -> (&'static str, &'static str) {
    let host = env_or_die("HOST");
    match var("TARGET") {
        Some(target) => (host, target),
        None => (host, host),
    }
}

// The file names in `dir`, sorted so that the units, and so the library,
// are the same on every run.
pub fn list_dir(dir: &str) -> &'static [&'static str] {
    // Never dropped, like commands (see `command`).
    let mut entries = match fs::read_dir(dir) {
        Ok(entries) => ManuallyDrop::new(entries),
        Err(e) => fail_io("cannot read ", dir, e),
    };
    let names = list();
    while let Some(entry) = entries.next() {
        let entry = match entry {
            Ok(entry) => ManuallyDrop::new(entry),
            Err(_e) => continue,
        };
        match entry.file_type() {
            Ok(t) if t.is_file() => {}
            _ => continue,
        }
        let name = lossy(entry.file_name());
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

fn ends_with(text: &str, suffix: &str) -> bool {
    text.len() >= suffix.len() && &text.as_bytes()[text.len() - suffix.len()..] == suffix.as_bytes()
}

// Splits a variable's value at ASCII whitespace.
fn words(line: &str) -> &[&str] {
    split(line, b" \t\n\x0c\r")
}

// The core's library sources under `src_dir` (its top directory and
// syntax/), with a rerun directive for each: the `.cpp` files and the
// headers, by their paths relative to `src_dir`.
pub fn core_sources(
    src_dir: &str,
    say: &mut String,
) -> (&'static mut Vec<&'static str>, &'static [&'static str]) {
    // A directory entry makes cargo rescan it, so added files count too.
    directive(say, &["cargo:rerun-if-changed=", src_dir]);
    let sources = list();
    let headers = list();
    // Slices, not arrays: a loop over an array of each length is code of
    // its own.
    let subs: &[&str] = &["", "syntax/"];
    for &sub in subs {
        for &name in list_dir(join(src_dir, sub)) {
            let rel = cat(&[sub, name]);
            if ends_with(name, ".cpp") {
                sources.push(rel);
            } else if ends_with(name, ".h") {
                headers.push(rel);
            } else {
                continue;
            }
            directive(say, &["cargo:rerun-if-changed=", join(src_dir, rel)]);
        }
    }
    if sources.is_empty() {
        fail_with(&["no C++ sources found in ", src_dir]);
    }
    (sources, headers)
}

// The stem of a program's file name, lower-case, without `.exe`:
// `C:\VS\bin\CL.EXE` is `cl`, `/usr/bin/clang++-14` is `clang++-14`.
pub fn program_stem(program: &str) -> &'static str {
    let mut start = 0;
    let bytes = program.as_bytes();
    let mut i = 0;
    while i < bytes.len() {
        if bytes[i] == b'/' || bytes[i] == b'\\' {
            start = i + 1;
        }
        i += 1;
    }
    let stem = keep(program[start..].to_ascii_lowercase());
    if ends_with(stem, ".exe") {
        &stem[..stem.len() - 4]
    } else {
        stem
    }
}

// The compiler itself among the words of `CXX`: the first, or the second
// after a compiler cache or distributor.
pub fn driver_index(cxx: &[&str]) -> usize {
    const WRAPPERS: &[&str] = &["ccache", "sccache", "distcc", "buildcache"];
    if cxx.len() > 1 {
        let stem = program_stem(cxx[0]);
        for &w in WRAPPERS {
            if stem == w {
                return 1;
            }
        }
    }
    0
}

// The words of a tool variable: the program, then its arguments. A value
// that names a file as a whole is one program, spaces and all (`C:\Program
// Files\...\cl.exe`).
pub fn command_words(line: &str) -> &[&str] {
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
fn lookup(
    var_name: &str,
    host: &str,
    target: &str,
    say: &mut String,
) -> Option<(&'static str, &'static str)> {
    let names = [
        cat(&[var_name, "_", host]),
        cat(&[var_name, "_", replace_byte(host, b'-', "_")]),
        cat(&["HOST_", var_name]),
        cat(&[var_name]),
    ];
    let count = if host == target { 4 } else { 3 };
    let mut found = None;
    let mut i = 0;
    while i < count {
        let name = names[i];
        i += 1;
        directive(say, &["cargo:rerun-if-env-changed=", name]);
        if found.is_none() {
            match var(name) {
                Some(v) if !v.is_empty() => found = Some((v, name)),
                _ => {}
            }
        }
    }
    found
}

// `args` run as a program (the first word) and its arguments, with no
// input. Never dropped, like the text: a `Command`'s destructor (its
// environment's map, its hooks) would be compiled into this script, with
// cleanup code wherever one is alive.
pub fn command(args: &[&str]) -> ManuallyDrop<Command> {
    let mut cmd = ManuallyDrop::new(Command::new(args[0]));
    let mut i = 1;
    while i < args.len() {
        cmd.arg(args[i]);
        i += 1;
    }
    cmd.stdin(Stdio::null());
    cmd
}

impl Tools {
    fn dialect(&self) -> &'static Dialect {
        match self.family {
            Family::Gcc => &GCC,
            Family::Clang => &CLANG,
            Family::Msvc => &MSVC,
            Family::ClangCl => &CLANG_CL,
        }
    }

    // Whether the user chose an optimisation level: then ours is left out,
    // with the tuning that goes with it.
    fn user_sets_opt(&self) -> bool {
        let cl = self.dialect().cl;
        for flag in self.cxxflags {
            let b = flag.as_bytes();
            if b.len() >= 2 && (b[0] == b'-' || (b[0] == b'/' && cl)) && b[1] == b'O' {
                return true;
            }
        }
        false
    }

    // Whether the files in `COLD` make a unit of their own, at the
    // dialect's level for them: not where the user's level holds for all.
    fn cold_unit(&self) -> bool {
        !self.dialect().cold.is_empty() && !self.user_sets_opt()
    }

    // The compiler with the defaults (the level for cold files, if `cold`),
    // then (when asked) the user's flags, then the essentials, then `more`.
    fn command(
        &self,
        build: &Build,
        user_flags: bool,
        cold: bool,
        more: &[&'static str],
    ) -> ManuallyDrop<Command> {
        command(self.args(build, user_flags, cold, more))
    }

    // The words of `command`.
    fn args(
        &self,
        build: &Build,
        user_flags: bool,
        cold: bool,
        more: &[&'static str],
    ) -> &'static [&'static str] {
        let d = self.dialect();
        let args = list();
        args.extend_from_slice(self.cxx);
        if !self.user_sets_opt() {
            args.extend_from_slice(if cold { d.cold } else { d.opt });
        }
        args.extend_from_slice(d.warnings);
        if user_flags {
            args.extend_from_slice(self.cxxflags);
        }
        args.extend_from_slice(d.essentials);
        if d.cl {
            let crt_static = match var("CARGO_CFG_TARGET_FEATURE") {
                Some(f) => contains(f.as_bytes(), b"crt-static"),
                None => false,
            };
            args.push(if crt_static { "/MT" } else { "/MD" });
            if !build.cxx_runtime {
                args.push("/Zl");
            }
        }
        args.extend_from_slice(d.after_crt);
        if user_flags {
            args.extend_from_slice(self.undo);
        }
        if !self.windows {
            args.extend_from_slice(d.not_windows);
        }
        if d.cl {
            args.push(cat(&["/I", build.src_dir]));
        } else {
            args.extend_from_slice(&["-I", build.src_dir]);
        }
        args.extend_from_slice(more);
        args
    }

    fn why_prefix(&self) -> &'static str {
        cat(&["the C++ compiler `", self.cxx_line, "` (", self.cxx_from, ")"])
    }
}

// Reads the tool variables and runs the compiler once, so that a compiler
// that cannot run is the first thing reported; its name or its version text
// chooses the family.
pub fn find_tools(host: &'static str, target: &str, say: &mut String) -> Tools {
    let (cxx_line, cxx_from) = match lookup("CXX", host, target, say) {
        Some((v, name)) => (v, cat(&["from ", name])),
        None => (default_cxx(host), "the default; set CXX to choose another"),
    };
    let mut cxx = command_words(cxx_line);
    if cxx.is_empty() {
        cxx = split(default_cxx(host), &[]);
    }
    let cxx = absolute_programs(cxx);
    let (cxxflags, cxxflags_from) = match lookup("CXXFLAGS", host, target, say) {
        Some((v, name)) => (words(v), name),
        None => (&[][..], ""),
    };
    let named = family_by_name(program_stem(cxx[driver_index(cxx)]));
    let mut tools = Tools {
        cxx,
        cxx_line,
        cxx_from,
        family: Family::Gcc,
        cxxflags,
        cxxflags_from,
        undo: &[],
        ar: &[],
        host,
        windows: contains(host.as_bytes(), b"-windows"),
    };
    // cl takes no `--version`: run alone it prints its banner and usage.
    let mut probe = command(cxx);
    let cl = matches!(named, Some(Family::Msvc));
    if !cl {
        probe.arg("--version");
    }
    let (lead, why) = match output(probe.stderr(Stdio::null())) {
        Ok(out) if out.status.success() || cl => {
            tools.family = match named {
                Some(f) => f,
                None if contains(out.stdout, b"clang") => Family::Clang,
                None => Family::Gcc,
            };
            ("", "")
        }
        Ok(out) => ("", cat(&[" failed to run (`--version`: ", shown(&out.status), ")"])),
        Err((std::io::ErrorKind::NotFound, _)) => ("cannot run ", ": not found"),
        Err((_, e)) => ("cannot run ", cat(&[": ", e])),
    };
    if !why.is_empty() {
        fail_with(&[lead, tools.why_prefix(), why, "\n", NEEDS, ": ", install_advice(host)]);
    }
    match undo_instrumentation(&tools.family, tools.cxxflags) {
        Ok((flags, undo)) => {
            tools.cxxflags = flags;
            tools.undo = undo;
        }
        Err(flag) => fail_with(&[
            "`",
            flag,
            "` in ",
            tools.cxxflags_from,
            " makes the C++ code call a profiling or sanitizer runtime that rustc does not load \
             with a proc macro, and no later flag undoes it: take it out of ",
            tools.cxxflags_from,
            ", or set HOST_CXXFLAGS (read before CXXFLAGS) for the host's build",
        ]),
    }
    tools.ar = match lookup("AR", host, target, say) {
        // One program, named whole (`lookup` finds no empty value).
        Some((v, _)) => split(v, &[]),
        None => default_archivers(&tools.family, host),
    };
    tools
}

// The units compile in the output directory (see `unit_args`): a compiler
// or wrapper named by a relative path is found from here, where the user
// named it.
fn absolute_programs(cxx: &'static [&'static str]) -> &'static [&'static str] {
    let last = driver_index(cxx);
    let out = list();
    let mut i = 0;
    while i < cxx.len() {
        let w = cxx[i];
        let b = w.as_bytes();
        let relative = (contains(b, b"/") || (cfg!(windows) && contains(b, b"\\")))
            && !Path::new(w).is_absolute();
        if i <= last && relative {
            match env::current_dir() {
                Ok(dir) => out.push(join(lossy(dir.into_os_string()), w)),
                Err(_e) => out.push(w),
            }
        } else {
            out.push(w);
        }
        i += 1;
    }
    out
}

// The user's flags as the compiler gets them, and what goes after the
// essentials, for instrumentation that a later flag cannot switch off
// (see `GNU_ESSENTIALS`): `--coverage` (or `-coverage`) becomes the two
// flags it stands for, since the driver would add them after every other,
// where the essentials cannot follow; the features of
// `-fsanitize-coverage=` are switched off by name. A flag that nothing
// undoes (`-pg`'s `mcount`, `-finstrument-functions`' hooks, clang's
// `-fcs-profile-generate`; with cl, its sanitizers and `/Gh` hooks) is the
// error: the library would not load.
pub fn undo_instrumentation(
    family: &Family,
    flags: &'static [&'static str],
) -> Result<(&'static [&'static str], &'static [&'static str]), &'static str> {
    const GNU_FOREVER: &[&str] = &[
        "-pg",
        "-finstrument-functions",
        "-finstrument-functions-after-inlining",
        "-finstrument-function-entry-bare",
        "-fcs-profile-generate",
    ];
    let out = list();
    let undo = list();
    for &flag in flags {
        let b = flag.as_bytes();
        if matches!(family, Family::Msvc) {
            // cl takes options after `/` or `-`, in either case.
            if b.len() > 1 && (b[0] == b'/' || b[0] == b'-') {
                let name = keep(flag[1..].to_ascii_lowercase());
                if starts_with(name, "fsanitize") || name == "gh" {
                    return Err(flag);
                }
            }
            out.push(flag);
            continue;
        }
        // g++'s `-p` is `-pg` of old; clang ignores it.
        if flag == "-p" && matches!(family, Family::Gcc) {
            return Err(flag);
        }
        for &forever in GNU_FOREVER {
            if flag == forever
                || (starts_with(flag, forever) && b.get(forever.len()) == Some(&b'='))
            {
                return Err(flag);
            }
        }
        if flag == "--coverage" || flag == "-coverage" || flag == "/clang:--coverage" {
            // clang-cl takes these two only through /clang:.
            let cl = matches!(family, Family::ClangCl);
            out.push(if cl { "/clang:-fprofile-arcs" } else { "-fprofile-arcs" });
            out.push(if cl { "/clang:-ftest-coverage" } else { "-ftest-coverage" });
            continue;
        }
        if starts_with(flag, "-fsanitize-coverage=") {
            undo.push(cat(&["-fno-sanitize-coverage=", &flag["-fsanitize-coverage=".len()..]]));
        }
        out.push(flag);
    }
    Ok((out, undo))
}

// The archivers to try, in turn, where AR names none: MSVC's for cl, LLVM's
// first for clang-cl on Windows, and `ar` (else `llvm-ar`) elsewhere, the
// host's own archiver for the host's objects.
pub fn default_archivers(family: &Family, host: &str) -> &'static [&'static str] {
    match family {
        Family::Msvc => &["lib.exe", "llvm-lib"],
        Family::ClangCl if contains(host.as_bytes(), b"-windows") => &["llvm-lib", "lib.exe"],
        _ => &["ar", "llvm-ar"],
    }
}

// Unit `i`'s file name, by its extension.
fn unit_name(i: usize, ext: &str) -> &'static str {
    let name = text();
    name.push_str("morvane_unit");
    push_number(name, i);
    name.push_str(ext);
    name
}

// Unit `i`'s file in the output directory.
fn unit_file(out_dir: &str, i: usize, ext: &str) -> &'static str {
    join(out_dir, unit_name(i, ext))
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
        n = match n.checked_mul(10) {
            Some(n) => match n.checked_add((d - b'0') as usize) {
                Some(n) => n,
                None => return None,
            },
            None => return None,
        };
    }
    Some(n)
}

// A count from the variable `name`, at least 1, if it holds one.
fn count_from(name: &str) -> Option<usize> {
    let Some(v) = var(name) else { return None };
    match parse_count(v) {
        Some(0) => Some(1),
        n => n,
    }
}

// How many compilers may run at once: cargo's job count (NUM_JOBS), else
// the CPUs. Within it, the jobserver decides (`Jobs`).
fn job_limit() -> usize {
    if let Some(n) = count_from("NUM_JOBS") {
        return n;
    }
    match std::thread::available_parallelism() {
        Ok(n) => n.get(),
        Err(_e) => 1,
    }
}

// How many units: three, or fewer where fewer compilers may run. Each
// further unit parses the headers and compiles the inline code they share
// again, so units beyond the compilers that can run at once only cost.
// MORVANE_DERIVE_UNITS overrides the choice; the count, and whether it did.
fn unit_count(say: &mut String) -> (usize, bool) {
    say.push_str("cargo:rerun-if-env-changed=MORVANE_DERIVE_UNITS\n");
    if let Some(n) = count_from("MORVANE_DERIVE_UNITS") {
        return (n, true);
    }
    let n = job_limit();
    (if n < 3 { n } else { 3 }, false)
}

// What each file costs to compile, in millions of instructions beyond the
// headers (measured file by file, with every core header included): with
// g++ at -Og, with clang++ at -O1 (threshold 0) and at -O0. The units are
// balanced by the compiler's own figures (cl's by g++'s, clang-cl's by
// clang++'s). A file's size says little: fmt.cpp costs g++ four times
// scan_expr.cpp, which is two thirds its size. A file not listed (a new
// one) counts 30 per KB of source; stale figures only make the units less
// even, and the build waits for the slowest unit.
const COST: [(&str, u64, u64, u64); 25] = [
    ("ast.cpp", 266, 260, 86),
    ("attr.cpp", 558, 653, 185),
    ("expand.cpp", 1079, 1324, 307),
    ("fallback.cpp", 143, 155, 40),
    ("fmt.cpp", 799, 985, 267),
    ("generics.cpp", 434, 580, 125),
    ("lib.cpp", 172, 160, 75),
    ("prop.cpp", 270, 315, 82),
    ("scan_expr.cpp", 206, 256, 89),
    ("syntax/builder.cpp", 188, 212, 76),
    ("syntax/context.cpp", 109, 78, 26),
    ("syntax/error.cpp", 74, 41, 15),
    ("syntax/expr.cpp", 54, 25, 12),
    ("syntax/list.cpp", 101, 68, 18),
    ("syntax/literal.cpp", 312, 445, 125),
    ("syntax/memory.cpp", 87, 44, 35),
    ("syntax/parse.cpp", 219, 215, 76),
    ("syntax/printer.cpp", 94, 84, 34),
    ("syntax/sort.cpp", 93, 79, 15),
    ("syntax/stack.cpp", 91, 55, 32),
    ("syntax/str.cpp", 78, 46, 15),
    ("syntax/tree.cpp", 1287, 1422, 353),
    ("syntax/wire.cpp", 733, 1132, 247),
    ("unraw.cpp", 74, 46, 16),
    ("valid.cpp", 223, 261, 70),
];

// The files that clang++ compiles at -O0, in a unit of its own: those
// where -O1 costs it the most for the expansion time it saves. Together
// they are three fifths of the core's -O1 compile, and a quarter of that
// at -O0; each makes expansion slower by a few percent, the parser
// (syntax/tree.cpp) and the generators (expand.cpp) by a tenth or so, all
// together by a third to a half (callgrind, bench inputs), about 1% of a
// `cargo check`. The files expansion spends most time in (the wire format,
// the builder, the message reader, literals, lists and texts) keep -O1.
const COLD: &[&str] = &[
    "ast.cpp",
    "attr.cpp",
    "expand.cpp",
    "fallback.cpp",
    "generics.cpp",
    "scan_expr.cpp",
    "syntax/context.cpp",
    "syntax/error.cpp",
    "syntax/expr.cpp",
    "syntax/printer.cpp",
    "syntax/sort.cpp",
    "syntax/stack.cpp",
    "syntax/tree.cpp",
    "unraw.cpp",
    "valid.cpp",
];

fn is_cold(name: &str) -> bool {
    for &known in COLD {
        if known == name {
            return true;
        }
    }
    false
}

// A file's cost to `family`'s compiler, at -O0 (clang's) where `cold`.
fn cost(family: &Family, name: &str, path: &str, cold: bool) -> u64 {
    let clang = matches!(family, Family::Clang | Family::ClangCl);
    for &(known, gcc, o1, o0) in &COST {
        if known == name {
            return if !clang {
                gcc
            } else if cold {
                o0
            } else {
                o1
            };
        }
    }
    match fs::metadata(path) {
        Ok(m) => m.len() * 30 / 1024,
        Err(_) => 0,
    }
}

// Which unit each source goes to: the sources in `cold` (where the
// dialect has a level for them) make one unit, the last; the rest are
// split into units of similar cost, costliest first into the unit with the
// least so far. `count` units (the cold one among them when `set` by
// MORVANE_DERIVE_UNITS, so that 1 is one unit), `limit` compilers at once.
// Returns each source's unit, the number of units, and whether the last is
// the cold one.
pub fn assign_units(
    costs: &[usize],
    cold: &[bool],
    count: usize,
    set: bool,
    limit: usize,
) -> (&'static [usize], usize, bool) {
    let n = costs.len();
    let split = !set || count > 1;
    let mut cold_cost = 0;
    let mut hot = 0;
    let mut i = 0;
    while i < n {
        if split && cold[i] {
            cold_cost += costs[i];
        } else {
            hot += 1;
        }
        i += 1;
    }
    let has_cold = hot < n;
    let mut k = if set && has_cold { count - 1 } else { count };
    if k > hot {
        k = hot;
    }
    let units = k + has_cold as usize;
    // Each source's unit (`none` until it is placed), each unit's load.
    let none = usize::MAX;
    let unit_of = list();
    let mut i = 0;
    while i < n {
        unit_of.push(if split && cold[i] { k } else { none });
        i += 1;
    }
    let loads = list();
    while loads.len() < k {
        loads.push(0);
    }
    // Where the cold unit must wait for a compiler to finish, it follows
    // the first unit, which gets that much less.
    if has_cold && k > 0 && units > limit {
        loads[0] = cold_cost;
    }
    // The costliest source not yet placed (the first in source order among
    // equal costs) goes to the unit with the least so far.
    let mut placed = n - hot;
    while placed < n {
        let mut s = n;
        let mut i = 0;
        while i < n {
            if unit_of[i] == none && (s == n || costs[i] > costs[s]) {
                s = i;
            }
            i += 1;
        }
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
        placed += 1;
    }
    (unit_of, units, has_cold)
}

// Writes the units `assign_units` plans: each is a .cpp that includes its
// sources by absolute path. Returns the number of units, and whether the
// last is the cold one.
fn plan_units(tools: &Tools, build: &Build, say: &mut String) -> (usize, bool) {
    let sources = build.sources;
    let (count, set) = unit_count(say);
    let split = tools.cold_unit();
    let costs = list();
    let cold = list();
    for &rel in sources {
        let c = split && is_cold(rel);
        costs.push(cost(&tools.family, rel, join(build.src_dir, rel), c) as usize);
        cold.push(c);
    }
    let (unit_of, units, has_cold) = assign_units(costs, cold, count, set, job_limit());
    let mut u = 0;
    while u < units {
        let text = text();
        text.push_str("// Generated by morvane's build script.\n");
        for define in build.defines {
            directive(text, &["#define ", define]);
        }
        // Source order inside a unit is fixed, whatever the costs.
        let mut s = 0;
        while s < sources.len() {
            if unit_of[s] == u {
                let path = replace_byte(join(build.src_dir, sources[s]), b'\\', "/");
                directive(text, &["#include \"", path, "\""]);
            }
            s += 1;
        }
        write_if_changed(unit_file(build.out_dir, u, ".cpp"), text);
        u += 1;
    }
    (units, has_cold)
}

fn write_if_changed(path: &str, text: &str) {
    if let Ok(old) = fs::read(path) {
        if old == text.as_bytes() {
            return;
        }
    }
    if let Err(e) = fs::write(path, text) {
        fail_io("cannot write ", path, e);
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
    pipe: Option<(ManuallyDrop<fs::File>, ManuallyDrop<fs::File>)>,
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
fn jobserver_pipe() -> Option<(ManuallyDrop<fs::File>, ManuallyDrop<fs::File>)> {
    use std::os::unix::fs::OpenOptionsExt;
    let (Some(nonblock), Some(flags)) = (O_NONBLOCK, var("CARGO_MAKEFLAGS")) else {
        return None;
    };
    let mut auth = "";
    for word in words(flags) {
        let prefixes: &[&str] = &["--jobserver-auth=", "--jobserver-fds="];
        for &prefix in prefixes {
            if starts_with(word, prefix) {
                auth = &word[prefix.len()..];
            }
        }
    }
    let (read_path, write_path) = if starts_with(auth, "fifo:") {
        (&auth[5..], &auth[5..])
    } else {
        // A pipe is opened anew only through Linux's /proc.
        if !cfg!(target_os = "linux") {
            return None;
        }
        let fds = split(auth, b",");
        if fds.len() != 2 || parse_count(fds[0]).is_none() || parse_count(fds[1]).is_none() {
            return None;
        }
        (cat(&["/proc/self/fd/", fds[0]]), cat(&["/proc/self/fd/", fds[1]]))
    };
    // Both kept, never closed (the script ends soon), like the text.
    let read = match fs::OpenOptions::new().read(true).custom_flags(nonblock).open(read_path) {
        Ok(read) => ManuallyDrop::new(read),
        Err(_e) => return None,
    };
    match fs::OpenOptions::new().write(true).open(write_path) {
        Ok(write) => Some((read, ManuallyDrop::new(write))),
        Err(_e) => None,
    }
}

// Compiles every unit, as many at once as the job limit and the jobserver
// allow; each compiler writes its messages to a file, so that no pipe fills
// while another is waited for. `meanwhile` runs once the first compilers
// are started (the derive's rustc probe runs while they work).
fn compile_units(
    tools: &Tools,
    build: &Build,
    units: usize,
    cold: bool,
    say: &mut String,
    meanwhile: &mut dyn FnMut(&mut String),
) {
    let mut jobs = Jobs::from_cargo();
    let limit = job_limit();
    // The compilers running, with their units.
    let running: &mut Vec<(ManuallyDrop<Child>, usize)> = list();
    let mut next = 0;
    let failures = text();
    let mut started = false;
    loop {
        // A compiler runs on this script's own token, or on one taken
        // before and not yet given back, or on a new one.
        while next < units
            && running.len() < limit
            && (running.len() <= jobs.count || jobs.try_take())
        {
            running.push((start_unit(tools, build, next, cold && next + 1 == units), next));
            next += 1;
        }
        if !started {
            started = true;
            meanwhile(say);
        }
        if running.is_empty() {
            break;
        }
        // With a jobserver, poll both the compilers and it; else wait for
        // the first compiler.
        let polling = jobs.present();
        let mut i = 0;
        let mut done = false;
        while i < running.len() {
            match wait_for(&mut running[i].0, polling) {
                Ok(None) => i += 1,
                status => {
                    let (_child, unit) = running.remove(i);
                    finish_unit(build, unit, status, failures, say);
                    done = true;
                    if !polling {
                        break;
                    }
                }
            }
        }
        if polling {
            if !done {
                std::thread::sleep(std::time::Duration::from_millis(2));
            }
            // Nothing left to start: tokens beyond the running go back.
            while next >= units && jobs.count + 1 > running.len().max(1) {
                jobs.give_back();
            }
        }
    }
    jobs.give_back_all();
    if !failures.is_empty() {
        explain_failure(tools, build);
        fail_with(&["compiling the C++ core failed:", failures]);
    }
}

// Whether a compiler has finished (at once, when `poll`ing), and how; or
// why that cannot be told.
fn wait_for(
    child: &mut Child,
    poll: bool,
) -> Result<Option<std::process::ExitStatus>, &'static str> {
    let status = if poll {
        child.try_wait()
    } else {
        match child.wait() {
            Ok(s) => Ok(Some(s)),
            Err(e) => Err(e),
        }
    };
    match status {
        Ok(s) => Ok(s),
        Err(e) => Err(error_text(e)),
    }
}

// A source file to compile. clang-cl reads an absolute Unix path as an
// option (`/work/...` as `/w`): /Tp names it as a C++ source in either cl.
fn source_arg(tools: &Tools, path: &str) -> &'static str {
    cat(&[if tools.dialect().cl { "/Tp" } else { "" }, path])
}

fn start_unit(tools: &Tools, build: &Build, i: usize, cold: bool) -> ManuallyDrop<Child> {
    let cmd: &mut Command = &mut command(unit_args(tools, build, i, cold));
    cmd.current_dir(build.out_dir);
    let log = unit_file(build.out_dir, i, ".log");
    // Never dropped here, like the command: each handle goes to it.
    let file = match fs::File::create(log) {
        Ok(f) => ManuallyDrop::new(f),
        Err(e) => fail_io("cannot write ", log, e),
    };
    // cl writes its diagnostics to stdout.
    let out = match file.try_clone() {
        Ok(f) => Stdio::from(f),
        Err(_e) => Stdio::null(),
    };
    match cmd.stdout(out).stderr(Stdio::from(ManuallyDrop::into_inner(file))).spawn() {
        Ok(child) => ManuallyDrop::new(child),
        Err(e) => {
            let e = error_text(e);
            fail_with(&["cannot run ", tools.why_prefix(), ": ", e])
        }
    }
}

// The compiler's words for unit `i`, run in the output directory. The
// unit and its object are named there, so that nothing in the command or
// the preprocessed text tells one target directory from another, and a
// compiler cache shared between projects serves them all (the unit's
// includes name the sources where they stand).
fn unit_args(tools: &Tools, build: &Build, i: usize, cold: bool) -> &'static [&'static str] {
    let obj = unit_name(i, tools.dialect().obj_ext);
    let source = source_arg(tools, unit_name(i, ".cpp"));
    if tools.dialect().cl {
        return tools.args(build, true, cold, &["/c", cat(&["/Fo", obj]), source]);
    }
    // Debug info names the directory it was compiled in, which a cache then
    // holds against another: it is named `.` in its place.
    let mut debug = false;
    for flag in tools.cxxflags {
        debug |= starts_with(flag, "-g") && *flag != "-g0";
    }
    if debug {
        let map = cat(&["-fdebug-prefix-map=", build.out_dir, "=."]);
        tools.args(build, true, cold, &[map, "-c", "-o", obj, source])
    } else {
        tools.args(build, true, cold, &["-c", "-o", obj, source])
    }
}

fn finish_unit(
    build: &Build,
    i: usize,
    status: Result<Option<std::process::ExitStatus>, &str>,
    failures: &mut String,
    say: &mut String,
) {
    let log = unit_file(build.out_dir, i, ".log");
    let messages = match fs::read(log) {
        Ok(bytes) => lossy_bytes(bytes.leak()),
        Err(_e) => "",
    };
    match status {
        Ok(Some(s)) if s.success() => {
            // Warnings reach the developer through cargo's warning lines.
            for line in split(messages, b"\r\n") {
                let l = line.as_bytes();
                if contains(l, b"warning:") || contains(l, b": warning C") {
                    directive(say, &["cargo:warning=", line]);
                }
            }
        }
        Ok(Some(s)) => {
            failures.push_str(cat(&["\n--- ", log, " (", shown(&s), ") ---\n", messages]))
        }
        Ok(None) => failures.push_str(cat(&["\n--- ", log, " ---\n", messages])),
        Err(e) => directive(failures, &["\n--- ", log, " ---\n", e]),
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
fn probe_fails(
    tools: &Tools,
    build: &Build,
    probe: &str,
    user_flags: bool,
) -> Option<&'static str> {
    let check = if tools.dialect().cl { "/Zs" } else { "-fsyntax-only" };
    run(&mut tools.command(build, user_flags, false, &[check, source_arg(tools, probe)]))
}

// Runs `cmd` to its end; returns why it failed (what it printed, stdout
// then stderr, or why it did not run), if it did.
fn run(cmd: &mut Command) -> Option<&'static str> {
    match output(cmd) {
        Ok(out) if out.status.success() => None,
        Ok(out) => Some(output_text(&out)),
        Err((_, e)) => Some(e),
    }
}

// What a program that ran to its end gave, kept (see `keep`).
struct Ran {
    status: std::process::ExitStatus,
    stdout: &'static [u8],
    stderr: &'static [u8],
}

// Runs `cmd` to its end: what it gave, or why it did not run (the error's
// kind and text). Nothing returned needs dropping.
fn output(cmd: &mut Command) -> Result<Ran, (std::io::ErrorKind, &'static str)> {
    match cmd.output() {
        Ok(out) => {
            Ok(Ran { status: out.status, stdout: out.stdout.leak(), stderr: out.stderr.leak() })
        }
        Err(e) => Err((e.kind(), error_text(e))),
    }
}

// What a program printed, stdout then stderr.
fn output_text(out: &Ran) -> &'static str {
    cat(&[lossy_bytes(out.stdout), lossy_bytes(out.stderr)])
}

// After a failed compile: when even a small C++20 file does not compile,
// say that, and whether the user's flags are to blame, in place of the
// core's many errors.
fn explain_failure(tools: &Tools, build: &Build) {
    let probe = join(build.out_dir, "cxx20_probe.cpp");
    if fs::write(probe, PROBE).is_err() {
        return;
    }
    let Some(detail) = probe_fails(tools, build, probe, true) else { return };
    // A gcc without g++ (slim images ship one) has the driver, which runs,
    // but not the C++ compiler proper that it starts.
    let d = detail.as_bytes();
    if contains(d, b"cc1plus") && (contains(d, b"cannot execute") || contains(d, b"trying to exec"))
    {
        fail_with(&[
            tools.why_prefix(),
            " runs, but its C++ compiler proper (cc1plus) is missing: it is a gcc without g++\n",
            NEEDS,
            ": ",
            install_advice(tools.host),
            "\n\n",
            detail,
        ]);
    }
    if !tools.cxxflags.is_empty() && probe_fails(tools, build, probe, false).is_none() {
        fail_with(&[
            tools.why_prefix(),
            " compiles C++20, but not with the flags in ",
            tools.cxxflags_from,
            " (`",
            spaced(tools.cxxflags),
            "`): change or unset them\n\n",
            detail,
        ]);
    }
    fail_with(&[tools.why_prefix(), " does not compile C++20\n", NEEDS, "\n\n", detail]);
}

// The library's file: `name.lib` where the linker is MSVC's (or speaks its
// language), `libname.a` elsewhere, MinGW included.
pub fn lib_file_name(lib_name: &str, host: &str) -> &'static str {
    if contains(host.as_bytes(), b"-msvc") {
        cat(&[lib_name, ".lib"])
    } else {
        cat(&["lib", lib_name, ".a"])
    }
}

pub fn ar_style(ar: &str) -> ArStyle {
    let stem = program_stem(ar);
    if stem == "lib" || starts_with(stem, "llvm-lib") {
        ArStyle::Lib
    } else {
        ArStyle::Ar
    }
}

// Archives the units' objects, with the first archiver that runs.
fn archive(tools: &Tools, build: &Build, units: usize) {
    let lib = join(build.out_dir, lib_file_name(build.lib_name, tools.host));
    let tried = text();
    for &ar in tools.ar {
        // `ar` adds to an existing archive; start from nothing.
        let _ = fs::remove_file(lib);
        let args = list();
        args.extend_from_slice(command_words(ar));
        if args.is_empty() {
            continue;
        }
        match ar_style(ar) {
            ArStyle::Ar => args.extend_from_slice(&["crs", lib]),
            ArStyle::Lib => args.extend_from_slice(&["/nologo", cat(&["/OUT:", lib])]),
        }
        let mut i = 0;
        while i < units {
            args.push(unit_file(build.out_dir, i, tools.dialect().obj_ext));
            i += 1;
        }
        match output(&mut command(args)) {
            Ok(out) if out.status.success() => return,
            Ok(out) => fail_with(&[ar, " failed:\n", output_text(&out)]),
            Err((std::io::ErrorKind::NotFound, _)) => directive(tried, &[" `", ar, "`"]),
            Err((_, e)) => fail_with(&["cannot run ", ar, ": ", e]),
        }
    }
    fail_with(&[
        "no archiver found (tried",
        tried,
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
    let (units, cold) = plan_units(tools, build, say);
    compile_units(tools, build, units, cold, say, meanwhile);
    // What compiled the first unit, word for word, for whoever asks what the
    // build used (the benchmarks print it).
    let line = cat(&["in ", build.out_dir, ": ", spaced(unit_args(tools, build, 0, false)), "\n"]);
    write_if_changed(join(build.out_dir, "compile-command.txt"), line);
    archive(tools, build, units);
    directive(say, &["cargo:rustc-link-search=native=", build.out_dir]);
    // An inline function that stays a call is compiled into each unit that
    // calls it, and the linker keeps the first copy it loads. Linked whole,
    // the units load in the archive's order, the cold unit last: otherwise
    // its -O0 copies could serve the hot code (a tenth slower expansion).
    let kind = if cold { "static:+whole-archive=" } else { "static=" };
    directive(say, &["cargo:rustc-link-lib=", kind, build.lib_name]);
    // The core needs no C++ runtime; code beside it that uses the standard
    // library needs the platform's (MSVC's objects name theirs). CXXSTDLIB
    // chooses another, or none when empty.
    say.push_str("cargo:rerun-if-env-changed=CXXSTDLIB\n");
    let stdlib = match var("CXXSTDLIB") {
        Some(v) => v,
        None if build.cxx_runtime => runtime_lib(&tools.family, tools.host),
        None => "",
    };
    if !stdlib.is_empty() {
        directive(say, &["cargo:rustc-link-lib=", stdlib]);
    }
}

// The C++ runtime library that code using the standard library links:
// none named for cl, whose objects name their own; LLVM's where clang is
// the system's compiler; GNU's elsewhere, MinGW included.
pub fn runtime_lib(family: &Family, host: &str) -> &'static str {
    let h = host.as_bytes();
    if matches!(family, Family::Msvc | Family::ClangCl) {
        ""
    } else if contains(h, b"-apple-") || contains(h, b"bsd") || contains(h, b"dragonfly") {
        "c++"
    } else {
        "stdc++"
    }
}
