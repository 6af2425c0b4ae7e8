#!/usr/bin/env bash
# Cold build time of `morvane-derive` as a user's first build sees it: a
# scratch crate that depends on it, a clean target directory, `cargo check`.
# As a dependency the proc macro is built with the build-override profile
# (no debug info), and not incrementally, as for any registry dependency.
#
#   bench/build-time.sh [ROUNDS] [--split]      (default 5 rounds)
#
# Prints per round the wall time and the CPU time (user + system of cargo
# and of every process it waited for: rustc, the build script, the C++
# compiler), then the medians. `--split` also times each rustc run through
# a wrapper (which costs a little itself) to show the build script's
# compilation and the bridge crate apart from the rest, which is mostly the
# build script's run: the C++ core.
#
# Environment: CXX, CXXFLAGS and MORVANE_DERIVE_UNITS as the build script
# reads them; CARGO_BUILD_JOBS to limit cargo's parallelism; MORVANE_ROOT to
# measure another checkout (an older commit, say) with this script.
set -euo pipefail

root="${MORVANE_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
rounds=5
split=0
for arg in "$@"; do
    case "$arg" in
        --split) split=1 ;;
        *) rounds="$arg" ;;
    esac
done
work="$root/target/bench-build-time"
export CARGO_NET_OFFLINE=true
export CARGO_TERM_COLOR=never
export CARGO_INCREMENTAL=0

mkdir -p "$work/user/src"
cat >"$work/user/Cargo.toml" <<EOF
[package]
name = "build_time_user"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
morvane-derive = { path = "$root/derive" }

[workspace]
EOF
: >"$work/user/src/lib.rs"

# Times each rustc run cargo starts, to split the total.
cat >"$work/rustc-timer.py" <<'EOF'
import os, resource, subprocess, sys, time
args = sys.argv[1:]
start = time.perf_counter()
# Keep the jobserver's descriptors open for rustc.
status = subprocess.call(args, close_fds=False)
wall = time.perf_counter() - start
r = resource.getrusage(resource.RUSAGE_CHILDREN)
name = args[args.index("--crate-name") + 1] if "--crate-name" in args else "-"
with open(os.environ["BUILD_TIME_LOG"], "a") as f:
    f.write(f"{name} {r.ru_utime + r.ru_stime} {wall}\n")
sys.exit(status)
EOF

python3 - "$work" "$rounds" "$split" <<'PY'
import os, resource, shutil, statistics, subprocess, sys, time

work, rounds, split = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
user, target, log = os.path.join(work, "user"), os.path.join(work, "target"), os.path.join(work, "rustc.log")
# cargo takes a wrapper path, not a command line: give it a script.
wrapper = os.path.join(work, "rustc-timer.sh")
with open(wrapper, "w") as f:
    f.write(f'#!/bin/sh\nexec "{sys.executable}" "{os.path.join(work, "rustc-timer.py")}" "$@"\n')
os.chmod(wrapper, 0o755)
env = dict(os.environ, BUILD_TIME_LOG=log)
if split:
    env["RUSTC_WRAPPER"] = wrapper

rows = []
for i in range(rounds):
    shutil.rmtree(target, ignore_errors=True)
    if os.path.exists(log):
        os.remove(log)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(["cargo", "check", "--quiet", "--target-dir", target], cwd=user, env=env,
                   check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    parts = {}
    if split:
        with open(log) as f:
            for line in f:
                name, c, _ = line.split()
                parts[name] = parts.get(name, 0.0) + float(c)
    script = parts.get("build_script_build", 0.0)
    bridge = parts.get("morvane_derive", 0.0)
    # The rest: cargo itself, rustc's version probes, the scratch crate and
    # the build script's run, which is the C++ compiler's time.
    rest = cpu - script - bridge
    rows.append((wall, cpu, script, rest, bridge))
    detail = (f"  (build.rs {script:.2f}, C++ core and rest {rest:.2f}, bridge {bridge:.2f})"
              if split else "")
    print(f"round {i + 1}: wall {wall:5.2f} s  cpu {cpu:5.2f} s{detail}", flush=True)
shutil.rmtree(target, ignore_errors=True)
med = [statistics.median(r[k] for r in rows) for k in range(5)]
detail = (f" (build.rs {med[2]:.2f}, C++ core and rest {med[3]:.2f}, bridge {med[4]:.2f})"
          if split else "")
print(f"morvane-derive cold build, medians of {rounds} ({os.cpu_count()} cpus): "
      f"wall {med[0]:.2f} s, cpu {med[1]:.2f} s{detail}")
PY
