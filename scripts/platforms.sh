#!/usr/bin/env bash
# Builds and tests the derive the ways other platforms and users build it,
# as far as this Linux machine reaches:
#
#   scripts/platforms.sh [PART...]     (default: every part)
#
#   symbols   the core's archive, built by cargo with g++ and clang++, needs
#             no C++ runtime: `nm -u` lists no __cxa_*, personality, unwind,
#             operator new/delete, typeinfo or std:: symbol
#   flags     user CXXFLAGS that distributions and users set (LTO, hardening,
#             -march=native, -g, -O2/-O3; sanitizers, coverage and profiling,
#             with g++ and clang++), through cargo: the derive builds without
#             a warning, loads and expands, and its archive needs neither a
#             C++ runtime nor an instrumentation runtime
#   jobs      with `cargo build -j1` one C++ compiler runs at a time; with
#             -j2 two (taken from cargo's jobserver)
#   ccache    a compiler cache serves every project: with CXX="ccache c++",
#             a build in a second target directory hits the cache for every
#             unit the first compiled
#   clang-cl  the cl dialect end to end: CXX=clang-cl aimed at this host
#             (CXXFLAGS=--target=x86_64-unknown-linux-gnu) builds the derive
#             and the ui suite passes
#   expander  `cargo install --path derive/core/tools` works offline, and the
#             installed expander passes its tests; the derive's package,
#             which carries the build code the two share, builds alone
#   windows   MinGW-w64 cross build of the core, its unit tests and the
#             expander, run under wine64: the unit tests pass, and the
#             expander prints over the ui corpus what the Linux one prints
#
# Parts whose tools are missing fail, naming the Debian package.
# Environment: JOBS=N (default: nproc) for the CMake build.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
work="$root/target/platforms"
mkdir -p "$work"
export CARGO_NET_OFFLINE=true
export CARGO_TERM_COLOR="${CARGO_TERM_COLOR:-never}"

need() {
    local tool="$1" package="$2"
    command -v "$tool" >/dev/null ||
        { echo "$tool not found (Debian package $package)"; return 1; }
}

# The archive that the build script made in target dir $1.
built_archive() {
    local found
    found="$(ls -t "$1"/debug/build/morvane-derive-*/out/libmorvane_core.a 2>/dev/null | head -n 1)"
    [ -n "$found" ] || { echo "no libmorvane_core.a under $1"; return 1; }
    echo "$found"
}

# check_archive ARCHIVE NM: prints the symbols the archive takes from
# outside itself, and fails if any belongs to a C++ runtime or to the
# runtime of a sanitizer, coverage, a profiler, XRay or split stacks, none
# of which rustc loads with a proc macro.
check_archive() {
    local archive="$1" nm="$2" undefined defined external bad
    undefined="$("$nm" -u "$archive" | awk 'NF >= 2 { print $NF }' | sort -u)"
    defined="$("$nm" --defined-only "$archive" | awk 'NF >= 3 { print $NF }' | sort -u)"
    external="$(comm -23 <(echo "$undefined") <(echo "$defined"))"
    echo "$(basename "$archive") ($nm): needs $(echo $external)"
    bad="$(grep -E '^_*(_cxa_|_gxx_personality|Unwind_|Zn[wa]|Zd[la]|ZNSt|ZNKSt|ZSt|ZTI|ZTS|ZTV|_dynamic_cast)' \
        <<<"$external" || true)"
    bad+=$'\n'"$(c++filt <<<"$external" | grep -E '^std::|operator (new|delete)' || true)"
    bad="$(grep . <<<"$bad" || true)"
    [ -z "$bad" ] || { echo "C++ runtime symbols in $archive:"; echo "$bad"; return 1; }
    bad="$(grep -E '^_*(asan|ubsan|tsan|msan|hwasan|dfsan|dfsw|sanitizer|sancov|safestack|gcov|llvm_gcda|llvm_gcov|llvm_profile|xray|cyg_profile|morestack|mcount)' \
        <<<"$external" || true)"
    [ -z "$bad" ] || { echo "instrumentation runtime symbols in $archive:"; echo "$bad"; return 1; }
}

part_symbols() {
    local cxx dir
    for cxx in g++ clang++; do
        need "$cxx" "$([ "$cxx" = g++ ] && echo g++ || echo clang)"
        dir="$work/symbols-$cxx"
        CXX="$cxx" cargo build --quiet -p morvane-derive --target-dir "$dir"
        check_archive "$(built_archive "$dir")" nm
    done
}

