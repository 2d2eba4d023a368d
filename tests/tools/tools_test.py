#!/usr/bin/env python3
"""lqscript, lqimage and lqfont from outside: every bad path as input or output gives a clear
error and an exit code (never a crash, never a wait), a full disk leaves the old file as it was,
and lqscript ends its command processor with everything it started on every way out.

LQSCRIPT, LQIMAGE, LQFONT (may be empty) and LQ_SOURCE_DIR come from ctest."""
import contextlib
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.environ.get("LQ_SOURCE_DIR",
                            os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BIN = os.path.join(SOURCE_DIR, "build", "bin")
LQSCRIPT = os.environ.get("LQSCRIPT") or os.path.join(BIN, "lqscript")
LQIMAGE = os.environ.get("LQIMAGE") or os.path.join(BIN, "lqimage")
LQFONT = os.environ.get("LQFONT", os.path.join(BIN, "lqfont"))
STDLIB = os.path.join(SOURCE_DIR, "assets", "stdlib.h")
LOGO = os.path.join(SOURCE_DIR, "assets", "logo.png")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
HAVE_FONT = bool(LQFONT) and os.path.exists(LQFONT) and os.path.exists(FONT)

SCRIPT = '#name "main"\n#include "stdlib.h"\nint main() { print("hi"); return 0; }\n'
ASSEMBLY = ".STACK 64\n.THREAD 1\nEXPORT FUNCTION main:\nRET\n"


def run(args, stdout=subprocess.PIPE, timeout=60, **kwargs):
    return subprocess.run(args, stdout=stdout, stderr=subprocess.PIPE, timeout=timeout, **kwargs)


def live_members(group):
    """Processes of a process group that can still act (zombies do not count)."""
    count = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] not in "ZX":
            count += 1
    return count


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="lq-tools-")
        self.script = self.write("script.c", SCRIPT)
        self.asm = self.write("prog.asm", ASSEMBLY)
        self.image = self.path("prog.img")
        out = run([LQSCRIPT, "asm", self.asm, "-o", self.image])
        self.assertEqual(out.returncode, 0, out.stderr)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        with open(self.path(name), "wb" if isinstance(text, bytes) else "w") as f:
            f.write(text)
        return self.path(name)

    def fifo(self):
        path = self.path("fifo")
        if not os.path.exists(path):
            os.mkfifo(path)
        return path


class BadInputs(Folder):
    """Each tool with a folder, a missing path, a pipe nobody writes to and an endless device."""

    def commands(self, given):
        out = self.path("out")
        commands = [
            ("lqscript compile", [LQSCRIPT, "compile", "--stdlib", STDLIB, given], 1),
            ("lqscript run", [LQSCRIPT, "run", "--stdlib", STDLIB, given], 1),
            ("lqscript asm", [LQSCRIPT, "asm", given], 1),
            ("lqscript run --asm", [LQSCRIPT, "run", "--asm", given], 1),
            ("lqscript dis", [LQSCRIPT, "dis", given], 1),
            ("lqscript run --image", [LQSCRIPT, "run", "--image", given], 1),
            ("lqscript --stdlib", [LQSCRIPT, "compile", "--stdlib", given, self.script], 1),
            ("lqimage info", [LQIMAGE, "info", given], 2),
            ("lqimage decode", [LQIMAGE, "decode", given, out], 2),
        ]
        if HAVE_FONT:
            commands.append(("lqfont", [LQFONT, "--size", "12", "--code-page", "gbk", given, out],
                             1))
        return commands

    def test_folder_missing_and_endless_inputs_are_refused_with_their_reason(self):
        os.mkdir(self.path("folder"))
        cases = [
            (self.path("folder"), "is a folder"),
            (self.path("missing"), "No such file or directory"),
            # An endless input stops at the size limit instead of taking all memory.
            ("/dev/full", "larger than the size limit of 256 MiB"),
        ]
        for given, reason in cases:
            for name, args, code in self.commands(given):
                with self.subTest(command=name, input=given):
                    result = run(args)
                    self.assertEqual(result.returncode, code, result.stderr)
                    self.assertIn(f"{given}: {reason}".encode(), result.stderr)
                    self.assertFalse(os.path.exists(self.path("out")))

    def test_a_pipe_nobody_writes_to_reads_as_empty_instead_of_waiting(self):
        fifo = self.fifo()
        for name, args, code in self.commands(fifo):
            with self.subTest(command=name):
                # An empty input may or may not be valid; what matters is an answer, not a wait
                # or a crash.
                result = run(args, timeout=20)
                self.assertIn(result.returncode, range(0, 128), result.stderr)

    def test_a_pipe_with_a_writer_is_read_whole(self):
        fifo = self.fifo()
        # The writer has the pipe open before the tool starts (a pipe whose writer comes later
        # reads as empty, like one nobody writes to) and writes only after a pause, so that the
        # tool must wait for the text. The test's own reader keeps the pipe from breaking while
        # the tool is not there yet; it reads nothing.
        holder = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            writer = subprocess.Popen(
                ["sh", "-c", 'exec 3>"$2"; echo open; sleep 0.2; cat "$1" >&3', "sh",
                 self.script, fifo], stdout=subprocess.PIPE)
            self.assertEqual(writer.stdout.readline(), b"open\n")
            result = run([LQSCRIPT, "run", "--stdlib", STDLIB, fifo])
            writer.wait(timeout=10)
            writer.stdout.close()
        finally:
            os.close(holder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"hi\n")


