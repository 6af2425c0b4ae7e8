#!/usr/bin/env python3
"""Whole-compiler benchmark: `cargo check` of a crate of derived error types
against the same crate with the implementations written out by hand.

    bench/compile.py [-n TYPES] [-r ROUNDS] [--keep] [--morvane DIR] [--before DIR]
                     [--no-syn] [--instructions]

Generates two crates under target/bench-compile with N error types each
(default 2000; alternately a five-variant enum that uses every attribute
form and a generic struct): `derived` writes `#[derive(Error)]`, `hand`
carries what the derive generates for the same items, printed by
`morvane-expand`. Both share one target directory, so the dependencies
(the runtime and the derive) are built once, before the first round.

Each round cleans both crates' own artifacts and checks them one after the
other, under `RUSTC_BOOTSTRAP=1` with `-Z time-passes`. Reported per flavour
are the medians of: the wall and CPU time of `cargo check`, the peak
resident memory of the compiler, and rustc's macro-expansion time. The
ratios derived/hand and the derive's own cost per item (the difference of
the expansion times divided by N) are medians of the per-round figures.
`--morvane DIR` measures another checkout (an older commit, say) with this
script; `--before DIR` adds that checkout's derive as a flavour `before`
in the same rounds, for figures before and after a change from one run.

Beside them, unless `--no-syn`: `syn`, the same items under a minimal
derive that parses the item with syn and emits two trivial impls
(`Display` writing nothing and `Error`), and `synhand`, those impls written
out. Its expansion cost per item (syn minus synhand) is what the derive's
own (derived minus hand) is held against. syn, quote and proc-macro2 come
from Debian's packages (`apt-get install librust-syn-dev librust-quote-dev
librust-proc-macro2-dev`), reached through a `[source]` replacement in the
scratch directory's cargo config: a benchmark-only dependency, never one
of morvane's.

`--instructions` counts instead of timing, for machines too busy for steady
times: one check of each flavour runs under valgrind's callgrind (slow: use
a smaller N, say 100), which reports the instructions of the whole check
and of macro expansion.
"""

import argparse
import os
import re
import resource
import shlex
import shutil
import statistics
import subprocess
import sys
import time

# The morvane checkout under test: this script's own, or --morvane DIR.
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PRELUDE = """\
#![feature(error_generic_member_access)]
#![allow(dead_code, non_shorthand_field_patterns)]

use std::backtrace::Backtrace;
use std::fmt;
use std::io;
use std::num::ParseIntError;

pub fn write_code(code: &u32, _trace: &Backtrace, f: &mut fmt::Formatter) -> fmt::Result {
    write!(f, "code {code:#06x}")
}
"""


def enum_item(i, derived):
    """A five-variant enum: named placeholders and a `#[source]`, positional
    ones with format specs and an extra argument, transparent with
    `#[from]`, `#[from]` beside a backtrace, and a formatting function."""
    a = (lambda s: s) if derived else (lambda s: "")
    return f"""\
#[derive(Debug{", morvane::Error" if derived else ""})]
pub enum Enum{i} {{
    {a('#[error("cannot read {path}: {source}")]')}
    Read {{ path: String, {a('#[source]')} source: io::Error }},
    {a('#[error("line {0}, column {1:>4}: {2:?} ({n} bytes)", n = .2.len())]')}
    Syntax(usize, usize, String),
    {a('#[error(transparent)]')}
    Io({a('#[from]')} io::Error),
    {a('#[error("bad number: {source}")]')}
    Parse {{ {a('#[from]')} source: ParseIntError, {a('#[backtrace]')} trace: Backtrace }},
    {a('#[error(fmt = write_code)]')}
    Code(u32, {a('#[backtrace]')} Backtrace),
}}
"""


def struct_item(i, derived):
    """A generic struct with a lifetime, bounds, a default and a where clause."""
    a = (lambda s: s) if derived else (lambda s: "")
    return f"""\
#[derive(Debug{", morvane::Error" if derived else ""})]
{a('#[error("wrapped {inner:?} at {position}")]')}
pub struct Struct{i}<'a, T: fmt::Debug, E = io::Error>
where
    E: std::error::Error + 'static,
{{
    inner: &'a T,
    position: usize,
    {a('#[source]')}
    cause: E,
}}
"""


def items(n, derived):
    parts = []
    for i in range(n):
        parts.append((enum_item if i % 2 == 0 else struct_item)(i, derived))
    return "\n".join(parts)


def syn_items(n):
    """The items under the syn derive, attributes and all."""
    return items(n, True).replace("morvane::Error", "bench_syn_derive::Error")


