#!/usr/bin/env python3
"""Build speed of "make arm-linux" on a generated CMake engine of 200 C files, through the real
build script (`lqscript run ... make_arm_linux`), set side by side with CMake alone:

  - cold: from an empty build folder, configure and build. The peer runs the same configure
    command (the one the script wrote beside its build) and `cmake --build` in a fresh folder;
  - no-op: nothing changed; the peer is `cmake --build` on the folder the script configured;
  - one file touched: one source of the engine's library.

The engine is built like a real one: a static library in a sub-project (add_subdirectory) with
its own include folder, platform sources chosen with if(WIN32) / if(EMSCRIPTEN), an option set
from build.txt (cmake = -DENGINE_FAST=ON) and a program named with `program`.

Usage: python3 bench/build/cmake_build_speed.py [BIN_DIR] [RUNS]   (default build/bin, 3 runs)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
LIBRARY_FILES = 120
GAME_FILES = 64
PLATFORM_FILES = 5  # per platform folder; only the chosen platform's are built


def body(name, header):
    """A source with a little real work for the compiler: loops, a table, a switch."""
    lines = [f'#include "{header}"\n', f"static int table_{name}[64];\n"]
    for f in range(6):
        lines.append(f"static float step_{f}(vec2 *v, int n) {{\n"
                     f"  float s = 0; for (int k = 0; k < n; ++k) {{ v[k].x += {f}.5f * v[k].y;"
                     f" s += dot(v[k], v[(k + {f}) % n]); table_{name}[k & 63] += (int)s; }}\n"
                     f"  switch (n & 7) {{ case 1: s *= 2; break; case 3: s -= {f}; break;"
                     f" default: s += n; }}\n  return s; }}\n")
    lines.append(f"float {name}(vec2 *v, int n) {{ return " +
                 " + ".join(f"step_{f}(v, n)" for f in range(6)) + "; }\n")
    return "".join(lines)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def generate(engine):
    """200 C files: the library's, the game's, the platforms' and main.c."""
    write(os.path.join(engine, "engine", "include", "engine", "core.h"),
          "#pragma once\ntypedef struct { float x, y; } vec2;\n"
          "static inline float dot(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }\n")
    names = []
    for i in range(LIBRARY_FILES):
        name = f"core_{i}"
        names.append(name)
        write(os.path.join(engine, "engine", "src", f"part{i // 30}", f"{name}.c"),
              body(name, "engine/core.h"))
    write(os.path.join(engine, "engine", "CMakeLists.txt"),
          "file(GLOB_RECURSE engine_sources CONFIGURE_DEPENDS src/*.c)\n"
          "add_library(engine STATIC ${engine_sources})\n"
          "target_include_directories(engine PUBLIC include)\n"
          "if(ENGINE_FAST)\n  target_compile_definitions(engine PUBLIC ENGINE_FAST=1)\nendif()\n")
    for i in range(GAME_FILES):
        name = f"game_{i}"
        names.append(name)
        write(os.path.join(engine, "game", f"{name}.c"), body(name, "engine/core.h"))
    for platform in ("posix", "windows", "web"):
        for i in range(PLATFORM_FILES):
            name = f"{platform}_{i}"
            if platform == "posix":
                names.append(name)
            write(os.path.join(engine, "platform", platform, f"{name}.c"), body(name, "engine/core.h"))
    write(os.path.join(engine, "main.c"),
          '#include <stdio.h>\n#include "engine/core.h"\n' +
          "".join(f"float {n}(vec2 *v, int n);\n" for n in names) +
          "int main(void) { vec2 v[8] = {{1, 2}}; float s = 0;\n" +
          "".join(f"  s += {n}(v, 8);\n" for n in names) +
          '  printf("%f\\n", s); return 0; }\n')
    write(os.path.join(engine, "CMakeLists.txt"),
          "cmake_minimum_required(VERSION 3.13)\nproject(bench_engine C)\n"
          'option(ENGINE_FAST "the fast paths" OFF)\n'
          "add_subdirectory(engine)\n"
          "if(WIN32)\n  file(GLOB platform_sources platform/windows/*.c)\n"
          "elseif(EMSCRIPTEN)\n  file(GLOB platform_sources platform/web/*.c)\n"
          "else()\n  file(GLOB platform_sources platform/posix/*.c)\nendif()\n"
          "file(GLOB game_sources game/*.c)\n"
          "add_executable(game main.c ${game_sources} ${platform_sources})\n"
          "target_link_libraries(game PRIVATE engine)\n"
          "add_executable(editor main.c ${game_sources} ${platform_sources})\n"
          "target_link_libraries(editor PRIVATE engine)\n")
    count = sum(len([f for f in files if f.endswith(".c")]) for _, _, files in os.walk(engine))
    assert count == 1 + LIBRARY_FILES + GAME_FILES + 3 * PLATFORM_FILES, count
    return count


