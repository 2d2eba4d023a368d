#!/usr/bin/env python3
"""The command lines of lqscript, lqimage and lqfont: help and version on stdout with exit 0, an
unknown option named in one line on stderr with exit 64, "-" as standard input and output, and
each of lqscript's exit codes.

LQSCRIPT, LQIMAGE, LQFONT (may be empty) and LQ_SOURCE_DIR come from ctest."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.environ.get("LQ_SOURCE_DIR",
                            os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BIN = os.path.join(SOURCE_DIR, "build", "bin")
LQSCRIPT = os.environ.get("LQSCRIPT") or os.path.join(BIN, "lqscript")
LQIMAGE = os.environ.get("LQIMAGE") or os.path.join(BIN, "lqimage")
LQFONT = os.environ.get("LQFONT", os.path.join(BIN, "lqfont"))
LUMENQUILL = os.environ.get("LUMENQUILL", os.path.join(BIN, "lumenquill"))
STDLIB = os.path.join(SOURCE_DIR, "assets", "stdlib.h")
LOGO = os.path.join(SOURCE_DIR, "assets", "logo.png")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
HAVE_FONT = bool(LQFONT) and os.path.exists(LQFONT) and os.path.exists(FONT)


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        return re.search(r"project\(lumenquill VERSION ([0-9.]+)", f.read()).group(1)


def script(body, result="int"):
    return f'#name "main"\n#include "stdlib.h"\n{result} main() {{ {body} }}\n'


SCRIPTS = {
    "ok.c": script('print("hi"); return 0;'),
    "seven.c": script("return 7;"),
    "large.c": script("return 200;"),
    "void.c": script('print("v");', "void"),
    "broken.c": script("return 1 +;"),
    "fault.c": script("int a[2]; a[5] = 1; return 0;"),
    "loop.c": script("while (1) sleep(10); return 0;"),
}


def run(args, stdin=None, stdout=subprocess.PIPE, timeout=120):
    return subprocess.run(args, input=stdin, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=timeout)


class CommandLine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="lq-cli-")
        for name, text in SCRIPTS.items():
            with open(cls.path(name), "w") as f:
                f.write(text)
        compiled = run([LQSCRIPT, "compile", "--stdlib", STDLIB, cls.path("ok.c")])
        assert compiled.returncode == 0, compiled.stderr
        cls.assembly = compiled.stdout
        with open(cls.path("ok.asm"), "wb") as f:
            f.write(cls.assembly)
        assembled = run([LQSCRIPT, "asm", cls.path("ok.asm"), "-o", cls.path("ok.img")])
        assert assembled.returncode == 0, assembled.stderr
        with open(cls.path("ok.img"), "rb") as f:
            cls.image = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def path(cls, name):
        return os.path.join(cls.dir, name)

    def check(self, rows):
        """rows: (arguments, standard input, exit code, stdout pattern, stderr pattern); a
        pattern of None asks for an empty stream."""
        for args, stdin, code, out, err in rows:
            with self.subTest(args=" ".join(os.path.basename(a) for a in args)):
                result = run(args, stdin)
                self.assertEqual(result.returncode, code, result.stderr.decode()[-2000:])
                for stream, pattern in ((result.stdout, out), (result.stderr, err)):
                    if pattern is None:
                        self.assertEqual(stream, b"")
                    else:
                        self.assertRegex(stream.decode("latin-1"), pattern)

    def test_help_version_and_unknown_options(self):
        version = f"^{{}} {re.escape(project_version())}\n$"
        # An unknown option: one line, naming it, and nothing taken as a file.
        unknown = r"^[^\n]*unknown option '{}'[^\n]*\n$"
        programs = [LQSCRIPT, LQIMAGE] + ([LQFONT] if HAVE_FONT else [])
        # The launcher answers before it looks for a display.
        if os.path.exists(LUMENQUILL):
            programs.append(LUMENQUILL)
        rows = []
        for program in programs:
            name = os.path.basename(program)
            rows += [
                ([program, "--help"], None, 0, f"^usage: {name} ", None),
                ([program, "-h"], None, 0, f"^usage: {name} ", None),
                ([program, "--version"], None, 0, version.format(name), None),
                ([program, "--bogus"], None, 64, None, unknown.format("--bogus")),
            ]
        rows += [
            ([LQSCRIPT, "run", "--help"], None, 0, "^usage: lqscript ", None),
            ([LQSCRIPT, "run", "--bogus", "f"], None, 64, None, unknown.format("--bogus")),
            ([LQSCRIPT, "compile", self.path("ok.c"), "-x"], None, 64, None, unknown.format("-x")),
            ([LQSCRIPT, "asm", "-q", self.path("ok.asm")], None, 64, None, unknown.format("-q")),
            ([LQSCRIPT, "frobnicate"], None, 64, None, r"^lqscript: unknown command 'frobnicate'"),
            ([LQSCRIPT], None, 64, None, "^usage: lqscript "),
            ([LQIMAGE, "decode", "--bogus", LOGO, "x"], None, 64, None, unknown.format("--bogus")),
            ([LQIMAGE, "info"], None, 64, None, "^usage: lqimage "),
            # After "--" a name that starts with "-" is a file.
            ([LQSCRIPT, "dis", "--", "-missing"], None, 1, None, "-missing: No such file"),
        ]
        if os.path.exists(LUMENQUILL):
            rows.append(([LUMENQUILL, "project.c"], None, 64, None,
                         r"^lumenquill: takes no arguments, not 'project.c'"))
        if HAVE_FONT:
            rows.append(([LQFONT, "--size", "12", "--code-page", "gbk", "--wide", FONT, "o"], None,
                         64, None, unknown.format("--wide")))
        self.check(rows)
        self.assertFalse(os.path.exists("f") or os.path.exists("o"))

    def test_each_exit_code_of_lqscript(self):
        run_source = [LQSCRIPT, "run", "--stdlib", STDLIB]
        fault = r"run-time error"
        self.check([
            (run_source + [self.path("ok.c")], None, 0, "^hi\n$", None),
            (run_source + [self.path("void.c")], None, 0, "^v\n$", None),
            (run_source + [self.path("seven.c")], None, 7, None, None),
            (run_source + [self.path("large.c")], None, 1, None, None),
            (run_source + [self.path("broken.c")], None, 1, None, "broken.c:3"),
            ([LQSCRIPT, "compile", "--stdlib", STDLIB, self.path("broken.c")], None, 1, None,
             "broken.c:3"),
            (run_source + [self.path("fault.c")], None, 2, None, fault),
            (run_source + [self.path("ok.c"), "nosuch"], None, 3, None, '"nosuch"'),
            ([LQSCRIPT, "run", "--image", self.path("ok.img"), "nosuch"], None, 3, None,
             '"nosuch"'),
            # Options may follow the operands.
            ([LQSCRIPT, "run", self.path("loop.c"), "--max-seconds", "1", "--stdlib", STDLIB],
             None, 124, None, "longer than --max-seconds 1"),
            ([LQSCRIPT, "run", "--max-seconds", "0", self.path("ok.c")], None, 64, None,
             "--max-seconds takes"),
        ])

    def test_dash_is_standard_input_and_output(self):
        with open(self.path("ok.c"), "rb") as f:
            source = f.read()
        with open(LOGO, "rb") as f:
            logo = f.read()
        decoded = self.path("logo.pam")
        self.assertEqual(run([LQIMAGE, "decode", LOGO, decoded]).returncode, 0)
        with open(decoded, "rb") as f:
            pam = f.read()
        rows = [
            ([LQSCRIPT, "run", "--stdlib", STDLIB, "-"], source, 0, "^hi\n$", None),
            ([LQSCRIPT, "compile", "--stdlib", STDLIB, "-"], source, 0,
             re.escape(self.assembly.decode()), None),
            ([LQSCRIPT, "run", "--asm", "-"], self.assembly, 0, "^hi\n$", None),
            ([LQSCRIPT, "run", "--image", "-"], self.image, 0, "^hi\n$", None),
            ([LQSCRIPT, "dis", "-"], self.image, 0, r"\(valid\)", None),
            ([LQIMAGE, "info", "-"], logo, 0, "^format: PNG\n", None),
            ([LQIMAGE, "decode", "-", "-"], logo, 0, "^P7\n", None),
            ([LQIMAGE, "decode", "-", "-"], b"not an image", 1, None,
             "standard input: unknown image format"),
            # Standard input can be read once; "-" is no function name.
            ([LQSCRIPT, "run", "--stdlib", "-", "-"], source, 64, None, "only one of the inputs"),
            ([LQSCRIPT, "run", "--stdlib", STDLIB, self.path("ok.c"), "-"], None, 64, None,
             "'-' is not a function name"),
        ]
        self.check(rows)
        out = run([LQSCRIPT, "asm", "-", "-o", "-"], self.assembly)
        self.assertEqual((out.returncode, out.stdout), (0, self.image), out.stderr)
        out = run([LQIMAGE, "decode", LOGO, "-"])
        self.assertEqual((out.returncode, out.stdout), (0, pam), out.stderr)
        self.assertFalse(os.path.exists("-"))

    @unittest.skipUnless(HAVE_FONT, "needs lqfont and DejaVu Sans Bold")
    def test_lqfont_reads_and_writes_standard_streams(self):
        baked = self.path("font.lqf")
        args = [LQFONT, "--size", "10", "--code-page", "gbk"]
        to_file = run(args + [FONT, baked])
        self.assertEqual(to_file.returncode, 0, to_file.stderr)
        with open(FONT, "rb") as f:
            streamed = run(args + ["-", "-"], f.read())
        self.assertEqual(streamed.returncode, 0, streamed.stderr)
        with open(baked, "rb") as f:
            self.assertEqual(streamed.stdout, f.read())
        # The summary that stdout carries otherwise goes to stderr.
        self.assertIn(b"glyphs of", streamed.stderr)

    def test_output_that_cannot_be_written_fails_the_run(self):
        with open("/dev/full", "wb") as full:
            result = run([LQSCRIPT, "run", "--stdlib", STDLIB, self.path("ok.c")], stdout=full)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(b"lqscript: standard output:", result.stderr)

    def test_dis_of_a_damaged_image_lists_it_and_fails(self):
        damaged = bytearray(self.image)
        damaged[-1] ^= 0x01
        result = run([LQSCRIPT, "dis", "-"], bytes(damaged))
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"MISMATCH", result.stdout)
        self.assertIn(b"RET", result.stdout)
        self.assertRegex(result.stderr.decode(), r"^lqscript: standard input: checksum mismatch")


if __name__ == "__main__":
    unittest.main(verbosity=2)