def syn_impls(n):
    """What the syn derive writes for the items, written out."""
    out = []
    for i in range(n):
        if i % 2 == 0:
            head, name, where = "", f"Enum{i}", ""
        else:
            head, name = "<'a, T: fmt::Debug, E>", f"Struct{i}<'a, T, E>"
            where = " where E: std::error::Error + 'static"
        out.append(f"impl{head} ::core::fmt::Display for {name}{where} {{ fn fmt(&self, _f: "
                   f"&mut ::core::fmt::Formatter) -> ::core::fmt::Result {{ Ok(()) }} }}\n"
                   f"impl{head} ::std::error::Error for {name}{where} {{}}\n")
    return "".join(out)


SYN_DERIVE = """\
extern crate proc_macro;

use quote::quote;

#[proc_macro_derive(Error, attributes(error, source, from, backtrace))]
pub fn derive_error(input: proc_macro::TokenStream) -> proc_macro::TokenStream {
    let input = syn::parse_macro_input!(input as syn::DeriveInput);
    let name = &input.ident;
    let (impl_generics, type_generics, where_clause) = input.generics.split_for_impl();
    quote!(
        impl #impl_generics ::core::fmt::Display for #name #type_generics #where_clause {
            fn fmt(&self, _f: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
                Ok(())
            }
        }
        impl #impl_generics ::std::error::Error for #name #type_generics #where_clause {}
    )
    .into()
}
"""

DEBIAN_REGISTRY = "/usr/share/cargo/registry"


def syn_available():
    if not os.path.isdir(DEBIAN_REGISTRY):
        return False
    have = os.listdir(DEBIAN_REGISTRY)
    return all(any(d.startswith(p) for d in have) for p in ("syn-1.", "quote-1.", "proc-macro2-1."))


def ensure_syn():
    """Installs Debian's syn, quote and proc-macro2 if they are missing."""
    if syn_available():
        return
    packages = ["librust-syn-dev", "librust-quote-dev", "librust-proc-macro2-dev"]
    if os.geteuid() == 0 and shutil.which("apt-get"):
        print("installing " + " ".join(packages) + " ...", flush=True)
        subprocess.run(["apt-get", "install", "-y", "-q"] + packages, check=False,
                       capture_output=True)
    if not syn_available():
        sys.exit("the syn comparison needs Debian's packages: apt-get install " +
                 " ".join(packages) + " (or run with --no-syn)")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def quiet(cmd, **kw):
    """Runs `cmd`, showing its output only if it fails."""
    p = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if p.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed:\n{p.stdout[-4000:]}{p.stderr[-4000:]}")


def morvane_expand(work):
    tool = os.environ.get("MORVANE_EXPAND")
    if tool:
        return tool
    build = os.path.join(ROOT, "target", "bench-tools")
    quiet(["cmake", "-S", os.path.join(ROOT, "derive", "core"), "-B", build,
           "-DCMAKE_BUILD_TYPE=Release", "-DMORVANE_TESTS=OFF"])
    quiet(["cmake", "--build", build, "--target", "morvane-expand", "-j", str(os.cpu_count() or 2)])
    return os.path.join(build, "morvane-expand")


def write_crate(work, name, source, deps=None, lib=""):
    path = os.path.join(work, name)
    os.makedirs(os.path.join(path, "src"), exist_ok=True)
    if deps is None:
        deps = f'morvane = {{ path = "{ROOT}" }}'
    with open(os.path.join(path, "Cargo.toml"), "w") as f:
        f.write(f"""\
[package]
name = "bench_{name}"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
{deps}
{lib}
[workspace]
""")
    with open(os.path.join(path, "src", "lib.rs"), "w") as f:
        f.write(source)
    return path


def generate(work, n, before, syn):
    """The crates of each flavour, in the order of the first round."""
    derived_src = PRELUDE + "\n" + items(n, True)
    crates = {"derived": write_crate(work, "derived", derived_src)}
    tool = morvane_expand(work)
    out = subprocess.run([tool, "--no-rustfmt", os.path.join(crates["derived"], "src", "lib.rs")],
                         check=True, capture_output=True, text=True).stdout
    crates["hand"] = write_crate(work, "hand", PRELUDE + "\n" + items(n, False) + "\n" + out)
    if before:
        crates["before"] = write_crate(work, "before", derived_src,
                                       deps=f'morvane = {{ path = "{before}" }}')
    if syn:
        # Debian's registry directory in place of crates.io, for this
        # scratch directory only.
        os.makedirs(os.path.join(work, ".cargo"), exist_ok=True)
        with open(os.path.join(work, ".cargo", "config.toml"), "w") as f:
            f.write(f'[source.crates-io]\nreplace-with = "debian"\n\n'
                    f'[source.debian]\ndirectory = "{DEBIAN_REGISTRY}"\n')
        write_crate(work, "syn_derive", SYN_DERIVE, deps='syn = "1"\nquote = "1"\nproc-macro2 = "1"',
                    lib="\n[lib]\nproc-macro = true\n")
        crates["syn"] = write_crate(work, "syn", PRELUDE + "\n" + syn_items(n),
                                    deps='bench_syn_derive = { path = "../syn_derive" }')
        crates["synhand"] = write_crate(work, "synhand",
                                        PRELUDE + "\n" + items(n, False) + "\n" + syn_impls(n),
                                        deps="")
    return crates


