#!/usr/bin/env python3
"""Two versions of the build script side by side on the same sequence of builds of the engine
fixture: a clean build, a no-op, a touched source, a new warning, an error, the fix, a no-op.
After each the exit status, the console (without the timing-dependent progress bars and
"compiling now" lines; the steps' lines in any order), the program, the compile commands, the scan's files
and the build log (its steps' lines in any order) must be the same.
For changes that make a build faster and should change nothing else.

Usage: python3 bench/build/script_differential.py OLD_FUNCTION_C NEW_FUNCTION_C [BIN_DIR]
(git show REV:assets/function.c >old.c gives an old one)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.abspath(os.path.join(HERE, "..", ".."))
OUTPUTS = ("compile_commands.json", ".errors", ".warnings", "errors.txt", "warnings.txt",
           ".failed-step", "lumenquill")


def write(folder, name, text):
    with open(os.path.join(folder, name), "w") as out:
        out.write(text)


STEPS = [
    ("clean build", lambda f: None),
    ("no-op", lambda f: None),
    ("touched", lambda f: os.utime(os.path.join(f, "Lumenquill", "main.c"))),
    ("warning", lambda f: write(f, "Lumenquill/w.c", "int w(void) { int u; return 0; }\n")),
    ("error", lambda f: write(f, "Lumenquill/e.c", "int e(void) { return nope; }\n")),
    ("fixed", lambda f: os.remove(os.path.join(f, "Lumenquill", "e.c"))),
    ("no-op again", lambda f: None),
]


def build(lqscript, script, folder):
    run = subprocess.run([lqscript, "run", "--stdlib", os.path.join(SOURCE_DIR, "assets", "stdlib.h"),
                          script, "make_linux"], cwd=folder, capture_output=True, text=True)
    console = [line for line in run.stdout.splitlines()
               if not line.startswith("compiling now:") and not line.endswith("%")]
    # Ninja's parallel steps finish in any order: their lines count as a set.
    steps = sorted(re.sub(r"^\[\d+/", "[", line) for line in console if re.match(r"\[\d+/\d+\] ", line))
    console = [line for line in console if not re.match(r"\[\d+/\d+\] ", line)] + steps
    files = {}
    for name in OUTPUTS:
        path = os.path.join(folder, "build", "linux", name)
        files[name] = open(path, "rb").read() if os.path.exists(path) else None
    # The log: its lines, the steps' in any order again.
    path = os.path.join(folder, "build", "linux", "build.log")
    log = open(path, encoding="utf-8", errors="replace").read().splitlines() if os.path.exists(path) else None
    if log is not None:
        steps = sorted(re.sub(r"^\[\d+/", "[", line) for line in log if re.match(r"\[\d+/\d+\] ", line))
        log = [line for line in log if not re.match(r"\[\d+/\d+\] ", line)] + steps
    files["build.log"] = log
    return run.returncode, console, files


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    bin_dir = sys.argv[3] if len(sys.argv) > 3 else os.path.join(SOURCE_DIR, "build", "bin")
    lqscript = os.path.join(bin_dir, "lqscript")
    results = []
    work = tempfile.mkdtemp(prefix="lq-script-differential-")
    try:
        for script in map(os.path.abspath, sys.argv[1:3]):
            # The same path for both: the compile commands name it.
            folder = os.path.join(work, "program")
            shutil.rmtree(folder, ignore_errors=True)
            shutil.copytree(os.path.join(SOURCE_DIR, "tests", "e2e", "fixtures", "engine"),
                            os.path.join(folder, "Lumenquill"))
            runs = []
            for _, change in STEPS:
                change(folder)
                runs.append(build(lqscript, script, folder))
            results.append(runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    same = True
    for (name, _), old, new in zip(STEPS, *results):
        differs = [key for key in OUTPUTS + ("build.log",) if old[2][key] != new[2][key]]
        if old[0] != new[0]:
            differs.append("exit status")
        if old[1] != new[1]:
            differs.append("console")
        print(f"{name:<12} {'same' if not differs else 'differs: ' + ', '.join(differs)}")
        same = same and not differs
    sys.exit(0 if same else 1)


if __name__ == "__main__":
    main()