class GoodInputs(Folder):
    """The tools on the project's own fixtures: what the sanitizer build must get through."""

    def test_good_fixtures_succeed(self):
        fixtures = os.path.join(SOURCE_DIR, "tests", "graphics", "fixtures")
        out = self.path("out")
        cases = [
            [LQSCRIPT, "compile", "--stdlib", STDLIB, os.path.join(SOURCE_DIR, "assets",
                                                                  "function.c")],
            [LQSCRIPT, "run", "--stdlib", STDLIB, self.script],
            [LQSCRIPT, "dis", self.image],
            [LQSCRIPT, "run", "--image", self.image],
        ]
        for name in ("grey.jpg", "solid.jpg", "rgba8.png", "small24.bmp"):
            cases.append([LQIMAGE, "info", os.path.join(fixtures, name)])
            cases.append([LQIMAGE, "decode", os.path.join(fixtures, name), out])
        cases.append([LQIMAGE, "decode", LOGO, out])
        if HAVE_FONT:
            cases.append([LQFONT, "--size", "14", "--code-page", "utf8", FONT, out])
        for args in cases:
            with self.subTest(command=" ".join(os.path.basename(a) for a in args)):
                result = run(args, timeout=300)
                self.assertEqual(result.returncode, 0, result.stderr.decode()[-2000:])

    def test_a_decoded_image_matches_its_reference(self):
        fixtures = os.path.join(SOURCE_DIR, "tests", "graphics", "fixtures")
        for name, reference in (("small24.bmp", "small24.pam"), ("rgba8.png", "rgba8.pam")):
            with self.subTest(image=name):
                out = self.path(name + ".pam")
                result = run([LQIMAGE, "decode", os.path.join(fixtures, name), out])
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(out, "rb") as got, open(os.path.join(fixtures, reference), "rb") as want:
                    self.assertEqual(got.read(), want.read())


@contextlib.contextmanager
def small_disk(test, size="64k"):
    """A tmpfs of `size` mounted for the test (root only)."""
    if os.geteuid() != 0:
        test.skipTest("mounting a small file system needs root")
    mount = tempfile.mkdtemp(prefix="lq-full-")
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", mount],
                          capture_output=True)
    if done.returncode != 0:
        os.rmdir(mount)
        test.skipTest("cannot mount a tmpfs here: " + done.stderr.decode().strip())
    try:
        yield mount
    finally:
        subprocess.run(["umount", mount])
        os.rmdir(mount)


