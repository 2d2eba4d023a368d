#!/usr/bin/env python3
"""Every output of the script toolchain on a corpus, pinned by digests.

The corpus: every script source and assembly file of the repository (fixtures, test programs,
fuzz seeds, benchmarks, the build script), the ```c examples of the manuals, generated scripts,
damaged copies of all of them (cut at a byte, a line dropped, a bracket or a quote removed), so
that failure reports and their positions are covered as well as good builds, and random
statements at the seams of the lexemes. These outputs are the compiler's reference: they were
pinned when they agreed with the compiler of that time on every case.

For a script: `lqscript compile` (exit code, assembly text, report); when it compiles, `asm -o`
of that text (the image bytes) and `dis` of the image. For an assembly file: `asm` (summary or
messages) and `asm -o`.

A case is named by a digest of its input as well, so an edited fixture is a new case rather than
a changed output; only an input pinned earlier whose outputs now differ fails the check.

usage: toolchain_outputs.py check LQSCRIPT ROOT PINNED   compare with the pinned digests
       toolchain_outputs.py pin LQSCRIPT ROOT PINNED     write the digests (after a deliberate
                                                         change of the outputs)
       toolchain_outputs.py diff OLD NEW ROOT            run two builds side by side and name
                                                         every case whose outputs differ
"""
import glob
import hashlib
import os
import random
import re
import subprocess
import sys
import tempfile

HEADER = '#name "main"\n#include "stdlib.h"\n'
FENCE = re.compile(r"^```c[ \t]*\n(.*?)^```[ \t]*$", re.M | re.S)
SOURCE_GLOBS = ["assets/*.c", "tests/**/*.c", "fuzz/corpus/**/*.c", "bench/**/*.c"]
ASM_GLOBS = ["tests/**/*.asm", "fuzz/corpus/**/*.asm"]
MANUALS = ["docs/script-language.md", "docs/host-functions.md", "docs/launcher.md"]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def files(root, patterns):
    found = set()
    for pattern in patterns:
        found.update(glob.glob(os.path.join(root, pattern), recursive=True))
    return sorted(p for p in found if "/build" not in os.path.relpath(p, root).join("/"))


def manual_examples(root):
    for manual in MANUALS:
        path = os.path.join(root, manual)
        if not os.path.exists(path):
            continue
        text = read(path).decode("utf-8")
        for n, match in enumerate(FENCE.finditer(text)):
            code = match.group(1)
            if not re.search(r"^\s*#name\b", code, re.M | re.I):
                code = HEADER + code
            yield f"{manual}#{n}", code.encode("utf-8")


# Generated scripts: functions of mixed statements, as typical build scripts read.
STATEMENTS = [
    "    n = n + {k};\n",
    "    if (n > {k}) {{ n = n - 1; }} else {{ n = n * 2; }}\n",
    "    for (i = 0; i < {k}; i++) {{ s = s + string(i); }}\n",
    "    while (n > {k}) n = n / 2;\n",
    "    s = \"part{k}/\" + s + \"\\\\n\";\n",
    "    switch (n) {{ case ({k}) {{ n = 1; }} case (2; 3) {{ n = 0; break; }} }}\n",
    "    f = f * {k}.5 + 1.25;\n",
    "    print(s + \" \" + string(n));\n",
    "    n = (n << 1) | ({k} & 7) ^ ~n;\n",
    "    if (n == {k} && s != \"\" || n < 0) return n;\n",
]


def generated_script(seed, functions):
    rng = random.Random(seed)
    text = ['#name "main"\n', "host int print(string text);\n", "int total = 0;\n"]
    for f in range(functions):
        text.append(f"int step_{f}(int n, string s) {{\n    int i;\n    float f = 0.5;\n")
        for _ in range(rng.randint(3, 12)):
            text.append(rng.choice(STATEMENTS).format(k=rng.randint(0, 99)))
        text.append("    total = total + n;\n    return n;\n}\n")
    text.append("void main() {\n")
    for f in range(functions):
        text.append(f'    step_{f}({f}, "x");\n')
    text.append("}\n")
    return "".join(text).encode("utf-8")


