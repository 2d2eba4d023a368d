#!/usr/bin/env python3
"""Each folder includes only the folders below it.

usage: layers.py [ROOT]

The order is read from the ```layers block of docs/developing.md: one level a line, the top
first; folders on one line are siblings and include none of each other. A file of src/FOLDER
(the longest folder the block names) or of tools/ may include its own folder and the levels
below; tests, benchmarks and fuzz targets stand above everything and are not checked.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_levels(root):
    path = os.path.join(root, "docs", "developing.md")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"^```layers\n(.*?)^```", text, re.M | re.S)
    if not block:
        sys.exit(f"{path}: no ```layers block")
    levels = [line.split() for line in block.group(1).splitlines() if line.strip()]
    return {name: rank for rank, names in enumerate(reversed(levels)) for name in names}


def folder_of(parts, rank):
    """The longest folder of the order that `parts` (path components) begin with."""
    for k in range(len(parts), 0, -1):
        name = "/".join(parts[:k])
        if name in rank:
            return name
    return None


def check(root):
    rank = read_levels(root)
    faults = []
    for top in ("src", "tools"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                parts = rel.split(os.sep)
                own = "tools" if top == "tools" else folder_of(parts[1:-1], rank)
                if own is None:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    target = folder_of(match.group(1).split("/")[:-1], rank)
                    if target is None or target == own or rank[target] < rank[own]:
                        continue
                    line = text.count("\n", 0, match.start()) + 1
                    faults.append(f"{rel}:{line}: {own} includes {match.group(1)} "
                                  f"({target} is not below {own})")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    faults = check(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
