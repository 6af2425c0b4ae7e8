// Detects whether the compiler offers the error-request API
// (`core::error::Request`, `Error::provide`), which is unstable: it compiles
// on nightly or under RUSTC_BOOTSTRAP=1. Generated `provide` methods need it:
// the runtime's `provide!` keeps them, and `MorvaneProvide` exists, only when
// the probe compiles; elsewhere types with backtrace fields go without.
// derive/provide_probe.rs runs a probe of the same make for the derive; the
// two stay apart because each package must build on its own.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::PathBuf;
use std::process::{Command, Stdio};

const PROBE: &str = r#"
#![feature(error_generic_member_access)]
#![no_std]
use core::error::{Error, Request};
pub fn probe<'a>(e: &'a (dyn Error + 'static), request: &mut Request<'a>) {
    e.provide(request);
    request.provide_ref::<u8>(&0);
}
"#;

fn main() {
    println!("cargo::rerun-if-changed=build.rs");
    println!("cargo::rerun-if-env-changed=RUSTC_BOOTSTRAP");
    println!("cargo::rustc-check-cfg=cfg(morvane_provide)");
    if probe_compiles() {
        println!("cargo::rustc-cfg=morvane_provide");
    }
}

fn probe_compiles() -> bool {
    let Some(out_dir) = env::var_os("OUT_DIR").map(PathBuf::from) else {
        return false;
    };
    let src = out_dir.join("probe_provide.rs");
    if fs::write(&src, PROBE).is_err() {
        return false;
    }
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc"));
    // Honour a wrapper the way cargo does, so the probe sees the same compiler.
    let mut cmd = match env::var_os("RUSTC_WRAPPER").filter(|w| !w.is_empty()) {
        Some(wrapper) => {
            let mut c = Command::new(wrapper);
            c.arg(&rustc);
            c
        }
        None => Command::new(&rustc),
    };
    cmd.arg("--edition=2021")
        .arg("--crate-name=morvane_probe")
        .arg("--crate-type=lib")
        .arg("--emit=metadata")
        .arg("--cap-lints=allow")
        .arg("--out-dir")
        .arg(&out_dir)
        .arg(&src)
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::null());
    if let Some(target) = env::var_os("TARGET") {
        cmd.arg("--target").arg(target);
    }
    // Flags like `-Zallow-features` change what compiles; pass the same ones.
    if let Ok(flags) = env::var("CARGO_ENCODED_RUSTFLAGS") {
        cmd.args(flags.split('\x1f').filter(|f| !f.is_empty()));
    }
    let ok = cmd.status().map(|s| s.success()).unwrap_or(false);
    let _ = fs::remove_file(&src);
    ok
}
