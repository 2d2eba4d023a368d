#!/usr/bin/env python3
"""Whole-process timings of the script machine against Lua 5.4 and LuaJIT's interpreter.

Every workload NAME has NAME.c (run by `lqscript run`) and NAME.lua (run by `lua5.4` and by
`luajit -joff`). Each round runs every workload once under each of the three, interleaved, under
/usr/bin/time; the table gives the median time of each, the median of the per-round ratios with
their range, and the peak memory (maximum resident set) ratio against Lua.

    bench/whole_process/compare.py [--runs N] [--lqscript PATH] [NAME ...]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(command):
    """Wall seconds and peak resident kilobytes of one whole process (the time measured around
    /usr/bin/time, which reports the memory, to the microsecond)."""
    with tempfile.NamedTemporaryFile(mode="r") as report:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("failed: %s\n%s" % (" ".join(command), done.stderr))
        kilobytes = report.read().split()[-1]
        return seconds, int(kilobytes), done.stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--lqscript", default=os.path.join(HERE, "../../build/bin/lqscript"))
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    names = args.names or sorted(f[:-2] for f in os.listdir(HERE) if f.endswith(".c"))
    peers = {
        "ours": lambda n: [args.lqscript, "run", os.path.join(HERE, n + ".c")],
        "lua": lambda n: ["lua5.4", os.path.join(HERE, n + ".lua")],
        "luajit": lambda n: ["luajit", "-joff", os.path.join(HERE, n + ".lua")],
    }
    results = {n: {p: [] for p in peers} for n in names}
    for _ in range(args.runs):
        for n in names:
            for p, command in peers.items():
                results[n][p].append(timed(command(n)))
    print("%-14s %8s %8s %8s  %-20s %-20s %9s" %
          ("workload", "ours s", "lua s", "jit s", "ours/lua (range)", "ours/jit (range)",
           "mem/lua"))
    for n in names:
        r = results[n]
        outputs = {p: r[p][0][2] for p in peers}
        lua_ratio = [o[0] / l[0] for o, l in zip(r["ours"], r["lua"])]
        jit_ratio = [o[0] / j[0] for o, j in zip(r["ours"], r["luajit"])]
        memory = statistics.median(o[1] for o in r["ours"]) / statistics.median(
            l[1] for l in r["lua"])
        print("%-14s %8.3f %8.3f %8.3f  %5.2f (%4.2f-%5.2f)    %5.2f (%4.2f-%5.2f)    %6.2f%s" %
              (n, statistics.median(o[0] for o in r["ours"]),
               statistics.median(l[0] for l in r["lua"]),
               statistics.median(j[0] for j in r["luajit"]), statistics.median(lua_ratio),
               min(lua_ratio), max(lua_ratio), statistics.median(jit_ratio), min(jit_ratio),
               max(jit_ratio), memory,
               "" if outputs["ours"] == outputs["lua"] else "  (output %r, Lua %r)" %
               (outputs["ours"], outputs["lua"])))


if __name__ == "__main__":
    main()