# `time:   0.123; rss:   50MB ->   60MB (  +10MB)	macro_expand_crate`
PASS_LINE = re.compile(r"time:\s*([0-9.]+);.*?\s(\S+)\s*$")


def check(crate, env, target):
    """One `cargo check` of the crate's own code; its figures."""
    name = "bench_" + os.path.basename(crate)
    run(["cargo", "clean", "--quiet", "-p", name, "--target-dir", target], cwd=crate, env=env)
    # A child of its own, so that its rusage (peak memory above all) is
    # this check's alone.
    probe = (
        "import resource, subprocess, sys, time\n"
        "t = time.perf_counter()\n"
        "p = subprocess.run(sys.argv[1:], capture_output=True, text=True)\n"
        "w = time.perf_counter() - t\n"
        "r = resource.getrusage(resource.RUSAGE_CHILDREN)\n"
        "sys.stderr.write(p.stderr)\n"
        "print(p.returncode, w, r.ru_utime + r.ru_stime, r.ru_maxrss)\n"
    )
    cmd = [sys.executable, "-c", probe, "cargo", "rustc", "--quiet", "--lib", "--profile", "check",
           "--target-dir", target, "--", "-Z", "time-passes"]
    p = subprocess.run(cmd, cwd=crate, env=env, capture_output=True, text=True)
    status, wall, cpu, rss_kb = p.stdout.split()
    if int(status) != 0:
        sys.exit(f"cargo check of {crate} failed:\n{p.stderr[-4000:]}")
    passes = {}
    for line in p.stderr.splitlines():
        m = PASS_LINE.search(line)
        if m:
            passes.setdefault(m.group(2), float(m.group(1)))
    expand = passes.get("macro_expand_crate", passes.get("expand_crate"))
    if expand is None:
        sys.exit("no macro expansion line in rustc's -Z time-passes output")
    return {"wall": float(wall), "cpu": float(cpu), "rss": int(rss_kb) / 1024.0,
            "expand": expand}


def count_instructions(crate, env, target):
    """Instructions of one check of the crate's own code: the total and the
    macro expansion's, from callgrind."""
    name = "bench_" + os.path.basename(crate)
    run(["cargo", "clean", "--quiet", "-p", name, "--target-dir", target], cwd=crate, env=env)
    p = subprocess.run(["cargo", "check", "-v", "--target-dir", target], cwd=crate, env=env,
                       capture_output=True, text=True)
    cmd = None
    for line in p.stderr.splitlines():
        m = re.match(r"\s*Running `(.*)`$", line)
        if m and f"--crate-name {name} " in m.group(1):
            cmd = shlex.split(m.group(1))
    if p.returncode != 0 or cmd is None:
        sys.exit(f"cannot find the rustc command of {name}:\n{p.stderr[-4000:]}")
    out = os.path.join(target, f"{name}.callgrind")
    v = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + cmd,
                       cwd=crate, env=env, capture_output=True, text=True)
    total = re.search(r"Collected : (\d+)", v.stderr)
    if v.returncode != 0 or not total:
        sys.exit(f"valgrind failed on {name}:\n{v.stderr[-4000:]}")
    a = subprocess.run(["callgrind_annotate", "--inclusive=yes", out], capture_output=True,
                       text=True).stdout
    expand = re.search(r"^\s*([\d,]+) .*MacroExpander>::expand_crate", a, re.M)
    os.remove(out)
    return int(total.group(1)), int(expand.group(1).replace(",", "")) if expand else 0


