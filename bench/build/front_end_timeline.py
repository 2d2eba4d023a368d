#!/usr/bin/env python3
"""Where the time of one "make arm-linux" goes: the programs the build script starts, in order.

On the 200-file engine of build_speed.py, a no-op build and a build with one touched source run
under `strace -f --seccomp-bpf -e trace=execve,exit_group` (light tracing: only those two calls
stop the processes). The table lists, in milliseconds from lqscript's start, each program the
command processor started, how long it ran, and the idle time before it (the script's own work:
its machine, its waits for the step files and its pauses). The last line is the processor's end.
lqscript's own end is slower under tracing, so it is measured without: from the last line the
script prints to the end of the process, median of 9 no-op builds.

Usage: python3 bench/build/front_end_timeline.py [BIN_DIR]   (default build/bin)
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import build_speed  # noqa: E402

LINE = re.compile(r"^(\d+)\s+(\d+\.\d+) (.*)$")


def make_command(bin_dir):
    assets = os.path.join(bin_dir, "assets")
    return [os.path.join(bin_dir, "lqscript"), "run", "--stdlib", os.path.join(assets, "stdlib.h"),
            os.path.join(assets, "function.c"), "make_arm_linux"]


def trace(bin_dir, folder, log):
    subprocess.run(["strace", "-f", "--seccomp-bpf", "-ttt", "-e", "trace=execve,exit_group",
                    "-o", log] + make_command(bin_dir), cwd=folder, check=True,
                   capture_output=True)


def end_after_last_line(bin_dir, folder):
    """Milliseconds from the last line a no-op build prints to the end of lqscript."""
    process = subprocess.Popen(make_command(bin_dir), cwd=folder, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    last = time.perf_counter()
    for _ in process.stdout:
        last = time.perf_counter()
    process.wait()
    return 1000 * (time.perf_counter() - last)


def programs(log):
    """(pid, name, start, end) of every program run, in order, and the first and last times."""
    started, ended, order, pending = {}, {}, [], {}
    first = last = None
    with open(log) as lines:
        for line in lines:
            match = LINE.match(line)
            if not match:
                continue
            pid, at, call = int(match.group(1)), float(match.group(2)), match.group(3)
            first = at if first is None else first
            last = at
            # A call another process interrupted comes in two lines: "<unfinished ...>", then
            # "<... execve resumed>".
            if call.startswith("execve(") and call.rstrip().endswith("<unfinished ...>"):
                pending[pid] = (os.path.basename(call.split('"')[1]), at)
                continue
            if call.startswith("<... execve resumed>") and call.rstrip().endswith("= 0"):
                call = f'execve("{pending.pop(pid, ("?", at))[0]}") = 0'
            if call.startswith("execve(") and call.rstrip().endswith("= 0"):
                name = os.path.basename(call.split('"')[1])
                if pid not in started:
                    order.append(pid)
                started[pid] = (name, at)
            elif call.startswith("+++ exited") or call.startswith("+++ killed"):
                ended[pid] = at
    rows = [(pid, started[pid][0], started[pid][1], ended.get(pid, last)) for pid in order]
    return rows, first, last


def show(title, log):
    rows, first, last = programs(log)
    main_pid = rows[0][0]
    shell = next((r for r in rows if r[1] == "sh"), None)
    print(f"\n{title}: {1000 * (last - first):.1f} ms in all")
    print(f"{'from':>8} {'ran':>7} {'idle before':>12}  program")
    busy_until = first
    for pid, name, start, end in rows:
        if pid == main_pid:
            continue
        # Programs a compile step starts inside Ninja are its own; only the processor's show.
        nested = shell is not None and pid != shell[0] and start > shell[2] and any(
            r[2] < start and r[3] >= end and r[1] in ("ninja",) for r in rows)
        if nested:
            continue
        idle = max(0.0, start - busy_until)
        print(f"{1000 * (start - first):8.1f} {1000 * (end - start):7.1f} {1000 * idle:12.1f}  "
              f"{name}")
        if name != "sh":
            busy_until = max(busy_until, end)
    if shell is not None:
        print(f"{1000 * (shell[3] - first):8.1f} {'':7} {1000 * max(0.0, shell[3] - busy_until):12.1f}"
              "  (the processor ends)")


def main():
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                              os.path.join(HERE, "..", "..", "build", "bin"))
    for tool in ("ninja", "arm-linux-gnueabihf-gcc", "strace"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is needed")
    work = tempfile.mkdtemp(prefix="lq-build-timeline-")
    try:
        build_speed.generate(os.path.join(work, "Lumenquill"))
        log = os.path.join(work, "trace.log")
        trace(bin_dir, work, log)  # the first build
        trace(bin_dir, work, log)
        show("no-op build", log)
        os.utime(os.path.join(work, "Lumenquill", "physics", "part3.c"))
        trace(bin_dir, work, log)
        show("one .c touched", log)
        ends = sorted(end_after_last_line(bin_dir, work) for _ in range(9))
        print(f"\nlqscript's end after the script's last line, untraced: {statistics.median(ends):.2f}"
              f" ms ({ends[0]:.2f}-{ends[-1]:.2f})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