def fill(folder):
    """Fills the file system of `folder` to the last byte."""
    for name, chunk in (("filler", 4096), ("filler2", 1)):
        fd = os.open(os.path.join(folder, name), os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while True:
                os.write(fd, b"\0" * chunk)
        except OSError:
            pass
        finally:
            os.close(fd)


class BadOutputs(Folder):
    """Every writer with a folder, a full device, a pipe without a reader and a full disk."""

    def writers(self, target):
        """(name, arguments, exit code on failure, stdout file or None)."""
        writers = [
            ("lqscript asm -o", [LQSCRIPT, "asm", self.asm, "-o", target], 1),
            ("lqimage decode", [LQIMAGE, "decode", LOGO, target], 2),
        ]
        if HAVE_FONT:
            writers.append(("lqfont", [LQFONT, "--size", "12", "--code-page", "gbk", FONT,
                                       target], 1))
        return writers

    def test_a_folder_device_or_readerless_pipe_as_output_is_an_error(self):
        os.mkdir(self.path("folder"))
        cases = [
            (self.path("folder"), "is a folder"),
            ("/dev/full", "No space left on device"),
            (self.fifo(), "No such device or address"),
        ]
        for target, reason in cases:
            for name, args, code in self.writers(target):
                with self.subTest(command=name, output=target):
                    result = run(args, timeout=20)
                    self.assertEqual(result.returncode, code, result.stderr)
                    self.assertIn(f"{target}: {reason}".encode(), result.stderr)
        self.assertEqual(os.listdir(self.path("folder")), [])

    def test_standard_output_on_a_full_device_is_an_error(self):
        for name, args in [
            ("lqscript compile", [LQSCRIPT, "compile", "--stdlib", STDLIB, self.script]),
            ("lqscript dis", [LQSCRIPT, "dis", self.image]),
            ("lqscript asm", [LQSCRIPT, "asm", self.asm]),
            ("lqimage info", [LQIMAGE, "info", LOGO]),
        ]:
            with self.subTest(command=name), open("/dev/full", "wb") as full:
                result = run(args, stdout=full)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(b"standard output: No space left on device", result.stderr)

    def test_a_full_disk_leaves_the_old_file_as_it_was(self):
        with small_disk(self) as disk:
            target = os.path.join(disk, "old")
            for name, args, code in self.writers(target):
                with self.subTest(command=name):
                    with open(target, "wb") as f:
                        f.write(b"the old contents\n")
                    fill(disk)
                    result = run(args)
                    self.assertEqual(result.returncode, code, result.stderr)
                    self.assertIn(b"No space left on device", result.stderr)
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), b"the old contents\n")
                    self.assertEqual(sorted(os.listdir(disk)), ["filler", "filler2", "old"])
                    for name_left in ("filler", "filler2"):
                        os.remove(os.path.join(disk, name_left))

    def test_the_scripts_writers_leave_the_old_file_on_a_full_disk(self):
        with small_disk(self) as disk:
            target = os.path.join(disk, "old.txt")
            with open(target, "w") as f:
                f.write("old text")
            fill(disk)
            # SaveStringToFile and SaveFile (of a file loaded with OpenFile) on the full disk.
            script = self.write("save.c", f'''#name "main"
#include "stdlib.h"
int main() {{
    string text = "0123456789abcdef";
    int i = 0;
    while (i < 12) {{ text = text + text; i = i + 1; }}
    print("string " + string(SaveStringToFile("{target}", text)));
    print("file " + string(OpenFile("{self.script}")));
    print("save " + string(SaveFile("{target}")));
    string back = "";
    print("load " + string(LoadStringFromFile("{target}", &back)) + " " + back);
    return 0;
}}
''')
            result = run([LQSCRIPT, "run", "--stdlib", STDLIB, script])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout.decode().splitlines(),
                             ["string 0", f"file {len(SCRIPT)}", "save 0", "load 1 old text"])
            self.assertEqual(sorted(os.listdir(disk)), ["filler", "filler2", "old.txt"])

    def test_a_replaced_file_keeps_its_permissions_and_its_link(self):
        target = self.write("target.img", b"old")
        os.chmod(target, 0o640)
        link = self.path("link.img")
        os.symlink("target.img", link)
        result = run([LQSCRIPT, "asm", self.asm, "-o", link])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.islink(link))
        with open(target, "rb") as f, open(self.image, "rb") as expected:
            self.assertEqual(f.read(), expected.read())
        self.assertEqual(os.stat(target).st_mode & 0o777, 0o640)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["link.img", "prog.asm", "prog.img", "script.c", "target.img"])


