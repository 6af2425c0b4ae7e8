// Whether this proc macro may let its expansions use the error-request API
// (cfg `morvane_provide`). Where the compiler allows unstable features
// (nightly, or RUSTC_BOOTSTRAP=1), the runtime crate keeps generated
// `provide` methods; the derive then marks its output as allowed to use the
// API, so a user's crate compiles whether or not it enables the feature
// itself. The probe is a proc-macro crate of that very shape, built by the
// same compiler with the same flags.

use std::env;
use std::fs;
use std::process::{Command, Stdio};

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
    let src = super::join(out_dir, "probe_provide.rs");
    if fs::write(src.as_str(), PROBE).is_err() {
        return false;
    }
    let rustc = match env::var_os("RUSTC") {
        Some(rustc) => rustc,
        None => "rustc".into(),
    };
    // Honour a wrapper the way cargo does, so the probe sees the same compiler.
    let mut cmd = match env::var_os("RUSTC_WRAPPER") {
        Some(wrapper) if !wrapper.is_empty() => {
            let mut c = Command::new(&wrapper);
            c.arg(&rustc);
            c
        }
        _ => Command::new(&rustc),
    };
    cmd.arg("--edition=2021")
        .arg("--crate-name=morvane_derive_probe")
        .arg("--crate-type=proc-macro")
        .arg("--emit=metadata")
        .arg("--cap-lints=allow")
        .arg("--out-dir")
        .arg(out_dir)
        .arg(src.as_str())
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::null());
    // Flags like `-Zallow-features` change what compiles; pass the same ones.
    if let Ok(flags) = env::var("CARGO_ENCODED_RUSTFLAGS") {
        for flag in &super::build_core::split(&flags, b"\x1f") {
            cmd.arg(flag.as_str());
        }
    }
    let ok = match cmd.status() {
        Ok(status) => status.success(),
        Err(_) => false,
    };
    let _ = fs::remove_file(src.as_str());
    ok
}
