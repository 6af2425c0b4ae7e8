#!/usr/bin/env bash
# Conformance of the derive's syntax parser on real Rust code: every struct,
# enum and union in a large body of Rust source that rustc's own parser
# accepts must be accepted by ours, rebuilt from its syntax tree to the same
# tokens, and expanded by the whole derive without a failure.
#
#   scripts/conformance.sh [DIR...]
#
# Default sources: Debian's rust-src package (/usr/src/rustc-*: the standard
# library, the compiler, its tools and its test suite) and the rustup
# toolchain's library sources when installed. (This repository's own items
# are the ui cases' business: one of them is past the nesting limit on
# purpose.)
#
# A file counts only when `RUSTC_BOOTSTRAP=1 rustc -Z parse-crate-root-only
# --edition $EDITION` accepts it (it parses the file alone, without loading
# out-of-line modules, and checks nothing past the parser). Items inside
# macro definitions and invocations are not items to rustc's parser and are
# skipped (see derive/core/tools/morvane-conformance.cpp).
#
# With CROSSCHECK=1 it also counts the items of each file in rustc's own
# syntax tree (`-Z unpretty=ast-tree`, before expansion) and lists every
# file where that count and the tool's differ, so the item finder itself is
# held to the compiler (slow: the trees of large files are large).
#
# Prints every failure and the counts; exit status 1 when any item failed.
#
# Environment:
#   JOBS=N        parallel rustc runs (default: nproc)
#   EDITION=...   edition of the rustc check (default 2021, the keywords our
#                 parser knows)
#   OUT=dir       work directory (default target/conformance)
set -euo pipefail
# One collation for sort and join.
export LC_ALL=C

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
edition="${EDITION:-2021}"
out="${OUT:-$root/target/conformance}"
mkdir -p "$out"

dirs=("$@")
if [ "${#dirs[@]}" -eq 0 ]; then
    for d in /usr/src/rustc-*; do [ -d "$d" ] && dirs+=("$d"); done
    sysroot_src="$(rustc --print sysroot)/lib/rustlib/src/rust/library"
    [ -d "$sysroot_src" ] && dirs+=("$sysroot_src")
fi
if [ "${#dirs[@]}" -eq 0 ]; then
    echo "no Rust sources found: apt-get install rust-src, or name directories" >&2
    exit 2
fi

cmake -S "$root/derive/core" -B "$out/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVANE_TESTS=OFF >/dev/null
cmake --build "$out/build" -j "$jobs" --target morvane-conformance >/dev/null

# Every .rs file, build output and scratch directories aside.
find "${dirs[@]}" \( -name target -o -name .git -o -name 'build*' -prune \) -prune -o \
    -name '*.rs' -type f -print | sort -u >"$out/found.txt"

# rustc's verdict per file, in parallel.
export RUSTC_BOOTSTRAP=1 edition
: >"$out/accepted.txt"
xargs -a "$out/found.txt" -d '\n' -P "$jobs" -n 16 sh -c '
    for f; do
        if rustc -Z parse-crate-root-only --edition "$edition" "$f" >/dev/null 2>&1; then
            printf "%s\n" "$f"
        fi
    done' sh >>"$out/accepted.txt"
sort -o "$out/accepted.txt" "$out/accepted.txt"
echo "rustc's parser accepts $(wc -l <"$out/accepted.txt") of $(wc -l <"$out/found.txt") files (edition $edition)"
if [ ! -s "$out/accepted.txt" ]; then
    echo "rustc's parser accepted no file: nothing to check (does \`rustc -Z parse-crate-root-only\` run?)"
    exit 1
fi

status=0
"$out/build/morvane-conformance" --counts --list "$out/accepted.txt" >"$out/report.txt" ||
    status=$?
grep -c '^FAIL' "$out/report.txt" | sed 's/^/failures: /' || true
grep -v '^COUNT' "$out/report.txt"

# The number of items in rustc's syntax tree of each file given. Its
# Struct/Enum/Union items print their name on the line after the kind; the
# expression and pattern forms of `Struct(` do not.
# A tree rustc cannot print within a minute (deep nesting makes the printed
# tree grow with the square of the depth) counts as `?`, not checked.
rustc_item_counts() {
    local f n
    for f; do
        n="$(set -o pipefail
             timeout 60 rustc -Z parse-crate-root-only -Z unpretty=ast-tree \
                 --edition "$edition" "$f" 2>/dev/null |
             awk '/kind: (Struct|Enum|Union)\($/ { getline n;
                      if (n ~ /^ *[^ ]+#[0-9]+,$/) c++ } END { print c + 0 }')" || n="?"
        printf '%s\t%s\n' "$f" "$n"
    done
}

if [ "${CROSSCHECK:-0}" = 1 ]; then
    export -f rustc_item_counts
    xargs -a "$out/accepted.txt" -d '\n' -P "$jobs" -n 16 bash -c 'rustc_item_counts "$@"' sh |
        sort >"$out/rustc-counts.txt"
    grep '^COUNT' "$out/report.txt" | cut -f2- | sort >"$out/our-counts.txt"
    join -t "$(printf '\t')" "$out/our-counts.txt" "$out/rustc-counts.txt" >"$out/counts.txt"
    awk -F '\t' '
        $3 == "?" { print "NOT COUNTED " $1; skipped++; next }
        { ours += $2; theirs += $3; if ($2 != $3) { print "COUNT DIFFERS " $0; bad++ } }
        END {
            printf "item count: %d found here, %d in the compiler trees; ", ours, theirs
            printf "%d file(s) differ, %d not counted\n", bad, skipped
            exit (bad > 0)
        }' "$out/counts.txt" || status=1
fi
exit "$status"