class LargeFont(unittest.TestCase):
    @unittest.skipUnless(HAVE_FONT, "needs lqfont and DejaVu Sans Bold")
    def test_a_font_too_large_for_the_launcher_stops_with_a_message(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "big.lqf")
            result = run([LQFONT, "--size", "1000", "--code-page", "utf8", FONT, out],
                         timeout=120)
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"more than the launcher can load", result.stderr)
            self.assertFalse(os.path.exists(out))


NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"


def lqf_blocks(path):
    """(code page, character, top offset, height, width) of every block of an lqf file."""
    with open(path, "rb") as f:
        data = f.read()
    blocks, p = [], 0
    while p < len(data):
        magic, page, word, _, top, _, width, height = struct.unpack_from("<4sIIiiiII", data, p)
        assert magic == b"LQFM"
        p += 32 + width * height
        raw = word.to_bytes(4, "little").rstrip(b"\0")
        blocks.append((page, raw.decode("utf-8") if page == 1 else word, top, height, width))
    return blocks


@unittest.skipUnless(HAVE_FONT, "needs lqfont and DejaVu Sans Bold")
class FontSets(unittest.TestCase):
    def bake(self, code_page, *extra):
        folder = tempfile.mkdtemp(prefix="lq-font-")
        self.addCleanup(shutil.rmtree, folder)
        out = os.path.join(folder, "out.lqf")
        result = run([LQFONT, "--size", "14", "--code-page", code_page, *extra, FONT, out])
        self.assertEqual(result.returncode, 0, result.stderr)
        return lqf_blocks(out)

    def test_gbk_alone_writes_gbk_blocks_and_with_more_utf8_blocks_in_the_same_line(self):
        gbk = self.bake("gbk")
        self.assertEqual({page for page, *_ in gbk}, {0})
        mixed = self.bake("gbk+latin")
        self.assertEqual({page for page, *_ in mixed}, {1})
        letters = {character for _, character, *_ in mixed}
        for letter in "AzöüßåłőŁǅαΩжЯё":
            self.assertIn(letter, letters)
        # The letters added to GBK's keep to its line: no taller mask, no higher top, no wider
        # mask (a space is half the widest).
        for field in (2, 3, 4):  # top offset, height, width
            self.assertEqual(max(b[field] for b in mixed), max(b[field] for b in gbk), field)
        self.assertGreater(len(mixed), len(gbk))

    def test_a_list_of_ranges_bakes_those_characters_in_order_each_once(self):
        blocks = self.bake("U+00E0-U+00E2,41,e1-e3")
        self.assertEqual([c for _, c, *_ in blocks], list("àáâAã"))

    @unittest.skipUnless(os.path.exists(NOTO_CJK), "needs fonts-noto-cjk")
    def test_a_fallback_font_draws_what_the_font_lacks(self):
        self.assertEqual([c for _, c, *_ in self.bake("4E00,F6")], ["ö"])
        self.assertEqual([c for _, c, *_ in self.bake("4E00,F6", "--fallback", NOTO_CJK)],
                         ["一", "ö"])

    def test_a_set_naming_nothing_known_is_a_usage_error_naming_the_part(self):
        for code_page, part in [("gbk+bogus", "bogus"), ("U+0100-U+00FF", "U+0100-U+00FF"),
                                ("110000", "110000"), ("gbk,", "an empty part"),
                                ("U+", "U+")]:
            with self.subTest(code_page=code_page):
                result = run([LQFONT, "--size", "14", "--code-page", code_page, FONT, "/dev/null"])
                self.assertEqual(result.returncode, 64)
                lines = result.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(part, lines[0])


