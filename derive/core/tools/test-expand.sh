#!/usr/bin/env bash
# End-to-end test of morvane-expand: which items it finds, how it prints
# derive errors, and its exit codes. Usage: test-expand.sh PATH/TO/morvane-expand
set -uo pipefail
tool="$1"
data="$(cd "$(dirname "${BASH_SOURCE[0]}")/testdata" && pwd)"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
expect_status() {
    local want="$1" got="$2" what="$3"
    [ "$got" -eq "$want" ] || fail "$what: exit status $got, expected $want"
}

# Items at every depth, in source order, and nothing else.
out="$("$tool" --no-rustfmt "$data/items.rs" 2>/tmp/morvane-expand-err.$$)"
expect_status 0 $? "items.rs"
headers="$(grep '^// #\[derive(Error)\] on' <<<"$out")"
want=$'// #[derive(Error)] on `Top`\n// #[derive(Error)] on `Nested`\n// #[derive(Error)] on `Local`\n// #[derive(Error)] on `InInvocation`'
[ "$headers" = "$want" ] || fail "items found: got [$headers]"
grep -q 'impl ::core::fmt::Display for Top' <<<"$out" || fail "Top's Display impl missing"
grep -q 'NotAnError\|Helper' <<<"$out" && fail "an item without the derive was expanded"
[ -s /tmp/morvane-expand-err.$$ ] && fail "unexpected stderr: $(cat /tmp/morvane-expand-err.$$)"

# Standard input reads the same.
out_stdin="$("$tool" --no-rustfmt - <"$data/items.rs" 2>/dev/null)"
[ "$out_stdin" = "$out" ] || fail "stdin output differs from file output"

# Errors print as rustc prints them, and the good item still expands.
out="$("$tool" --no-rustfmt "$data/errors.rs" 2>/tmp/morvane-expand-err.$$)"
expect_status 1 $? "errors.rs"
err="$(sed "s#$data/##" /tmp/morvane-expand-err.$$)"
want_err='error: union as errors are not supported
 --> errors.rs:6:1
  |
6 | union U {
  | ^^^^^^^^^

error: expected unsuffixed integer
  --> errors.rs:12:19
   |
12 |     #[error("x", .0u8)]
   |                   ^^^'
[ "$err" = "$want_err" ] || fail "error form: got
$err"
grep -q '// #\[derive(Error)\] on `Fine`' <<<"$out" || fail "Fine not expanded beside the errors"

# Item boundaries come from the core's parser: brace groups in where clauses
# (`Tr<{ 1 + 1 }>`, `Vec<m!{}>`) do not end an item early.
out="$("$tool" --no-rustfmt "$data/where.rs" 2>/tmp/morvane-expand-err.$$)"
expect_status 0 $? "where.rs"
headers="$(grep '^// #\[derive(Error)\] on' <<<"$out")"
want=$'// #[derive(Error)] on `A`\n// #[derive(Error)] on `B`\n// #[derive(Error)] on `C`'
[ "$headers" = "$want" ] || fail "where.rs items found: got [$headers]"
grep -q 'Display for A<T> where T: Tr< { 1 + 1 }>' <<<"$out" || fail "A's where clause not carried into its impls"
[ -s /tmp/morvane-expand-err.$$ ] && fail "where.rs: unexpected stderr: $(cat /tmp/morvane-expand-err.$$)"

# An item that does not parse gets the parser's error at its line; the
# next item still expands.
out="$("$tool" --no-rustfmt "$data/broken.rs" 2>/tmp/morvane-expand-err.$$)"
expect_status 1 $? "broken.rs"
err="$(sed "s#$data/##" /tmp/morvane-expand-err.$$)"
want_err='error: unexpected end of input, expected `:`
 --> broken.rs:7:1
  |
7 | }
  | ^'
[ "$err" = "$want_err" ] || fail "broken.rs error form: got
$err"
grep -q '// #\[derive(Error)\] on `After`' <<<"$out" || fail "After not expanded after a broken item"

# CRLF line ends read as LF, as rustc reads them.
out_crlf="$(sed 's/$/\r/' "$data/items.rs" | "$tool" --no-rustfmt - 2>/dev/null)"
[ "$out_crlf" = "$out_stdin" ] || fail "CRLF input expands differently"

# Raw lifetimes (edition 2021 and later) in generics, field types and bounds.
out="$(printf '%s\n' '#[derive(Debug, Error)]' '#[error("{0}")]' \
    "pub struct Raw<'r#fn, T: 'r#fn>(&'r#fn T);" | "$tool" --no-rustfmt - 2>&1)"
expect_status 0 $? "raw lifetimes"
grep -q "T: 'r#fn> ::core::fmt::Display for Raw<'r#fn," <<<"$out" || fail "raw lifetimes: got [$out]"

# Unreadable input and input that does not lex.
"$tool" "$data/does-not-exist.rs" >/dev/null 2>&1
expect_status 2 $? "missing file"
printf 'struct S { a: "unterminated }\n' | "$tool" - >/dev/null 2>&1
expect_status 2 $? "lex error"
"$tool" >/dev/null 2>&1
expect_status 2 $? "no argument"

rm -f /tmp/morvane-expand-err.$$
if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "morvane-expand: all checks passed"