def timed(command, cwd, env=None):
    start = time.perf_counter()
    run = subprocess.run(command, cwd=cwd, capture_output=True, text=True, env=env)
    seconds = time.perf_counter() - start
    if run.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({run.returncode}):\n{run.stdout[-3000:]}\n{run.stderr}")
    return seconds


def figures(values):
    return f"{min(values):7.3f} s (median {statistics.median(values):.3f}, range {min(values):.3f}-{max(values):.3f})"


def ratio(ours, theirs):
    ratios = [a / b for a, b in zip(ours, theirs)]
    return f"{statistics.median(ratios):.2f}x (range {min(ratios):.2f}-{max(ratios):.2f})"


def main():
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE_DIR, "build", "bin"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    for tool in ("cmake", "ninja", "arm-linux-gnueabihf-gcc"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is needed (make test installs it)")
    work = tempfile.mkdtemp(prefix="lq-cmake-bench-")
    try:
        engine = os.path.join(work, "Lumenquill")
        files = generate(engine)
        write(os.path.join(work, "build.txt"), "cmake = -DENGINE_FAST=ON\nprogram = game\n")
        shutil.copytree(os.path.join(bin_dir, "assets", "cmake"), os.path.join(work, "assets", "cmake"))
        lqscript = os.path.join(bin_dir, "lqscript")
        make = [lqscript, "run", "--stdlib", os.path.join(bin_dir, "assets", "stdlib.h"),
                os.path.join(bin_dir, "assets", "function.c"), "make_arm_linux"]
        folder = os.path.join(work, "build", "arm-linux")
        peer_folder = os.path.join(work, "build", "peer")
        cmake_build = ["cmake", "--build", folder]

        cold_script, cold_peer = [], []
        for _ in range(runs):
            shutil.rmtree(folder, ignore_errors=True)
            cold_script.append(timed(make, work))
            with open(os.path.join(folder, ".launcher-configure")) as f:
                configure = f.read().replace(" -B build/arm-linux ", " -B build/peer ")
            shutil.rmtree(peer_folder, ignore_errors=True)
            start = time.perf_counter()
            timed(["sh", "-c", configure], work)
            timed(["cmake", "--build", peer_folder], work)
            cold_peer.append(time.perf_counter() - start)
        shutil.rmtree(peer_folder, ignore_errors=True)

        noop_script, noop_peer, touch_script, touch_peer = [], [], [], []
        touched = os.path.join(engine, "engine", "src", "part1", "core_40.c")
        for _ in range(max(runs, 5)):
            noop_script.append(timed(make, work))
            noop_peer.append(timed(cmake_build, work))
            os.utime(touched)
            touch_script.append(timed(make, work))
            os.utime(touched)
            touch_peer.append(timed(cmake_build, work))

        print(f"make arm-linux of a CMake engine: {files} C files ({LIBRARY_FILES} in a static library"
              f" of a sub-project, {PLATFORM_FILES} of 3x{PLATFORM_FILES} platform sources built),"
              f" two executables, {os.cpu_count()} cores")
        print(f"{'build':<34}{'through the script':<46}{'cmake alone':<46}script / cmake")
        for name, ours, theirs in (("cold (configure + build)", cold_script, cold_peer),
                                   ("no-op", noop_script, noop_peer),
                                   ("one library source touched", touch_script, touch_peer)):
            print(f"{name:<34}{figures(ours):<46}{figures(theirs):<46}{ratio(ours, theirs)}")
        print(f"script overhead: no-op {statistics.median(noop_script) - statistics.median(noop_peer):.3f} s,"
              f" one file {statistics.median(touch_script) - statistics.median(touch_peer):.3f} s (medians)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
