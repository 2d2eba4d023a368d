#!/usr/bin/env python3
"""Two versions of the build script side by side on build_speed.py's 200-file engine: a no-op
build and one touched source through each, and bare ninja on the same touch, interleaved run by
run. Prints medians and, for each script, its ratio to bare ninja (median and range).

Usage: python3 bench/build/script_ab_speed.py OLD_FUNCTION_C NEW_FUNCTION_C [BIN_DIR] [RUNS]
(git show REV:assets/function.c >old.c gives an old one; BIN_DIR default build/bin)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import build_speed  # noqa: E402


def make(lqscript, stdlib, script, folder):
    start = time.perf_counter()
    run = subprocess.run([lqscript, "run", "--stdlib", stdlib, script, "make_arm_linux"], cwd=folder,
                         capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if run.returncode != 0:
        sys.exit(f"make arm-linux failed ({run.returncode}):\n{run.stdout[-3000:]}\n{run.stderr}")
    return seconds


def summary(values):
    values = sorted(values)
    return values[len(values) // 2], values[0], values[-1]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    scripts = {"old": os.path.abspath(sys.argv[1]), "new": os.path.abspath(sys.argv[2])}
    bin_dir = sys.argv[3] if len(sys.argv) > 3 else os.path.join(HERE, "..", "..", "build", "bin")
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 15
    bin_dir = os.path.abspath(bin_dir)
    lqscript = os.path.join(bin_dir, "lqscript")
    stdlib = os.path.join(bin_dir, "assets", "stdlib.h")
    work = tempfile.mkdtemp(prefix="lq-script-ab-")
    try:
        # One program folder per script, each with its own engine and build folder.
        folders = {}
        for name in scripts:
            folders[name] = os.path.join(work, name)
            build_speed.generate(os.path.join(folders[name], "Lumenquill"))
            make(lqscript, stdlib, scripts[name], folders[name])
        out_dir = os.path.join(folders["old"], "build", "arm-linux")
        noop = {name: [] for name in scripts}
        touched = {name: [] for name in scripts}
        ninja = []
        for run in range(runs):
            order = list(scripts) if run % 2 == 0 else list(reversed(list(scripts)))
            for name in order:
                noop[name].append(make(lqscript, stdlib, scripts[name], folders[name]))
                os.utime(os.path.join(folders[name], "Lumenquill", "physics", "part3.c"))
                touched[name].append(make(lqscript, stdlib, scripts[name], folders[name]))
            os.utime(os.path.join(folders["old"], "Lumenquill", "physics", "part3.c"))
            start = time.perf_counter()
            subprocess.run(["ninja", "-C", out_dir], check=True, capture_output=True)
            ninja.append(time.perf_counter() - start)
        print(f"{runs} interleaved runs, medians (range); ratio = script / bare ninja of the same run")
        median, low, high = summary(ninja)
        print(f"{'bare ninja, one .c touched':<34}{median * 1000:7.1f} ms ({low * 1000:.1f}-{high * 1000:.1f})")
        for name in scripts:
            median, low, high = summary(noop[name])
            print(f"{name + ' script, no-op':<34}{median * 1000:7.1f} ms ({low * 1000:.1f}-{high * 1000:.1f})")
        for name in scripts:
            median, low, high = summary(touched[name])
            ratio, rlow, rhigh = summary([a / b for a, b in zip(touched[name], ninja)])
            print(f"{name + ' script, one .c touched':<34}{median * 1000:7.1f} ms ({low * 1000:.1f}-"
                  f"{high * 1000:.1f})  {ratio:.2f}x ninja ({rlow:.2f}-{rhigh:.2f})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if shutil.which("ninja") is None or shutil.which("arm-linux-gnueabihf-gcc") is None:
        sys.exit("ninja and arm-linux-gnueabihf-gcc are needed")
    main()
