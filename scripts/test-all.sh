#!/usr/bin/env bash
# Runs every test of the repository: the C++ core's unit tests, the Rust
# workspace's tests on stable (ui cases through real rustc included), the
# backtrace/provide tests with the error-request API unlocked, and the C++ unit
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
#
# Every step runs even when an earlier one failed, so one run shows all
# failures; the exit status is non-zero when any step failed.
#
# Environment:
#   JOBS=N            parallel build and test jobs (default: nproc)
#   MORVANE_STEPS=... only these steps, space-separated, from:
#                     core cargo nightly package asan
#   SANITIZE_CXX=...  C++ compiler for the sanitizer build (default: clang++
#                     when it can link a sanitized program, else g++)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
steps="${MORVANE_STEPS:-core cargo nightly package asan}"
# Nothing here needs a registry; never let cargo wait on the network.
export CARGO_NET_OFFLINE=true
export CARGO_TERM_COLOR="${CARGO_TERM_COLOR:-never}"

results=()
failed=0
script_start=$SECONDS

# run_step NAME DESCRIPTION COMMAND...
run_step() {
    local name="$1" description="$2"
    shift 2
    case " $steps " in
        *" $name "*) ;;
        *) results+=("SKIP  $description"); return 0 ;;
    esac
    printf '\n==== %s ====\n' "$description"
    local start=$SECONDS status=0
    # A subshell of its own, outside any `||`, so that `set -e` stops the
    # step at its first failing command.
    set +e
    (set -e; "$@")
    status=$?
    set -e
    local took=$((SECONDS - start))
    if [ "$status" -eq 0 ]; then
        results+=("PASS  $description (${took}s)")
    else
        results+=("FAIL  $description (${took}s, exit $status)")
        failed=$((failed + 1))
    fi
}

core_tests() {
    cmake -S derive/core -B target/core-tests \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_WERROR=ON
    cmake --build target/core-tests -j "$jobs"
    ctest --test-dir target/core-tests --output-on-failure -j "$jobs"
}

cargo_tests() {
    cargo test --workspace
    # The runtime must also build for no_std users. Its own target directory
    # keeps this rlib away from the ui harness, which picks the runtime rlib
    # out of target/debug/deps.
    cargo build -p morvane --lib --no-default-features --target-dir target/no-std
}

# The error-request API is unstable: RUSTC_BOOTSTRAP=1 unlocks it on the
# stable toolchain, and the cfg turns on the tests that need it. A separate
# target directory keeps the two configurations from rebuilding each other.
nightly_tests() {
    RUSTC_BOOTSTRAP=1 RUSTFLAGS="${RUSTFLAGS:-} --cfg morvane_nightly_tests" \
        cargo test --workspace --target-dir target/bootstrap
}

# The derive crate is published alone, so its package must carry the C++ core.
package_check() {
    local listing
    listing="$(cargo package -p morvane-derive --list --allow-dirty)"
    local missing=0 f
    for f in derive/core/src/*.h derive/core/src/*.cpp \
             derive/core/src/syntax/*.h derive/core/src/syntax/*.cpp; do
        [ -e "$f" ] || continue
        if ! grep -qxF "${f#derive/}" <<<"$listing"; then
            echo "missing from the morvane-derive package: $f"
            missing=1
        fi
    done
    [ "$missing" -eq 0 ] && echo "the morvane-derive package lists every core source"
}

sanitizer_cxx() {
    if [ -n "${SANITIZE_CXX:-}" ]; then
        echo "$SANITIZE_CXX"
        return
    fi
    local probe
    probe="$(mktemp -d)"
    printf 'int main() { return 0; }\n' >"$probe/p.cpp"
    if command -v clang++ >/dev/null &&
        clang++ -fsanitize=address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null &&
        "$probe/p"; then
        echo clang++
    else
        echo g++
    fi
    rm -rf "$probe"
}

asan_tests() {
    local cxx
    cxx="$(sanitizer_cxx)"
    echo "sanitizer build with $cxx"
    # CMake keeps the compiler of the first configure: a change needs a
    # fresh build directory.
    if [ "$(cat target/core-asan/.morvane-cxx 2>/dev/null)" != "$cxx" ]; then
        rm -rf target/core-asan
        mkdir -p target/core-asan
        echo "$cxx" >target/core-asan/.morvane-cxx
    fi
    # Debug keeps the assertions; -O1 keeps sanitized frames small enough
    # for the deep-nesting tests (the derive itself is always built -O2).
    CXX="$cxx" cmake -S derive/core -B target/core-asan \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
        -DMORVANE_SANITIZE=ON -DMORVANE_WERROR=ON
    cmake --build target/core-asan -j "$jobs"
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
        ctest --test-dir target/core-asan --output-on-failure -j "$jobs"
}

run_step core    "C++ unit tests (RelWithDebInfo, -Werror)" core_tests
run_step cargo   "cargo test --workspace (stable)" cargo_tests
run_step nightly "cargo test --workspace (RUSTC_BOOTSTRAP=1, --cfg morvane_nightly_tests)" nightly_tests
run_step package "morvane-derive package contents" package_check
run_step asan    "C++ unit tests under ASan+UBSan" asan_tests

printf '\n==== summary (%ss in all) ====\n' "$((SECONDS - script_start))"
printf '%s\n' "${results[@]}"
if [ "$failed" -ne 0 ]; then
    echo "test-all: $failed step(s) failed"
    exit 1
fi
echo "test-all: every step passed"
