// Builds the expander: the whole core (the lexer included, which the derive
// leaves out) and morvane-expand.cpp, the way the derive's build script
// builds the core (../build_core.rs).

#[path = "../build_core.rs"]
mod build_core;

use build_core::{directive, env_or_die, join};

fn main() {
    let manifest_dir = env_or_die("CARGO_MANIFEST_DIR");
    let out_dir = env_or_die("OUT_DIR");
    let (host, target) = build_core::host_and_target();
    let core_dir = join(manifest_dir, "..");
    let src_dir = join(core_dir, "src");
    let say = build_core::text();
    say.push_str("cargo:rerun-if-changed=build.rs\n");
    directive(say, &["cargo:rerun-if-changed=", join(core_dir, "build_core.rs")]);
    let tool = join(manifest_dir, "morvane-expand.cpp");
    directive(say, &["cargo:rerun-if-changed=", tool]);
    directive(say, &["cargo:rerun-if-changed=", join(manifest_dir, "macro_bodies.h")]);

    let tools = build_core::find_tools(host, target, say);
    let (sources, _) = build_core::core_sources(src_dir, say);
    sources.push("../tools/morvane-expand.cpp");
    let build = build_core::Build {
        src_dir,
        out_dir,
        lib_name: "morvane_expand",
        sources,
        defines: &["MORVANE_EXPAND_NO_MAIN 1"],
        cxx_runtime: true,
    };
    build_core::build(&tools, &build, say, &mut |_: &mut String| {});
    print!("{}", say.as_str());
}
