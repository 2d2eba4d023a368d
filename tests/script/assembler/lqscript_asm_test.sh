#!/bin/sh
# lqscript asm and dis end to end: summary, image file, listing, reassembly, failures, usage.
# usage: lqscript_asm_test.sh LQSCRIPT FIXTURE_DIR WORK_DIR
set -u
lqscript=$1
fixtures=$2
work=$3
mkdir -p "$work"
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

expect_exit() {
    expected=$1
    shift
    "$@" >"$work/out.txt" 2>"$work/err.txt"
    code=$?
    [ "$code" -eq "$expected" ] || fail "$* exited $code, expected $expected: $(cat "$work/err.txt")"
}

contains() {
    grep -qF -- "$2" "$1" || fail "$1 lacks '$2'"
}

# Summary of the documented example program.
expect_exit 0 "$lqscript" asm "$fixtures/example.asm"
contains "$work/out.txt" "magic: QASM"
contains "$work/out.txt" "export_count: 2"
contains "$work/out.txt" "  MAIN 16"
contains "$work/out.txt" "  \$PRINT"
contains "$work/out.txt" "code_size: 44"

for name in example forms; do
    expect_exit 0 "$lqscript" asm "$fixtures/$name.asm" -o "$work/$name.img"
    [ -s "$work/$name.img" ] || fail "$name.img was not written"
    expect_exit 0 "$lqscript" dis "$work/$name.img"
    cp "$work/out.txt" "$work/$name.dis"
    contains "$work/$name.dis" "EXPORT FUNCTION MAIN:"
    # The listing assembles back to the same bytes.
    expect_exit 0 "$lqscript" asm "$work/$name.dis" -o "$work/$name.again.img"
    cmp -s "$work/$name.img" "$work/$name.again.img" || fail "$name: listing does not reassemble"
done
[ "$(wc -c <"$work/example.img")" -eq 299 ] || fail "example.img is not 299 bytes"
contains "$work/forms.dis" "CALL \$PRINT"

# An assembly failure names the file, the line and the reason, then shows the line.
expect_exit 1 "$lqscript" asm "$fixtures/bad.asm"
contains "$work/err.txt" "bad.asm:3: error: unknown mnemonic"
contains "$work/err.txt" "    3 | FROB R1,2"

# Files that are not images, missing files, usage.
expect_exit 1 "$lqscript" dis "$fixtures/example.asm"
contains "$work/err.txt" "QASM"
expect_exit 1 "$lqscript" dis "$work/missing.img"
expect_exit 1 "$lqscript" asm "$work/missing.asm"
expect_exit 64 "$lqscript" asm
expect_exit 64 "$lqscript" asm "$fixtures/example.asm" -o
expect_exit 64 "$lqscript" dis
expect_exit 64 "$lqscript" dis a b

[ "$failures" -eq 0 ] || exit 1
echo "lqscript asm/dis: all checks passed"
