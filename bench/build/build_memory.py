#!/usr/bin/env python3
"""Peak memory of "make arm-linux" through the build script on generated trees of N C files.

Two figures per run, since they differ by an order of magnitude on large trees:
  - lqscript's own peak (VmHWM, sampled until it ends);
  - the peak that /usr/bin/time -v reports, which is the largest of lqscript and every process
    it reaped: on 10,000 real objects that is the linker, not the script.
The compilers are the host's gcc/g++ standing in for the cross compilers, or, with --fake, a
stub that writes empty objects (then the link is the stub too, and only the script remains).

Usage: python3 bench/build/build_memory.py [--fake] [BIN_DIR] [N ...]
       (default build/bin and 1000 10000)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FAKE_COMPILER = """#!/bin/sh
out=""; mf=""
while [ $# -gt 0 ]; do
  case "$1" in -o) out="$2"; shift;; -MF) mf="$2"; shift;; esac
  shift
done
[ -n "$out" ] && : > "$out"
[ -n "$mf" ] && echo "$out:" > "$mf"
exit 0
"""


def generate(engine, count):
    with open(os.path.join(engine, "main.c"), "w") as f:
        f.write("int main(void) { return 0; }\n")
    for i in range(count - 1):
        folder = os.path.join(engine, "src", f"mod{i // 100:03d}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"file{i % 100:03d}.c"), "w") as f:
            f.write(f"int f{i}(void) {{ return {i}; }}\n")


def tools(folder, fake):
    os.makedirs(folder)
    for name, real in (("arm-linux-gnueabihf-gcc", "gcc"), ("arm-linux-gnueabihf-g++", "g++")):
        path = os.path.join(folder, name)
        if fake:
            with open(path, "w") as f:
                f.write(FAKE_COMPILER)
            os.chmod(path, 0o755)
        else:
            os.symlink(shutil.which(real), path)


def measure(args, cwd, env):
    child = subprocess.Popen(args, cwd=cwd, env=env, stdout=subprocess.DEVNULL)
    own = 0
    started = time.monotonic()
    while True:
        try:
            with open(f"/proc/{child.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        own = max(own, int(line.split()[1]))
        except OSError:
            pass
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid:
            return own, usage.ru_maxrss, os.waitstatus_to_exitcode(status), \
                time.monotonic() - started
        time.sleep(0.02)


def main():
    argv = sys.argv[1:]
    fake = "--fake" in argv
    argv = [a for a in argv if a != "--fake"]
    bin_dir = argv[0] if argv and not argv[0].isdigit() else os.path.join(SOURCE_DIR, "build",
                                                                          "bin")
    counts = [int(a) for a in argv if a.isdigit()] or [1000, 10000]
    lqscript = os.path.abspath(os.path.join(bin_dir, "lqscript"))
    print(f"compilers: {'stub' if fake else 'host gcc'}")
    print(f"{'files':>7} {'lqscript own MB':>16} {'time -v MB':>11} {'seconds':>8}  exit")
    for count in counts:
        with tempfile.TemporaryDirectory(prefix="lq-mem-") as top:
            engine = os.path.join(top, "Lumenquill")
            os.makedirs(engine)
            generate(engine, count)
            tools(os.path.join(top, "tools"), fake)
            env = dict(os.environ, PATH=os.path.join(top, "tools") + os.pathsep +
                       os.environ["PATH"])
            own, total, code, seconds = measure(
                [lqscript, "run", "--stdlib", os.path.join(SOURCE_DIR, "assets", "stdlib.h"),
                 os.path.join(SOURCE_DIR, "assets", "function.c"), "make_arm_linux"], top, env)
            print(f"{count:>7} {own / 1024:>16.1f} {total / 1024:>11.1f} {seconds:>8.1f}  {code}")


if __name__ == "__main__":
    main()
