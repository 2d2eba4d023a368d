#!/usr/bin/env python3
"""Build speed of the launcher's build commands on a generated engine of 200 C files.

The engine has nested folders and shared headers: every source includes core/common.h, the
sources under render/ also include render/render.h. "make arm-linux" runs through the real
build script (`lqscript run ... make_arm_linux`) in a program folder of its own, and is set
side by side with:
  - `ninja` alone on the build file the script wrote (the script's own overhead);
  - the serial build, which the script falls back to without Ninja (the way every build ran
    before), with Ninja hidden from PATH.
Then a no-op build, one touched source and one touched shared header, with the compile steps
each of them ran.

Usage: python3 bench/build/build_speed.py [BIN_DIR]   (default build/bin, a RelWithDebInfo build)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDERS = {"core": 20, "render/gl": 30, "render/soft": 30, "audio": 20, "physics": 30,
           "game/levels": 40, "util/text": 29}


def generate(engine):
    """200 C files: main.c and the counts of FOLDERS. Returns the users of render/render.h."""
    os.makedirs(os.path.join(engine, "core"))
    os.makedirs(os.path.join(engine, "render"))
    with open(os.path.join(engine, "core", "common.h"), "w") as out:
        out.write("#pragma once\ntypedef struct { float x, y; } vec2;\n"
                  "static inline float dot(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }\n")
    with open(os.path.join(engine, "render", "render.h"), "w") as out:
        out.write('#pragma once\n#include "core/common.h"\ntypedef struct { vec2 at; int colour; } sprite;\n')
    names = []
    render_users = 0
    for folder, count in FOLDERS.items():
        os.makedirs(os.path.join(engine, folder), exist_ok=True)
        render = folder.startswith("render")
        for i in range(count):
            name = f"{folder.replace('/', '_')}_{i}"
            names.append(name)
            render_users += render
            with open(os.path.join(engine, folder, f"part{i}.c"), "w") as out:
                out.write('#include "render/render.h"\n' if render else '#include "core/common.h"\n')
                # A little real work for the compiler: loops, a table, a switch.
                out.write(f"static int table_{i}[64];\n")
                for f in range(6):
                    out.write(f"static float step_{f}(vec2 *v, int n) {{\n"
                              f"  float s = 0; for (int k = 0; k < n; ++k) {{ v[k].x += {f}.5f * v[k].y;"
                              f" s += dot(v[k], v[(k + {f}) % n]); table_{i}[k & 63] += (int)s; }}\n"
                              f"  switch (n & 7) {{ case 1: s *= 2; break; case 3: s -= {f}; break;"
                              f" default: s += n; }}\n  return s; }}\n")
                out.write(f"float {name}(vec2 *v, int n) {{ return " +
                          " + ".join(f"step_{f}(v, n)" for f in range(6)) + "; }\n")
    with open(os.path.join(engine, "main.c"), "w") as out:
        out.write('#include <stdio.h>\n#include "core/common.h"\n')
        out.write("".join(f"float {n}(vec2 *v, int n);\n" for n in names))
        out.write("int main(void) { vec2 v[8] = {{1, 2}}; float s = 0;\n")
        out.write("".join(f"  s += {n}(v, 8);\n" for n in names))
        out.write('  printf("%f\\n", s); return 0; }\n')
    return render_users


def path_without(folder, tool):
    """A PATH with the usual commands but not `tool`."""
    bin_dir = os.path.join(folder, "no-" + tool)
    os.makedirs(bin_dir)
    for source in ("/usr/local/bin", "/usr/bin", "/bin"):
        for name in os.listdir(source) if os.path.isdir(source) else []:
            target = os.path.join(bin_dir, name)
            if name != tool and not os.path.exists(target):
                os.symlink(os.path.join(source, name), target)
    return dict(os.environ, PATH=bin_dir)


class Program:
    def __init__(self, bin_dir, folder):
        self.lqscript = os.path.join(bin_dir, "lqscript")
        self.assets = os.path.join(bin_dir, "assets")
        self.folder = folder

    def make(self, env=None):
        """Runs make arm-linux; returns the wall time and the sources it compiled."""
        start = time.perf_counter()
        run = subprocess.run([self.lqscript, "run", "--stdlib", os.path.join(self.assets, "stdlib.h"),
                              os.path.join(self.assets, "function.c"), "make_arm_linux"],
                             cwd=self.folder, capture_output=True, text=True, env=env)
        seconds = time.perf_counter() - start
        if run.returncode != 0:
            sys.exit(f"make arm-linux failed ({run.returncode}):\n{run.stdout[-3000:]}\n{run.stderr}")
        steps = [line for line in run.stdout.splitlines() if re.match(r"\[\d+/\d+\] ", line)]
        # The console names a compile by its source and the link as "link" and the program.
        compiled = [line for line in steps if not re.match(r"\[\d+/\d+\] link ", line)]
        linked = any(re.match(r"\[\d+/\d+\] link lumenquill$", line) for line in steps)
        return seconds, len(compiled), linked


def best(runs):
    return min(runs)


def bare_ninja(out_dir):
    start = time.perf_counter()
    subprocess.run(["ninja", "-C", out_dir], check=True, capture_output=True)
    return time.perf_counter() - start


def side_by_side(program, engine, out_dir, runs=9):
    """The script's no-op and one-touched builds against bare ninja, interleaved run by run."""
    source = os.path.join(engine, "physics", "part3.c")
    pairs = {"no-op build (goal <= 0.050 s)": [], "one .c touched (goal <= 1.3x ninja)": []}
    for _ in range(runs):
        pairs["no-op build (goal <= 0.050 s)"].append((program.make()[0], bare_ninja(out_dir)))
        os.utime(source)
        script = program.make()[0]
        os.utime(source)
        pairs["one .c touched (goal <= 1.3x ninja)"].append((script, bare_ninja(out_dir)))
    print(f"\nside by side, {runs} interleaved runs (medians; ratio median and range)")
    print(f"{'build':<38}{'script s':>9}{'ninja s':>9}  ratio")
    for name, values in pairs.items():
        scripts = sorted(v[0] for v in values)
        ninjas = sorted(v[1] for v in values)
        ratios = sorted(a / b for a, b in values)
        median = runs // 2
        print(f"{name:<38}{scripts[median]:>9.3f}{ninjas[median]:>9.3f}  "
              f"{ratios[median]:.2f}x ({ratios[0]:.2f}-{ratios[-1]:.2f})")


