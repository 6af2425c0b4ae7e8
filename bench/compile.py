#!/usr/bin/env python3
"""Whole-compiler benchmark: `cargo check` of a crate of derived error types
against the same impls written out, written by hand, and written by a syn
derive.

    bench/compile.py [-n COPIES] [-r ROUNDS] [--jobs N] [--no-instructions]
                     [--no-times] [--no-peer] [--backtrace] [--before DIR]
                     [--morvane DIR] [--keep]

Every flavour is a crate under target/bench-compile holding N copies
(default 200) of two items, `E0`..`E{N-1}`, a five-variant enum with every
message form, a `#[source]`, a transparent `#[from]` variant and a unit
variant, and `W0`..`W{N-1}`, a generic struct; `--backtrace` adds a third,
`B0`..`B{N-1}`, a struct with a `#[from]` source and a backtrace, whose
`provide` method (the checks have the error-request API) and the items in
its place go through the runtime's `provide!` (the syn peers, which write
no such item, are then left out):

- `hand`: the `Display`, `Error` and `From` impls as a person writes them
  (`write!(f, "...")`, `Some(source)`); the baseline;
- `expanded`: what the derive writes, printed by `morvane-expand` and
  written out;
- `derived`: `#[derive(morvane::Error)]`;
- `before`: the same under another checkout's derive (`--before DIR`);
- `peer`: the items under a derive written with syn and quote that writes,
  token by token, the very impls morvane writes for these shapes (the run
  checks that its output is morvane's, token for token);
- `textpeer`: the same derive handing its output over as one text, as
  derives that build their output with `format!` do;
- `floorpeer`: the same derive writing nothing itself: once syn has parsed
  the item, one fixed text per item shape (morvane's output for one item of
  that shape) gets the item's name and is handed over as text, the least a
  syn-based derive writing these impls can cost.

The peers run when bench/peer_derive.rs is present; the run checks each
one's output against `morvane-expand`'s, token for token, before it
measures. The peers' crate is built at cargo's default level for proc
macros and their dependencies (unoptimised, in the dev profile), the C++
core with the build script's flags, which the run prints as the build
recorded them.

The crates share one target directory, so the dependencies are built once,
before the first measurement. Two measures, side by side:

- instructions (callgrind, exact): one check of each flavour under
  valgrind, `--jobs` of them at once; the whole check and its macro
  expansion;
- times: `-r` rounds, each checking every flavour once in an order that
  rotates from round to round, under `-Z time-passes`; medians of the CPU
  time and of the expansion time, and of the per-round ratios and
  differences, which cancel a load that drifts between rounds.

A derive's own expansion cost is its crate's figure minus `expanded`'s:
the same impls, without the derive. syn, quote and proc-macro2 are
Debian's packages (`apt-get install librust-syn-dev librust-quote-dev
librust-proc-macro2-dev`), reached through a `[source]` replacement in the
scratch directory's cargo config: a benchmark-only dependency, never one of
morvane's. `--morvane DIR` measures another checkout with this script.
"""

import argparse
import concurrent.futures
import glob
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys

# The morvane checkout under test: this script's own, or --morvane DIR.
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.dirname(os.path.abspath(__file__))

PRELUDE = "#![allow(dead_code)]\n"


def enum_item(i, derive):
    a = (lambda s: s) if derive else (lambda s: "")
    d = f"{derive}, " if derive else ""
    return f"""\
#[derive({d}Debug)]
pub enum E{i} {{
    {a('#[error("failed to read {path}: {source}")]')}
    Read {{ path: String, {a('#[source]')} source: std::io::Error }},
    {a('#[error("invalid value {0:?} at {1}")]')}
    Invalid(u32, usize),
    {a('#[error(transparent)]')}
    Fmt({a('#[from]')} std::fmt::Error),
    {a('#[error("limit {limit} exceeded by {}", .over)]')}
    Limit {{ limit: u64, over: u64 }},
    {a('#[error("unknown")]')}
    Unknown,
}}
"""


def struct_item(i, derive):
    a = (lambda s: s) if derive else (lambda s: "")
    d = f"{derive}, " if derive else ""
    return f"""\
#[derive({d}Debug)]
{a('#[error("wrapped {inner}")]')}
pub struct W{i}<T: std::fmt::Debug> {{ inner: T }}
"""