# Flag sets as users and distributions set them. Each builds the derive and
# a test crate that derives through it (one target directory: only the
# core and what depends on it rebuild).
part_flags() {
    local dir="$work/flags" entry cxx flags
    local sets=(
        "c++|-flto=auto"
        "c++|-flto"
        "c++|-O2 -Werror=format-security -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -fcf-protection"
        "c++|-march=native -g -O2"
        "c++|-O3"
        "c++|-std=c++17 -fexceptions -frtti"
        "clang++|-flto"
        "clang++|-flto=thin -O2 -g"
        # Instrumentation, as CI jobs set it for everything: undone by the
        # essentials (or, for --coverage, read as what it stands for).
        "g++|-fsanitize=address,undefined -fno-omit-frame-pointer"
        "g++|-fsanitize=thread"
        "g++|--coverage"
        "g++|-fprofile-arcs -ftest-coverage -fprofile-generate -fprofile-update=atomic"
        "g++|-fsanitize-coverage=trace-pc,trace-cmp"
        "g++|-fsplit-stack"
        "clang++|-fsanitize=address,undefined,fuzzer-no-link"
        "clang++|-fsanitize=memory -fsanitize-memory-track-origins"
        "clang++|-fsanitize=thread"
        "clang++|-fsanitize=hwaddress"
        "clang++|-fsanitize=dataflow"
        "clang++|-fsanitize=safe-stack"
        "clang++|-fsanitize=cfi -flto -fvisibility=hidden"
        "clang++|-coverage"
        "clang++|-fprofile-generate"
        "clang++|-fprofile-instr-generate -fcoverage-mapping"
        "clang++|-fsanitize-coverage=trace-pc-guard,trace-cmp"
        "clang++|-fxray-instrument"
        "clang++|-fsplit-stack"
    )
    for entry in "${sets[@]}"; do
        cxx="${entry%%|*}" flags="${entry#*|}"
        echo "CXX=$cxx CXXFLAGS=\"$flags\""
        CXX="$cxx" CXXFLAGS="$flags" cargo test --quiet --test struct_behaviour \
            --target-dir "$dir" >"$dir.log" 2>&1 || { cat "$dir.log"; return 1; }
        grep -q '^test result: ok' "$dir.log" || { cat "$dir.log"; return 1; }
        # A flag the essentials undo must not cost the user a warning.
        ! grep 'warning: morvane-derive@' "$dir.log" || return 1
        check_archive "$(built_archive "$dir")" nm
    done
}

# A compiler wrapper that records how many compiles run at once.
counting_cxx() {
    cat >"$work/counting-c++" <<'EOF'
#!/usr/bin/env bash
# Counts the compiles (-c) running at once; keeps the highest count seen.
count="$MORVANE_COUNT_FILE"
bump() {
    flock "$count.lock" bash -c '
        n=$(( $(cat "$0" 2>/dev/null || echo 0) + $1 )); echo "$n" >"$0"
        [ "$n" -le "$(cat "$0.max" 2>/dev/null || echo 0)" ] || echo "$n" >"$0.max"' "$count" "$1"
}
case " $* " in
*" -c "*)
    bump 1
    c++ "$@"
    status=$?
    bump -1
    exit "$status" ;;
esac
exec c++ "$@"
EOF
    chmod +x "$work/counting-c++"
}

part_jobs() {
    need flock util-linux
    counting_cxx
    local j most dir="$work/jobs"
    for j in 1 2; do
        rm -f "$dir.count" "$dir.count.max"
        # Three units, so that -j1 has units to serialise; a fresh build
        # script run for each job count.
        touch derive/build.rs
        MORVANE_COUNT_FILE="$dir.count" MORVANE_DERIVE_UNITS=3 CXX="$work/counting-c++" \
            cargo build --quiet -j "$j" -p morvane-derive --target-dir "$dir"
        most="$(cat "$dir.count.max")"
        echo "cargo build -j$j: at most $most compiler(s) at once"
        [ "$most" -eq "$j" ] || { echo "expected $j"; return 1; }
    done
}

part_ccache() {
    need ccache ccache
    local dir="$work/ccache" t stats hits misses
    rm -rf "$dir"
    mkdir -p "$dir"
    # A cache of its own, with no settings but its defaults.
    : >"$dir/ccache.conf"
    export CCACHE_DIR="$dir/cache" CCACHE_CONFIGPATH="$dir/ccache.conf"
    # Without debug info and with it (which names the directory).
    local flags
    for flags in "" "-g"; do
        ccache --zero-stats >/dev/null
        for t in one two; do
            CXX="ccache c++" CXXFLAGS="$flags" cargo build --quiet -p morvane-derive \
                --target-dir "$dir/$t"
        done
        stats="$(ccache --print-stats)"
        hits="$(awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { n += $2 } END { print n + 0 }' <<<"$stats")"
        misses="$(awk '$1 == "cache_miss" { print $2 }' <<<"$stats")"
        echo "ccache over two target directories, CXXFLAGS=\"$flags\": $misses unit(s) compiled, then $hits hit(s)"
        [ "$hits" -gt 0 ] && [ "$hits" -eq "$misses" ]
    done
}

