#!/bin/sh
# Runs one assembly program with `lqscript run --asm` and compares what it shows.
#   run_program.sh LQSCRIPT PROGRAM.asm
# The program's own comment lines say what to expect:
#   ; args: WORDS            extra arguments after the file (the function to run)
#   ; expect-exit: N         the exit code (0 when absent)
#   ; expect-stderr: TEXT    a text that stderr must contain (one per line)
# and PROGRAM.out, when present, holds the exact stdout.
lqscript=$1
program=$2
expected_out="${program%.asm}.out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

args=$(sed -n 's/^; args: *//p' "$program")
expect_exit=$(sed -n 's/^; expect-exit: *//p' "$program")
[ -n "$expect_exit" ] || expect_exit=0

# shellcheck disable=SC2086
"$lqscript" run --asm "$program" $args >"$work/out" 2>"$work/err" </dev/null
code=$?

status=0
if [ "$code" != "$expect_exit" ]; then
    echo "exit code $code, expected $expect_exit"
    status=1
fi
if [ -f "$expected_out" ] && ! diff -u "$expected_out" "$work/out"; then
    status=1
fi
sed -n 's/^; expect-stderr: *//p' "$program" >"$work/wanted"
while IFS= read -r wanted; do
    if ! grep -qF -- "$wanted" "$work/err"; then
        echo "stderr lacks: $wanted"
        status=1
    fi
done <"$work/wanted"
if [ "$status" != 0 ]; then
    echo "--- stderr:"
    cat "$work/err"
fi
exit "$status"
