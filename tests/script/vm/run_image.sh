#!/bin/sh
# `lqscript run --image` on an assembled image prints what the text prints; the same image with
# one byte changed is refused with exit code 1.
#   run_image.sh LQSCRIPT PROGRAM.asm
lqscript=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$lqscript" asm "$program" -o "$work/image" || { echo "asm failed"; exit 1; }
"$lqscript" run --image "$work/image" >"$work/out" || { echo "run --image failed"; exit 1; }
diff -u "${program%.asm}.out" "$work/out" || exit 1

# Flip one byte past the header: the checksum no longer matches.
size=$(wc -c <"$work/image")
head -c 90 "$work/image" >"$work/bad"
printf 'Z' >>"$work/bad"
tail -c $((size - 91)) "$work/image" >>"$work/bad"
"$lqscript" run --image "$work/bad" >/dev/null 2>"$work/err"
code=$?
if [ "$code" != 1 ]; then
    echo "damaged image: exit code $code, expected 1"
    cat "$work/err"
    exit 1
fi
