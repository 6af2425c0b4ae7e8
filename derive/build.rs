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
//   -Og is -O1, which costs it a third more than g++'s -Og), so there it
//   is -O1 with an inlining threshold of 0, and -O0 for the files where -O1
//   buys least (`COLD`), which cost clang++ a quarter as much at -O0.
// - Every file at its level, in three units of similar cost built at once
//   (fewer where cargo runs fewer jobs), balanced by `COST`, and with
//   clang++ one more of the cold files. A unit costs little beyond its own
//   code: the core includes almost no standard headers (its own text, list
//   and optional types stand in for <string>, <vector> and <optional>,
//   whose parse cost each unit a third of a CPU-second), so the units parse
//   about 120 M instructions of headers each.
//
// Figures from one `bench/build-time.sh 5 --cxx g++,clang++ --also <old>`
// run (whole cold build of a user's crate, shared 15-CPU machine, load 6
// to 9, minima of 5 rounds), against the syn stack's 2.4 CPU-seconds and
// 1.5 s of wall time: with g++ 2.1 and 0.95, with clang++ 1.8 and 0.81
// (the tree before clang++'s cold unit and the session's additions to the
// core: 2.0 and 0.93, 2.5 and 1.1). On two CPUs (`--cpus 0,1`), against
// 2.2 and 1.7: g++ 2.0 and 1.2, clang++ 1.7 and 1.05 (before: 1.8 and
// 1.1, 2.2 and 1.3). The units cost g++ 7.3 G instructions, the slowest
// 2.5 G; clang++ 5.5 G and 1.5 G (before: 9.0 G and 3.1 G). This script's
// own compile: 0.70 G instructions, rustc 0.61 G of them and its link the
// rest (cachegrind of the command cargo runs, children included); 0.77 G
// while its functions still owned texts, lists and errors across calls.
// `CXXFLAGS=-O2` builds everything at -O2 (the user's flags come after the
// defaults, before what the library needs); `MORVANE_DERIVE_UNITS=N` sets
// the number of units, the cold one among them.

// The compiler, the flags, the units, the jobserver and the archiver are
// the core's shared build (core/build_core.rs), which the expander's
// build script uses too.

#[path = "core/build_core.rs"]
mod build_core;
mod provide_probe;

use build_core::{cat, contains, directive, env_or_die, fail, join, text};
use std::fs;

const LIB_NAME: &str = "morvane_core";

// Parts of the core that only its tests and tools use (the compiler hands
// the derive its tokens ready-made). Each is left out while no other core
// file includes its header; a proc macro with a missing symbol would only
// fail when rustc loads it, with an unhelpful message, so the check must
// not guess.
const TOOLS_ONLY: &[&str] = &["syntax/lexer"];

fn main() {
    let manifest_dir = env_or_die("CARGO_MANIFEST_DIR");
    let out_dir = env_or_die("OUT_DIR");
    let (host, target) = build_core::host_and_target();
    let core_dir = join(manifest_dir, "core");
    let src_dir = join(core_dir, "src");
    // cargo's directives, printed once the library is built.
    let say = text();
    say.push_str("cargo:rerun-if-changed=build.rs\n");
    directive(say, &["cargo:rerun-if-changed=", join(core_dir, "build_core.rs")]);

    let tools = build_core::find_tools(host, target, say);
    let (sources, headers) = build_core::core_sources(src_dir, say);
    drop_tools_only(src_dir, sources, headers);
    let build = build_core::Build {
        src_dir,
        out_dir,
        lib_name: LIB_NAME,
        sources,
        defines: &[],
        cxx_runtime: false,
    };
    // rustc's probe runs while the C++ compilers do.
    let mut probe = |say: &mut String| provide_probe::emit(out_dir, say);
    build_core::build(&tools, &build, say, &mut probe);
    print!("{}", say.as_str());
}

fn drop_tools_only(src_dir: &str, sources: &mut Vec<&str>, headers: &[&str]) {
    for &part in TOOLS_ONLY {
        let include = cat(&["#include \"", part, ".h\""]);
        let own_cpp = cat(&[part, ".cpp"]);
        let own_h = cat(&[part, ".h"]);
        let mut used = false;
        let mut i = 0;
        while i < sources.len() + headers.len() {
            let rel = if i < sources.len() { sources[i] } else { headers[i - sources.len()] };
            i += 1;
            if rel == own_cpp || rel == own_h {
                continue;
            }
            // An unreadable file might include it: keep the part.
            match fs::read(join(src_dir, rel)) {
                Ok(text) => used |= contains(&text, include.as_bytes()),
                Err(_e) => used = true,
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
    if sources.is_empty() {
        fail("no C++ sources left to build");
    }
}
