#!/usr/bin/env bash
# Runs every test of the repository: the C++ core's unit tests, the Rust
# workspace's tests on stable (ui cases through real rustc included), the
# backtrace/provide tests with the error-request API unlocked, the no_std
# crate, the docs and the example, the lint and format gates, and the C++ unit
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   bash scripts/test-all.sh [-v] [STEP...]
#
# Prints one line per step with its time and PASS or FAIL, and a summary as
# its last line. Each step's full output goes to target/test-logs/STEP.log;
# a failing step's line names its log and shows the log's tail. On a
# terminal, a status line shows the running step's latest output; elsewhere
# (CI) a line every 30 s tells that a long step is still at work.
#
# Every step runs even when an earlier one failed, so one run shows all
# failures; the exit status is non-zero when any step failed.
#
#   -v, --verbose     show every step's whole output as it runs (still logged)
#   STEP...           only these steps (same as MORVANE_STEPS)
#
# Environment:
#   JOBS=N            parallel build and test jobs (default: nproc)
#   MORVANE_STEPS=... only these steps, space-separated, from:
#                     core cargo editor nightly nostd docs package lint asan
#                     platforms windows (scripts/platforms.sh: symbols, flag
#                     sets, job limits, ccache, clang-cl, the expander as a cargo
#                     tool; the MinGW build under wine)
#                     (`MORVANE_STEPS=lint` runs the lint and format gates alone)
#                     and two that run only when named: conformance (the
#                     parser over Debian's rust-src, scripts/conformance.sh)
#                     and fuzz (each fuzz target for FUZZ_SECONDS, default 60)
#   MORVANE_TAIL=N    lines of a failing step's log to show (default 40,
#                     200 under CI=true)
#   SANITIZE_CXX=...  C++ compiler for the sanitizer build (default: clang++
#                     when it can link a sanitized program, else g++)
#   CLANG_FORMAT=...  clang-format for the lint step (default: clang-format)
#
# MORVANE_BLESS and MORVANE_UI_FILTER (see tests/ui.rs) rewrite expectations
# or leave ui cases out: a run with either set marks the steps that ran ui
# cases PART, not PASS, and never ends as a pass. Under CI=true the script
# refuses to start with either set.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

verbose=0
named=()
for arg in "$@"; do
    case "$arg" in
        -v | --verbose) verbose=1 ;;
        -h | --help) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) echo "test-all: unknown option $arg (try --help)" >&2; exit 2 ;;
        *) named+=("$arg") ;;
    esac
done

jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
steps="core cargo editor nightly nostd docs package lint asan platforms windows"
if [ "${#named[@]}" -gt 0 ]; then
    steps="${named[*]}"
elif [ -n "${MORVANE_STEPS:-}" ]; then
    steps="$MORVANE_STEPS"
fi
# Nothing here needs a registry; never let cargo wait on the network.
export CARGO_NET_OFFLINE=true
export CARGO_TERM_COLOR="${CARGO_TERM_COLOR:-never}"
# The ui harness reports each finished case, which the status line shows.
export MORVANE_UI_PROGRESS=1

# The ui harness's switches, as it reads them.
switches=()
[ -n "${MORVANE_BLESS:-}" ] && [ "$MORVANE_BLESS" != 0 ] && switches+=("MORVANE_BLESS=$MORVANE_BLESS")
[ -n "${MORVANE_UI_FILTER:-}" ] && switches+=("MORVANE_UI_FILTER=$MORVANE_UI_FILTER")
if [ "${#switches[@]}" -gt 0 ]; then
    if [ "${CI:-}" = true ]; then
        echo "test-all: refused under CI=true: ${switches[*]} (blessing rewrites the ui expectations, a filter leaves cases out); unset it" >&2
        exit 2
    fi
    echo "test-all: ${switches[*]} set: the ui cases are blessed or filtered, so this run cannot pass"
fi

log_dir=target/test-logs
mkdir -p "$log_dir"
tail_lines="${MORVANE_TAIL:-$([ "${CI:-}" = true ] && echo 200 || echo 40)}"
live=0
[ "$verbose" -eq 0 ] && [ -t 1 ] && live=1
width="$( { [ "$live" -eq 1 ] && tput cols 2>/dev/null; } || echo 80)"

selected=()
for name in $steps; do
    case " ${selected[*]:-} " in *" $name "*) ;; *) selected+=("$name") ;; esac
