#!/usr/bin/env python3
"""The engine's rules: no STL containers, no exceptions, no new/malloc.

usage: engine_rules.py [ROOT]

The engine is every folder of src/ but platform/ and main/. Its files may include only the C
headers (<cstdint>, <cstring>, ...) and a few language-support headers, may name no container,
string, stream, smart pointer or thread of std::, and may neither throw nor allocate on the
heap: every byte comes from a MemoryPool. Comments and literals are not looked at.
"""
import os
import re
import sys

OUTSIDE = ("platform", "main")
HEADERS = {"bit", "compare", "concepts", "initializer_list", "limits", "type_traits", "utility"}
LIBRARY = re.compile(
    r"\bstd::(vector|array|map|multimap|set|multiset|unordered_\w+|list|forward_list|deque|"
    r"queue|priority_queue|stack|basic_string|w?string|\w*stringstream|[io]stream|cout|cerr|"
    r"unique_ptr|shared_ptr|weak_ptr|make_unique|make_shared|function|thread|jthread|mutex|"
    r"atomic|exception|\w+_error)\b")
RULES = [
    (re.compile(r"\b(throw|try|catch)\b"), "exceptions"),
    (re.compile(r"\b(new)\b"), "heap allocation"),
    # "= delete" declares a function deleted; it frees nothing.
    (re.compile(r"(?<!=)(?<!= )\b(delete)\b"), "heap allocation"),
    (re.compile(r"(?<![\w.>])\b(malloc|calloc|realloc|free)\s*\("), "heap allocation"),
]
INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>", re.M)


def strip(text):
    """The text with comments and string and character literals blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def check(root):
    faults = []
    src = os.path.join(root, "src")
    for folder, _, names in os.walk(src):
        rel_folder = os.path.relpath(folder, src)
        if rel_folder.split(os.sep)[0] in OUTSIDE:
            continue
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for match in INCLUDE.finditer(text):
                header = match.group(1).strip()
                if header in HEADERS or re.fullmatch(r"c[a-z]+", header):
                    continue
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{rel}:{line}: the engine includes <{header}>")
            code = strip(text)
            for number, line in enumerate(code.split("\n"), 1):
                if line.lstrip().startswith("#"):
                    continue
                found = LIBRARY.search(line)
                if found:
                    faults.append(f"{rel}:{number}: the engine uses {found.group(0)}")
                for rule, what in RULES:
                    found = rule.search(line)
                    if found:
                        faults.append(f"{rel}:{number}: {what} in the engine: {found.group(1)}")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    faults = check(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