# clang-cl as Debian names it (clang-cl-14) or plain.
clang_cl() {
    local c
    for c in clang-cl clang-cl-19 clang-cl-16 clang-cl-15 clang-cl-14; do
        command -v "$c" >/dev/null && { command -v "$c"; return 0; }
    done
    echo "clang-cl not found (Debian package clang-14 or clang-tools)" >&2
    return 1
}

part_clang_cl() {
    local cl bin="$work/clang-cl-bin" dir="$work/clang-cl"
    cl="$(clang_cl)"
    # The name the build script reads the dialect from.
    mkdir -p "$bin"
    ln -sf "$cl" "$bin/clang-cl"
    "$cl" --version | head -n 1
    # Why the build passes the standard through /clang:, which real cl
    # would not need: clang-cl 14 ignores /std:c++20, and C++14 has no
    # std::byte.
    printf 'standard __cplusplus\n' >"$work/std-probe.cpp"
    local flag
    for flag in /std:c++20 /clang:-std=c++20; do
        echo "clang-cl $flag /Zc:__cplusplus: $("$cl" --target=x86_64-unknown-linux-gnu "$flag" \
            /Zc:__cplusplus /E "/Tp$work/std-probe.cpp" 2>/dev/null | grep '^standard')"
    done
    PATH="$bin:$PATH" CXX=clang-cl CXXFLAGS=--target=x86_64-unknown-linux-gnu \
        cargo test --quiet --test ui --target-dir "$dir" 2>&1 | tee "$dir.log" | tail -n 3
    grep -q '^test result: ok' "$dir.log"
    # The harness's count, for test-all.sh's step line (on stderr, it can
    # meet libtest's dots mid-line).
    grep -o 'ui: [0-9]* cases, [0-9]* passed.*' "$dir.log"
    check_archive "$(built_archive "$dir")" "$(command -v llvm-nm || echo nm)"
    # Instrumentation in the cl dialect, undone as with the GNU drivers.
    local flags="--target=x86_64-unknown-linux-gnu --coverage -fsanitize=address,undefined -fprofile-instr-generate"
    echo "CXX=clang-cl CXXFLAGS=\"$flags\""
    PATH="$bin:$PATH" CXX=clang-cl CXXFLAGS="$flags" cargo test --quiet --test struct_behaviour \
        --target-dir "$dir" >"$dir.log" 2>&1 || { cat "$dir.log"; return 1; }
    grep -q '^test result: ok' "$dir.log" || { cat "$dir.log"; return 1; }
    ! grep 'warning: morvane-derive@' "$dir.log" || return 1
    check_archive "$(built_archive "$dir")" "$(command -v llvm-nm || echo nm)"
}

part_expander() {
    local dir="$work/expander"
    rm -rf "$dir"
    cargo install --quiet --offline --path derive/core/tools --root "$dir" --target-dir "$dir/build"
    bash derive/core/tools/test-expand.sh "$dir/bin/morvane-expand"
    # `cargo package` builds the packed crate from its own files.
    cargo package --quiet --offline --allow-dirty -p morvane-derive --target-dir "$dir/package"
    echo "the morvane-derive package builds on its own"
}

# wine64 as Debian installs it: its loader sits in wine's library folder.
wine_loader() {
    local w
    for w in "$(command -v wine64 || true)" /usr/lib/wine/wine64 /usr/lib/x86_64-linux-gnu/wine/wine64; do
        [ -n "$w" ] && [ -x "$w" ] && { echo "$w"; return 0; }
    done
    echo "wine64 not found (Debian package wine64)" >&2
    return 1
}