done
total="${#selected[@]}"
ran=()
skipped=()
passed=0
failed=0
partial=0
monitor_pid=""
script_start=$SECONDS
[ "$verbose" -eq 1 ] || echo "test-all: $total step(s), full logs in $log_dir/ (-v shows them as they run)"

duration() {
    local s="$1"
    if [ "$s" -lt 60 ]; then echo "${s}s"; else printf '%dm%02ds\n' $((s / 60)) $((s % 60)); fi
}

# The latest line of a log that says something, cut to fit one line.
latest_line() {
    tail -c 4096 "$1" 2>/dev/null | tr '\r' '\n' | tr -d '\000-\010\013-\037' |
        sed 's/^[[:space:]]*//' | grep -v '^$' | tail -n 1 | cut -c "1-$2"
}

# Keeps the running step visible: on a terminal, a status line redrawn each
# second; elsewhere, a line every 30 s.
monitor() {
    local log="$1" label="$2" start="$3" now line
    if [ "$live" -eq 1 ]; then
        while sleep 1; do
            now="$(duration $((SECONDS - start)))"
            line="$(latest_line "$log" "$((width - ${#label} - ${#now} - 12))")"
            printf '\r\033[K  ..  %s  %s: %s' "$now" "$label" "$line"
        done
    else
        while sleep 30; do
            now="$(duration $((SECONDS - start)))"
            printf '  ..  %s  %s: %s\n' "$now" "$label" "$(latest_line "$log" 50)"
        done
    fi
}

stop_monitor() {
    [ -n "$monitor_pid" ] || return 0
    kill "$monitor_pid" 2>/dev/null || true
    wait "$monitor_pid" 2>/dev/null || true
    monitor_pid=""
    [ "$live" -eq 1 ] && printf '\r\033[K'
    return 0
}
trap 'stop_monitor; echo; echo "test-all: interrupted"; exit 130' INT TERM

# The ui harness's closing line, wherever it stands in a line: it goes to
# stderr, which can meet libtest's progress dots on stdout mid-line.
ui_line='ui: [0-9]* cases, [0-9]* passed'

# What a step's log says it ran: libtest's, ctest's and the ui harness's
# closing counts.
counts() {
    local log="$1"
    awk '
        /^test result: / { tests += $4; seen = 1 }
        /tests passed, [0-9]+ tests failed out of [0-9]+/ { tests += $NF; seen = 1 }
        match($0, /ui: [0-9]+ cases, [0-9]+ passed/) {
            split(substr($0, RSTART, RLENGTH), f, " "); ui += f[4]; ui_seen = 1
        }
        END {
            out = ""
            if (seen) out = tests " tests"
            if (ui_seen) out = out (out == "" ? "" : ", ") ui " ui cases"
            if (out != "") printf ": %s", out
        }' "$log"
}

# run_step NAME DESCRIPTION COMMAND...
# Runs COMMAND when NAME is selected, its output into $log_dir/NAME.log.
run_step() {
    local name="$1" description="$2"
    shift 2
    case " ${selected[*]} " in
        *" $name "*) ;;
        *) skipped+=("$name"); return 0 ;;
    esac
    ran+=("$name")
    local log="$log_dir/$name.log" start=$SECONDS status=0
    local label="[${#ran[@]}/$total] $description"
    : >"$log"
    # A subshell of its own, outside any `||`, so that `set -e` stops the
    # step at its first failing command.
    set +e
    if [ "$verbose" -eq 1 ]; then
        printf '\n==== %s ====\n' "$label"
        (set -e; "$@") </dev/null 2>&1 | tee "$log"
        status="${PIPESTATUS[0]}"
    else
        monitor "$log" "$label" "$start" &
        monitor_pid=$!
        (set -e; "$@") </dev/null >"$log" 2>&1
        status=$?
        stop_monitor
    fi
    set -e
    local took
    took="$(duration $((SECONDS - start)))"
    if [ "$status" -eq 0 ] && [ "${#switches[@]}" -gt 0 ] && grep -q "$ui_line" "$log"; then
        # Its ui cases ran under a switch: what passed is not the suite.
        partial=$((partial + 1))
        printf 'PART %6s  %s%s; not a full run: %s\n' "$took" "$label" "$(counts "$log")" \
            "$(grep -o "$ui_line.*" "$log" | tail -n 1 | sed 's/^[^;]*; //')"
    elif [ "$status" -eq 0 ]; then
        passed=$((passed + 1))
        printf 'PASS %6s  %s%s\n' "$took" "$label" "$(counts "$log")"
    else
        failed=$((failed + 1))
        printf 'FAIL %6s  %s: exit %s\n' "$took" "$label" "$status"
        if [ "$verbose" -eq 0 ]; then
            printf '            full log: %s; its last %s lines:\n' "$log" "$tail_lines"
            tail -n "$tail_lines" "$log" | sed 's/^/            | /'
        else
            printf '            full log: %s\n' "$log"
        fi
    fi
}

# The tests are switched on whatever an earlier configure of the directory
# chose: with them off, ctest would run a test binary left from before. A
# directory that holds no test fails too.
core_tests() {
    cmake -S derive/core -B target/core-tests \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_WERROR=ON -DMORVANE_TESTS=ON
    cmake --build target/core-tests -j "$jobs"
    ctest --test-dir target/core-tests --output-on-failure --no-tests=error -j "$jobs"
}

cargo_tests() {
    cargo test --workspace
    # The runtime must also build for no_std users. Its own target directory
    # keeps this rlib away from the ui harness, which picks the runtime rlib
    # out of target/debug/deps.
    cargo build -p morvane --lib --no-default-features --target-dir target/no-std
}

# The editor test (tests/editor/client.rs): the ui corpus expanded by
# rust-analyzer's proc-macro server, in both span modes, and handed back to
# rustc. The client says in one line when the toolchain has no server, or
# one of an API version it does not know, and the step then passes.
editor_test() {
    local built derive rlib
    built="$(cargo build -p morvane --message-format=json)"
    derive="$(grep -o '[^"]*/libmorvane_derive[-0-9a-f]*\.\(so\|dylib\)' <<<"$built" | tail -n 1)"
    # Named by its metadata file; the rlib beside it is the one to link.
    rlib="$(grep -o '[^"]*/libmorvane-[0-9a-f]*\.rmeta' <<<"$built" | tail -n 1)"
    rlib="${rlib%.rmeta}.rlib"
    [ -f "$rlib" ] || rlib=""
    [ -n "$derive" ] && [ -n "$rlib" ] || { echo "cargo named no derive library or runtime rlib"; return 1; }
    mkdir -p target/editor
    rustc --edition 2021 -O tests/editor/client.rs -o target/editor/client
    target/editor/client test --root "$root" --derive "$derive" --rlib "$rlib" \
        --deps "$(dirname "$rlib")" --out target/editor/out --jobs "$jobs"
}

