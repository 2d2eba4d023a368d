#!/usr/bin/env python3
"""End-to-end tests of the build commands of assets/function.c, run by the real launcher.

A program folder holds the launcher, its assets and a small engine ("Lumenquill", copied from
fixtures/engine); the buttons are pressed with the mouse and the files the commands make are
checked. Downloads come from a local HTTP server on 127.0.0.1.
"""
import functools
import http.server
import io
import os
import shutil
import subprocess
import sys
import tarfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import local_services  # noqa: E402
import x11  # noqa: E402
from launcher_e2e import BUTTON_FILLS, Frame, LauncherCase, close_to, dark, logo_ink  # noqa: E402

ENGINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "engine")

# Captions are centred on the buttons and may cross the middle column; this one, right of every
# caption and inside every button, shows only the fill.
FILL_COLUMN = 600
# The buttons of the welcome screen in their order; a "run" button appears below its "make"
# button once a build recorded its program, "run webserver" after the web build.
ORDER = ["update lumenquill", "make windows", "run windows", "make webassembly", "run webassembly",
         "make android", "make arm-linux", "run arm-linux", "make linux", "run linux", "make all",
         "make clean", "run webserver"]
ALL_PLATFORMS = {"windows", "webassembly", "android", "arm-linux", "linux"}
ALWAYS = {"update lumenquill", "make windows", "make webassembly", "make android", "make arm-linux",
          "make linux", "make all", "make clean"}

# The message box's OK button, in frame coordinates of the 800 x 600 window.
OK_BUTTON = (600, 450)


def button_rows(frame):
    tops, run, start = [], 0, 0
    for y in range(frame.height):
        if any(close_to(frame.pixel(FILL_COLUMN, y), fill) for fill in BUTTON_FILLS):
            if run == 0:
                start = y
            run += 1
            continue
        if run >= 24:
            tops.append(start)
        run = 0
    return tops


