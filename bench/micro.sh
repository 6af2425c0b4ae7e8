#!/usr/bin/env bash
# Builds and runs the core's microbenchmarks (Google Benchmark; on Debian
# `apt-get install libbenchmark-dev cmake`). The core is what users get:
# the archive the derive's build script makes (its units, and the compiler
# and flags it takes from CXX and CXXFLAGS as in any build), which it
# prints; MORVANE_BENCH_CORE=one-unit compiles the core here as one unit at
# the build script's level instead. Arguments go to the benchmark binary,
# e.g. `bench/micro.sh --benchmark_filter=expand`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/target/bench"
archive=""
if [ "${MORVANE_BENCH_CORE:-}" != one-unit ]; then
    CARGO_NET_OFFLINE=true cargo build --quiet -p morvane-derive \
        --manifest-path "$root/Cargo.toml" --target-dir "$root/target/bench-core"
    archive="$(ls -t "$root"/target/bench-core/debug/build/morvane-derive-*/out/libmorvane_core.a | head -n 1)"
    echo "core: the derive's build, $(cat "$(dirname "$archive")/compile-command.txt")" >&2
else
    echo "core: one unit, compiled here" >&2
fi
cmake -S "$root/bench" -B "$build" -DMORVANE_BENCH_CORE_ARCHIVE="$archive" >/dev/null
cmake --build "$build" --target morvane-bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exec "$build/morvane-bench" "$@"
