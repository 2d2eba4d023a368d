#!/usr/bin/env python3
"""The toolchain's errors as editors read them: each broken script, assembly text or image of a
table goes through lqscript, and the first line of stderr that VS Code's $gcc problem matcher
recognises must name the right file, line and severity.

LQSCRIPT and LQ_SOURCE_DIR come from ctest."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.environ.get("LQ_SOURCE_DIR",
                            os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
LQSCRIPT = os.environ.get("LQSCRIPT") or os.path.join(SOURCE_DIR, "build", "bin", "lqscript")
STDLIB = os.path.join(SOURCE_DIR, "assets", "stdlib.h")

# The $gcc problem matcher's pattern, as VS Code defines it: file, line, column, severity, message.
GCC = re.compile(r"^(.*?):(\d+):(\d*):?\s+(?:fatal\s+)?(warning|error):\s+(.*)$")

HEADER = '#name "main"\n#include "stdlib.h"\n'
ASSEMBLY = ".STACK 64\n.THREAD 1\nEXPORT FUNCTION main:\n"


def matched(stderr):
    """(file, line, column, severity, message) of each line the matcher recognises."""
    return [m.groups() for m in map(GCC.match, stderr.decode().splitlines()) if m]


class Diagnostics(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="lq-diag-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_broken_inputs_name_file_and_line(self):
        # (name, file text, lqscript arguments after the tool, exit code, line, message part)
        cases = [
            ("operand.c", HEADER + "int main() {\n  int x = 1 +;\n  return 0;\n}\n",
             ["compile"], 1, 4, "Unexpected opcode"),
            ("undefined.c", HEADER + "int main() {\n\n  return nosuch(1);\n}\n",
             ["run"], 1, 5, "Function name undefined"),
            ("include.c", '#name "main"\n#include "nothere.h"\nint main() { return 0; }\n',
             ["compile"], 1, 2, "source not found"),
            ("noname.c", "int main() { return 0; }\n", ["compile"], 1, 1, "not a script source"),
            # Run-time errors name the script's line of the failing statement.
            ("index.c", HEADER + "int main() {\n  int a[2];\n  a[5] = 1;\n  return 0;\n}\n",
             ["run"], 2, 5, "run-time error: MOV crash"),
            ("divide.c", HEADER + "int f(int d) {\n  return 10 / d;\n}\n"
             "int main() {\n  print(\"x\");\n  return f(0);\n}\n",
             ["run"], 2, 4, "run-time error: Divide by zero"),
            ("mnemonic.asm", ASSEMBLY + "  FROB R1\nRET\n", ["asm"], 1, 4, "unknown mnemonic"),
            ("operands.asm", ASSEMBLY + "MOV R1,\nRET\n", ["run", "--asm"], 1, 4,
             "the operands do not match"),
            ("fault.asm", ASSEMBLY + "MOV R1,7\nDIV R1,0\nRET\n", ["run", "--asm"], 2, 5,
             "run-time error: Divide by zero"),
        ]
        for name, text, command, code, line, message in cases:
            with self.subTest(case=name):
                path = self.write(name, text)
                scripts = command[0] != "asm" and "--asm" not in command
                extra = ["--stdlib", STDLIB] if scripts else []
                result = subprocess.run([LQSCRIPT] + command + [path] + extra,
                                        capture_output=True, timeout=60)
                self.assertEqual(result.returncode, code, result.stderr)
                found = matched(result.stderr)
                self.assertTrue(found, result.stderr.decode())
                file, got_line, column, severity, text_found = found[0]
                self.assertEqual((file, int(got_line), severity), (path, line, "error"),
                                 result.stderr.decode())
                self.assertEqual(column, "")
                self.assertIn(message, text_found)

    def test_a_run_time_error_names_the_assembly_line_after_the_script_line(self):
        path = self.write("index.c", HEADER + "int main() {\n  int a[2];\n  a[5] = 1;\n"
                          "  return 0;\n}\n")
        result = subprocess.run([LQSCRIPT, "run", "--stdlib", STDLIB, path], capture_output=True,
                                timeout=60)
        self.assertEqual([(f, int(n), s) for f, n, _, s, _ in matched(result.stderr)],
                         [(path, 5, "error")], result.stderr.decode())
        # The note beside it (no problem of its own for the matcher) has the instruction.
        self.assertRegex(result.stderr.decode().splitlines()[1],
                         rf"^{re.escape(path)}:5: note: in the assembly, line \d+ \(thread 0, "
                         r"code address \d+\): MOV GLOBAL\[R1\],R2$")

    def test_standard_input_and_images_without_lines(self):
        source = HEADER + "int main() {\n  int x = 1 +;\n}\n"
        result = subprocess.run([LQSCRIPT, "compile", "--stdlib", STDLIB, "-"],
                                input=source.encode(), capture_output=True, timeout=60)
        self.assertEqual(matched(result.stderr)[0][:2], ("<stdin>", "4"))
        # An image has no debug information: the file alone, which no matcher takes for a line.
        listing = self.write("fault.asm", ASSEMBLY + "MOV R1,7\nDIV R1,0\nRET\n")
        image = os.path.join(self.dir, "fault.img")
        subprocess.run([LQSCRIPT, "asm", listing, "-o", image], check=True)
        result = subprocess.run([LQSCRIPT, "run", "--image", image], capture_output=True,
                                timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(matched(result.stderr), [])
        self.assertTrue(result.stderr.decode().startswith(
            f"{image}: error: run-time error: Divide by zero"), result.stderr.decode())


if __name__ == "__main__":
    unittest.main(verbosity=2)