def instructions(args, crates, env, target):
    counts = {name: count_instructions(crate, env, target) for name, crate in crates.items()}
    print(f"instructions of one check, {args.types} types:")
    for name, (total, expand) in counts.items():
        print(f"  {name:8} {total:>15,} (expansion {expand:,})")
    h = counts["hand"]
    own = {}
    for name, base in (("derived", "hand"), ("before", "hand"), ("syn", "synhand")):
        if name in counts:
            own[name] = (counts[name][1] - counts[base][1]) / args.types
            print(f"  {name}: expansion cost per item ({name} - {base}): {own[name]:,.0f} instructions")
    for name in ("derived", "before"):
        if name in counts:
            print(f"  {name}/hand: whole check {counts[name][0] / h[0]:.3f}")
            if "syn" in own:
                print(f"  {name} expansion cost / syn's: {own[name] / own['syn']:.3f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("-n", "--types", type=int, default=2000, help="error types per crate")
    ap.add_argument("-r", "--rounds", type=int, default=5, help="rounds (medians are printed)")
    ap.add_argument("--keep", action="store_true", help="keep the generated crates")
    ap.add_argument("--morvane", metavar="DIR", help="the morvane checkout to measure")
    ap.add_argument("--before", metavar="DIR",
                    help="also measure the derive of this checkout, as flavour `before`")
    ap.add_argument("--no-syn", action="store_true", help="leave out the syn-based derive")
    ap.add_argument("--instructions", action="store_true",
                    help="count instructions under callgrind instead of timing")
    args = ap.parse_args()
    global ROOT
    if args.morvane:
        ROOT = os.path.abspath(args.morvane)

    work = os.path.join(ROOT, "target", "bench-compile")
    target = os.path.join(work, "target")
    for name in ("derived", "hand", "before", "syn", "synhand", "syn_derive"):
        shutil.rmtree(os.path.join(work, name), ignore_errors=True)
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, RUSTC_BOOTSTRAP="1", CARGO_INCREMENTAL="0",
               CARGO_NET_OFFLINE="true", CARGO_TERM_COLOR="never")

    if not args.no_syn:
        ensure_syn()
    before = os.path.abspath(args.before) if args.before else None
    crates = generate(work, args.types, before, not args.no_syn)
    print(f"{args.types} error types per crate; building the dependencies ...", flush=True)
    for crate in crates.values():
        quiet(["cargo", "check", "--quiet", "--target-dir", target], cwd=crate, env=env)

    if args.instructions:
        instructions(args, crates, env, target)
        return

    names = list(crates)
    results = {name: [] for name in names}
    for r in range(args.rounds):
        line = [f"round {r + 1}:"]
        # Rotate which flavour goes first, so that a drift in the machine's
        # load does not always favour the same one.
        k = r % len(names)
        for name in names[k:] + names[:k]:
            m = check(crates[name], env, target)
            results[name].append(m)
            line.append(f"{name} {m['wall']:.2f} s, {m['cpu']:.2f} s cpu, "
                        f"{m['rss']:.0f} MB, expand {m['expand']:.3f} s;")
        print(" ".join(line), flush=True)

    med = {name: {k: statistics.median(m[k] for m in ms) for k in ms[0]}
           for name, ms in results.items()}
    print(f"\nmedians of {args.rounds} rounds, {args.types} types:")
    print(f"  {'':8} {'wall s':>8} {'cpu s':>8} {'peak MB':>8} {'expand s':>9}")
    for name in names:
        m = med[name]
        print(f"  {name:8} {m['wall']:8.2f} {m['cpu']:8.2f} {m['rss']:8.0f} {m['expand']:9.3f}")
    # Ratios and differences are taken within each round, whose checks ran
    # back to back, then the median over the rounds: a load that changes
    # between rounds cancels out.
    def per_round(f):
        return statistics.median(f(*ms) for ms in zip(*(results[n] for n in names)))
    at = {name: i for i, name in enumerate(names)}
    def own(name, base):
        return lambda *ms: (ms[at[name]]["expand"] - ms[at[base]]["expand"]) / args.types * 1e6
    pairs = [("derived", "hand"), ("before", "hand"), ("syn", "synhand")]
    for name, base in pairs:
        if name in at:
            print(f"  {name}: expansion cost per item ({name} - {base}): "
                  f"{per_round(own(name, base)):.1f} us")
    for name in ("derived", "before"):
        if name not in at:
            continue
        ratio = lambda k: per_round(lambda *ms: ms[at[name]][k] / ms[at["hand"]][k])
        print(f"  {name}/hand: check wall {ratio('wall'):.3f}, cpu {ratio('cpu'):.3f}, "
              f"peak memory {ratio('rss'):.3f}")
        if "syn" in at:
            d, s_ = own(name, "hand"), own("syn", "synhand")
            print(f"  {name} expansion cost / syn's: "
                  f"{per_round(lambda *ms: d(*ms) / s_(*ms)):.3f}")
    if not args.keep:
        for crate in crates.values():
            shutil.rmtree(crate, ignore_errors=True)


if __name__ == "__main__":
    main()