# The error-request API is unstable: RUSTC_BOOTSTRAP=1 unlocks it on the
# stable toolchain, and the cfg turns on the tests that need it, the doc
# examples' requests among them (rustdoc takes its own flags). A separate
# target directory keeps the two configurations from rebuilding each other.
nightly_tests() {
    RUSTC_BOOTSTRAP=1 RUSTFLAGS="${RUSTFLAGS:-} --cfg morvane_nightly_tests" \
        RUSTDOCFLAGS="${RUSTDOCFLAGS:-} --cfg morvane_nightly_tests" \
        cargo test --workspace --target-dir target/bootstrap
}

# A `#![no_std]` crate that derives errors against the runtime without default
# features, built as a static library with its own panic handler: any std
# linked in would clash with it. Then its tests, which render the messages and
# source chains into a fixed buffer.
nostd_tests() {
    local manifest=tests/no_std/Cargo.toml dir=target/no-std-crate
    cargo build --manifest-path "$manifest" --target-dir "$dir"
    cargo test --manifest-path "$manifest" --target-dir "$dir"
    # The report type's doctests against the runtime built without std, and
    # with alloc alone (the reports of boxed error objects).
    cargo test -p morvane --doc --no-default-features --target-dir target/no-std -- src/report.rs
    cargo test -p morvane --doc --no-default-features --features alloc \
        --target-dir target/no-std -- src/report.rs
}

# The text of rendered pages, tags dropped and entities decoded.
page_text() {
    sed -e 's/<[^>]*>//g; s/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&#39;/'"'"'/g; s/&nbsp;/ /g' \
        -e 's/&amp;/\&/g' "$@"
}

