#!/usr/bin/env bash
# Cold build of the whole morvane stack against the smallest syn-based
# derive, side by side in one run: a user's first `cargo build` of a crate
# with one derived error type, from an empty target directory.
#
#   bench/build-time.sh [ROUNDS] [--cxx LIST] [--cpus LIST] [--split] [--also DIR]...
#
#   ROUNDS       rounds (default 4); each builds every stack once, in an
#                order that rotates from round to round
#   --cxx LIST   comma-separated C++ compilers, one morvane stack each
#                (default: $CXX, else the build script's default `c++`)
#   --cpus LIST  run every build under `taskset -c LIST` (`0,1`: two cores)
#   --split      time each rustc run through a wrapper (which costs a little
#                itself) to show the build scripts' compiles and the crates
#                apart from the rest, which is mostly the C++ core
#   --also DIR   measure the checkout in DIR too (an older commit, say), in
#                the same rounds; repeat it for more (`also`, `also2`, ...)
#
# The morvane stack is everything a user's build compiles for it: the
# build scripts (the derive's, with its API probe; older checkouts have a
# second one, the runtime crate's probe), the C++ core, the bridge crate
# and the runtime crate. The syn stack is Debian's syn
# 1.0.107 (default features), quote and proc-macro2, with unicode-ident, and
# a derive that parses the item and writes two trivial impls; it is reached
# through a `[source]` replacement in the scratch crate's cargo config and
# is never a dependency of morvane. Missing packages are installed with apt
# when the script may (root), or named.
#
# Prints each round's wall and CPU time (user + system of cargo and every
# process it waited for) per stack, with the ratios to the syn stack in that
# round, then the minimum of each stack and the ratios of the minima. The
# machine's speed drifts, so only figures from one run compare.
#
# Environment: CXXFLAGS and MORVANE_DERIVE_UNITS as the build script reads
# them; CARGO_BUILD_JOBS to limit cargo's parallelism; MORVANE_ROOT to
# measure another checkout in place of this one.
set -euo pipefail

root="${MORVANE_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds=4
split=0
cxx_list="${CXX:-}"
cpus=""
also=""
while [ $# -gt 0 ]; do
    case "$1" in
        --split) split=1 ;;
        --cxx) cxx_list="$2"; shift ;;
        --cpus) cpus="$2"; shift ;;
        --also) also="${also:+$also:}$(cd "$2" && pwd)"; shift ;;
        -h|--help) sed -n '2,37p' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) rounds="$1" ;;
    esac
    shift
done
registry=/usr/share/cargo/registry
work="$here/target/bench-build-time"
export CARGO_NET_OFFLINE=true
export CARGO_TERM_COLOR=never
export CARGO_INCREMENTAL=0

# The syn stack, from Debian's packages.
have_syn_stack() {
    [ -d "$registry/syn-1.0.107" ] && [ -d "$registry/quote-1.0.21" ] &&
        [ -d "$registry/proc-macro2-1.0.47" ] && ls -d "$registry"/unicode-ident-1.* >/dev/null 2>&1
}
if ! have_syn_stack; then
    packages="librust-syn-dev librust-quote-dev librust-proc-macro2-dev librust-unicode-ident-dev"
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        echo "installing the syn stack for the comparison: $packages" >&2
        apt-get install -y -q $packages >&2
    fi
    if ! have_syn_stack; then
        echo "bench/build-time.sh needs Debian's syn 1.0.107, quote 1.0.21 and proc-macro2 1.0.47" >&2
        echo "in $registry: apt-get install $packages" >&2
        exit 1
    fi
fi

rm -rf "$work/syn" "$work/morvane" "$work"/also*
mkdir -p "$work/syn/user/src" "$work/syn/derive/src" "$work/syn/user/.cargo"

# One derived error type in each user crate, so each derive also runs once.
morvane_user() {
    mkdir -p "$1/src"
    cat >"$1/Cargo.toml" <<EOF
[package]
name = "build_time_user"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
morvane = { path = "$2" }

[workspace]
EOF
    cat >"$1/src/lib.rs" <<'EOF'
#[derive(Debug, morvane::Error)]
#[error("the build went wrong")]
pub struct BuildError;
EOF
    (cd "$1" && cargo generate-lockfile --quiet --offline)
}
morvane_user "$work/morvane" "$root"
# The other checkouts, `also`, `also2`, ... in the order given.
n=0
IFS=: read -r -a also_dirs <<<"$also"
for dir in "${also_dirs[@]}"; do
    n=$((n + 1))
    label=also
    [ "$n" -eq 1 ] || label="also$n"
    echo "$label: $dir"
    morvane_user "$work/$label" "$dir"
done

cat >"$work/syn/user/.cargo/config.toml" <<EOF
[source.crates-io]
replace-with = "debian"

[source.debian]
directory = "$registry"
EOF
cat >"$work/syn/user/Cargo.toml" <<'EOF'
[package]
name = "build_time_user"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
syn_derive_min = { path = "../derive" }