def backtrace_item(i, derive):
    a = (lambda s: s) if derive else (lambda s: "")
    d = f"{derive}, " if derive else ""
    return f"""\
#[derive({d}Debug)]
{a('#[error("cannot load the file")]')}
pub struct B{i} {{ {a('#[from]')} source: std::io::Error, backtrace: std::backtrace::Backtrace }}
"""


def backtrace_hand_impls(i):
    """What a person writes for the backtrace item: the source's own offers
    first, as the derive's method does."""
    return f"""\
impl std::fmt::Display for B{i} {{
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {{
        f.write_str("cannot load the file")
    }}
}}
impl std::error::Error for B{i} {{
    fn source(&self) -> Option<&(dyn std::error::Error + 'static)> {{
        Some(&self.source)
    }}
    fn provide<'a>(&'a self, request: &mut std::error::Request<'a>) {{
        std::error::Error::provide(&self.source, request);
        request.provide_ref::<std::backtrace::Backtrace>(&self.backtrace);
    }}
}}
impl From<std::io::Error> for B{i} {{
    fn from(source: std::io::Error) -> Self {{
        B{i} {{ source, backtrace: std::backtrace::Backtrace::capture() }}
    }}
}}
"""


# Whether the crates hold the backtrace item too (--backtrace).
BACKTRACE = False


def per_copy():
    return 3 if BACKTRACE else 2


def prelude():
    gate = "#![feature(error_generic_member_access)]\n" if BACKTRACE else ""
    return gate + PRELUDE


def hand_impls(i):
    """The impls a person writes for the two items."""
    return f"""\
impl std::fmt::Display for E{i} {{
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {{
        match self {{
            E{i}::Read {{ path, source }} => write!(f, "failed to read {{path}}: {{source}}"),
            E{i}::Invalid(value, at) => write!(f, "invalid value {{value:?}} at {{at}}"),
            E{i}::Fmt(e) => std::fmt::Display::fmt(e, f),
            E{i}::Limit {{ limit, over }} => write!(f, "limit {{limit}} exceeded by {{}}", over),
            E{i}::Unknown => f.write_str("unknown"),
        }}
    }}
}}
impl std::error::Error for E{i} {{
    fn source(&self) -> Option<&(dyn std::error::Error + 'static)> {{
        match self {{
            E{i}::Read {{ source, .. }} => Some(source),
            E{i}::Fmt(e) => std::error::Error::source(e),
            _ => None,
        }}
    }}
}}
impl From<std::fmt::Error> for E{i} {{
    fn from(e: std::fmt::Error) -> Self {{
        E{i}::Fmt(e)
    }}
}}
impl<T: std::fmt::Debug + std::fmt::Display> std::fmt::Display for W{i}<T> {{
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {{
        write!(f, "wrapped {{}}", self.inner)
    }}
}}
impl<T: std::fmt::Debug + std::fmt::Display> std::error::Error for W{i}<T> {{}}
"""


def items(n, derive):
    return "\n".join(enum_item(i, derive) + "\n" + struct_item(i, derive) +
                     ("\n" + backtrace_item(i, derive) if BACKTRACE else "") for i in range(n))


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
        sys.exit("the peers need Debian's packages: apt-get install " + " ".join(packages) +
                 " (or run with --no-peer)")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def quiet(cmd, **kw):
    """Runs `cmd`, showing its output only if it fails."""
    p = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if p.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed:\n{p.stdout[-4000:]}{p.stderr[-4000:]}")
    return p


def morvane_expand():
    tool = os.environ.get("MORVANE_EXPAND")
    if tool:
        return tool
    build = os.path.join(ROOT, "target", "bench-tools")
    quiet(["cmake", "-S", os.path.join(ROOT, "derive", "core"), "-B", build,
           "-DCMAKE_BUILD_TYPE=Release", "-DMORVANE_TESTS=OFF"])
    quiet(["cmake", "--build", build, "--target", "morvane-expand", "-j", "4"])
    return os.path.join(build, "morvane-expand")


def write_crate(work, name, source, deps, lib=""):
    path = os.path.join(work, name)
    os.makedirs(os.path.join(path, "src"), exist_ok=True)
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


def tokens(text):
    """Rust text as a list of rough tokens, for comparing two outputs that
    differ only in spacing."""
    return re.findall(r'"(?:\\.|[^"\\])*"|\'[A-Za-z_]\w*|\w+|\S', text)