# Random statements built to meet the places where reading the main pass's lexemes could differ
# from splitting the collected text again: fragments that join at every seam (words, numbers
# with points, operators of several delimiters, literals with spaces, escapes and line breaks),
# well-formed expressions of each type with the same seams, and directives or broken literals
# before the program for the preprocessor's passes.
FRAGMENTS = [
    "i", "n", "s", "f", "t", "p", "m", "h", "arr", "print", "step", "len", "0", "1", "42",
    "3.5", "1.", ".5", "2.25", "0x1F", "0XG", "1e3", "t.a", "t.b", "p->a", "arr[i]", "s[1]",
    "m[0]", "+", "-", "*", "/", "%", "&", "|", "^", "~", "!", "=", "==", "!=", "<", ">", "<=",
    ">=", "<<", ">>", "&&", "||", "++", "--", "->", ".", ",", "(", ")", "[", "]", '"a b"', '""',
    '"q\\""', "'x'", "'xy'", "@ab@", "@@", "int", "float", "string", "strlen", "memlen",
    "memory", "step(1,s)", '"l\nb"', '"t\tb"', '"c\r"', "|a|", "a.b.c", "1.2.3", "x1", "a|b",
]
SEAMS = ["", "", "", " ", "  ", "\t", "\n", " \n "]
INT_OPERANDS = ["i", "n", "42", "0x1F", "arr[i]", "t.a", "p->a", "step(n, s)", "strlen(s)",
                "'x'", "(n + 1)", "g", "int(f)", "-n", "~i", "!n", "arr[ i + 1 ]"]
INT_OPERATORS = ["+", "-", "*", "|", "&", "^", "<<", ">>", "==", "!=", "<", ">", "<=", ">=",
                 "&&", "||"]
FLOAT_OPERANDS = ["f", "3.5", "2.25", "t.b", "p->b", "float(n)", "1"]
FLOAT_OPERATORS = ["+", "-", "*", "/"]
STRING_OPERANDS = ["s", '"a b"', "gs", "t.c", "string(i)", '""', '"q\\"x"', '"l\nb"']
STATEMENT_FORMS = [
    "    %;\n",
    "    if (%) { n = 1; }\n",
    "    if (%) n = 2; else n = 3;\n",
    "    while (%) n = n - 1;\n",
    "    for (%; %; %) { i = i + 1; }\n",
    "    switch (%) { case (%) { n = 0; } case (1; %) { break; } }\n",
    "    return %;\n",
    "    int q = %;\n",
    "    _asm { MOV R1,% }\n",
]
PREAMBLES = ["", "", "", "#define K 3\n", '#include "stdlib.h"\n', '#DEFINE W n + "#x"\n',
             'string q = "#include";\n', 'string u = "open;\n', "int c = 'a;\n", "#include\n",
             "#define\n", "int d = '#';\n", 'string e = "a\\"#";\n']


def chain(rng, operands, operators):
    text = rng.choice(operands)
    for _ in range(rng.randrange(4)):
        text += rng.choice(SEAMS) + rng.choice(operators) + rng.choice(SEAMS)
        text += rng.choice(operands)
    return text


def random_expression(rng):
    if rng.randrange(4) == 0:
        return "".join((rng.choice(SEAMS) if k else "") + rng.choice(FRAGMENTS)
                       for k in range(1 + rng.randrange(9)))
    form = rng.randrange(6)
    if form == 0:
        return "f = " + chain(rng, FLOAT_OPERANDS, FLOAT_OPERATORS)
    if form == 1:
        return "s = " + chain(rng, STRING_OPERANDS, ["+"])
    if form == 2:
        return "n = " + chain(rng, INT_OPERANDS, INT_OPERATORS)
    return chain(rng, INT_OPERANDS, INT_OPERATORS)


def random_script(seed):
    rng = random.Random(seed)
    text = ['#name "main"\n', rng.choice(PREAMBLES),
            "host int print(string text);\n"
            "struct T { int a; float b; string c; };\n"
            'int g = 1;\nstring gs = "g";\n'
            "int step(int v, string w) { return v; }\n"
            "int body(int n, string s) {\n"
            "    int i; float f; T t; T* p; memory m; handle h; int arr[4];\n"
            "    p = &t;\n"]
    for _ in range(1 + rng.randrange(6)):
        for c in rng.choice(STATEMENT_FORMS):
            text.append(random_expression(rng) if c == "%" else c)
    text.append('    return 0;\n}\nvoid main() { body(1, "x"); }\n')
    return "".join(text).encode("utf-8")


RANDOM_SCRIPTS = 3000


def damaged_copies(name, data, count):
    rng = random.Random(name)
    lines = data.split(b"\n")
    for k in range(count):
        kind = k % 4
        if kind == 0 and len(data) > 1:
            cut = rng.randrange(1, len(data))
            yield f"{name}~cut{cut}", data[:cut]
        elif kind == 1 and len(lines) > 2:
            drop = rng.randrange(1, len(lines))
            yield f"{name}~line{drop}", b"\n".join(lines[:drop] + lines[drop + 1:])
        else:
            wanted = b"(){}[]" if kind == 2 else b"\"';,"
            spots = [i for i, c in enumerate(data) if c in wanted]
            if spots:
                spot = rng.choice(spots)
                yield f"{name}~drop{spot}", data[:spot] + data[spot + 1:]