[workspace]
EOF
cat >"$work/syn/user/src/lib.rs" <<'EOF'
#[derive(Debug, syn_derive_min::Error)]
pub struct BuildError;
EOF
cat >"$work/syn/derive/Cargo.toml" <<'EOF'
[package]
name = "syn_derive_min"
version = "0.0.0"
edition = "2021"
publish = false

[lib]
proc-macro = true

[dependencies]
proc-macro2 = "1"
quote = "1"
syn = "1"
EOF
cat >"$work/syn/derive/src/lib.rs" <<'EOF'
use proc_macro::TokenStream;
use quote::quote;

#[proc_macro_derive(Error)]
pub fn derive_error(input: TokenStream) -> TokenStream {
    let item = syn::parse_macro_input!(input as syn::DeriveInput);
    let name = &item.ident;
    let (impl_generics, ty_generics, where_clause) = item.generics.split_for_impl();
    quote! {
        impl #impl_generics ::core::fmt::Display for #name #ty_generics #where_clause {
            fn fmt(&self, f: &mut ::core::fmt::Formatter<'_>) -> ::core::fmt::Result {
                f.write_str(::core::stringify!(#name))
            }
        }
        impl #impl_generics ::std::error::Error for #name #ty_generics #where_clause {}
    }
    .into()
}
EOF
# Resolve once (offline) so that no round pays for it.
(cd "$work/syn/user" && cargo generate-lockfile --quiet --offline)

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

python3 - "$work" "$rounds" "$split" "$cxx_list" "$cpus" "$also" <<'PY'
import os, resource, shutil, subprocess, sys, time

work, rounds, split, cxx_list, cpus, also = sys.argv[1:7]
rounds, split = int(rounds), split == "1"
log = os.path.join(work, "rustc.log")
wrapper = os.path.join(work, "rustc-timer.sh")
# cargo takes a wrapper path, not a command line: give it a script.
with open(wrapper, "w") as f:
    f.write(f'#!/bin/sh\nexec "{sys.executable}" "{os.path.join(work, "rustc-timer.py")}" "$@"\n')
os.chmod(wrapper, 0o755)

base = dict(os.environ, BUILD_TIME_LOG=log)
base.pop("CXX", None)
if split:
    base["RUSTC_WRAPPER"] = wrapper
stacks = [("syn", os.path.join(work, "syn", "user"), dict(base))]
others = [d for d in also.split(":") if d]
for label in ["morvane"] + ["also" + (str(i + 1) if i else "") for i in range(len(others))]:
    for cxx in [c for c in cxx_list.split(",") if c] or [""]:
        env = dict(base)
        if cxx:
            env["CXX"] = cxx
        stacks.append((f"{label} {cxx or 'c++'}", os.path.join(work, label), env))
prefix = ["taskset", "-c", cpus] if cpus else []

# What each rustc run is, for --split: build scripts, the crates, the rest.
def part(name, crate_dir):
    if name == "build_script_build":
        return "build.rs"
    if name in ("morvane_derive", "syn_derive_min"):
        return "derive"
    if name in ("morvane", "syn", "quote", "proc_macro2", "unicode_ident"):
        return "crates"
    return "user"

def build(crate_dir, env):
    target = os.path.join(work, "target")
    shutil.rmtree(target, ignore_errors=True)
    if os.path.exists(log):
        os.remove(log)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(prefix + ["cargo", "build", "--quiet", "--target-dir", target], cwd=crate_dir,
                   env=env, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    parts = {}
    if split:
        with open(log) as f:
            for line in f:
                name, c, _ = line.split()
                k = part(name, crate_dir)
                parts[k] = parts.get(k, 0.0) + float(c)
        parts["rest"] = cpu - sum(parts.values())
    shutil.rmtree(target, ignore_errors=True)
    return wall, cpu, parts

results = {name: [] for name, _, _ in stacks}
for r in range(rounds):
    k = r % len(stacks)
    order = stacks[k:] + stacks[:k]
    got = {}
    for name, crate_dir, env in order:
        got[name] = build(crate_dir, env)
        results[name].append(got[name])
    syn_wall, syn_cpu, _ = got["syn"]
    line = []
    for name, _, _ in stacks:
        wall, cpu, parts = got[name]
        s = f"{name}: wall {wall:5.2f} s cpu {cpu:5.2f} s"
        if name != "syn":
            s += f" ({wall / syn_wall:.2f}x, {cpu / syn_cpu:.2f}x)"
        if parts:
            s += " [" + ", ".join(f"{k} {v:.2f}" for k, v in sorted(parts.items())) + "]"
        line.append(s)
    print(f"round {r + 1}: " + " | ".join(line), flush=True)

where = f"taskset -c {cpus}" if cpus else f"{os.cpu_count()} cpus"
print(f"minima of {rounds} rounds ({where}):")
syn_wall = min(x[0] for x in results["syn"])
syn_cpu = min(x[1] for x in results["syn"])
for name, _, _ in stacks:
    wall = min(x[0] for x in results[name])
    cpu = min(x[1] for x in results[name])
    ratio = "" if name == "syn" else f"  ratio to syn: wall {wall / syn_wall:.2f}, cpu {cpu / syn_cpu:.2f}"
    print(f"  {name:18} wall {wall:5.2f} s  cpu {cpu:5.2f} s{ratio}")
PY