def floor_texts(tool):
    """morvane's output for one item of each shape, the name left as a hole:
    the floor peer's fixed texts."""
    out = subprocess.run([tool, "--no-rustfmt", "-"], input=PRELUDE + items(1, "morvane::Error"),
                         check=True, capture_output=True, text=True).stdout
    parts = re.split(r"^// #\[derive\(Error\)\] on `\w+`\n", out, flags=re.M)
    if len(parts) != 3:
        sys.exit(f"morvane-expand printed {len(parts) - 1} items for the floor's two shapes")
    return {"enum": re.sub(r"\bE0\b", "__bench_name__", parts[1]),
            "struct": re.sub(r"\bW0\b", "__bench_name__", parts[2])}


def generate(work, n, before, peer):
    """The crates of each flavour, in the order of the first round."""
    morvane = f'morvane = {{ path = "{ROOT}" }}'
    crates = {"hand": write_crate(work, "hand", prelude() + items(n, None) + "".join(
        hand_impls(i) + (backtrace_hand_impls(i) if BACKTRACE else "") for i in range(n)),
        deps=morvane)}
    derived_src = prelude() + items(n, "morvane::Error")
    derived = write_crate(work, "derived", derived_src, deps=morvane)
    out = subprocess.run([morvane_expand(), "--no-rustfmt", os.path.join(derived, "src", "lib.rs")],
                         check=True, capture_output=True, text=True).stdout
    # The written-out patterns name each field (`{ source: source, .. }`).
    crates["expanded"] = write_crate(
        work, "expanded", "#![allow(non_shorthand_field_patterns)]\n" + prelude() + items(n, None) +
        out, deps=morvane)
    crates["derived"] = derived
    if before:
        crates["before"] = write_crate(work, "before", derived_src,
                                       deps=f'morvane = {{ path = "{before}" }}')
    if peer:
        # Debian's registry directory in place of crates.io, for this
        # scratch directory only.
        os.makedirs(os.path.join(work, ".cargo"), exist_ok=True)
        with open(os.path.join(work, ".cargo", "config.toml"), "w") as f:
            f.write(f'[source.crates-io]\nreplace-with = "debian"\n\n'
                    f'[source.debian]\ndirectory = "{DEBIAN_REGISTRY}"\n')
        with open(os.path.join(BENCH, "peer_derive.rs")) as f:
            peer_src = f.read()
        peer_dir = write_crate(work, "peer_derive", peer_src,
                               deps='syn = "1"\nquote = "1"\nproc-macro2 = "1"',
                               lib="\n[lib]\nproc-macro = true\n")
        os.makedirs(os.path.join(peer_dir, "floor"), exist_ok=True)
        for shape, text in floor_texts(morvane_expand()).items():
            with open(os.path.join(peer_dir, "floor", shape + ".rs"), "w") as f:
                f.write(text)
        for name, feature in (("peer", ""), ("textpeer", ', features = ["text"]'),
                              ("floorpeer", ', features = ["floor"]')):
            deps = f'{morvane}\nbench_peer_derive = {{ path = "../peer_derive"{feature} }}'
            crates[name] = write_crate(work, name,
                                       PRELUDE + items(n, "bench_peer_derive::Error"), deps=deps)
        with open(os.path.join(work, "peer_derive", "Cargo.toml"), "a") as f:
            f.write("\n[features]\ntext = []\nfloor = []\n")
    return crates, out


def check_peer_output(crates, env, target, expected, name):
    """A peer must write morvane's impls: what it hands over, dumped during
    a check, against `morvane-expand`'s output for the same items."""
    dump = os.path.join(target, f"{name}-output.rs")
    if os.path.exists(dump):
        os.remove(dump)
    crate = crates[name]
    run(["cargo", "clean", "--quiet", "-p", f"bench_{name}", "--target-dir", target], cwd=crate,
        env=env)
    quiet(["cargo", "check", "--quiet", "--target-dir", target], cwd=crate,
          env=dict(env, BENCH_PEER_DUMP=dump))
    with open(dump) as f:
        got = tokens(f.read())
    want = tokens(re.sub(r"^//.*$", "", expected, flags=re.M))
    if got != want:
        at = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w), min(len(got), len(want)))
        sys.exit("%s's output is not morvane's: at token %d, it has %r, morvane %r" %
                 (name, at, " ".join(got[at:at + 30]), " ".join(want[at:at + 30])))


# `time:   0.123; rss:   50MB ->   60MB (  +10MB)	macro_expand_crate`
PASS_LINE = re.compile(r"time:\s*([0-9.]+);.*?\s(\S+)\s*$")


