#!/usr/bin/env bash
# Builds the libFuzzer targets and runs one of them for a while.
#
#   derive/core/fuzz/run.sh TARGET SECONDS [libFuzzer flags...]
#
# TARGET is fuzz_expand (bytes as Rust text through the whole derive),
# fuzz_mutate (token-level mutants of valid items) or fuzz_wire (bytes as
# the bridge's input records). Built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (CMake option MORVANE_FUZZ).
#
# The seed corpus is made once per build directory from the unit tests' Rust
# inputs (string literals of derive/core/tests/*.cpp) and the items of
# tests/**/*.rs, picked out by morvane-conformance. The working corpus,
# $BUILD/corpus/TARGET, grows from run to run; a crash, leak, timeout or
# sanitizer report is written to $BUILD/artifacts/TARGET/ and ends the run
# with a non-zero status. Replay one with: $BUILD/fuzz/TARGET FILE
#
# Environment:
#   BUILD=dir   build directory (default derive/core/build-fuzz)
#   JOBS=N      N fuzzing processes side by side, sharing the corpus
#               (libFuzzer's -jobs; their logs go to $BUILD/logs/TARGET/),
#               default 1
#   CXX=...     the clang to build with (default clang++)
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 fuzz_expand|fuzz_mutate|fuzz_wire SECONDS [libFuzzer flags...]" >&2
    exit 2
fi
target="$1"
seconds="$2"
shift 2
case "$target" in
    fuzz_expand|fuzz_mutate|fuzz_wire) ;;
    *) echo "unknown target: $target" >&2; exit 2 ;;
esac

fuzz_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
core="$(dirname "$fuzz_dir")"
root="$(cd "$core/../.." && pwd)"
build="${BUILD:-$core/build-fuzz}"

# Runs of several targets may start together: one builds at a time.
mkdir -p "$build"
exec 9>"$build/.build-lock"
flock 9
CXX="${CXX:-clang++}" cmake -S "$core" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVANE_FUZZ=ON -DMORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "$target" morvane-conformance >/dev/null

seeds="$build/seeds"
if [ ! -d "$seeds/text" ]; then
    rm -rf "$seeds.tmp"
    mkdir -p "$seeds.tmp/text" "$seeds.tmp/wire"
    python3 "$fuzz_dir/cpp_strings.py" "$seeds.tmp/strings" "$core"/tests/*.cpp
    # Items that do not parse are seeds too; the tool's verdict does not matter here.
    find "$seeds.tmp/strings" "$root/tests" -name '*.rs' | sort >"$seeds.tmp/list"
    "$build/morvane-conformance" --no-expand --quiet --extract "$seeds.tmp/text" \
        --extract-wire "$seeds.tmp/wire" --list "$seeds.tmp/list" >/dev/null || true
    mv "$seeds.tmp" "$seeds"
fi
flock -u 9
exec 9>&-
echo "seeds: $(ls "$seeds/text" | wc -l) items as text, $(ls "$seeds/wire" | wc -l) as wire records"

corpus="$build/corpus/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$corpus" "$artifacts"
case "$target" in
    fuzz_wire) seed_dir="$seeds/wire"; extra=() ;;
    fuzz_expand) seed_dir="$seeds/text"; extra=(-dict="$fuzz_dir/rust.dict") ;;
    *) seed_dir="$seeds/text"; extra=() ;;
esac
case "$target" in
    fuzz_mutate) max_len=16384 ;;  # its edits grow inputs; big ones only slow it
    *) max_len=65536 ;;
esac

export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
flags=("$corpus" "$seed_dir" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096
       -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$artifacts/" "${extra[@]}" "$@")
jobs="${JOBS:-1}"
if [ "$jobs" -le 1 ]; then
    exec "$build/fuzz/$target" "${flags[@]}"
fi
logs="$build/logs/$target"
rm -rf "$logs"
mkdir -p "$logs"
status=0
(cd "$logs" && "$build/fuzz/$target" -jobs="$jobs" -workers="$jobs" "${flags[@]}") || status=$?
grep -h -E 'ERROR|SUMMARY|fuzz check failed|Test unit written' "$logs"/fuzz-*.log || true
awk '/^stat::number_of_executed_units:/ { n += $2 }
     END { printf "executions: %d in %d processes\n", n, ARGC - 1 }' "$logs"/fuzz-*.log
exit "$status"
