#!/usr/bin/env bash
# Time in rust-analyzer's proc-macro server: the per-call time of a typical
# item (bench/editor_item.rs, a six-variant enum) expanded by morvane's
# derive, beside a derive that only walks its input (bench/walk_derive.rs),
# in both of the server's span modes. Both derives are built as an editor's
# `cargo check` builds them (the dev profile); the order of the two
# rotates from round to round, and each round's ratio is reported.
#
#   bench/editor.sh [--calls N] [--rounds N]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out=target/bench-editor
mkdir -p "$out"
built="$(cargo build -p morvane-derive --message-format=json)"
derive="$(grep -o '[^"]*/libmorvane_derive[-0-9a-f]*\.\(so\|dylib\)' <<<"$built" | tail -n 1)"
[ -n "$derive" ] || { echo "cargo named no derive library"; exit 1; }
rustc --edition 2021 -O tests/editor/client.rs -o "$out/client"
walk="$out/libwalk_derive.so"
rustc --edition 2021 --crate-type proc-macro --crate-name walk_derive \
    -C debuginfo=2 bench/walk_derive.rs -o "$walk"
"$out/client" bench bench/editor_item.rs --root "$root" --derive "$derive" --walk "$walk" \
    --out "$out" "$@"
