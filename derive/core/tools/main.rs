//! `morvane-expand`: prints what `#[derive(morvane::Error)]` generates for
//! the items of a Rust file. The tool is C++ (morvane-expand.cpp, built with
//! the core by build.rs); this is its entry.

use std::ffi::{c_char, c_int, CString};

extern "C" {
    fn morvane_expand_main(argc: c_int, argv: *mut *mut c_char) -> c_int;
}

fn main() {
    let mut args: Vec<CString> = Vec::new();
    for arg in std::env::args_os() {
        let text = arg.to_string_lossy().into_owned();
        match CString::new(text) {
            Ok(c) => args.push(c),
            Err(_) => {
                eprintln!("error: an argument holds a NUL byte");
                std::process::exit(2);
            }
        }
    }
    let mut argv: Vec<*mut c_char> = Vec::new();
    for arg in &args {
        argv.push(arg.as_ptr() as *mut c_char);
    }
    argv.push(std::ptr::null_mut());
    // SAFETY: `argv` holds `args.len()` NUL-terminated strings that outlive
    // the call, then a null, as C's `main` receives them.
    let status = unsafe { morvane_expand_main(args.len() as c_int, argv.as_mut_ptr()) };
    // The C++ side writes through C's stdout, which exit flushes.
    std::process::exit(status);
}