def check(crate, env, target):
    """One `cargo check` of the crate's own code; its figures."""
    name = "bench_" + os.path.basename(crate)
    run(["cargo", "clean", "--quiet", "-p", name, "--target-dir", target], cwd=crate, env=env)
    # A child of its own, so that its rusage is this check's alone.
    probe = (
        "import resource, subprocess, sys, time\n"
        "t = time.perf_counter()\n"
        "p = subprocess.run(sys.argv[1:], capture_output=True, text=True)\n"
        "w = time.perf_counter() - t\n"
        "r = resource.getrusage(resource.RUSAGE_CHILDREN)\n"
        "sys.stderr.write(p.stderr)\n"
        "print(p.returncode, w, r.ru_utime + r.ru_stime)\n"
    )
    cmd = [sys.executable, "-c", probe, "cargo", "rustc", "--quiet", "--lib", "--profile", "check",
           "--target-dir", target, "--", "-Z", "time-passes"]
    p = subprocess.run(cmd, cwd=crate, env=env, capture_output=True, text=True)
    status, wall, cpu = p.stdout.split()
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
    return {"wall": float(wall), "cpu": float(cpu), "expand": expand}


def rustc_command(crate, env, target):
    """The rustc command line cargo runs to check the crate's own code."""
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
    return cmd


def count_instructions(name, crate, cmd, env, target):
    """Instructions of one check of the crate's own code under callgrind."""
    out = os.path.join(target, f"bench_{name}.callgrind")
    v = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + cmd,
                       cwd=crate, env=env, capture_output=True, text=True)
    total = re.search(r"Collected : (\d+)", v.stderr)
    if v.returncode != 0 or not total:
        sys.exit(f"valgrind failed on {name}:\n{v.stderr[-4000:]}")
    os.remove(out)
    return int(total.group(1))


def instructions(crates, env, target, jobs):
    # Each flavour's command first, one after the other (cargo locks the
    # target directory), then the counts in parallel: callgrind's are exact
    # whatever else runs.
    cmds = {name: rustc_command(crate, env, target) for name, crate in crates.items()}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {name: pool.submit(count_instructions, name, crates[name], cmds[name], env,
                                     target) for name in crates}
        return {name: f.result() for name, f in futures.items()}


def times(crates, env, target, rounds):
    names = list(crates)
    results = {name: [] for name in names}
    for r in range(rounds):
        line = [f"round {r + 1}:"]
        # Rotate which flavour goes first, so that a drift in the machine's
        # load does not always favour the same one.
        k = r % len(names)
        for name in names[k:] + names[:k]:
            m = check(crates[name], env, target)
            results[name].append(m)
            line.append(f"{name} {m['cpu']:.2f} s cpu, expand {m['expand']:.3f} s;")
        print(" ".join(line), flush=True)
    return results


def core_build(target):
    """The compiler and flags derive/build.rs used for the core, as the
    build recorded them (its newest build in the target directory)."""
    pattern = os.path.join(target, "debug", "build", "morvane-derive-*", "out",
                           "compile-command.txt")
    found = sorted(glob.glob(pattern), key=os.path.getmtime)
    if not found:
        sys.exit(f"the derive's build left no {pattern}")
    with open(found[-1]) as f:
        line = f.read().strip()
    words = shlex.split(line.split(": ", 1)[1])
    wrappers = ("ccache", "sccache", "distcc", "buildcache")
    driver = words[1] if len(words) > 1 and os.path.basename(words[0]) in wrappers else words[0]
    v = subprocess.run([driver, "--version"], capture_output=True, text=True)
    version = v.stdout.splitlines()[0] if v.returncode == 0 and v.stdout else "version unknown"
    return f"{version}\n  {line}"


LABELS = {
    "hand": "hand-written impls",
    "expanded": "morvane's output written out",
    "derived": "#[derive(morvane::Error)]",
    "before": "#[derive(Error)], --before",
    "peer": "syn + quote derive, same output",
    "textpeer": "the same, output as one text",
    "floorpeer": "syn parse, one fixed text per shape",
}