part_windows() {
    need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
    [ -d /usr/src/googletest ] || { echo "no /usr/src/googletest (Debian package googletest)"; return 1; }
    local wine dir="$work/mingw" linux="$work/expander/bin/morvane-expand"
    wine="$(wine_loader)"
    # A static program with the stack Linux gives its main thread: the
    # parser's own tests recurse 4096 levels without a stack mark.
    cmake -S derive/core -B "$dir" -DCMAKE_SYSTEM_NAME=Windows \
        -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix \
        -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
        "-DCMAKE_EXE_LINKER_FLAGS=-static -Wl,--stack,8388608" \
        -DMORVANE_WERROR=ON -DMORVANE_GTEST_SOURCE=/usr/src/googletest >/dev/null
    cmake --build "$dir" -j "$jobs" --target morvane_tests morvane-expand
    check_archive "$dir/libmorvane_core.a" x86_64-w64-mingw32-nm

    export WINEPREFIX="$work/wine-prefix" WINEDEBUG=-all
    # cmd reads a batch file in its own code page, where a path outside
    # ASCII names nothing ("Path not found"): the batch below reaches the
    # clone through a link with an ASCII name.
    local ascii
    ascii="$(mktemp -d "${TMPDIR:-/tmp}/morvane-wine.XXXXXX")"
    ln -s "$root" "$ascii/root"
    # One wine server for all the runs below.
    "$(dirname "$wine")/wineserver" -p </dev/null >/dev/null 2>&1 || true
    trap '"$(dirname "$wine")/wineserver" -k 2>/dev/null || true; rm -rf "'"$ascii"'"' RETURN
    # A new prefix is set up on wine's first start, which has been seen to
    # fail a program started alongside it; set it up alone first.
    "$wine" wineboot -i </dev/null >"$dir/wineboot.log" 2>&1 || true
    # Into files, not pipes: wine's services inherit and hold a pipe open.
    # A run that printed no summary at all never started the program (a
    # fault of wine, not of the tests): it gets one more start.
    local try
    for try in 1 2; do
        "$wine" "$dir/morvane_tests.exe" --gtest_brief=1 >"$dir/tests.raw" 2>&1 || true
        tr -d '\r' <"$dir/tests.raw" >"$dir/tests.log"
        grep -q '^\[  \(PASSED\|FAILED\)  \]' "$dir/tests.log" && break
        echo "wine run $try printed no test summary: $(head -c 200 "$dir/tests.log")"
    done
    tail -n 2 "$dir/tests.log"
    grep -q '^\[  PASSED  \] [0-9]* tests\.$' "$dir/tests.log" && ! grep -q FAILED "$dir/tests.log" ||
        { cat "$dir/tests.log"; return 1; }

    [ -x "$linux" ] || part_expander
    # Standard output and error apart: how they interleave depends on
    # buffering, which differs. The Windows runs go through one batch file:
    # one start of wine in place of one per file.
    local f name s ws gs compared=0 differ=0 out="$dir/expand"
    rm -rf "$out"
    mkdir -p "$out"
    # The Windows name of a path under the clone, through the link.
    winpath() { local p="$ascii/root/${1#"$root"/}"; echo "Z:${p//\//\\}"; }
    {
        echo "@echo off"
        # Relative paths with forward slashes, as the messages show them.
        echo "cd /d \"$(winpath "$root/")\""
        for f in tests/ui/*.rs; do
            name="$(basename "$f" .rs)"
            echo "\"$(winpath "$dir/morvane-expand.exe")\" --no-rustfmt \"$f\" >\"$(winpath "$out/$name.win.1")\" 2>\"$(winpath "$out/$name.win.2")\""
            echo "echo %ERRORLEVEL% >\"$(winpath "$out/$name.win.rc")\""
        done
    } >"$out/run.bat"
    # As above: a batch that wrote no exit status at all never ran.
    for try in 1 2; do
        rm -f "$out"/*.win.*
        "$wine" cmd /c "$(winpath "$out/run.bat")" </dev/null >"$out/run.log" 2>&1 || true
        ls "$out"/*.win.rc >/dev/null 2>&1 && break
        echo "wine run $try of the expander wrote nothing: $(head -c 200 "$out/run.log")"
    done
    for f in tests/ui/*.rs; do
        name="$(basename "$f" .rs)"
        ws=0
        "$linux" --no-rustfmt "$f" >"$out/$name.linux.1" 2>"$out/$name.linux.2" || ws=$?
        gs="$(tr -d '\r ' <"$out/$name.win.rc" 2>/dev/null || echo missing)"
        compared=$((compared + 1))
        for s in 1 2; do
            tr -d '\r' <"$out/$name.win.$s" >"$out/$name.win.$s.lf" 2>/dev/null || true
            cmp -s "$out/$name.linux.$s" "$out/$name.win.$s.lf" || ws="$ws, stream $s differs"
        done
        if [ "$ws" != "$gs" ]; then
            differ=$((differ + 1))
            echo "differs: $f (Linux: exit $ws; Windows: exit $gs)"
            diff "$out/$name.linux.1" "$out/$name.win.1.lf" | head -n 10 || true
            diff "$out/$name.linux.2" "$out/$name.win.2.lf" | head -n 10 || true
        fi
    done
    echo "expander over $compared ui files: $differ differ from the Linux build"
    [ "$differ" -eq 0 ]
}

parts=("$@")
[ "${#parts[@]}" -gt 0 ] || parts=(symbols flags jobs ccache clang-cl expander windows)
status=0
for part in "${parts[@]}"; do
    echo "== $part"
    start=$SECONDS
    # A subshell outside any condition, so that `set -e` stops the part at
    # its first failing command.
    set +e
    (set -e; "part_${part//-/_}")
    result=$?
    set -e
    if [ "$result" -eq 0 ]; then
        echo "-- $part: ok ($((SECONDS - start))s)"
    else
        echo "-- $part: FAILED ($((SECONDS - start))s)"
        status=1
    fi
done
exit "$status"
