// Detects whether the compiler offers the error-request API
// (`core::error::Request`, `Error::provide`), which is unstable: it compiles
// on nightly or under RUSTC_BOOTSTRAP=1. Generated `provide` methods need it:
// the runtime's `provide!` keeps them, and `MorvaneProvide` exists, only when
// the probe compiles; elsewhere types with backtrace fields go without.
// derive/provide_probe.rs runs a probe of the same make for the derive; the
// two stay apart because each package must build on its own.

// Plain code (no closures or iterator adapters): this script is compiled
// unoptimised on the way to a user's first build, and each generic std
// function it uses is compiled again for it.

use std::env;
use std::fs;
use std::mem::ManuallyDrop;
use std::path::Path;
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
    let Some(out_dir) = env::var_os("OUT_DIR") else {
        return false;
    };
    let src = Path::new(&out_dir).join("probe_provide.rs").into_os_string();
    if fs::write(&src, PROBE).is_err() {
        return false;
    }
    let rustc = match env::var_os("RUSTC") {
        Some(rustc) => rustc,
        None => "rustc".into(),
    };
    // Honour a wrapper the way cargo does, so the probe sees the same compiler.
    // Never dropped: a `Command`'s destructor would be compiled into this
    // script, with cleanup code wherever one is alive.
    let mut cmd = match env::var_os("RUSTC_WRAPPER") {
        Some(wrapper) if !wrapper.is_empty() => {
            let mut c = ManuallyDrop::new(Command::new(&wrapper));
            c.arg(&rustc);
            c
        }
        _ => ManuallyDrop::new(Command::new(&rustc)),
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
        cmd.arg("--target").arg(&target);
    }
    // Flags like `-Zallow-features` change what compiles; pass the same ones
    // (separated by 0x1f, empty ones left out).
    if let Ok(flags) = env::var("CARGO_ENCODED_RUSTFLAGS") {
        let bytes = flags.as_bytes();
        let (mut start, mut i) = (0, 0);
        while i <= bytes.len() {
            if i == bytes.len() || bytes[i] == 0x1f {
                if start < i {
                    cmd.arg(&flags[start..i]);
                }
                start = i + 1;
            }
            i += 1;
        }
    }
    let ok = match cmd.status() {
        Ok(status) => status.success(),
        Err(_) => false,
    };
    let _ = fs::remove_file(&src);
    ok
}
