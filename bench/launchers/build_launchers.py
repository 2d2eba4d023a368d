#!/usr/bin/env python3
"""Compiler launcher figures on the generated 200-file engine, built by the real build script
("make arm-linux" through `lqscript run`), side by side in one run:

- the plain parallel build from clean (no launcher): the peer of every other line;
- ccache with an empty cache (what filling it costs), then a clean rebuild served from it
  (goal: under 30 % of the plain build);
- distcc sending every compile to a distccd on 127.0.0.1 with as many jobs as the plain build,
  so the difference is the cost of the distribution itself.

Each figure is the median of RUNS builds; every build starts from "make clean".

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
import local_services  # noqa: E402

FUNCTION_C = os.path.join(SOURCE_DIR, "assets", "function.c")
STDLIB = os.path.join(SOURCE_DIR, "assets", "stdlib.h")
SOURCES = 200


def generate_engine(folder, count):
    """An engine of `count` C files: main.c, and the others in nested folders, each including a
    shared header and its module's header, main.c calling one function of each."""
    modules = 10
    os.makedirs(os.path.join(folder, "core"))
    with open(os.path.join(folder, "core", "engine.h"), "w") as out:
        out.write("#pragma once\n#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n"
                  "#include <math.h>\n"
                  "typedef struct { float x, y, z; } Vec3;\n"
                  "static inline float vec3_dot(Vec3 a, Vec3 b) { return a.x*b.x + a.y*b.y + a.z*b.z; }\n")
    calls = []
    for n in range(count - 1):
        module = f"module{n % modules}"
        path = os.path.join(folder, "src", module)
        header = os.path.join(path, f"{module}.h")
        if not os.path.exists(header):
            os.makedirs(path)
            with open(header, "w") as out:
                out.write(f"#pragma once\n#include \"core/engine.h\"\n#define {module.upper()}_SIZE 64\n")
        functions = []
        for f in range(8):
            functions.append(f"""
static float step{f}_{n}(Vec3* items, int count, float scale)
{{
    float total = 0.0f;
    for (int i = 0; i < count; ++i) {{
        Vec3 v = items[i];
        v.x = v.x * scale + (float)i; v.y = sinf(v.y) * {f + 1}.0f; v.z = sqrtf(fabsf(v.z) + 1.0f);
        items[i] = v;
        total += vec3_dot(v, items[(i + {f}) % count]);
    }}
    return total;
}}
""")
        body = " + ".join(f"step{f}_{n}(items, {module.upper()}_SIZE, {f}.5f)" for f in range(8))
        with open(os.path.join(path, f"unit{n}.c"), "w") as out:
            out.write(f'#include "src/{module}/{module}.h"\n' + "".join(functions) +
                      f"\nfloat unit{n}_run(void)\n{{\n    Vec3 items[{module.upper()}_SIZE];\n"
                      f"    memset(items, 0, sizeof items);\n    return {body};\n}}\n")
        calls.append(f"unit{n}_run")
    with open(os.path.join(folder, "main.c"), "w") as out:
        out.write('#include "core/engine.h"\n' + "".join(f"float {c}(void);\n" for c in calls) +
                  "int main(void)\n{\n    float total = 0.0f;\n" +
                  "".join(f"    total += {c}();\n" for c in calls) +
                  '    printf("%f\\n", total);\n    return 0;\n}\n')


class Program:
    def __init__(self, lqscript, folder):
        self.lqscript, self.folder = lqscript, folder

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


def main():
    bin_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE_DIR, "build", "bin")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    lqscript = os.path.abspath(os.path.join(bin_dir, "lqscript"))
    for tool in ("ccache", "distcc", "distccd", "ninja", "arm-linux-gnueabihf-gcc"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed: make test installs it")
    cores = os.cpu_count()
    root = tempfile.mkdtemp(prefix="lq-bench-launchers-")
    try:
        folder = os.path.join(root, "prog")
        generate_engine(os.path.join(folder, "Lumenquill"), SOURCES)
        program = Program(lqscript, folder)
        base = dict(os.environ, CCACHE_DIR=os.path.join(root, "ccache"))
        figures = {}

        program.settings(f"jobs = {cores}\n")
        figures["plain"] = statistics.median(program.clean_build(base) for _ in range(runs))

        program.settings(f"launcher = ccache\njobs = {cores}\n")
        fills = []
        for _ in range(runs):
            shutil.rmtree(base["CCACHE_DIR"], ignore_errors=True)
            fills.append(program.clean_build(base))
        figures["ccache_fill"] = statistics.median(fills)
        figures["ccache_hit"] = statistics.median(program.clean_build(base) for _ in range(runs))

        with local_services.Distccd(root) as server:
            program.settings(f"launcher = distcc\ndistcc_hosts = {server.hosts}/{cores}\n"
                             f"jobs = {cores}\n")
            env = server.client_env(base)
            figures["distcc"] = statistics.median(program.clean_build(env) for _ in range(runs))
            sent = len(server.compiled())
        if sent != SOURCES * runs:
            sys.exit(f"distccd compiled {sent} sources, expected {SOURCES * runs}")
    finally:
        shutil.rmtree(root, ignore_errors=True)

    plain = figures["plain"]
    print(f"make arm-linux of {SOURCES} generated sources from clean, {cores} jobs, "
          f"median of {runs}:")
    print(f"{'build':<42}{'seconds':>9}{'vs plain':>10}")
    rows = [("plain parallel build (the peer)", "plain"),
            ("ccache, empty cache", "ccache_fill"),
            ("ccache, clean rebuild served from cache", "ccache_hit"),
            ("distcc to distccd on 127.0.0.1", "distcc")]
    for label, key in rows:
        print(f"{label:<42}{figures[key]:>9.2f}{figures[key] / plain:>9.0%}")
    hit = figures["ccache_hit"]
    print(f"ccache clean rebuild against the cold build: {hit / plain:.0%} of the plain build, "
          f"{hit / figures['ccache_fill']:.0%} of the build that filled the cache "
          f"(goal: under 30 %: {'met' if hit < 0.3 * plain else 'NOT met'})")


if __name__ == "__main__":
    main()
