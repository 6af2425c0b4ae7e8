//! The choices the C++ core's build makes for each platform, from the
//! driver's name and the host's triple: the compiler family, the default
//! compiler and archivers, the library's file name and what to install.
//! Only the Linux paths run in a real build here; this runs the others.

#[path = "../derive/core/build_core.rs"]
mod build_core;

use build_core::{
    ar_style, assign_units, command_words, default_archivers, default_cxx, driver_index,
    family_by_name, install_advice, lib_file_name, program_stem, runtime_lib, undo_instrumentation,
    ArStyle, Family,
};

#[test]
fn the_driver_name_tells_the_family() {
    let cases: &[(&str, Option<Family>)] = &[
        ("cl", Some(Family::Msvc)),
        ("CL.EXE", Some(Family::Msvc)),
        (r"C:\Program Files\VS\bin\Hostx64\x64\cl.exe", Some(Family::Msvc)),
        ("clang-cl", Some(Family::ClangCl)),
        ("clang-cl-14", Some(Family::ClangCl)),
        ("/usr/bin/clang-cl.exe", Some(Family::ClangCl)),
        ("clang++", Some(Family::Clang)),
        ("clang++-14", Some(Family::Clang)),
        ("x86_64-apple-darwin-clang++", Some(Family::Clang)),
        ("g++", Some(Family::Gcc)),
        ("x86_64-w64-mingw32-g++-posix", Some(Family::Gcc)),
        ("/opt/gcc-13/bin/gcc", Some(Family::Gcc)),
        // Names that say nothing: the version text decides.
        ("c++", None),
        ("CC", None),
        ("icpx", None),
    ];
    for &(driver, want) in cases {
        assert!(family_by_name(program_stem(driver)) == want, "{driver}");
    }
}

#[test]
fn a_compiler_cache_is_not_the_driver() {
    let cases: &[(&[&str], usize)] = &[
        (&["g++"], 0),
        (&["ccache", "g++"], 1),
        (&["/usr/bin/sccache", "clang++"], 1),
        (&["distcc.exe", "cl"], 1),
        (&["ccache"], 0),
        (&["g++", "-m64"], 0),
    ];
    for &(words, want) in cases {
        assert_eq!(driver_index(words), want, "{words:?}");
    }
}

#[test]
fn each_host_has_its_default_tools_and_advice() {
    struct Host {
        triple: &'static str,
        cxx: &'static str,
        lib: &'static str,
        runtime: &'static str,
        advice: &'static str,
    }
    let hosts = [
        Host {
            triple: "x86_64-pc-windows-msvc",
            cxx: "cl.exe",
            lib: "morvane_core.lib",
            runtime: "",
            advice: "Visual Studio Build Tools",
        },
        Host {
            triple: "aarch64-pc-windows-msvc",
            cxx: "cl.exe",
            lib: "morvane_core.lib",
            runtime: "",
            advice: "Developer Command Prompt",
        },
        Host {
            triple: "x86_64-pc-windows-gnu",
            cxx: "c++",
            lib: "libmorvane_core.a",
            runtime: "stdc++",
            advice: "MinGW-w64",
        },
        Host {
            triple: "aarch64-apple-darwin",
            cxx: "c++",
            lib: "libmorvane_core.a",
            runtime: "c++",
            advice: "xcode-select --install",
        },
        Host {
            triple: "x86_64-unknown-freebsd",
            cxx: "c++",
            lib: "libmorvane_core.a",
            runtime: "c++",
            advice: "FreeBSD ships clang++",
        },
        Host {
            triple: "x86_64-unknown-openbsd",
            cxx: "c++",
            lib: "libmorvane_core.a",
            runtime: "c++",
            advice: "pkg_add g++",
        },
        Host {
            triple: "x86_64-unknown-linux-gnu",
            cxx: "c++",
            lib: "libmorvane_core.a",
            runtime: "stdc++",
            advice: "apt install g++",
        },
    ];
    for h in &hosts {
        assert_eq!(default_cxx(h.triple), h.cxx, "{}", h.triple);
        assert_eq!(lib_file_name("morvane_core", h.triple), h.lib, "{}", h.triple);
        // The runtime only code that uses the standard library links; cl's
        // objects name their own.
        let family = if h.cxx == "cl.exe" { Family::Msvc } else { Family::Gcc };
        assert_eq!(runtime_lib(&family, h.triple), h.runtime, "{}", h.triple);
        assert!(install_advice(h.triple).contains(h.advice), "{}", h.triple);
    }
}

