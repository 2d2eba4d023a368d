#!/usr/bin/env python3
"""The console's frame time and console_print throughput before and after a change, side by side.

Builds bench_gui (bench/gui.cpp: a frame of the launcher's scene, and appending to a full
console, each with 128 and with 5,000 elements) twice in the build type `make run` ships: from
the tree at REF (default main, exported with `git archive`, with this tree's bench/gui.cpp so
that both measure the same scene) and from this tree. Then runs the two in turn, several rounds,
and prints the fastest time of each (the machine is shared; the fastest run is the one least
disturbed) with the ratio after / before.

    bench/console/compare.py [--ref main] [--rounds 3] [--jobs 8]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))


def build(tree, build_dir, jobs):
    subprocess.run(["cmake", "-S", tree, "-B", build_dir, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DLQ_BENCH=ON", "-DLQ_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(jobs), "--target", "bench_gui"],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "bin", "bench_gui")


def run(program):
    out = subprocess.run([program, "--benchmark_format=json", "--benchmark_min_time=0.3",
                          "--benchmark_repetitions=3"],
                         check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    times = {}
    for b in runs:
        times.setdefault(b["run_name"], []).append(b["real_time"])
    return times, {b["run_name"]: b["time_unit"] for b in runs}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ref", default="main")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=8)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="lq-console-bench-")
    try:
        old_tree = os.path.join(work, "before")
        os.makedirs(old_tree)
        archive = subprocess.run(["git", "-C", SOURCE, "archive", args.ref], check=True,
                                 capture_output=True).stdout
        subprocess.run(["tar", "-x", "-C", old_tree], input=archive, check=True)
        shutil.copy(os.path.join(SOURCE, "bench", "gui.cpp"), os.path.join(old_tree, "bench"))
        before = build(old_tree, os.path.join(work, "build-before"), args.jobs)
        after = build(SOURCE, os.path.join(work, "build-after"), args.jobs)

        times = {"before": {}, "after": {}}
        units = {}
        for _ in range(args.rounds):
            for side, program in (("before", before), ("after", after)):
                got, unit = run(program)
                units.update(unit)
                for name, values in got.items():
                    times[side].setdefault(name, []).extend(values)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"{'benchmark':30} {'before (' + args.ref + ')':>16} {'after':>12} {'after/before':>13}")
    for name in times["after"]:
        b = min(times["before"].get(name, [float("nan")]))
        a = min(times["after"][name])
        unit = units[name]
        print(f"{name:30} {b:13.2f} {unit:2} {a:9.2f} {unit:2} {a / b:13.3f}")
    # The console's promise: a frame with 5,000 elements costs no more than one with 128 did.
    b128 = min(times["before"]["BM_FrameUpdate/128"])
    a5000 = min(times["after"]["BM_FrameUpdate/5000"])
    print(f"{'frame at 5,000 now / at 128 before':46} {a5000 / b128:13.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
