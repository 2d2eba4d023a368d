#!/bin/sh
# lqscript compile and run of script sources: output, exit codes and failure reports.
# usage: lqscript_compile_test.sh LQSCRIPT FIXTURE_DIR WORK_DIR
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
    "$@" >"$work/out.txt" 2>"$work/err.txt" </dev/null
    code=$?
    [ "$code" -eq "$expected" ] || fail "$* exited $code, expected $expected: $(cat "$work/err.txt")"
}

contains() {
    grep -qF -- "$2" "$1" || fail "$1 lacks '$2'"
}

lib="--stdlib $fixtures/stdlib.h"

# The optimised text: directives, boot function, the script's functions.
expect_exit 0 "$lqscript" compile $lib "$fixtures/count.c"
contains "$work/out.txt" ".GLOBAL 0"
contains "$work/out.txt" "EXPORT FUNCTION _BOOT:"
contains "$work/out.txt" "EXPORT FUNCTION MAIN:"
contains "$work/out.txt" "CALL \$PRINT"

# Running main and another exported function.
expect_exit 0 "$lqscript" run $lib "$fixtures/count.c"
[ "$(cat "$work/out.txt")" = "count 1
count 2
count 3" ] || fail "run printed: $(cat "$work/out.txt")"
expect_exit 0 "$lqscript" run $lib "$fixtures/count.c" other
contains "$work/out.txt" "other"
expect_exit 3 "$lqscript" run $lib "$fixtures/count.c" missing

# A compile failure: the launcher's report, then the first message and its source line.
expect_exit 1 "$lqscript" compile $lib "$fixtures/broken.c"
contains "$work/err.txt" "ERROR:Compile terminated."
contains "$work/err.txt" "broken.c:7: error: Function name undefined."
[ -s "$work/out.txt" ] && fail "a failed compile printed assembly"
expect_exit 1 "$lqscript" run $lib "$fixtures/broken.c"
contains "$work/err.txt" "broken.c:7: error: Function name undefined."

# A run-time error of the machine.
expect_exit 2 "$lqscript" run $lib "$fixtures/crash.c"

# Without the standard header the include has nothing to splice.
expect_exit 1 "$lqscript" compile --stdlib "$work/none.h" "$fixtures/count.c"
contains "$work/err.txt" "none.h: No such file or directory"

# Usage errors.
expect_exit 64 "$lqscript" compile
expect_exit 64 "$lqscript" compile a.c b.c
expect_exit 1 "$lqscript" compile "$work/does-not-exist.c"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "lqscript compile and run: all checks passed"