def message_box_open(frame):
    # The open box lays a dark band across the whole width.
    rows = [y for y in range(200, 400, 4) if all(dark(frame.pixel(x, y)) for x in range(20, 780, 60))]
    return len(rows) > 20


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class LocalServer:
    """Serves a folder on 127.0.0.1 for the length of a test."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return f"http://127.0.0.1:{self.server.server_address[1]}"

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


class BuildCommands(LauncherCase):
    def engine_program(self, with_engine=True):
        folder = self.program_folder()
        if with_engine:
            shutil.copytree(ENGINE, os.path.join(folder, "Lumenquill"))
        return folder

    def buttons(self, window, count, timeout=60.0):
        """Waits until the console shows `count` buttons (a command has finished) and returns
        their rows."""
        deadline = time.time() + timeout
        rows = []
        while time.time() < deadline:
            rows = button_rows(self.frame(window, settle=0.3))
            if len(rows) == count:
                # Still the same a moment later: the screen is not scrolling any more.
                again = button_rows(self.frame(window, settle=0.3))
                if again == rows:
                    return rows
            self.assert_alive()
        self.fail(f"expected {count} buttons, saw {len(rows)} at {rows}")

    def screen(self, window, *shown, timeout=60.0):
        """Waits for the welcome screen with the engine folder, the buttons always there and
        `shown`; their rows by caption."""
        names = [name for name in ORDER if name in ALWAYS or name in shown]
        deadline = time.time() + timeout
        rows = []
        while time.time() < deadline:
            rows = button_rows(self.frame(window, settle=0.3))
            # More buttons than the window holds: the top ones are scrolled out of view.
            if len(rows) == len(names) or (0 < len(rows) < len(names) and rows[0] < 64):
                if button_rows(self.frame(window, settle=0.3)) == rows:
                    return dict(zip(names[len(names) - len(rows):], rows))
            self.assert_alive()
        self.fail(f"expected the buttons {names}, saw {len(rows)} at {rows}")

    def press(self, window, rows, which):
        self.display.click(window, FILL_COLUMN, rows[which] + 20)

    def wait_for_file(self, path, timeout=60.0):
        self.assertTrue(self.wait_for(lambda: os.path.exists(path), timeout),
                        f"{os.path.basename(path)} was not made")

    def test_make_windows_arm_linux_linux_and_clean(self):
        folder = self.engine_program()
        os.makedirs(os.path.join(folder, "build"))
        keep = os.path.join(folder, "build", "notes.txt")
        with open(keep, "w") as out:
            out.write("not a build product")
        window = self.start(folder)
        rows = self.screen(window)

        self.press(window, rows, "make windows")
        exe = os.path.join(folder, "build", "windows", "lumenquill.exe")
        self.wait_for_file(exe)
        rows = self.screen(window, "run windows")
        with open(exe, "rb") as f:
            header = f.read(0x40)
            self.assertEqual(header[:2], b"MZ")
            f.seek(int.from_bytes(header[0x3C:0x40], "little"))
            self.assertEqual(f.read(6), b"PE\0\0\x64\x86", "not an x86-64 PE program")

        self.press(window, rows, "make arm-linux")
        elf = os.path.join(folder, "build", "arm-linux", "lumenquill")
        self.wait_for_file(elf)
        rows = self.screen(window, "run windows", "run arm-linux")
        with open(elf, "rb") as f:
            header = f.read(20)
        self.assertEqual(header[:4], b"\x7fELF")
        self.assertEqual(header[4], 1, "not a 32-bit ELF file")
        self.assertEqual(int.from_bytes(header[18:20], "little"), 40, "not an ARM program")

        # The machine's own build runs here.
        self.press(window, rows, "make linux")
        native = os.path.join(folder, "build", "linux", "lumenquill")
        self.wait_for_file(native)
        rows = self.screen(window, "run windows", "run arm-linux", "run linux")
        run = subprocess.run([native], capture_output=True, text=True, timeout=30)
        self.assertEqual(run.stdout, "hello from the engine: 5\n")

        self.press(window, rows, "make clean")
        self.assertTrue(self.wait_for(lambda: not any(
            os.path.exists(os.path.join(folder, "build", name))
            for name in ("windows", "arm-linux", "linux")), 30))
        self.screen(window)
        # Only what the builds made is gone.
        self.assertTrue(os.path.exists(keep))
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "Lumenquill"))), sorted(os.listdir(ENGINE)))

    def test_a_program_folder_with_a_space_and_letters_builds(self):
        folder = self.program_folder(name="a b/ünï")
        shutil.copytree(ENGINE, os.path.join(folder, "Lumenquill"))
        window = self.start(folder)
        rows = self.screen(window)
        self.assertFalse(message_box_open(self.frame(window, settle=0.2)))
        self.press(window, rows, "make linux")
        native = os.path.join(folder, "build", "linux", "lumenquill")
        self.wait_for_file(native)
        self.screen(window, "run linux")
        run = subprocess.run([native], capture_output=True, text=True, timeout=30)
        self.assertEqual(run.stdout, "hello from the engine: 5\n")

    def test_a_failed_build_shows_its_summary_above_the_buttons(self):
        folder = self.engine_program()
        with open(os.path.join(folder, "Lumenquill", "broken.c"), "w") as out:
            out.write("int broken(void) { return nope; }\n")
        window = self.start(folder)
        rows = self.screen(window)
        self.press(window, rows, "make arm-linux")
        self.assertTrue(self.wait_for(lambda: message_box_open(self.frame(window, settle=0.2)), 60),
                        "no message box for the failed build")
        time.sleep(0.3)
        self.display.click(window, *OK_BUTTON)
        rows = self.screen(window)
        frame = self.frame(window, settle=0.3)
        # Below a command's output the welcome screen has no logo: the summary's lines (the
        # result, the first error, the log's path) are in view right above the welcome text.
        self.assertEqual(frame.count(logo_ink, 0, 0, 780, rows["update lumenquill"] - 10), 0)
        text_rows = [y for y in range(0, rows["update lumenquill"] - 60)
                     if frame.count(lambda p: sum(p) < 600, 0, y, 400, y + 1) > 0]
        # With "make all" and the run buttons the console above the buttons may be short: the
        # summary fills what there is.
        space = rows["update lumenquill"] - 60
        self.assertGreater(len(text_rows), min(40, space // 2), f"the summary is not in view: {rows}")
        with open(os.path.join(folder, "build", "arm-linux", "build.log")) as log:
            self.assertIn("make arm-linux failed", log.read())

    def test_escape_ends_a_long_build_and_the_buttons_work_again(self):
        folder = self.engine_program()
        # Compilers that never finish: the build runs until Escape ends it.
        slow = os.path.join(self.root, "slow-compilers")
        os.makedirs(slow)
        for name in ("arm-linux-gnueabihf-gcc", "arm-linux-gnueabihf-g++"):
            with open(os.path.join(slow, name), "w") as out:
                out.write("#!/bin/sh\nwhile :; do sleep 0.1; done\n")
            os.chmod(os.path.join(slow, name), 0o755)

        def compilers():
            found = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        if slow.encode() in f.read():
                            found.append(pid)
                except OSError:
                    pass
            return found

        window = self.start(folder, path_first=slow)
        rows = self.screen(window)
        self.press(window, rows, "make arm-linux")
        self.assertTrue(self.wait_for(lambda: len(compilers()) > 0, 30), "the build did not start")
        pressed = time.time()
        self.display.run("xdotool", "key", "--window", str(window), "Escape")
        self.assertTrue(self.wait_for(lambda: not compilers(), 10), "compilers left running")
        print(f"\nEscape ended the build in {time.time() - pressed:.2f} s", file=sys.stderr)
        rows = self.screen(window)
        # The objects folder stays for the next build; make clean still runs.
        self.assertTrue(os.path.exists(os.path.join(folder, "build", "arm-linux", "build.ninja")))
        self.press(window, rows, "make clean")
        self.assertTrue(self.wait_for(lambda: not os.path.exists(os.path.join(folder, "build", "arm-linux")), 30))
        self.screen(window)

    def test_make_all_prints_its_table_with_the_hidden_toolchains_skipped(self):
        folder = self.engine_program()
        # The usual commands without the ARM compilers and emscripten.
        hidden = ("arm-linux-gnueabihf-", "emcc", "em++")
        tools = os.path.join(self.root, "tools")
        os.makedirs(tools)
        for place in ("/usr/local/bin", "/usr/bin", "/bin"):
            for name in os.listdir(place) if os.path.isdir(place) else []:
                if not name.startswith(hidden) and not os.path.exists(os.path.join(tools, name)):
                    os.symlink(os.path.join(place, name), os.path.join(tools, name))
        window = self.start(folder, path=tools, drop_env=("ANDROID_NDK_HOME", "ANDROID_NDK_ROOT"))
        rows = self.screen(window)
        self.press(window, rows, "make all")
        # Both builds ran and recorded their programs: their run buttons are there.
        self.screen(window, "run windows", "run linux", timeout=300)
        self.display.run("xdotool", "mousemove", "--window", str(window), "400", "300")
        self.display.run("xdotool", "key", "ctrl+c")
        copied = self.display.run("xclip", "-o", "-selection", "clipboard", check=False, timeout=5)
        lines = copied.stdout.splitlines()
        self.assertIn("make all:", lines, copied.stdout)
        table = lines[lines.index("make all:") + 1:]
        self.assertEqual(table[0].split(), ["platform", "result", "errors", "warnings", "time",
                                            "program"])
        table_rows = {line.split()[0]: line.split() for line in table[1:]
                      if line.split() and line.split()[0] in ALL_PLATFORMS}
        for platform, program in (("windows", "build/windows/lumenquill.exe"),
                                  ("linux", "build/linux/lumenquill")):
            row = table_rows[platform]
            self.assertEqual(row[1:4], ["built", "0", "0"], row)
            self.assertRegex(" ".join(row[4:6]), r"^\d+\.\d s$")
            self.assertEqual(row[-1], program)
        self.assertEqual(table_rows["arm-linux"], ["arm-linux", "skipped", "-", "-", "-", "needs",
                                                   "gcc-arm-linux-gnueabihf",
                                                   "g++-arm-linux-gnueabihf"])
        for platform in ("webassembly", "android"):
            row = table_rows[platform]
            self.assertEqual(row[1:6], ["skipped", "-", "-", "-", "needs"], row)
            self.assertGreater(len(row), 6, f"{platform}: the skipped row names no package")
        self.assertIn("make all: not every platform was built", lines)
        self.assert_alive()

    def test_update_downloads_and_unpacks_the_engine(self):
        served = os.path.join(self.root, "served")
        os.makedirs(served)
        with tarfile.open(os.path.join(served, "engine.tar.gz"), "w:gz") as archive:
            for name in sorted(os.listdir(ENGINE)):
                archive.add(os.path.join(ENGINE, name), arcname=name)
            data = b"engine version 2\n"
            info = tarfile.TarInfo("docs/VERSION")
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
        folder = self.engine_program(with_engine=False)
        with LocalServer(served) as address:
            with open(os.path.join(folder, "update-url.txt"), "w") as out:
                out.write(address + "/engine.tar.gz\n")
            window = self.start(folder)
            rows = self.buttons(window, 2)
            self.press(window, rows, 0)
            self.assertTrue(self.wait_for(lambda: message_box_open(self.frame(window, settle=0.2)), 15),
                            "no question before the download")
            time.sleep(0.3)
            self.display.click(window, *OK_BUTTON)
            self.wait_for_file(os.path.join(folder, "Lumenquill", "docs", "VERSION"), 30)
            # With the engine folder in place the welcome screen offers the builds too.
            self.screen(window)
        for name in os.listdir(ENGINE):
            with open(os.path.join(ENGINE, name), "rb") as a, \
                    open(os.path.join(folder, "Lumenquill", name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)
        self.assertFalse(os.path.exists(os.path.join(folder, "lumenquill-update.tar.gz")),
                         "the archive was left behind")

    def test_make_webassembly_then_the_page_runs_in_a_browser(self):
        self.assertIsNone(local_services.chromium_missing())
        folder = self.engine_program()
        port = local_services.free_port()
        with open(os.path.join(folder, "webserver-port.txt"), "w") as out:
            out.write(f"{port}\n")
        window = self.start(folder)
        rows = self.screen(window)
        self.press(window, rows, "make webassembly")
        web = os.path.join(folder, "build", "web")
        self.wait_for_file(os.path.join(web, "index.html"), 180)
        rows = self.screen(window, "run webassembly", "run webserver", timeout=120)
        self.press(window, rows, "run webserver")
        self.assertTrue(self.wait_for(lambda: local_services.port_open(port), 15),
                        "the web server did not start")
        console = local_services.page_console(f"http://127.0.0.1:{port}/index.html")
        self.assertIn("hello from the engine: 5", console)

        # The server the launcher started ends with it.
        self.display.close_window(window)
        self.assertEqual(self.process.wait(timeout=5), 0)
        self.assertTrue(self.wait_for(lambda: not local_services.port_open(port), 5),
                        "the web server outlived the launcher")


def take_screenshot(path):
    """The welcome screen with the engine folder (eight buttons), for the manual:
    build_commands_e2e.py --screenshot docs/screenshot.png"""
    case = BuildCommands("test_make_windows_arm_linux_linux_and_clean")
    BuildCommands.setUpClass()
    try:
        case.setUp()
        window = case.start(case.engine_program())
        case.screen(window)
        # The pointer away from the window, so that no button is drawn hovered.
        case.display.run("xdotool", "mousemove", "1020", "760")
        case.frame(window, settle=0.5)
        case.display.run("convert", case.shots[-1], "-strip", path)
        case.process.kill()
        case.process.wait()
        shutil.rmtree(case.root, ignore_errors=True)
    finally:
        BuildCommands.tearDownClass()


if __name__ == "__main__":
    if not x11.tools_present():
        print("Xvfb, xdotool and ImageMagick are needed for these tests")
        sys.exit(1)
    if len(sys.argv) == 3 and sys.argv[1] == "--screenshot":
        take_screenshot(os.path.abspath(sys.argv[2]))
        sys.exit(0)
    unittest.main(verbosity=2)
