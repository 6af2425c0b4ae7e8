// Whether this proc macro may let its expansions use the error-request API
// (cfg `morvane_provide`). Where the compiler allows unstable features
// (nightly, or RUSTC_BOOTSTRAP=1), `provide!` (src/provide.rs) keeps
// generated `provide` methods and the runtime's own items that name the
// API; the derive then marks its output as allowed to use the API, so a
// user's crate compiles whether or not it enables the feature itself. The
// runtime crate has no probe of its own: it always depends on this crate,
// whose answer stands for both. The probe is a proc-macro crate of that
// very shape, built by the same compiler with the same flags.

use super::build_core::{command, join, list, split, var};
use std::fs;
use std::process::Stdio;

const PROBE: &str = r#"
#![feature(allow_internal_unstable, error_generic_member_access)]
extern crate proc_macro;
use core::error::{Error, Request};
#[allow_internal_unstable(error_generic_member_access)]
#[proc_macro_derive(Probe)]
pub fn probe(input: proc_macro::TokenStream) -> proc_macro::TokenStream {
    input
}
fn _api<'a>(e: &'a (dyn Error + 'static), request: &mut Request<'a>) {
    e.provide(request);
    request.provide_ref::<u8>(&0);
}
"#;

// Adds the directives to `say`, which the build script prints once it
// succeeds.
pub fn emit(out_dir: &str, say: &mut String) {
    say.push_str("cargo::rerun-if-env-changed=RUSTC_BOOTSTRAP\n");
    say.push_str("cargo::rustc-check-cfg=cfg(morvane_provide)\n");
    if probe_compiles(out_dir) {
        say.push_str("cargo::rustc-cfg=morvane_provide\n");
    }
}

fn probe_compiles(out_dir: &str) -> bool {
    let src = join(out_dir, "probe_provide.rs");
    if fs::write(src, PROBE).is_err() {
        return false;
    }
    let rustc = var("RUSTC").unwrap_or("rustc");
    // Honour a wrapper the way cargo does, so the probe sees the same compiler.
    let args = list();
    match var("RUSTC_WRAPPER") {
        Some(wrapper) if !wrapper.is_empty() => args.extend_from_slice(&[wrapper, rustc]),
        _ => args.push(rustc),
    }
    args.extend_from_slice(&[
        "--edition=2021",
        "--crate-name=morvane_derive_probe",
        "--crate-type=proc-macro",
        "--emit=metadata",
        "--cap-lints=allow",
        "--out-dir",
        out_dir,
        src,
    ]);
    // Flags like `-Zallow-features` change what compiles; pass the same ones.
    if let Some(flags) = var("CARGO_ENCODED_RUSTFLAGS") {
        args.extend_from_slice(split(flags, b"\x1f"));
    }
    let ok = match command(args).stdout(Stdio::null()).stderr(Stdio::null()).status() {
        Ok(status) => status.success(),
        Err(_e) => false,
    };
    let _ = fs::remove_file(src);
    ok
}