# A user's crate (tests/user_docs), rendered into the target directory $1
# with the rest of the workspace, as `cargo doc` renders it for its author:
# its pages show the standard impls the derive wrote, each bound once, and
# nothing of morvane; the derive's own page only points to morvane's docs.
# $2 is the `provide` method's signature when the error-request API is
# there.
user_docs_check() {
    local dir="$1" provide="${2:-}" pages text bad
    pages=("$dir"/doc/job_errors/*.html)
    bad="$(grep -liE 'morvane|BacktraceFields|backtrace_fields|__private' "${pages[@]}")" || true
    [ -z "$bad" ] || { echo "$dir: a user's pages show morvane in: $bad"; return 1; }
    text="$(page_text "${pages[@]}")"
    local want
    for want in 'impl<D> Display for ParseError<D>' 'impl<D> Error for ParseError<D>' \
        'impl<D, E> Error for JobError<D, E>' 'impl<D, E> From<Error> for JobError<D, E>' \
        'impl<N: Display> Display for NotReady<N>' 'E: Error + '"'"'static,' \
        'Self: Debug + Display,' ${provide:+"$provide"}; do
        grep -qF -- "$want" <<<"$text" || { echo "$dir: a user's pages lack: $want"; return 1; }
    done
    # A bound list names each trait once: `D: Debug + Display`, never
    # `D: Debug + Display + Debug`.
    bad="$(awk '
        / \+ / {
            n = split($0, part, /[,<>(){}]/)
            for (i = 1; i <= n; i++) {
                at = index(part[i], ": ")
                if (at == 0 || index(part[i], " + ") == 0) continue
                m = split(substr(part[i], at + 2), bound, / \+ /)
                delete seen
                for (j = 1; j <= m; j++) {
                    gsub(/^ +| +$/, "", bound[j])
                    if (bound[j] in seen) { print part[i]; break }
                    seen[bound[j]] = 1
                }
            }
        }' <<<"$text")"
    [ -z "$bad" ] || { echo "$dir: a bound written twice: $bad"; return 1; }
    text="$(page_text "$dir"/doc/morvane_derive/index.html)"
    grep -qF 'use it as morvane::Error' <<<"$text" ||
        { echo "$dir: the derive's page does not point to morvane's docs"; return 1; }
    if grep -qiE 'record|byte|bridge|wire|C\+\+' <<<"$text"; then
        echo "$dir: the derive's page tells its internals"
        return 1
    fi
}

# rustdoc without warnings (broken links, bad code blocks), with and without
# the error-request API, naming no hidden item; the doctests themselves run in
# the cargo steps. The README's first example and its location example must
# be the tested ones. Then the README's first command: the example must run
# and print its source chains, and fail through `main` on a missing file.
docs_check() {
    RUSTDOCFLAGS="${RUSTDOCFLAGS:-} -D warnings" \
        cargo doc --workspace --no-deps --target-dir target/docs
    RUSTC_BOOTSTRAP=1 RUSTDOCFLAGS="${RUSTDOCFLAGS:-} -D warnings" \
        cargo doc --workspace --no-deps --target-dir target/docs-bootstrap
    # What generated code names is hidden, and the prose never points at it
    # (the pages of the sources aside).
    local private
    private="$(grep -rlE '__private|__morvane' target/docs/doc/morvane target/docs/doc/morvane_derive)" || true
    [ -z "$private" ] || { echo "the docs name a hidden item in: $private"; return 1; }
    user_docs_check target/docs
    RUSTC_BOOTSTRAP=1 user_docs_check target/docs-bootstrap \
        "fn provide<'_request>(&'_request self, request: &mut Request<'_request>)"
    # The README's first example is the ui case that checks what it says.
    local example
    example="$(awk '/^```rust$/ { on = 1; next } on && /^```$/ { exit } on' README.md)"
    if [ -z "$example" ] || [[ "$(cat tests/ui/readme_quick_start.rs)" != *"$example"* ]]; then
        echo "README.md's first example is not the one in tests/ui/readme_quick_start.rs"
        return 1
    fi
    example="$(awk '/^## Where an error happened$/ { in_section = 1 }
        in_section && /^```rust$/ { on = 1; next } on && /^```$/ { exit } on' README.md)"
    if [ -z "$example" ] || [[ "$(cat tests/ui/readme_locations.rs)" != *"$example"* ]]; then
        echo "README.md's location example is not the one in tests/ui/readme_locations.rs"
        return 1
    fi
    local out status=0
    out="$(cargo run --quiet --example config_loader --target-dir target/docs)"
    printf '%s\n' "$out"
    # A chain on one line through `{}`, and over several through `{:#}`.
    grep -qxF 'error: bad-port.conf, line 2: bad port number "80x": invalid digit found in string' \
        <<<"$out" || { echo "config_loader printed no one-line source chain"; return 1; }
    grep -qx '   1: invalid digit found in string' <<<"$out" ||
        { echo "config_loader printed no numbered source chain"; return 1; }
    # `main` returning `Err(Report)`: status 1, and the causes on stderr.
    out="$(cargo run --quiet --example config_loader --target-dir target/docs -- \
        target/docs/no-such.conf 2>&1)" || status=$?
    printf '%s\n' "$out"
    [ "$status" -eq 1 ] || { echo "config_loader on a missing file: exit $status, not 1"; return 1; }
    # The OS's own message for the missing file closes it.
    out="$(head -n 4 <<<"$out" | tr '\n' '|')"
    grep -qE '^Error: cannot read target/docs/no-such\.conf\|\|Caused by:\|      [^ ].*\|$' <<<"$out" ||
        { echo "config_loader on a missing file did not print the report from main"; return 1; }
}

# The library sources of the core as one translation unit: the strictest form
# of the build script's unity build (file-local names of two files must not
# meet), warnings as errors, with each compiler at hand.
core_warnings() {
    local unit cxx found=0 status=0 f
    unit="$(mktemp -d)/morvane_all.cpp"
    for f in derive/core/src/*.cpp derive/core/src/syntax/*.cpp; do
        printf '#include "%s"\n' "$root/$f"
    done >"$unit"
    for cxx in g++ clang++; do
        command -v "$cxx" >/dev/null || continue
        found=1
        echo "$cxx -std=c++20 -Wall -Wextra -Werror (the core's sources as one unit)"
        "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I derive/core/src "$unit" ||
            status=1
    done
    rm -rf "$(dirname "$unit")"
    [ "$found" -eq 1 ] || { echo "neither g++ nor clang++ found"; return 1; }
    return "$status"
}

# The C++ files of the core that the repository holds (build trees excluded).
core_cxx_files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -co --exclude-standard -- 'derive/core/*.h' 'derive/core/*.cpp'
    else
        find derive/core -path 'derive/core/build*' -prune -o \
            -type f \( -name '*.h' -o -name '*.cpp' \) -print | sort
    fi
}

# Lists the core's files that clang-format would change, with the start of
# each one's diff (the whole of it would bury the rest of the log).
clang_format_check() {
    local clang_format="$1" files=() f bad=0
    mapfile -t files < <(core_cxx_files)
    "$clang_format" --version
    echo "checking ${#files[@]} files"
    for f in "${files[@]}"; do
        "$clang_format" --dry-run --Werror --style=file "$f" 2>/dev/null && continue
        bad=$((bad + 1))
        echo "not formatted: $f"
        "$clang_format" --style=file "$f" | diff -u "$f" - | sed -n '3,22p'
    done
    [ "$bad" -eq 0 ] || { echo "$bad file(s) need clang-format -i"; return 1; }
}

# Format and lint gates. Each gate runs even when one before it failed, so one
# run lists every finding. To apply the formats: `cargo fmt --all`,
# `cargo fmt --manifest-path tests/no_std/Cargo.toml`, and
# `clang-format -i` over the files core_cxx_files lists.
lint_checks() {
    local failures=() clang_format="${CLANG_FORMAT:-clang-format}"
    gate() {
        local name="$1"
        shift
        echo "-- $name"
        if "$@"; then echo "ok: $name"; else failures+=("$name"); fi
    }
    gate "cargo fmt --check" cargo fmt --all --check
    gate "cargo fmt --check (tests/no_std)" \
        cargo fmt --manifest-path tests/no_std/Cargo.toml --check
    gate "rustfmt --check (tests/editor, bench's editor files)" \
        rustfmt --edition 2021 --check tests/editor/*.rs bench/walk_derive.rs bench/editor_item.rs
    # Generated code is linted through the tests and examples that derive.
    # --keep-going: the findings of every crate, not only the first's.
    gate "clippy (stable)" cargo clippy --workspace --all-targets --keep-going \
        --target-dir target/clippy -- -D warnings
    gate "clippy (error-request API)" env RUSTC_BOOTSTRAP=1 \
        RUSTFLAGS="${RUSTFLAGS:-} --cfg morvane_nightly_tests" \
        cargo clippy --workspace --all-targets --keep-going --target-dir target/clippy-bootstrap \
        -- -D warnings
    gate "clippy (tests/no_std)" cargo clippy --manifest-path tests/no_std/Cargo.toml \
        --all-targets --target-dir target/no-std-crate -- -D warnings
    if command -v "$clang_format" >/dev/null; then
        gate "clang-format" clang_format_check "$clang_format"
    else
        echo "$clang_format not found (Debian package clang-format)"
        failures+=("clang-format")
    fi
    gate "C++ warnings" core_warnings
    if [ "${#failures[@]}" -ne 0 ]; then
        printf 'lint: failed: %s\n' "${failures[@]}"
        return 1
    fi
}

# The derive crate is published alone, so its package must carry the C++ core;
# the runtime's has no build script.
# Both packages carry the license texts; the derive's are copies of the
# repository's, and must stay the same.
package_check() {
    local listing runtime
    listing="$(cargo package -p morvane-derive --list --allow-dirty)"
    runtime="$(cargo package -p morvane --list --allow-dirty)"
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
    # A user's cold build compiles no second build script: the derive's
    # probe of the error-request API answers for the runtime too.
    if grep -qxF build.rs <<<"$runtime"; then
        echo "the morvane package has a build script"
        missing=1
    fi
    for f in LICENSE-MIT LICENSE-APACHE; do
        grep -qxF "$f" <<<"$listing" || { echo "missing from the morvane-derive package: $f"; missing=1; }
        grep -qxF "$f" <<<"$runtime" || { echo "missing from the morvane package: $f"; missing=1; }
        cmp -s "$f" "derive/$f" || { echo "derive/$f differs from $f"; missing=1; }
    done
    [ "$missing" -eq 0 ] && echo "both packages carry LICENSE-MIT and LICENSE-APACHE"
    return "$missing"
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
        -DMORVANE_SANITIZE=ON -DMORVANE_WERROR=ON -DMORVANE_TESTS=ON
    cmake --build target/core-asan -j "$jobs"
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
        ctest --test-dir target/core-asan --output-on-failure --no-tests=error -j "$jobs"
}

run_step core    "C++ unit tests (-Werror)" core_tests
run_step cargo   "cargo test (stable)" cargo_tests
run_step editor  "the ui items through rust-analyzer's proc-macro server" editor_test
run_step nightly "cargo test (error-request API unlocked)" nightly_tests
run_step nostd   "no_std crate (tests/no_std)" nostd_tests
run_step docs    "rustdoc -D warnings, a user's pages; the example runs" docs_check
run_step package "package contents: the core's sources, the license texts" package_check
run_step lint    "rustfmt, clippy, clang-format, C++ warnings" lint_checks
run_step asan    "C++ unit tests under ASan+UBSan" asan_tests
run_step platforms "runtime symbols, CXXFLAGS sets, -j1, ccache, clang-cl, cargo install of the expander" \
    scripts/platforms.sh symbols flags jobs ccache clang-cl expander
run_step windows "MinGW-w64 build under wine: unit tests, expander output" \
    scripts/platforms.sh windows

fuzz_smoke() {
    local t
    for t in fuzz_expand fuzz_mutate fuzz_wire; do
        BUILD="$root/target/fuzz" derive/core/fuzz/run.sh "$t" "${FUZZ_SECONDS:-60}"
    done
}

case " $steps " in *" conformance "*)
    run_step conformance "parser conformance on real Rust sources" scripts/conformance.sh ;;
esac
case " $steps " in *" fuzz "*)
    run_step fuzz "fuzz targets, ${FUZZ_SECONDS:-60}s each" fuzz_smoke ;;
esac

# A step named but never run is a typo, or a step missing from this script.
unknown=()
for name in "${selected[@]}"; do
    case " ${ran[*]:-} " in *" $name "*) ;; *) unknown+=("$name") ;; esac
done
if [ "${#unknown[@]}" -gt 0 ]; then
    echo "test-all: no such step: ${unknown[*]}"
    failed=$((failed + ${#unknown[@]}))
fi
skip_note=""
if [ "${#skipped[@]}" -gt 0 ]; then
    skip_note=", ${#skipped[@]} skipped"
    echo "skipped: ${skipped[*]}"
fi
echo "---- $(duration $((SECONDS - script_start))) in all; logs in $log_dir/"
part_note=""
[ "$partial" -eq 0 ] || part_note=", $partial not a full run (${switches[*]})"
echo "test-all: $passed passed, $failed failed$part_note$skip_note"
[ "$failed" -eq 0 ] && [ "$partial" -eq 0 ]
