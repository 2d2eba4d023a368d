#!/usr/bin/env python3
"""The build commands of assets/function.c on generated inputs: random build.txt files, random
engine trees (odd names, links that dangle, loop or lead out, FIFOs, folders named like sources,
unreadable folders) and random command outputs (NUL and invalid bytes, long lines, lines that
look like Ninja's or the script's own). The compilers and the linker are stubs on PATH that
follow a plan written into each source, and Ninja is real or missing. The properties:

- a build that exits 0 made its program in this run or an earlier one, ran no step that failed,
  and every plain regular source has an object;
- a build in which any step failed exits 1 and never says "built" or "up to date";
- a second run on the same inputs gives the same verdict;
- every byte the steps printed is in the log (a marker after a NUL survives);
- no run hangs (each run has --max-seconds).

LQ_PROPERTY_SEED picks the first seed and LQ_PROPERTY_CASES how many cases run (20 by default);
a failing case prints its seed, and LQ_PROPERTY_KEEP=1 keeps its folder.
"""
import os
import random
import re
import shutil
import stat
import subprocess
import unittest

from lqtest import FUNCTION_C, LQSCRIPT, STDLIB, ScriptCase

# Reads the plan from the source it compiles: "STUB exit N" and "STUB out HEX" lines. The link
# takes its plan from $LQ_STUB_LINK ("exit N"). Every call is noted in $LQ_STUB_CALLS.
STUB_COMPILER = r"""#!/usr/bin/env python3
import os, sys
args = sys.argv[1:]
calls = os.environ["LQ_STUB_CALLS"]
run = os.environ.get("LQ_STUB_RUN", "0")

def arg_after(flag):
    return args[args.index(flag) + 1] if flag in args else None

out_path = arg_after("-o")
code = 0
output = b""
if "-c" in args:
    source = arg_after("-c")
    with open(source, "rb") as f:
        text = f.read()
    for line in text.split(b"\n"):
        if line.startswith(b"STUB exit "):
            code = int(line.split()[2])
        elif line.startswith(b"STUB out "):
            output += bytes.fromhex(line[9:].decode())
    kind = "compile " + source
else:
    plan = os.environ.get("LQ_STUB_LINK", "exit 0").split()
    code = int(plan[1])
    kind = "link"
marker = "stub-marker %s %d" % (run, os.getpid())
sys.stdout.buffer.write(output + b"\x00" + marker.encode() + b"\n")
sys.stdout.flush()
with open(calls, "a") as f:
    f.write("%s %s %d %s\n" % (run, marker, code, kind))
if code == 0 and out_path:
    with open(out_path, "w") as f:
        f.write("made in run %s\n" % run)
    depfile = arg_after("-MF")
    if depfile:
        with open(depfile, "w") as f:
            f.write(out_path + ":\n")
sys.exit(code)
"""

NASTY_OUTPUTS = [b"", b"plain line\n", b"a\x00b\n", b"\xff\xfe\xc3(\n", b"x" * 5000 + b"\n",
                 b"main.c:1:2: error: made up\n", b"main.c:3:4: warning: made up\n",
                 b"ninja: no work to do.\n", b"[1/1] done\n", b"0\n", b"\r\r\n", b"%s%n$(x)`y`\n",
                 b"make linux: built build/linux/lumenquill\n"]

VALUE_PIECES = ["-O2", "-Wall", "-DX=1", "'a b'", '"c d"', "'", '"', "\\", "#", "*", "?", "(", ")",
                "$x", "%P", ";", "|", "-I", "inc", "-Iinc", "x\\ y", "\x01", "\xff", "é", "  ",
                "=", "-fplugin=x", "~", "**/skip*"]
KEYS = ["cflags", "cxxflags", "ldflags", "include", "define", "exclude", "config", "jobs",
        "launcher", "program", "distcc_hosts", "scale", "colour", "linux.cflags",
        "windows.cflags", "linux.jobs", "nope.cflags", "linux.exclude"]
SAFE = "abcdefghijklmnopqrstuvwxyz0123456789_-"


def generate_config(rng):
    lines = []
    for _ in range(rng.randint(0, 6)):
        choice = rng.random()
        if choice < 0.1:
            lines.append(rng.choice(["", "# a comment", "nonsense", "= x", "x" * 1200]))
            continue
        key = rng.choice(KEYS)
        if key in ("config",):
            value = rng.choice(["release", "debug", "fast", ""])
        elif key in ("jobs", "linux.jobs"):
            value = rng.choice(["1", "4", "0", "2000", "x", ""])
        elif key == "exclude" or key == "linux.exclude":
            value = rng.choice(["skip*", "**/skip*", "sub/skip*", "..", "/abs", "a b"])
        elif key == "launcher":
            value = rng.choice(["", "tools/wrap", "nosuch", "-x"])
        else:
            value = " ".join(rng.choice(VALUE_PIECES) for _ in range(rng.randint(0, 4)))
        lines.append(f"{key} = {value}")
    return "\n".join(lines) + rng.choice(["", "\n", "\r\n"])