def corpus(root):
    scripts, assembly = [], []
    for path in files(root, SOURCE_GLOBS):
        scripts.append((os.path.relpath(path, root), read(path)))
    scripts.extend(manual_examples(root))
    for seed, functions in [(1, 5), (2, 40), (3, 300)]:
        scripts.append((f"generated-{seed}-{functions}", generated_script(seed, functions)))
    for path in files(root, ASM_GLOBS):
        assembly.append((os.path.relpath(path, root), read(path)))
    scripts.extend([d for name, data in list(scripts) for d in damaged_copies(name, data, 12)])
    assembly.extend([d for name, data in list(assembly) for d in damaged_copies(name, data, 12)])
    scripts.extend((f"random-{k}", random_script(k)) for k in range(RANDOM_SCRIPTS))
    return scripts, assembly


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=120)
    return done.returncode, done.stdout, done.stderr


def outputs(lqscript, stdlib, work, scripts, assembly):
    """The outputs of every case by name, with the work folder's path taken out."""
    results = {}
    strip = work.encode() + b"/"
    for name, data in scripts:
        source = os.path.join(work, "case.c")
        with open(source, "wb") as f:
            f.write(data)
        code, out, err = run([lqscript, "compile", "--stdlib", stdlib, source])
        parts = [b"compile %d" % code, out, err.replace(strip, b"")]
        if code == 0:
            listing = os.path.join(work, "case.asm")
            image = os.path.join(work, "case.img")
            with open(listing, "wb") as f:
                f.write(out)
            code, _, err = run([lqscript, "asm", listing, "-o", image])
            parts += [b"asm %d" % code, err.replace(strip, b"")]
            parts.append(read(image) if code == 0 else b"")
            if code == 0:
                parts += [b"dis", run([lqscript, "dis", image])[1]]
        results[case_name("script", name, data)] = parts
    for name, data in assembly:
        listing = os.path.join(work, "case.asm")
        image = os.path.join(work, "case.img")
        with open(listing, "wb") as f:
            f.write(data)
        code, out, err = run([lqscript, "asm", listing])
        parts = [b"asm %d" % code, out, err.replace(strip, b"")]
        if os.path.exists(image):
            os.remove(image)
        code, _, err = run([lqscript, "asm", listing, "-o", image])
        parts += [b"asm -o %d" % code, err.replace(strip, b"")]
        parts.append(read(image) if code == 0 and os.path.exists(image) else b"")
        results[case_name("asm", name, data)] = parts
    return results


# A case is named by its input too: an edited fixture is a new case, not a changed output.
def case_name(kind, name, data):
    return f"{kind} {hashlib.sha256(data).hexdigest()[:12]} {name}"


def digest(parts):
    h = hashlib.sha256()
    for part in parts:
        h.update(b"%d:" % len(part))
        h.update(part)
    return h.hexdigest()[:24]


def collect(lqscript, root):
    stdlib = os.path.join(root, "assets", "stdlib.h")
    scripts, assembly = corpus(root)
    with tempfile.TemporaryDirectory() as work:
        return outputs(lqscript, stdlib, work, scripts, assembly)


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("check", "pin", "diff"):
        print(__doc__)
        return 64
    mode = sys.argv[1]
    if mode == "diff":
        old = collect(sys.argv[2], sys.argv[4])
        new = collect(sys.argv[3], sys.argv[4])
        differing = sorted(name for name in old if old[name] != new.get(name))
        for name in differing:
            print("differs:", name)
        print(f"{len(old) - len(differing)} of {len(old)} cases identical")
        return 1 if differing else 0
    lqscript, root, pinned = sys.argv[2:]
    found = {name: digest(parts) for name, parts in collect(lqscript, root).items()}
    if mode == "pin":
        with open(pinned, "w", encoding="utf-8") as f:
            for name in sorted(found):
                f.write(f"{found[name]} {name}\n")
        print(f"{len(found)} cases pinned")
        return 0
    expected = {}
    for line in read(pinned).decode("utf-8").splitlines():
        value, name = line.split(" ", 1)
        expected[name] = value
    # Only an input whose outputs were pinned can fail: fixtures come and go as the project
    # grows, and a new one is pinned the next time the figures are written.
    same = sorted(n for n in found if expected.get(n) == found[n])
    changed = sorted(n for n in found if n in expected and expected[n] != found[n])
    for name in changed:
        print("changed:", name)
    print(f"{len(same)} cases identical, {len(changed)} changed, "
          f"{len(set(found) - set(expected))} not pinned, "
          f"{len(set(expected) - set(found))} pinned inputs no longer in the corpus")
    return 1 if changed or not same else 0


if __name__ == "__main__":
    sys.exit(main())