#[test]
fn the_archiver_follows_the_compiler_and_the_host() {
    let cases: &[(Family, &str, &[&str])] = &[
        (Family::Msvc, "x86_64-pc-windows-msvc", &["lib.exe", "llvm-lib"]),
        (Family::ClangCl, "x86_64-pc-windows-msvc", &["llvm-lib", "lib.exe"]),
        (Family::ClangCl, "x86_64-unknown-linux-gnu", &["ar", "llvm-ar"]),
        (Family::Gcc, "x86_64-pc-windows-gnu", &["ar", "llvm-ar"]),
        (Family::Clang, "aarch64-apple-darwin", &["ar", "llvm-ar"]),
        (Family::Gcc, "x86_64-unknown-linux-gnu", &["ar", "llvm-ar"]),
    ];
    for &(family, host, want) in cases {
        assert_eq!(default_archivers(&family, host), want, "{host}");
    }
    let styles: &[(&str, ArStyle)] = &[
        ("lib.exe", ArStyle::Lib),
        ("LIB", ArStyle::Lib),
        ("llvm-lib", ArStyle::Lib),
        ("llvm-lib-14", ArStyle::Lib),
        ("ar", ArStyle::Ar),
        ("llvm-ar-14", ArStyle::Ar),
        ("x86_64-w64-mingw32-ar", ArStyle::Ar),
        ("/usr/bin/gcc-ar", ArStyle::Ar),
    ];
    for &(ar, want) in styles {
        assert!(ar_style(ar) == want, "{ar}");
    }
}

#[test]
fn a_tool_variable_is_a_program_and_its_arguments() {
    // A path with a space, as Windows installs compilers.
    let dir = std::env::temp_dir().join("morvane build tools");
    std::fs::create_dir_all(&dir).unwrap();
    let program = dir.join("cl.exe");
    std::fs::write(&program, "").unwrap();
    let program = program.to_string_lossy().into_owned();
    let cases: Vec<(String, Vec<String>)> = vec![
        ("g++".into(), vec!["g++".into()]),
        ("ccache g++ -m64".into(), vec!["ccache".into(), "g++".into(), "-m64".into()]),
        ("  clang++  ".into(), vec!["clang++".into()]),
        (program.clone(), vec![program.clone()]),
        (format!(" {program} "), vec![program.clone()]),
        ("".into(), vec![]),
    ];
    for (line, want) in &cases {
        assert_eq!(&command_words(line), want, "{line:?}");
    }
}