PROCESSOR_SCRIPT = '''#name "main"
#include "stdlib.h"
int main() {
    opencmd();
    runcmd("echo $$ > group.txt; sleep 60 & sleep 60\\n");
    %s
    return 0;
}
'''


class CommandProcessorEnds(Folder):
    def group(self):
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                with open(self.path("group.txt")) as f:
                    text = f.read().strip()
                if text and live_members(int(text)) >= 3:
                    return int(text)
            except OSError:
                pass
            time.sleep(0.02)
        self.fail("the command processor did not start its commands")

    def test_every_way_out_ends_the_whole_group(self):
        # (how the run ends, what the script does after starting the commands, a signal or none)
        cases = [
            ("the function returns", "sleep(500);", None, 0),
            ("a run-time error", "sleep(500); int a[2]; a[5] = 1;", None, 2),
            ("the time limit", "while (1) sleep(10);", None, 124),
            ("SIGINT", "while (1) sleep(10);", signal.SIGINT, -signal.SIGINT),
            ("SIGTERM", "while (1) sleep(10);", signal.SIGTERM, -signal.SIGTERM),
            # No handler runs: the group's watcher ends it.
            ("SIGKILL", "while (1) sleep(10);", signal.SIGKILL, -signal.SIGKILL),
        ]
        for name, body, sig, code in cases:
            with self.subTest(way_out=name):
                with contextlib.suppress(FileNotFoundError):
                    os.remove(self.path("group.txt"))
                script = self.write("proc.c", PROCESSOR_SCRIPT % body)
                args = [LQSCRIPT, "run", "--max-seconds", "2", "--stdlib", STDLIB, script]
                child = subprocess.Popen(args, cwd=self.dir, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE)
                group = self.group()
                if sig is not None:
                    child.send_signal(sig)
                child.communicate(timeout=30)
                if code != 2:
                    self.assertEqual(child.returncode, code)
                else:
                    self.assertNotEqual(child.returncode, 0)
                deadline = time.time() + 2
                while live_members(group) > 0 and time.time() < deadline:
                    time.sleep(0.02)
                self.assertEqual(live_members(group), 0)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "needs root for a mount namespace")
    def test_a_shell_that_cannot_start_fails_opencmd_at_once(self):
        script = self.write("open.c", '''#name "main"
#include "stdlib.h"
int main() {
    if (opencmd() == 0) { print("no processor"); return 1; }
    runcmd("exit\\n");
    while (cmdisdone() == 0) sleep(1);
    return 0;
}
''')
        # The shell's path holds a file that cannot be run, in this test's own mount namespace.
        blocker = self.write("not-a-program", "")
        result = run(["unshare", "--mount", "sh", "-c",
                      'mount --bind "$0" /bin/sh && exec "$@"', blocker,
                      LQSCRIPT, "run", "--max-seconds", "10", "--stdlib", STDLIB, script],
                     cwd=self.dir)
        self.assertEqual((result.returncode, result.stdout), (1, b"no processor\n"),
                         result.stderr)

    def test_the_last_partial_line_comes_before_the_scripts_next_print(self):
        script = self.write("partial.c", '''#name "main"
#include "stdlib.h"
int main() {
    opencmd();
    runcmd("printf 'first\\\\nno line end'; exit\\n");
    while (cmdisdone() == 0) sleep(1);
    print("after");
    return 0;
}
''')
        for _ in range(10):
            result = run([LQSCRIPT, "run", "--stdlib", STDLIB, script], cwd=self.dir)
            self.assertEqual(result.stdout.decode().splitlines(),
                             ["first", "no line end", "after"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
