#!/usr/bin/env bash
# Builds and runs the core's microbenchmarks (Google Benchmark; on Debian
# `apt-get install libbenchmark-dev cmake`). The core is compiled as one
# unit at the build script's optimisation level. Arguments go to the
# benchmark binary, e.g. `bench/micro.sh --benchmark_filter=expand`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/target/bench"
cmake -S "$root/bench" -B "$build" >/dev/null
cmake --build "$build" --target morvane-bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exec "$build/morvane-bench" "$@"
