#!/usr/bin/env python3
"""`lqimage decode` as a whole process against `djpeg`, side by side in one run.

The JPEG files are the workloads of bench_codecs_compare (written with its "write DIR" mode):
photo-like pictures of 2048 x 2048 in 4:2:0 and 4:4:4, a 1999 x 1333 file with restart markers
and a grey one. Each round runs both programs once on each file, in alternating order, each
writing its output (PAM RGBA for lqimage, PPM RGB for djpeg) into the same folder; the figures
are the medians of the wall times and the range of the per-round ratios.

Usage: python3 bench/codecs/decode_process.py [BIN_DIR] [--runs N] [--out DIR]
BIN_DIR must hold lqimage and bench_codecs_compare (a RelWithDebInfo build with -DLQ_BENCH=ON);
DIR is where the outputs go (default: a temporary folder under /tmp, so a disk-backed file
system on most machines; give /dev/shm for memory only).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1000.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir", nargs="?", default="build/bin")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--out", default=None)
    args = parser.parse_args()
    lqimage = os.path.join(args.bin_dir, "lqimage")
    writer = os.path.join(args.bin_dir, "bench_codecs_compare")
    djpeg = shutil.which("djpeg")
    if djpeg is None:
        sys.exit("djpeg is missing (Debian package libjpeg-turbo-progs, tools/deps/codecs.txt)")
    work = tempfile.mkdtemp(prefix="lq-decode-", dir=args.out)
    try:
        subprocess.run([writer, "write", work], check=True)
        files = sorted(f for f in os.listdir(work) if f.endswith(".jpg"))
        print(f"{'file':32} {'lqimage':>9} {'djpeg':>9} {'ratio':>6}  range")
        for name in files:
            path = os.path.join(work, name)
            ours = os.path.join(work, "out.pam")
            theirs = os.path.join(work, "out.ppm")
            lq_times, dj_times, ratios = [], [], []
            for run in range(args.runs + 1):
                pair = [("lq", [lqimage, "decode", path, ours]),
                        ("dj", [djpeg, "-outfile", theirs, path])]
                if run % 2:
                    pair.reverse()
                t = {who: timed(command) for who, command in pair}
                if run == 0:
                    continue  # warms the page cache and the programs
                lq_times.append(t["lq"])
                dj_times.append(t["dj"])
                ratios.append(t["lq"] / t["dj"])
            lq = statistics.median(lq_times)
            dj = statistics.median(dj_times)
            print(f"{name:32} {lq:7.1f}ms {dj:7.1f}ms {lq / dj:6.2f}  "
                  f"{min(ratios):.2f}-{max(ratios):.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
