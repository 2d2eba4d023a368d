#!/usr/bin/env python3
"""Launcher figures: time from process start to the first presented frame, and CPU use at idle.

Runs the real `lumenquill` in a virtual X server (tests/e2e/x11.py). The first frame counts as
presented when a screenshot of the window shows the logo. Idle CPU is read from /proc for every
thread of the process over a few seconds while nothing happens.

Usage: python3 bench/launcher/startup_and_idle.py [BIN_DIR]   (default build/bin)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import x11  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def logo_visible(display, window, path):
    try:
        width, height, data = display.screenshot(window, path)
    except subprocess.CalledProcessError:
        return False
    ink = 0
    for y in range(20, 100, 2):
        for x in range(20, 400, 4):
            i = (y * width + x) * 3
            r, g, b = data[i], data[i + 1], data[i + 2]
            if b > 140 and r < 110 and g < 150:
                ink += 1
    return ink > 50


def thread_ticks(pid):
    ticks = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks[tid] = int(fields[11]) + int(fields[12])  # utime + stime
    return ticks


def main():
    bin_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join("build", "bin")
    root = tempfile.mkdtemp(prefix="lq-bench-")
    try:
        folder = os.path.join(root, "prog")
        os.makedirs(folder)
        shutil.copy(os.path.join(bin_dir, "lumenquill"), folder)
        shutil.copytree(os.path.join(bin_dir, "assets"), os.path.join(folder, "assets"))
        with x11.VirtualDisplay() as display:
            starts = []
            for _ in range(3):
                begin = time.monotonic()
                process = subprocess.Popen([os.path.join(folder, "lumenquill")], cwd=folder,
                                           env=display.env())
                window = display.find_window("Lumenquill")
                shot = os.path.join(root, "shot.png")
                while not logo_visible(display, window, shot):
                    time.sleep(0.005)
                starts.append(time.monotonic() - begin)
                if len(starts) < 3:
                    process.kill()
                    process.wait()
            # The third instance stays for the idle measurement.
            time.sleep(1.0)
            before = thread_ticks(process.pid)
            seconds = 5.0
            time.sleep(seconds)
            after = thread_ticks(process.pid)
            process.kill()
            process.wait()
        per_thread = sorted(((after[t] - before.get(t, 0)) / TICKS / seconds for t in after),
                            reverse=True)
        print("start to first presented frame (s): " + ", ".join(f"{s:.3f}" for s in starts)
              + "  (includes the screenshot polling, about 0.05 s)")
        print(f"idle CPU, busiest thread (the update thread): {per_thread[0]:.2f} s per s")
        print(f"idle CPU, all threads: {sum(per_thread):.2f} s per s")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