def main():
    bin_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "bin")
    for tool in ("ninja", "arm-linux-gnueabihf-gcc"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is needed (make test installs it)")
    work = tempfile.mkdtemp(prefix="lq-build-bench-")
    try:
        engine = os.path.join(work, "Lumenquill")
        users = generate(engine)
        program = Program(bin_dir, work)
        out_dir = os.path.join(work, "build", "arm-linux")

        first, first_compiled, _ = program.make()
        noop = best([program.make()[0] for _ in range(5)])

        # Ninja alone on the same build file, from the same empty state.
        ninja_runs = []
        for _ in range(3):
            for name in ("obj", ".ninja_log", ".ninja_deps", "lumenquill", ".progress"):
                path = os.path.join(out_dir, name)
                shutil.rmtree(path, ignore_errors=True) if os.path.isdir(path) else (
                    os.path.exists(path) and os.remove(path))
            start = time.perf_counter()
            subprocess.run(["ninja", "-C", out_dir], check=True, capture_output=True)
            ninja_runs.append(time.perf_counter() - start)
        ninja_alone = best(ninja_runs)

        os.utime(os.path.join(engine, "physics", "part3.c"))
        one_c, one_c_compiled, one_c_linked = program.make()
        os.utime(os.path.join(engine, "render", "render.h"))
        header, header_compiled, header_linked = program.make()

        serial, serial_compiled, _ = program.make(env=path_without(work, "ninja"))

        cores = os.cpu_count()
        print(f"make arm-linux, 200 C files in nested folders, {cores} cores")
        print(f"{'build':<46}{'seconds':>9}  {'ratio':<16}compiled")
        rows = [
            ("first build, through the script", first, f"{first / ninja_alone:.2f}x ninja", first_compiled),
            ("first build, ninja alone (same build file)", ninja_alone, "1.00x", "200"),
            ("first build, serial (no Ninja: the old way)", serial, f"{serial / first:.2f}x script", serial_compiled),
            ("no-op build (goal < 0.5 s)", noop, "", 0),
            ("one .c touched", one_c, "", f"{one_c_compiled} + link" if one_c_linked else one_c_compiled),
            (f"render/render.h touched ({users} users)", header, "",
             f"{header_compiled} + link" if header_linked else header_compiled),
        ]
        for name, seconds, ratio, compiled in rows:
            print(f"{name:<46}{seconds:>9.3f}  {ratio:<16}{compiled}")
        print(f"script overhead on the first build: {first - ninja_alone:.3f} s")
        side_by_side(program, engine, out_dir)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