#[test]
fn instrumentation_is_undone_or_refused() {
    use Family::{Clang, ClangCl, Gcc, Msvc};
    // (family, user flags, Ok((flags as passed, after the essentials)) or
    // Err(the flag named)). The essentials themselves switch off the
    // sanitizers and the profilers that a later flag can switch off.
    type Want = Result<(&'static [&'static str], &'static [&'static str]), &'static str>;
    let cases: &[(Family, &[&str], Want)] = &[
        (Gcc, &["-O2", "-fsanitize=address"], Ok((&["-O2", "-fsanitize=address"], &[]))),
        (Gcc, &["--coverage", "-g"], Ok((&["-fprofile-arcs", "-ftest-coverage", "-g"], &[]))),
        (Clang, &["-coverage"], Ok((&["-fprofile-arcs", "-ftest-coverage"], &[]))),
        (
            Clang,
            &["-fsanitize-coverage=trace-pc-guard,trace-cmp"],
            Ok((
                &["-fsanitize-coverage=trace-pc-guard,trace-cmp"],
                &["-fno-sanitize-coverage=trace-pc-guard,trace-cmp"],
            )),
        ),
        (Gcc, &["-O2", "-pg"], Err("-pg")),
        (Clang, &["-pg"], Err("-pg")),
        (Gcc, &["-p"], Err("-p")),
        // clang ignores `-p`; a `-p...` that is another flag is no `-p`.
        (Clang, &["-p"], Ok((&["-p"], &[]))),
        (Gcc, &["-pipe", "-pthread"], Ok((&["-pipe", "-pthread"], &[]))),
        (Gcc, &["-finstrument-functions"], Err("-finstrument-functions")),
        (
            Clang,
            &["-finstrument-functions-after-inlining"],
            Err("-finstrument-functions-after-inlining"),
        ),
        (Clang, &["-fcs-profile-generate=/tmp/p"], Err("-fcs-profile-generate=/tmp/p")),
        // Without the instrumentation it modifies, an exclusion list is harmless.
        (
            Gcc,
            &["-finstrument-functions-exclude-file-list=a"],
            Ok((&["-finstrument-functions-exclude-file-list=a"], &[])),
        ),
        (Msvc, &["/O2", "/fsanitize=address"], Err("/fsanitize=address")),
        (Msvc, &["-fsanitize=fuzzer"], Err("-fsanitize=fuzzer")),
        (Msvc, &["/Gh"], Err("/Gh")),
        (Msvc, &["/GS", "/Zi"], Ok((&["/GS", "/Zi"], &[]))),
        (ClangCl, &["-fsanitize=address"], Ok((&["-fsanitize=address"], &[]))),
        (ClangCl, &["--coverage"], Ok((&["/clang:-fprofile-arcs", "/clang:-ftest-coverage"], &[]))),
    ];
    for (family, flags, want) in cases {
        let flags: &'static [&'static str] = flags.to_vec().leak();
        let got = undo_instrumentation(family, flags);
        assert_eq!(&got, want, "{family:?} {flags:?}");
    }
}

#[test]
fn the_units_are_even_and_the_cold_files_one_more() {
    // costs, cold (where the compiler has a level for them), the unit count
    // and whether MORVANE_DERIVE_UNITS set it, the job limit; then each
    // source's unit, the number of units and whether the last is cold.
    type Case =
        (&'static [usize], &'static [bool], usize, bool, usize, &'static [usize], usize, bool);
    const F: bool = false;
    const T: bool = true;
    let cases: &[Case] = &[
        // g++: no cold files, costliest first into the lightest unit.
        (&[5, 4, 3, 3, 1], &[F, F, F, F, F], 3, F, 15, &[0, 1, 2, 2, 1], 3, F),
        // clang++ with compilers to spare: the cold files are the fourth.
        (&[5, 4, 3, 3, 1], &[F, T, F, T, F], 3, F, 15, &[0, 3, 1, 3, 2], 4, T),
        // Two compilers: the cold unit follows unit 0, which holds less.
        (&[6, 2, 5, 4, 1], &[F, T, F, F, T], 2, F, 2, &[1, 2, 0, 1, 2], 3, T),
        // MORVANE_DERIVE_UNITS counts the cold unit; 1 is one unit.
        (&[5, 4, 3], &[F, T, F], 2, T, 15, &[0, 1, 0], 2, T),
        (&[5, 4, 3], &[F, T, F], 1, T, 15, &[0, 0, 0], 1, F),
        // No more units than files to fill them.
        (&[2, 1], &[T, T], 3, F, 15, &[0, 0], 1, T),
        (&[5, 1], &[F, F], 3, F, 15, &[0, 1], 2, F),
    ];
    for &(costs, cold, count, set, limit, unit_of, units, has_cold) in cases {
        let got = assign_units(costs, cold, count, set, limit);
        assert_eq!(got, (unit_of, units, has_cold), "{costs:?} {cold:?} {count} {set} {limit}");
    }
}