def report(n, names, counts, results):
    print(f"\n{n} copies of each item, {per_copy() * n} items:")
    head = f"  {'flavour':34} {'instructions':>14} {'vs hand':>8}"
    if results:
        head += f" {'cpu s':>8} {'vs hand':>8} {'expand s':>9}"
    print(head)
    rounds = list(zip(*(results[name] for name in names))) if results else []
    at = {name: i for i, name in enumerate(names)}

    def per_round(f):
        return statistics.median(f(*ms) for ms in rounds)

    for name in names:
        line = f"  {LABELS[name]:34}"
        if counts:
            line += f" {counts[name] / 1e9:12.3f} G {counts[name] / counts['hand']:8.3f}"
        else:
            line += f" {'':14} {'':8}"
        if results:
            cpu = statistics.median(m["cpu"] for m in results[name])
            ratio = per_round(lambda *ms: ms[at[name]]["cpu"] / ms[at["hand"]]["cpu"])
            expand = statistics.median(m["expand"] for m in results[name])
            line += f" {cpu:8.2f} {ratio:8.3f} {expand:9.3f}"
        print(line)

    # The whole check's difference: the written-out crate parses its impls
    # before expansion, the derived one inside it. `before` writes other
    # impls, so it has no written-out crate to be held against here.
    derives = [d for d in ("derived", "peer", "textpeer", "floorpeer") if d in at]
    print("\n  expansion cost of each derive (its check minus `expanded`'s), per item:")
    own_i = {}
    for d in derives:
        line = f"    {d:9}"
        if counts:
            own_i[d] = (counts[d] - counts["expanded"]) / (per_copy() * n)
            line += f" {own_i[d] / 1e6:7.3f} M instructions"
        if results:
            us = per_round(lambda *ms: (ms[at[d]]["cpu"] - ms[at["expanded"]]["cpu"]) /
                           (per_copy() * n) * 1e6)
            line += f"  {us:7.1f} us of CPU time"
        print(line)
    def cost(name, ms):
        return ms[at[name]]["cpu"] - ms[at["expanded"]]["cpu"]

    for base, what in (("textpeer", "the text peer's"), ("floorpeer", "the floor's")):
        if base not in at:
            continue
        for d in ("derived", "peer"):
            parts = []
            if counts:
                parts.append(f"instructions {own_i[d] / own_i[base]:.3f}")
            if results:
                parts.append("time (median of per-round ratios) %.3f" %
                             per_round(lambda *ms: cost(d, ms) / cost(base, ms)))
            print(f"  {d}'s expansion cost / {what}: " + ", ".join(parts))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("-n", "--copies", type=int, default=200, help="copies of each item")
    ap.add_argument("-r", "--rounds", type=int, default=5, help="timed rounds")
    ap.add_argument("--jobs", type=int, default=3, help="callgrind runs at once")
    ap.add_argument("--no-instructions", action="store_true", help="times only")
    ap.add_argument("--no-times", action="store_true", help="instructions only")
    ap.add_argument("--no-peer", action="store_true", help="leave out the syn peers")
    ap.add_argument("--backtrace", action="store_true",
                    help="a third item, with a backtrace (the syn peers left out)")
    ap.add_argument("--keep", action="store_true", help="keep the generated crates")
    ap.add_argument("--morvane", metavar="DIR", help="the morvane checkout to measure")
    ap.add_argument("--before", metavar="DIR",
                    help="also measure the derive of this checkout, as flavour `before`")
    args = ap.parse_args()
    global ROOT, BACKTRACE
    BACKTRACE = args.backtrace
    if args.morvane:
        ROOT = os.path.abspath(args.morvane)

    work = os.path.join(ROOT, "target", "bench-compile")
    target = os.path.join(work, "target")
    for name in list(LABELS) + ["peer_derive"]:
        shutil.rmtree(os.path.join(work, name), ignore_errors=True)
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, RUSTC_BOOTSTRAP="1", CARGO_INCREMENTAL="0",
               CARGO_NET_OFFLINE="true", CARGO_TERM_COLOR="never")

    peer = not args.no_peer and not BACKTRACE and os.path.exists(os.path.join(BENCH, "peer_derive.rs"))
    if peer:
        ensure_syn()
    before = os.path.abspath(args.before) if args.before else None
    crates, expanded = generate(work, args.copies, before, peer)
    print(f"{args.copies} copies of each item; building the dependencies ...", flush=True)
    for crate in crates.values():
        quiet(["cargo", "check", "--quiet", "--target-dir", target], cwd=crate, env=env)
    print(f"core: {core_build(target)}")
    if peer:
        for name in ("peer", "textpeer", "floorpeer"):
            check_peer_output(crates, env, target, expanded, name)

    counts = None if args.no_instructions else instructions(crates, env, target, args.jobs)
    results = None if args.no_times else times(crates, env, target, args.rounds)
    report(args.copies, list(crates), counts, results)
    if not args.keep:
        for crate in crates.values():
            shutil.rmtree(crate, ignore_errors=True)


if __name__ == "__main__":
    main()