class Case:
    """One generated engine tree and build.txt, and what the generator knows about it."""

    def __init__(self, rng, folder):
        self.rng = rng
        self.folder = folder
        self.plain = []       # regular sources with plain names that every build compiles
        self.failing = set()  # those among them whose compile fails
        engine = os.path.join(folder, "Lumenquill")
        os.makedirs(engine)
        self.write_source("main.c")
        for _ in range(rng.randint(0, 7)):
            self.add_entry(engine)
        config = generate_config(rng)
        with open(os.path.join(folder, "build.txt"), "w", encoding="latin-1") as f:
            f.write(config)
        self.config = config
        self.link_exit = rng.choice([0, 0, 0, 1])
        self.ninja = rng.random() < 0.7

    def write_source(self, relative, plain=True):
        rng = self.rng
        code = rng.choice([0, 0, 0, 1, 2])
        outputs = [rng.choice(NASTY_OUTPUTS) for _ in range(rng.randint(0, 2))]
        text = f"// {relative}\nSTUB exit {code}\n"
        text += "".join(f"STUB out {o.hex()}\n" for o in outputs)
        path = os.path.join(self.folder, "Lumenquill", relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        # A name an exclude pattern may catch is not one every build compiles.
        if plain and "skip" not in relative:
            self.plain.append(relative)
            if code != 0:
                self.failing.add(relative)

    def add_entry(self, engine):
        rng = self.rng
        sub = rng.choice(["", "sub/", "sub/deep/", ".hidden/", "build/"])
        name = "".join(rng.choice(SAFE) for _ in range(rng.randint(1, 6)))
        ext = rng.choice([".c", ".cpp", ".cc", ".cxx", ".h", ".c", ".c"])
        kind = rng.choice(["plain", "plain", "plain", "skipname", "odd", "dangling", "loop",
                           "inside", "outside", "fifo", "folder", "locked"])
        relative = sub + name + ext
        path = os.path.join(engine, relative)
        if os.path.lexists(path):
            return
        os.makedirs(os.path.dirname(path), exist_ok=True)
        hidden = sub in (".hidden/", "build/")
        if kind == "plain":
            self.write_source(relative, plain=ext != ".h" and not hidden)
        elif kind == "skipname":
            self.write_source(sub + "skip" + name + ext, plain=False)
        elif kind == "odd":
            odd = rng.choice([" ", ";", "$(x)", "'", "\n", "é", "\\"])
            self.write_source(sub + name + odd + ext, plain=False)
        elif kind == "dangling":
            os.symlink("nowhere" + ext, path)
        elif kind == "loop":
            os.symlink(name + ext, path)
        elif kind == "inside":
            os.symlink(os.path.relpath(os.path.join(engine, "main.c"), os.path.dirname(path)), path)
        elif kind == "outside":
            outside = os.path.join(self.folder, "outside" + ext)
            with open(outside, "w") as f:
                f.write("STUB exit 0\n")
            os.symlink(outside, path)
        elif kind == "fifo":
            os.mkfifo(path)
        elif kind == "folder":
            os.makedirs(path)
        elif kind == "locked":
            os.makedirs(path + "-locked")
            with open(os.path.join(path + "-locked", "in.c"), "w") as f:
                f.write("STUB exit 0\n")
            os.chmod(path + "-locked", 0)

    def describe(self):
        listing = []
        for root, dirs, files in os.walk(os.path.join(self.folder, "Lumenquill")):
            for name in sorted(dirs + files):
                full = os.path.join(root, name)
                mode = os.lstat(full).st_mode
                kind = "l" if stat.S_ISLNK(mode) else "p" if stat.S_ISFIFO(mode) else \
                    "d" if stat.S_ISDIR(mode) else "-"
                listing.append(f"  {kind} {os.path.relpath(full, self.folder)!r}")
        return "\n".join(listing) + f"\nbuild.txt: {self.config!r}\nlink exit {self.link_exit}, " \
            f"ninja {self.ninja}"


class BuildProperties(ScriptCase):
    def stub_path(self, with_ninja):
        bin_dir = self.path("stub-bin")
        os.makedirs(bin_dir, exist_ok=True)
        for name in ("gcc", "g++"):
            target = os.path.join(bin_dir, name)
            with open(target, "w") as f:
                f.write(STUB_COMPILER)
            os.chmod(target, 0o755)
        ninja = shutil.which("ninja")
        link = os.path.join(bin_dir, "ninja")
        if with_ninja and ninja and not os.path.lexists(link):
            os.symlink(ninja, link)
        elif not with_ninja and os.path.lexists(link):
            os.remove(link)
        # Everything else comes from a folder of links that holds no ninja and no compilers.
        tools = self.path("tools-bin")
        if not os.path.isdir(tools):
            os.makedirs(tools)
            for folder in ("/usr/local/bin", "/usr/bin", "/bin"):
                for name in os.listdir(folder) if os.path.isdir(folder) else []:
                    if name in ("ninja", "gcc", "g++", "cc", "c++") or \
                            os.path.lexists(os.path.join(tools, name)):
                        continue
                    os.symlink(os.path.join(folder, name), os.path.join(tools, name))
        return bin_dir + os.pathsep + tools

    def build(self, case, run):
        env = dict(os.environ, PATH=self.stub_path(case.ninja), LQ_STUB_RUN=str(run),
                   LQ_STUB_CALLS=self.path("stub-calls"), LQ_STUB_LINK=f"exit {case.link_exit}")
        proc = subprocess.run([LQSCRIPT, "run", "--max-seconds", "60", "--stdlib", STDLIB,
                               FUNCTION_C, "make_linux"], cwd=self.folder, env=env,
                              capture_output=True, timeout=120)
        calls = []
        if os.path.exists(self.path("stub-calls")):
            with open(self.path("stub-calls")) as f:
                calls = [line.split(" ", 5) for line in f.read().splitlines()]
        return proc, [c for c in calls if c[0] == str(run)]

    def check(self, case, run, proc, calls):
        out = proc.stdout.decode("latin-1")
        # The script's own result lines (a step may print look-alikes without the counts).
        said_success = any(re.fullmatch(r"make linux: (built \S+ \(\d+ errors?, \d+ warnings?\)|"
                                        r"\S+ is up to date)", line)
                           for line in out.splitlines())
        problems = []
        if proc.returncode not in (0, 1):
            problems.append(f"exit {proc.returncode}")
        failed_steps = [c for c in calls if c[4] != "0"]
        if failed_steps and proc.returncode == 0:
            problems.append(f"exit 0 after failed steps {failed_steps}")
        if proc.returncode == 1 and said_success:
            problems.append("exit 1 but the console says built or up to date")
        if proc.returncode == 0:
            if not said_success:
                problems.append("exit 0 without saying built or up to date")
            if not os.path.isfile(self.path("build", "linux", "lumenquill")) and \
                    not os.path.isfile(self.path("build", "linux-debug", "lumenquill")):
                problems.append("exit 0 and no program")
            if case.failing:
                problems.append(f"exit 0 although {sorted(case.failing)} cannot compile")
            if case.link_exit != 0:
                problems.append("exit 0 although the link fails")
            for source in case.plain:
                objects = [self.path("build", folder, "obj", source + ".o")
                           for folder in ("linux", "linux-debug")]
                if not any(os.path.isfile(o) for o in objects):
                    problems.append(f"exit 0 and {source} has no object")
        logs = [self.path("build", folder, "build.log") for folder in ("linux", "linux-debug")]
        log = b""
        for path in logs:
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    log += f.read()
        for call in calls:
            marker = call[1] + " " + call[2] + " " + call[3]
            if marker.encode() not in log:
                problems.append(f"the log lacks the output of {call[5]} ({marker})")
        return problems

    def test_failure_is_never_reported_as_success(self):
        first = int(os.environ.get("LQ_PROPERTY_SEED", "1"))
        count = int(os.environ.get("LQ_PROPERTY_CASES", "20"))
        keep = os.environ.get("LQ_PROPERTY_KEEP") == "1"
        failures = []
        base = self.folder
        for seed in range(first, first + count):
            self.folder = os.path.join(base, f"case-{seed}")
            os.makedirs(self.folder)
            case = Case(random.Random(seed), self.folder)
            verdicts = []
            for run in (1, 2):
                proc, calls = self.build(case, run)
                problems = self.check(case, run, proc, calls)
                verdicts.append(proc.returncode)
                if problems:
                    failures.append(f"seed {seed}, run {run}: " + "; ".join(problems) + "\n" +
                                    case.describe() + "\n" +
                                    proc.stdout.decode("latin-1")[-1500:])
                    break
            else:
                if verdicts[0] != verdicts[1]:
                    failures.append(f"seed {seed}: the second run exits {verdicts[1]}, the first "
                                    f"{verdicts[0]}\n" + case.describe())
            if not keep:
                for root, dirs, _ in os.walk(self.folder):
                    for d in dirs:
                        os.chmod(os.path.join(root, d), 0o755)
                shutil.rmtree(self.folder, ignore_errors=True)
        self.folder = base
        self.assertEqual(failures, [], "\n\n".join(failures))


if __name__ == "__main__":
    unittest.main(verbosity=2)
