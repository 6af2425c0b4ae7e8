//! The derive's build script when it cannot build the C++ core: its message
//! must be the first thing cargo shows (no directives before it), and must
//! name the compiler it tried and where that came from.
//!
//! Each case runs cargo on the derive crate in a target directory of its
//! own, so the failing build script never touches the one the other tests
//! use; the cases run at once.

use std::path::Path;
use std::process::Command;

struct Case {
    name: &'static str,
    cxx: Option<&'static str>,
    // `HOST_CXX`, which names the build machine's compiler before `CXX`.
    host_cxx: Option<&'static str>,
    cxxflags: Option<&'static str>,
    // Texts the message must hold, in this order.
    says: &'static [&'static str],
}

const CASES: &[Case] = &[
    Case {
        name: "missing",
        cxx: Some("/nonexistent/morvane-c++"),
        host_cxx: None,
        cxxflags: None,
        says: &[
            "morvane-derive: cannot run the C++ compiler `/nonexistent/morvane-c++` (from CXX): \
             not found",
            "morvane-derive needs a C++20 compiler",
        ],
    },
    Case {
        name: "fails",
        cxx: Some("false"),
        host_cxx: None,
        cxxflags: None,
        says: &["morvane-derive: the C++ compiler `false` (from CXX) failed to run"],
    },
    Case {
        name: "no-std-headers",
        cxx: None,
        host_cxx: None,
        // The build's own -std=c++20 comes after the user's flags; flags
        // that take the standard headers away still break it.
        cxxflags: Some("-nostdinc++"),
        says: &[
            "morvane-derive: the C++ compiler `c++` (the default; set CXX to choose another) \
             compiles C++20, but not with the flags in CXXFLAGS (`-nostdinc++`)",
            "compare",
        ],
    },
    Case {
        // A compiler that reads the sources as C stands for one without C++20.
        name: "no-cxx20",
        cxx: Some("c++ -x c"),
        host_cxx: None,
        cxxflags: None,
        says: &[
            "morvane-derive: the C++ compiler `c++ -x c` (from CXX) does not compile C++20",
            "morvane-derive needs a C++20 compiler",
        ],
    },
    Case {
        // Instrumentation that no later flag undoes: the library would need
        // a runtime rustc does not load.
        name: "profiling",
        cxx: None,
        host_cxx: None,
        cxxflags: Some("-O2 -pg"),
        says: &[
            "morvane-derive: `-pg` in CXXFLAGS makes the C++ code call a profiling or sanitizer \
             runtime that rustc does not load with a proc macro",
            "take it out of CXXFLAGS, or set HOST_CXXFLAGS",
        ],
    },
    Case {
        // The driver copied away from its own compilers stands for a gcc
        // without g++: it runs, but finds no cc1plus.
        name: "no-cc1plus",
        cxx: Some(NO_CC1PLUS),
        host_cxx: None,
        cxxflags: None,
        says: &[
            "runs, but its C++ compiler proper (cc1plus) is missing: it is a gcc without g++",
            "morvane-derive needs a C++20 compiler",
            "apt install g++",
        ],
    },
    Case {
        name: "host-form",
        cxx: Some("c++"),
        host_cxx: Some("/nonexistent/host-c++"),
        cxxflags: None,
        says: &[
            "morvane-derive: cannot run the C++ compiler `/nonexistent/host-c++` (from HOST_CXX): \
             not found",
        ],
    },
];

// Stands for the path of a copy of g++'s driver (see the case).
const NO_CC1PLUS: &str = "<g++ without cc1plus>";

/// g++'s driver, copied into a directory of its own, where it finds none of
/// the compilers it starts; None without g++.
fn driver_without_cc1plus(root: &Path) -> Option<String> {
    let which = Command::new("sh").args(["-c", "command -v g++"]).output().ok()?;
    let found = String::from_utf8(which.stdout).ok()?;
    let real = std::fs::canonicalize(found.trim()).ok()?;
    let dir = root.join("target").join("build-messages").join("no-cc1plus-bin");
    std::fs::create_dir_all(&dir).ok()?;
    let copy = dir.join("g++");
    std::fs::copy(real, &copy).ok()?;
    Some(copy.to_string_lossy().into_owned())
}

#[test]
fn build_script_failures_come_first_and_name_the_compiler() {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let no_cc1plus = driver_without_cc1plus(root);
    let mut running = Vec::new();
    for case in CASES {
        let mut cmd = Command::new(&cargo);
        cmd.current_dir(root)
            .args(["build", "--quiet", "--offline", "-p", "morvane-derive", "--target-dir"])
            .arg(root.join("target").join("build-messages").join(case.name))
            .env("CARGO_TERM_COLOR", "never");
        // Only the case's own tool variables.
        for (key, _) in std::env::vars_os() {
            let key = key.to_string_lossy();
            if key.starts_with("CXX") || key.starts_with("HOST_CXX") {
                cmd.env_remove(&*key);
            }
        }
        match case.cxx {
            Some(NO_CC1PLUS) => match &no_cc1plus {
                Some(path) => cmd.env("CXX", path),
                None => panic!("the case {} needs g++", case.name),
            },
            Some(cxx) => cmd.env("CXX", cxx),
            None => &mut cmd,
        };
        if let Some(cxx) = case.host_cxx {
            cmd.env("HOST_CXX", cxx);
        }
        if let Some(flags) = case.cxxflags {
            cmd.env("CXXFLAGS", flags);
        }
        let child = cmd
            .stdout(std::process::Stdio::null())
            .stderr(std::process::Stdio::piped())
            .spawn()
            .expect("cargo runs");
        running.push((case, child));
    }
    let mut failures = Vec::new();
    for (case, child) in running {
        let out = child.wait_with_output().expect("cargo runs");
        let stderr = String::from_utf8_lossy(&out.stderr);
        let mut problems = Vec::new();
        if out.status.success() {
            problems.push("the build succeeded".to_string());
        }
        // cargo shows a failed script's stdout before its stderr; there must
        // be none, so that the message comes first.
        if stderr.contains("--- stdout") || stderr.contains("cargo:") {
            problems.push("directives printed before the message".to_string());
        }
        let mut rest = &stderr[..];
        for text in case.says {
            match rest.find(text) {
                Some(at) => rest = &rest[at + text.len()..],
                None => problems.push(format!("missing (in order): {text}")),
            }
        }
        if !problems.is_empty() {
            failures.push(format!("{}: {}\n{stderr}", case.name, problems.join("; ")));
        }
    }
    assert!(failures.is_empty(), "\n{}", failures.join("\n\n"));
}
