#!/usr/bin/env python3
"""tools/lint/check.sh on copies of the tree, each with one fault planted.

usage: lint_test.py ROOT
"""
import os
import shutil
import subprocess
import sys
import tempfile

# What check.sh reads: the sources, the layer order in the developer guide, the format.
COPIED = ["src", "tools", "docs/developing.md", ".clang-format"]


def append(path, text):
    return lambda tree: open(os.path.join(tree, path), "a").write(text)


def replace(path, old, new):
    def plant(tree):
        full = os.path.join(tree, path)
        with open(full) as f:
            text = f.read()
        assert old in text, (path, old)
        with open(full, "w") as f:
            f.write(text.replace(old, new, 1))
    return plant


def include_after_first(path, line):
    """Puts `line` after the first include of the file, where the formatter keeps it."""
    def plant(tree):
        full = os.path.join(tree, path)
        with open(full) as f:
            lines = f.read().split("\n")
        first = next(i for i, l in enumerate(lines) if l.startswith("#include"))
        lines.insert(first + 1, "")
        lines.insert(first + 2, line)
        with open(full, "w") as f:
            f.write("\n".join(lines))
    return plant


ENGINE_FUNCTION = "\nnamespace lq {\nvoid planted() {\n    %s\n}\n} // namespace lq\n"

# (name, plant, expected: None when the tree must pass, else text the report must hold)
CASES = [
    ("clean tree", None, None),
    ("misformatted file", append("src/codecs/png.cpp", "int  planted=1;\n"),
     "src/codecs/png.cpp: differs from .clang-format"),
    ("upward include", include_after_first("src/foundation/bytes.cpp", '#include "gui/frame.h"'),
     "foundation includes gui/frame.h"),
    ("sibling include", include_after_first("src/script/vm/vm_value.cpp",
                                            '#include "script/compiler/compile_job.h"'),
     "script/vm includes script/compiler/compile_job.h"),
    ("std::vector in the engine", append("src/gui/console.cpp",
                                         ENGINE_FUNCTION % "std::vector<int> planted;"),
     "the engine uses std::vector"),
    ("container header in the engine", include_after_first("src/app/launcher.cpp", "#include <map>"),
     "the engine includes <map>"),
    ("exception in the engine", append("src/graphics/font.cpp", ENGINE_FUNCTION % "throw 1;"),
     "exceptions in the engine: throw"),
    ("new in the engine", append("src/foundation/list.cpp",
                                 ENGINE_FUNCTION % "int* planted = new int(1);\n    (void)planted;"),
     "heap allocation in the engine: new"),
    # The platform may use the standard library; words in comments and literals do not count.
    ("std::vector in the platform", append("src/platform/posix/files.cpp",
                                           "\nstatic std::vector<int> planted;\n"),
     None),
    ("words in comments and texts", append("src/gui/console.cpp",
                                           ENGINE_FUNCTION % 'const char* planted = "throw new";'
                                           " // std::vector, try\n    (void)planted;"),
     None),
    # The order comes from the guide: with gui below graphics, gui's includes point up.
    ("order read from the guide", replace("docs/developing.md", "gui\ngraphics\n", "graphics\ngui\n"),
     "gui includes graphics/"),
]


def check_commit_subjects(root, work):
    """commit_subjects.sh in a small repository: 72 characters pass, 73 fail with the commit named."""
    repo = os.path.join(work, "subjects")
    os.makedirs(repo)
    env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
               GIT_COMMITTER_EMAIL="t@t")

    def git(*args):
        return subprocess.run(["git", "-C", repo, *args], env=env, check=True, text=True,
                              stdout=subprocess.PIPE).stdout.strip()

    def check():
        return subprocess.run([os.path.join(root, "tools", "lint", "commit_subjects.sh"), repo,
                               base], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    git("init", "-q")
    git("commit", "-q", "--allow-empty", "-m", "x" * 100)  # older than the base: not checked
    base = git("rev-parse", "HEAD")
    git("commit", "-q", "--allow-empty", "-m", "y" * 72 + "\n\n" + "a long body line " * 10)
    failures = 0
    done = check()
    if done.returncode != 0:
        print("FAIL commit subjects of 72 characters\n  " + done.stdout)
        failures += 1
    git("commit", "-q", "--allow-empty", "-m", "z" * 73)
    done = check()
    if done.returncode == 0 or "z" * 73 not in done.stdout:
        print("FAIL a commit subject of 73 characters\n  " + done.stdout)
        failures += 1
    if failures == 0:
        print("ok   commit subjects")
    return failures


def main():
    root = os.path.abspath(sys.argv[1])
    check = os.path.join(root, "tools", "lint", "check.sh")
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for name, plant, expected in CASES:
            tree = os.path.join(work, name.replace(" ", "_"))
            for part in COPIED:
                source, target = os.path.join(root, part), os.path.join(tree, part)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                if os.path.isdir(source):
                    shutil.copytree(source, target)
                else:
                    shutil.copy(source, target)
            if plant:
                plant(tree)
            done = subprocess.run([check, tree], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
            if expected is None:
                ok = done.returncode == 0
            else:
                ok = done.returncode != 0 and expected in done.stdout
            print(f"{'ok  ' if ok else 'FAIL'} {name}")
            if not ok:
                failures += 1
                print("  exit", done.returncode, "\n  " + done.stdout.replace("\n", "\n  "))
            shutil.rmtree(tree)
        failures += check_commit_subjects(root, work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
