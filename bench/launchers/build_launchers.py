#!/usr/bin/env python3
"""Compiler launcher figures on the build benchmark's generated 200-file engine (nested folders,
shared headers: bench/build/build_speed.py), built by the real build script
("make arm-linux" through `lqscript run`), side by side in one run:

- the plain parallel build from clean (no launcher): the peer of every other line;
- ccache with an empty cache (what filling it costs), then a clean rebuild served from it
  (goal: under 30 % of the plain build);
- distcc sending every compile to a distccd on 127.0.0.1 with as many jobs as the plain build,
  so the difference is the cost of the distribution itself.

Each figure is the median of RUNS builds; every build starts from "make clean". Each is taken
twice: the whole command (the script lists the sources, writes build.ninja, runs Ninja and sums
up the log), and Ninja alone on the build file the script wrote, which shows the launcher's own
share without the script's fixed cost.

Usage: python3 bench/launchers/build_launchers.py [BIN_DIR] [RUNS]   (default build/bin, 3)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "bench", "build"))
import local_services  # noqa: E402
from build_speed import generate  # noqa: E402 (the build benchmark's 200-file engine)

FUNCTION_C = os.path.join(SOURCE_DIR, "assets", "function.c")
STDLIB = os.path.join(SOURCE_DIR, "assets", "stdlib.h")
SOURCES = 200


class Program:
    def __init__(self, lqscript, folder):
        self.lqscript, self.folder = lqscript, folder
        self.build_folder = os.path.join(folder, "build", "arm-linux")

    def run(self, function, env):
        run = subprocess.run([self.lqscript, "run", "--stdlib", STDLIB, FUNCTION_C, function],
                             cwd=self.folder, env=env, capture_output=True, text=True)
        if run.returncode != 0 or "[message]" in run.stdout:
            sys.exit(f"{function} failed:\n{run.stdout[-4000:]}\n{run.stderr}")

    def settings(self, text):
        with open(os.path.join(self.folder, "build.txt"), "w") as out:
            out.write(text)

    def clean_build(self, env):
        """Seconds for "make arm-linux" after "make clean"."""
        self.run("make_clean", env)
        begin = time.monotonic()
        self.run("make_arm_linux", env)
        return time.monotonic() - begin

    def ninja_build(self, env, jobs):
        """Seconds for Ninja alone on the build file the script wrote, after cleaning it, with
        the environment the script gives it."""
        subprocess.run(["ninja", "-C", self.build_folder, "-t", "clean"], env=env, check=True,
                       capture_output=True)
        begin = time.monotonic()
        subprocess.run(["ninja", "-C", self.build_folder, "-j", str(jobs)], cwd=self.folder,
                       env=dict(env, LC_ALL="C"), check=True, capture_output=True)
        return time.monotonic() - begin


def main():
    bin_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE_DIR, "build", "bin")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    lqscript = os.path.abspath(os.path.join(bin_dir, "lqscript"))
    for tool in ("ccache", "distcc", "distccd", "ninja", "arm-linux-gnueabihf-gcc"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed: make test installs it")
    cores = os.cpu_count()
    root = tempfile.mkdtemp(prefix="lq-bench-launchers-")
    whole, alone = {}, {}
    try:
        folder = os.path.join(root, "prog")
        generate(os.path.join(folder, "Lumenquill"))
        program = Program(lqscript, folder)
        cache = os.path.join(root, "ccache")
        base = dict(os.environ, CCACHE_DIR=cache)

        def measure(key, env, before=None):
            times, ninja_times = [], []
            for _ in range(runs):
                if before:
                    before()
                times.append(program.clean_build(env))
                if before:
                    before()
                ninja_times.append(program.ninja_build(env, cores))
            whole[key] = statistics.median(times)
            alone[key] = statistics.median(ninja_times)

        program.settings(f"jobs = {cores}\n")
        measure("plain", base)
        program.settings(f"launcher = ccache\njobs = {cores}\n")
        measure("ccache_fill", base, lambda: shutil.rmtree(cache, ignore_errors=True))
        measure("ccache_hit", base)

        with local_services.Distccd(root) as server:
            hosts = f"{server.hosts}/{cores}"
            program.settings(f"launcher = distcc\ndistcc_hosts = {hosts}\njobs = {cores}\n")
            measure("distcc", dict(server.client_env(base), DISTCC_HOSTS=hosts))
            sent = len(server.compiled())
        if sent != 2 * SOURCES * runs:
            sys.exit(f"distccd compiled {sent} sources, expected {2 * SOURCES * runs}")
    finally:
        shutil.rmtree(root, ignore_errors=True)

    print(f"make arm-linux of {SOURCES} generated sources from clean, {cores} jobs, median of "
          f"{runs}; the whole command through lqscript, and Ninja alone on its build file:")
    print(f"{'build':<42}{'command s':>10}{'vs plain':>10}{'ninja s':>10}{'vs plain':>10}")
    rows = [("plain parallel build (the peer)", "plain"),
            ("ccache, empty cache (cold)", "ccache_fill"),
            ("ccache, clean rebuild served from cache", "ccache_hit"),
            ("distcc to distccd on 127.0.0.1", "distcc")]
    for label, key in rows:
        print(f"{label:<42}{whole[key]:>10.2f}{whole[key] / whole['plain']:>10.0%}"
              f"{alone[key]:>10.2f}{alone[key] / alone['plain']:>10.0%}")
    for name, figures in (("command", whole), ("ninja alone", alone)):
        hit, plain = figures["ccache_hit"], figures["plain"]
        print(f"{name}: the clean rebuild from the cache takes {hit / plain:.0%} of the plain "
              f"build and {hit / figures['ccache_fill']:.0%} of the cold ccache build "
              f"(goal under 30 %: {'met' if hit < 0.3 * plain else 'not met'})")


if __name__ == "__main__":
    main()
