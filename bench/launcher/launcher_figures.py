#!/usr/bin/env python3
"""Launcher figures, each side by side with its peer in one run, in a virtual X server:

- first frame with content: time from starting the program to its first present, the launcher
  against a minimal SDL program built here (800 x 600, one software-drawn frame through SDL's
  software renderer), with the launcher's start-up phases;
- idle CPU: the launcher showing its welcome screen for 10 s, as a share of one core (the floor is
  0 %), and the same for the Windows build under Wine when it and wine are there;
- scripts: a CPU-bound script's instructions per second in the window against `lqscript run`.

The times come from a probe preloaded into both programs (present_probe.c): it notes when main
begins, when each asset is opened, when the window and renderer are made and when a present
returns, so the launcher itself is measured unchanged.

Usage: python3 bench/launcher/launcher_figures.py [BIN_DIR] [--wine WIN32_BIN_DIR] [--loop N]
                                                   [--only first-frame|idle|scripts]
BIN_DIR defaults to build/bin (RelWithDebInfo, what `make run` ships); WIN32_BIN_DIR to
build/win32/bin, used when it holds lumenquill.exe and wine is installed; N is the number of
passes of the script's loop (100,000,000, about a thousand million instructions).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import launcher_e2e  # noqa: E402
import x11  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
RUNS = 7
IDLE_SECONDS = 10.0
LOOP_COUNT = 100_000_000
SCRIPT_HEADER = '#name "main"\n#include "stdlib.h"\n'


def build_helpers(folder):
    probe = os.path.join(folder, "present_probe.so")
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", os.path.join(HERE, "present_probe.c"),
                    "-o", probe, "-ldl"], check=True)
    sdl = subprocess.run(["sdl2-config", "--cflags", "--libs"], check=True,
                         stdout=subprocess.PIPE, text=True).stdout.split()
    minimal = os.path.join(folder, "minimal_window")
    subprocess.run(["cc", "-O2", os.path.join(HERE, "minimal_window.c"), "-o", minimal] + sdl,
                   check=True)
    return probe, minimal


def build_threaded_floor(folder):
    """The minimal program with one thread started and joined before SDL opens the display."""
    sdl = subprocess.run(["sdl2-config", "--cflags", "--libs"], check=True,
                         stdout=subprocess.PIPE, text=True).stdout.split()
    threaded = os.path.join(folder, "minimal_window_thread")
    subprocess.run(["cc", "-O2", "-DLQ_FLOOR_THREAD", "-pthread",
                    os.path.join(HERE, "minimal_window.c"), "-o", threaded] + sdl, check=True)
    return threaded


def program_folder(root, bin_dir, name, script=None):
    folder = os.path.join(root, name)
    os.makedirs(folder)
    shutil.copy(os.path.join(bin_dir, "lumenquill"), folder)
    shutil.copytree(os.path.join(bin_dir, "assets"), os.path.join(folder, "assets"))
    if script is not None:
        with open(os.path.join(folder, "assets", "function.c"), "w") as out:
            out.write(SCRIPT_HEADER + script)
    return folder


def probed_start(display, command, cwd, probe, log):
    """Starts the program with the probe; its events in ms after the start, once it presented."""
    if os.path.exists(log):
        os.remove(log)
    env = display.env()
    env["LD_PRELOAD"] = probe
    env["LQ_PROBE_LOG"] = log
    begin = time.monotonic_ns()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    events = {}
    deadline = time.monotonic() + 30
    while "present" not in events and time.monotonic() < deadline:
        time.sleep(0.002)
        if os.path.exists(log):
            with open(log) as f:
                for line in f:
                    parts = line.split()
                    if len(parts) == 2 and parts[0] not in events:
                        events[parts[0]] = (int(parts[1]) - begin) / 1e6
    process.kill()
    process.wait()
    if "present" not in events:
        raise RuntimeError(f"{command[0]} presented no frame")
    return events


# The first frame follows once the application's start-up and the window are both done.
LAUNCHER_PHASES = [
    ("exec to main", None, "main"),
    ("main to the font", "main", "open:gbk_18.lqf"),
    ("font load", "open:gbk_18.lqf", "open:language.json"),
    ("texts and logo", "open:language.json", "open:function.c"),
    ("script build and console", "open:function.c", "app-done"),
    ("window and renderer", "video-init", "renderer"),
    ("first frame", "ready", "present"),
]


def first_frames(display, root, bin_dir, probe, minimal):
    folder = program_folder(root, bin_dir, "first-frame")
    log = os.path.join(root, "probe.log")
    threaded = build_threaded_floor(root)
    ours, floor, floor_threaded, phases = [], [], [], {name: [] for name, _, _ in LAUNCHER_PHASES}
    # How long SDL takes to open the display in each program.
    opening = {"launcher": [], "minimal": [], "minimal with a thread": []}

    def display_opening(name, events):
        if "video-init" in events and "video-ready" in events:
            opening[name].append(events["video-ready"] - events["video-init"])

    for _ in range(RUNS):
        events = probed_start(display, [os.path.join(folder, "lumenquill")], folder, probe, log)
        ours.append(events["present"])
        display_opening("launcher", events)
        if "app-done" in events and "renderer" in events:
            events["ready"] = max(events["app-done"], events["renderer"])
        for name, start, end in LAUNCHER_PHASES:
            if end in events and (start is None or start in events):
                phases[name].append(events[end] - (events[start] if start else 0.0))
        events = probed_start(display, [minimal], root, probe, log)
        floor.append(events["present"])
        display_opening("minimal", events)
        events = probed_start(display, [threaded], root, probe, log)
        floor_threaded.append(events["present"])
        display_opening("minimal with a thread", events)
    a, b = statistics.median(ours), statistics.median(floor)
    ratios = sorted(x / y for x, y in zip(ours, floor))
    print(f"first frame with content (median of {RUNS}, ms; ratio median and range):")
    print(f"  launcher {a:7.1f}   minimal SDL program {b:7.1f}   ratio {a / b:.2f}x "
          f"({ratios[0]:.2f}-{ratios[-1]:.2f}) (goal within 1.3x)")
    c = statistics.median(floor_threaded)
    print(f"  the minimal program with one thread started first {c:7.1f}   ratio to the minimal "
          f"{c / b:.2f}x, the launcher to it {a / c:.2f}x")
    print("  SDL's display opening (median, ms): " +
          ", ".join(f"{name} {statistics.median(values):.1f}" for name, values in opening.items()
                    if values))
    print("  launcher phases (median, ms):")
    for name, _, _ in LAUNCHER_PHASES:
        if phases[name]:
            print(f"    {name:30s} {statistics.median(phases[name]):7.1f}")


def process_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime + stime
        except OSError:
            pass
    return total


def idle_share(pids_of, seconds=IDLE_SECONDS):
    before = process_ticks(pids_of())
    time.sleep(seconds)
    after = process_ticks(pids_of())
    return 100.0 * (after - before) / TICKS / seconds


def idle_linux(display, root, bin_dir, minimal):
    folder = program_folder(root, bin_dir, "idle")
    shares = []
    for command, cwd in (([os.path.join(folder, "lumenquill")], folder), ([minimal], root)):
        process = subprocess.Popen(command, cwd=cwd, env=display.env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2.0)
        shares.append(idle_share(lambda: [process.pid]))
        process.kill()
        process.wait()
    print(f"idle CPU over {IDLE_SECONDS:.0f} s (share of one core):")
    print(f"  launcher {shares[0]:6.2f} %   minimal SDL program {shares[1]:6.2f} %   "
          f"(goal under 1 %, floor 0 %)")


def wine_pids(prefix, program=None):
    """The processes of the prefix (wineserver, Wine's services and the program), or only those
    whose command line names `program`."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if b"WINEPREFIX=" + prefix.encode() + b"\0" not in f.read():
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                if program is not None and program.encode() not in f.read():
                    continue
            pids.append(int(entry))
        except OSError:
            pass
    return pids


def idle_wine(display, root, win32_bin):
    program = os.path.join(win32_bin, "lumenquill.exe")
    if shutil.which("wine") is None or not os.path.exists(program):
        print("idle CPU under Wine: skipped (no wine or no Windows build)")
        return
    prefix = os.path.join(root, "wineprefix")
    existing = os.path.join(os.path.dirname(win32_bin), "wineprefix")
    if os.path.exists(os.path.join(existing, "system.reg")):
        prefix = existing
    env = display.env()
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    folder = os.path.join(root, "wine-prog")
    os.makedirs(folder)
    shutil.copy(os.path.join(win32_bin, "lumenquill.exe"), folder)
    shutil.copytree(os.path.join(win32_bin, "assets"), os.path.join(folder, "assets"))
    process = subprocess.Popen(["wine", os.path.join(folder, "lumenquill.exe")], cwd=folder,
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if display.find_window("Lumenquill", timeout=120) is None:
            print("idle CPU under Wine: the window did not appear")
            return
        time.sleep(5.0)
        before = (process_ticks(wine_pids(prefix, "lumenquill.exe")),
                  process_ticks(wine_pids(prefix)))
        time.sleep(IDLE_SECONDS)
        after = (process_ticks(wine_pids(prefix, "lumenquill.exe")),
                 process_ticks(wine_pids(prefix)))
        ours, everything = (100.0 * (a - b) / TICKS / IDLE_SECONDS for a, b in zip(after, before))
        print(f"  under Wine: the launcher's process {ours:6.2f} %, with all of Wine's processes "
              f"{everything:6.2f} %   (goal under 5 %)")
    finally:
        process.kill()
        process.wait()
        subprocess.run(["wineserver", "-k"], env=env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def loop_instructions(bin_dir, source):
    """Instructions one pass of the script's loop executes, read from its compiled form."""
    text = subprocess.run([os.path.join(bin_dir, "lqscript"), "compile", "--stdlib",
                           os.path.join(bin_dir, "assets", "stdlib.h"), source], check=True,
                          stdout=subprocess.PIPE, text=True).stdout
    lines = [line.strip() for line in text.splitlines()]
    body = lines[lines.index("_WHILE_0:") + 1:lines.index("_WHILE_1:")]
    return len([line for line in body if line and not line.startswith(";")])


def scripts(display, root, bin_dir, loop_count):
    script = ("int spin;\n"
              "export void update_lumenquill()\n{\n"
              f"    while (spin < {loop_count})\n    {{\n        spin = spin + 1;\n    }}\n"
              '    SaveStringToFile("done.txt", "done");\n}\n'
              "export void make_clean()\n{\n}\n")
    folder = program_folder(root, bin_dir, "scripts", script)
    source = os.path.join(folder, "assets", "function.c")
    instructions = loop_instructions(bin_dir, source) * loop_count

    begin = time.monotonic()
    subprocess.run([os.path.join(bin_dir, "lqscript"), "run", "--stdlib",
                    os.path.join(folder, "assets", "stdlib.h"), source, "update_lumenquill"],
                   cwd=folder, check=True, stdout=subprocess.DEVNULL)
    alone = time.monotonic() - begin
    os.remove(os.path.join(folder, "done.txt"))

    process = subprocess.Popen([os.path.join(folder, "lumenquill")], cwd=folder,
                               env=display.env(), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        window = display.find_window("Lumenquill")
        time.sleep(1.0)
        # The first command button of the welcome screen runs update_lumenquill.
        rows = launcher_e2e.Frame(*display.screenshot(window, os.path.join(root, "shot.png")))
        rows = rows.button_rows()
        if not rows:
            print("scripts: no buttons on the welcome screen")
            return
        display.run("xdotool", "mousemove", "--window", str(window),
                    str(launcher_e2e.CLICK_COLUMN), str(rows[0] + 20))
        time.sleep(0.2)
        display.run("xdotool", "click", "1")
        begin = time.monotonic()
        marker = os.path.join(folder, "done.txt")
        while not os.path.exists(marker) and time.monotonic() - begin < 600:
            time.sleep(0.002)
        in_window = time.monotonic() - begin
        if not os.path.exists(marker):
            print("scripts: the script did not finish in the window")
            return
    finally:
        process.kill()
        process.wait()
    a, b = instructions / in_window / 1e6, instructions / alone / 1e6
    print(f"a CPU-bound script ({instructions / 1e6:.0f} M instructions):")
    print(f"  in the window {a:6.1f} M/s   lqscript {b:6.1f} M/s   ratio {a / b:.2f} "
          f"(goal at least 0.50)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir", nargs="?", default=os.path.join("build", "bin"))
    parser.add_argument("--wine", default=os.path.join("build", "win32", "bin"))
    parser.add_argument("--loop", type=int, default=LOOP_COUNT)
    parser.add_argument("--only", choices=["first-frame", "idle", "scripts"])
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin_dir)
    root = tempfile.mkdtemp(prefix="lq-bench-")
    try:
        probe, minimal = build_helpers(root)
        with x11.VirtualDisplay() as display:
            if args.only in (None, "first-frame"):
                first_frames(display, root, bin_dir, probe, minimal)
            if args.only in (None, "idle"):
                idle_linux(display, root, bin_dir, minimal)
                idle_wine(display, root, os.path.abspath(args.wine))
            if args.only in (None, "scripts"):
                scripts(display, root, bin_dir, args.loop)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
