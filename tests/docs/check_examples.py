#!/usr/bin/env python3
"""Compiles every ```c example of the given Markdown files with `lqscript compile`.

An example without a "#name" line gets the usual header ('#name "main"' and the standard
include) in front, so short snippets are checked as whole scripts. After "--context SCRIPT" the
examples without a "#name" line of the following files are compiled after the text of SCRIPT
instead: they extend that script and may use its helpers.

usage: check_examples.py LQSCRIPT STDLIB [--context SCRIPT] FILE.md...
"""
import os
import re
import subprocess
import sys
import tempfile

HEADER = '#name "main"\n#include "stdlib.h"\n'
FENCE = re.compile(r"^```c[ \t]*\n(.*?)^```[ \t]*$", re.M | re.S)


def examples(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for match in FENCE.finditer(text):
        line = text.count("\n", 0, match.start()) + 1
        yield line, match.group(1)


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 64
    lqscript, stdlib, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    checked, failed = 0, 0
    prefix = HEADER
    with tempfile.TemporaryDirectory() as work:
        while args:
            path = args.pop(0)
            if path == "--context":
                with open(args.pop(0), encoding="utf-8") as f:
                    prefix = f.read() + "\n"
                continue
            for line, code in examples(path):
                if not re.search(r"^\s*#name\b", code, re.M | re.I):
                    code = prefix + code
                source = os.path.join(work, f"example{checked}.c")
                with open(source, "w", encoding="utf-8") as out:
                    out.write(code)
                checked += 1
                run = subprocess.run([lqscript, "compile", "--stdlib", stdlib, source],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                if run.returncode != 0:
                    failed += 1
                    print(f"{os.path.basename(path)}:{line}: the example does not compile\n"
                          f"{run.stderr}")
    print(f"{checked - failed} passed, {failed} failed")
    return 1 if failed or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
