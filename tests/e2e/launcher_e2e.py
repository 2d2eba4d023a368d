#!/usr/bin/env python3
"""End-to-end tests of the real launcher in a virtual X server.

Each test lays out a program folder of its own (the program, its assets, maybe a "Lumenquill"
folder), starts `lumenquill` there, looks at its window's pixels and drives it with the mouse.
Screenshots of failing tests are kept in the artefact folder given by LQ_E2E_ARTEFACTS.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x11  # noqa: E402

BIN_DIR = os.environ.get("LQ_BIN_DIR", os.path.join(os.getcwd(), "bin"))
ARTEFACTS = os.environ.get("LQ_E2E_ARTEFACTS", os.path.join(tempfile.gettempdir(), "lq-e2e"))

BUTTON_FILLS = [(0x84, 0xC5, 0xFF), (0xA8, 0xE0, 0xFF)]  # normal and hovered
BUTTON_COLUMN = 60  # left of every caption, right of the rounded corners
CLICK_COLUMN = 320


def close_to(pixel, colour, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


class Frame:
    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def button_rows(self):
        """Top rows of the command buttons, found down one column of the console."""
        tops, run, start = [], 0, 0
        for y in range(self.height):
            if any(close_to(self.pixel(BUTTON_COLUMN, y), fill) for fill in BUTTON_FILLS):
                if run == 0:
                    start = y
                run += 1
            else:
                if run >= 24:
                    tops.append(start)
                run = 0
        if run >= 24:
            tops.append(start)
        return tops

    def count(self, test, x0=0, y0=0, x1=None, y1=None):
        x1 = self.width if x1 is None else x1
        y1 = self.height if y1 is None else y1
        return sum(1 for y in range(y0, y1) for x in range(x0, x1, 2) if test(self.pixel(x, y)))


def logo_ink(pixel):
    r, g, b = pixel
    return b > 140 and r < 110 and g < 150


def dark(pixel):
    return sum(pixel) < 150


class LauncherCase(unittest.TestCase):
    display = None

    @classmethod
    def setUpClass(cls):
        cls.display_context = x11.VirtualDisplay()
        cls.display = cls.display_context.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.display_context.__exit__(None, None, None)

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="lq-e2e-")
        self.process = None
        self.shots = []
        self.logs = []

    def tearDown(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for log in self.logs:
            log.close()
        result = self._outcome.result
        failed = any(test is self for test, _ in result.failures + result.errors)
        if failed and self.shots:
            os.makedirs(ARTEFACTS, exist_ok=True)
            for shot in self.shots:
                shutil.copy(shot, os.path.join(ARTEFACTS, f"{self.id()}-{os.path.basename(shot)}"))
        shutil.rmtree(self.root, ignore_errors=True)

    def program_folder(self, name="prog", engine_folder=False, script=None, assets=True):
        folder = os.path.join(self.root, name)
        os.makedirs(folder)
        shutil.copy(os.path.join(BIN_DIR, "lumenquill"), folder)
        if assets:
            shutil.copytree(os.path.join(BIN_DIR, "assets"), os.path.join(folder, "assets"))
        if script is not None:
            with open(os.path.join(folder, "assets", "function.c"), "w") as out:
                out.write(script)
        if engine_folder:
            os.makedirs(os.path.join(folder, "Lumenquill"))
        return folder

    def start(self, folder, path_first=None, drop_env=(), path=None):
        """Starts the launcher; `path_first` is a folder put in front of its PATH, `path` a PATH
        in place of the usual one, `drop_env` names variables left out of its environment."""
        # Started from elsewhere: the launcher must move into its own folder by itself.
        log_path = os.path.join(self.root, f"lumenquill{len(self.logs)}.log")
        self.logs.append(open(log_path, "wb"))
        self.shots.append(log_path)  # kept with the screenshots when the test fails
        env = self.display.env()
        if path is not None:
            env["PATH"] = path
        if path_first is not None:
            env["PATH"] = path_first + os.pathsep + env["PATH"]
        for name in drop_env:
            env.pop(name, None)
        self.process = subprocess.Popen([os.path.join(folder, "lumenquill")], cwd=self.root,
                                        env=env, stdout=self.logs[-1],
                                        stderr=subprocess.STDOUT)
        window = self.display.find_window("Lumenquill")
        self.assertIsNotNone(window, "the launcher's window did not appear")
        return window

    def frame(self, window, settle=0.8):
        time.sleep(settle)
        path = os.path.join(self.root, f"shot{len(self.shots)}.png")
        frame = Frame(*self.display.screenshot(window, path))
        self.shots.append(path)
        return frame

    def frame_when(self, window, condition, timeout=15.0):
        """The first frame that meets `condition`, or the last one taken when none does: a
        loaded machine may show its first frames late."""
        deadline = time.time() + timeout
        frame = self.frame(window, settle=0.3)
        while not condition(frame) and time.time() < deadline:
            frame = self.frame(window, settle=0.3)
        return frame

    def buttons_shown(self, window, count):
        return self.frame_when(window, lambda f: len(f.button_rows()) == count)

    def start_and_press_last(self, script):
        """Starts the launcher with `script` and presses its last button (make clean)."""
        window = self.start(self.program_folder(script=script))
        rows = self.buttons_shown(window, 2).button_rows()
        self.display.click(window, CLICK_COLUMN, rows[-1] + 20)
        return window

    def assert_alive(self):
        self.assertIsNone(self.process.poll(), "the launcher ended")

    def wait_for(self, condition, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if condition():
                return True
            time.sleep(0.1)
        return False


SCRIPT_HEADER = '#name "main"\n#include "stdlib.h"\n'


class WelcomeScreen(LauncherCase):
    def test_two_buttons_without_engine_folder(self):
        window = self.start(self.program_folder())
        frame = self.buttons_shown(window, 2)
        self.assertEqual((frame.width, frame.height), (800, 600))
        self.assertGreater(frame.count(logo_ink, 0, 0, 420, 140), 200, "no logo")
        self.assertEqual(len(frame.button_rows()), 2)
        # Every pixel is the engine's: the window is presented without loading an OpenGL stack.
        with open(f"/proc/{self.process.pid}/maps") as maps:
            mapped = maps.read()
        for library in ("libGL", "libEGL", "libGLX", "llvmpipe", "libgallium", "dri.so"):
            self.assertNotIn(library, mapped)

    def test_eight_buttons_with_engine_folder(self):
        window = self.start(self.program_folder(engine_folder=True))
        self.assertEqual(len(self.buttons_shown(window, 8).button_rows()), 8)

    def test_read_only_engine_folder_does_not_count(self):
        folder = self.program_folder(engine_folder=True)
        os.chmod(os.path.join(folder, "Lumenquill"), 0o555)
        window = self.start(folder)
        self.assertEqual(len(self.buttons_shown(window, 2).button_rows()), 2)

    def test_click_runs_the_script_function(self):
        script = SCRIPT_HEADER + (
            'export void make_clean()\n{\n    SaveStringToFile("clicked.txt", "yes");\n}\n')
        folder = self.program_folder(script=script)
        window = self.start(folder)
        rows = self.buttons_shown(window, 2).button_rows()
        self.assertEqual(len(rows), 2)
        self.display.click(window, CLICK_COLUMN, rows[1] + 20)
        marker = os.path.join(folder, "clicked.txt")
        self.assertTrue(self.wait_for(lambda: os.path.exists(marker)), "make_clean did not run")
        with open(marker) as f:
            self.assertEqual(f.read(), "yes")


THUMB = (0xA8, 0xA8, 0xA8)
BAR_COLUMN = 790  # inside the console's vertical scroll bar


def thumb_top(frame):
    """The top row of the console's scroll bar thumb, None when there is no bar."""
    for y in range(frame.height):
        if close_to(frame.pixel(BAR_COLUMN, y), THUMB, 4):
            return y
    return None


class ConsoleWindow(LauncherCase):
    def test_the_wheel_scrolls_a_long_console_and_clamps_at_its_end(self):
        script = SCRIPT_HEADER + (
            'export void make_clean()\n{\n    int i;\n    for (i = 0; i < 400; i++)\n    {\n'
            '        print("line " + string(i));\n    }\n}\n')
        window = self.start_and_press_last(script)
        # 400 lines and the welcome screen: a thumb at the bottom of the bar.
        frame = self.frame_when(window, lambda f: (thumb_top(f) or 0) > 500)
        at_end = thumb_top(frame)
        self.assertIsNotNone(at_end, "no scroll bar")
        self.assertGreater(at_end, 500)

        self.display.wheel(window, 400, 300, 10)
        frame = self.frame_when(window, lambda f: (thumb_top(f) or at_end) < at_end)
        scrolled = thumb_top(frame)
        self.assertLess(scrolled, at_end, "the wheel did not scroll up")
        self.assertGreater(scrolled, 0, "ten notches are not the whole console")

        # Down past the end: back at the end, no further.
        self.display.wheel(window, 400, 300, -40)
        frame = self.frame_when(window, lambda f: thumb_top(f) == at_end)
        self.assertEqual(thumb_top(frame), at_end)
        self.assert_alive()

    def test_ctrl_c_puts_the_console_text_on_the_clipboard(self):
        script = SCRIPT_HEADER + (
            'export void make_clean()\n{\n    clear();\n    print("first line");\n'
            '    print("\u2018second\u2019 line");\n}\n')
        window = self.start_and_press_last(script)
        time.sleep(1.0)
        self.display.run("xdotool", "mousemove", "--window", str(window), "400", "300")
        self.display.run("xdotool", "key", "ctrl+c")

        def clipboard():
            got = self.display.run("xclip", "-o", "-selection", "clipboard", check=False,
                                   timeout=5)
            return got.stdout if got.returncode == 0 else None

        self.assertTrue(self.wait_for(lambda: clipboard() is not None), "nothing was copied")
        self.assertEqual(clipboard(), "first line\n\u2018second\u2019 line\n")
        self.assert_alive()


def text_ink(pixel):
    """The console's text (translucent black on white) and anything darker."""
    return sum(pixel) < 450


def ink_bands(frame, x1=700):
    """Runs of rows with text ink left of x1: the console's lines of text."""
    bands, inside = 0, False
    for y in range(2, frame.height - 2):
        row = any(text_ink(frame.pixel(x, y)) for x in range(4, x1, 2))
        if row and not inside:
            bands += 1
        inside = row
    return bands


def button_width(frame, row):
    """How many pixels of one row have a button's fill."""
    return sum(1 for x in range(frame.width)
               if any(close_to(frame.pixel(x, row), fill) for fill in BUTTON_FILLS))


class Desktop(LauncherCase):
    """What a desktop program is expected to do: no window without a display, no sound device
    while nothing plays, a window that can be resized and used from the keyboard."""

    @classmethod
    def setUpClass(cls):
        cls.display_context = x11.VirtualDisplay(1600, 1200)
        cls.display = cls.display_context.__enter__()

    def test_without_a_display_it_says_so_in_one_line_and_exits_1(self):
        program = os.path.join(self.program_folder(), "lumenquill")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        result = subprocess.run([program], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("display", lines[0])
        # Asked for by name, the offscreen driver is still there (for tests and screenshots).
        env["SDL_VIDEODRIVER"] = "offscreen"
        env["SDL_AUDIODRIVER"] = "dummy"
        offscreen = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        try:
            time.sleep(2)
            self.assertIsNone(offscreen.poll(), "the offscreen launcher ended")
        finally:
            offscreen.kill()
            offscreen.wait()

    def test_a_start_without_a_sound_device_prints_nothing_and_opens_none(self):
        # No SDL_AUDIODRIVER: SDL would try every driver, ALSA printing its errors.
        window = self.start(self.program_folder(), drop_env=("SDL_AUDIODRIVER",))
        self.assertEqual(len(self.buttons_shown(window, 2).button_rows()), 2)
        time.sleep(1)
        self.assert_alive()
        self.logs[-1].flush()
        with open(self.logs[-1].name, "rb") as log:
            self.assertEqual(log.read(), b"")
        # Nothing plays, so no audio thread runs and no sound device is open.
        task = f"/proc/{self.process.pid}/task"
        names = []
        for thread in os.listdir(task):
            with open(os.path.join(task, thread, "comm")) as comm:
                names.append(comm.read().strip())
        self.assertFalse([n for n in names if n.startswith("SDLAudio")], names)
        fds = f"/proc/{self.process.pid}/fd"
        targets = [os.readlink(os.path.join(fds, fd)) for fd in os.listdir(fds)]
        self.assertFalse([t for t in targets if "/dev/snd" in t or "pulse" in t], targets)

    def test_a_resized_window_shows_more_lines_with_letters_and_buttons_as_they_were(self):
        script = SCRIPT_HEADER + (
            'export void make_clean()\n{\n    int i;\n    for (i = 0; i < 300; i++)\n    {\n'
            '        print("line " + string(i));\n    }\n    Welcome();\n}\n')
        window = self.start(self.program_folder(script=script))
        rows = self.buttons_shown(window, 2).button_rows()
        frame = self.frame(window)
        width = button_width(frame, rows[0] + 24)
        self.assertGreater(width, 500)
        self.display.click(window, CLICK_COLUMN, rows[-1] + 20)
        time.sleep(1.5)
        # The console's end: the last lines and the welcome screen's buttons below them.
        small = self.frame(window)
        self.display.run("xdotool", "windowsize", str(window), "1200", "800")
        large = self.frame_when(window, lambda f: (f.width, f.height) == (1200, 800))
        self.assertEqual((large.width, large.height), (1200, 800))
        large = self.frame(window)
        # More lines of text, not the same lines drawn taller.
        self.assertGreaterEqual(ink_bands(large), ink_bands(small) + 6)
        big_rows = large.button_rows()
        self.assertEqual(len(big_rows), 2)
        self.assertAlmostEqual(button_width(large, big_rows[0] + 24), width, delta=2)
        # One pixel, then back: no crash, and the window works as before.
        self.display.run("xdotool", "windowsize", str(window), "1", "1")
        time.sleep(0.5)
        self.assert_alive()
        self.display.run("xdotool", "windowsize", str(window), "800", "600")
        again = self.frame_when(window, lambda f: (f.width, f.height) == (800, 600))
        self.assertEqual(len(again.button_rows()), 2)
        self.assert_alive()

    def test_tab_tab_enter_presses_the_second_button(self):
        script = SCRIPT_HEADER + (
            'export void update_lumenquill()\n{\n    SaveStringToFile("pressed.txt", "first");\n}\n'
            'export void make_clean()\n{\n    SaveStringToFile("pressed.txt", "second");\n}\n')
        folder = self.program_folder(script=script)
        window = self.start(folder)
        self.buttons_shown(window, 2)
        unfocused = self.frame(window)
        # Keyboard focus follows the pointer on a server without a window manager.
        self.display.run("xdotool", "mousemove", "--window", str(window), "700", "580")
        self.display.run("xdotool", "key", "Tab")
        focused = self.frame(window)
        self.assertNotEqual(focused.data, unfocused.data, "the focus is not shown")
        self.display.run("xdotool", "key", "Tab", "Return")
        marker = os.path.join(folder, "pressed.txt")
        self.assertTrue(self.wait_for(lambda: os.path.exists(marker)), "no button was pressed")
        with open(marker) as f:
            self.assertEqual(f.read(), "second")


class Failures(LauncherCase):
    def test_root_path_with_a_control_character_shows_the_message_box(self):
        # Spaces and any letter are fine (the build commands quote them); a line break is not.
        window = self.start(self.program_folder(name="line\nbreak"))
        # The box lays a dark band across the whole width.
        def band_rows(frame):
            return [y for y in range(frame.height)
                    if all(dark(frame.pixel(x, y)) for x in range(20, 780, 40))]
        frame = self.frame_when(window, lambda f: len(band_rows(f)) > 40)
        self.assertGreater(len(band_rows(frame)), 40, "no message box band")

    def test_missing_or_broken_assets_still_open_a_window(self):
        breakages = {
            "no assets": None,
            "broken logo": ("logo.png", b"\x89PNG broken"),
            "broken texts": ("language.json", b"{ not json"),
            "broken font": ("gbk_18.lqf", b"\x00" * 64),
            "empty script": ("function.c", b""),
        }
        for what, breakage in breakages.items():
            with self.subTest(what):
                folder = self.program_folder(name=what.replace(" ", "_"), assets=breakage is not None)
                if breakage:
                    with open(os.path.join(folder, "assets", breakage[0]), "wb") as out:
                        out.write(breakage[1])
                window = self.start(folder)
                self.frame(window)
                self.assert_alive()
                self.process.kill()
                self.process.wait()

    def test_the_display_takes_a_client_whenever_the_last_one_has_left(self):
        # What each test does when it starts a launcher after the last one ended, at the pace
        # of a program's start-up. A server that resets then drops about one in 200.
        for attempt in range(2000):
            self.assertTrue(self.display.accepts_client(), f"connection {attempt} was dropped")

    def test_script_that_does_not_compile_shows_the_report(self):
        window = self.start(self.program_folder(script=SCRIPT_HEADER + "export void f( {\n"))
        frame = self.frame_when(window, lambda f: f.count(dark, 0, 0, 800, 200) > 50)
        self.assertEqual(frame.button_rows(), [])
        self.assertGreater(frame.count(dark, 0, 0, 800, 200), 50, "no report text")

    def test_closing_while_a_command_runs_ends_at_once_with_code_0(self):
        script = SCRIPT_HEADER + (
            'export void make_clean()\n{\n    opencmd();\n    runcmd("sleep 30\\n");\n'
            '    while (cmdisdone() == 0)\n    {\n        sleep(100);\n    }\n}\n')
        window = self.start_and_press_last(script)
        time.sleep(1.0)
        self.assert_alive()
        self.display.close_window(window)
        self.assertEqual(self.process.wait(timeout=5), 0)


STATUS_HEIGHT = 32
BAR_GREEN = (0x00, 0xC0, 0x00)


class BuildActions(LauncherCase):
    def test_the_status_line_stays_at_the_bottom_while_forty_steps_stream(self):
        script = SCRIPT_HEADER + (
            'export void make_clean()\n{\n    int i;\n    PrintProcessbar();\n'
            '    for (i = 1; i <= 40; i++)\n    {\n'
            '        print("[" + string(i) + "/40] gcc -c src/f" + string(i) + ".c -o f.o");\n'
            '        LastProcessBarValue(i * 100 / 40);\n        sleep(100);\n    }\n}\n')
        window = self.start_and_press_last(script)
        greens = []
        for _ in range(4):
            frame = self.frame(window, settle=0.6)
            top = frame.height - STATUS_HEIGHT
            greens.append(frame.count(lambda p: close_to(p, BAR_GREEN), 8, top, 190, frame.height))
            button = frame.count(lambda p: any(close_to(p, f) for f in BUTTON_FILLS),
                                 frame.width - 110, top, frame.width - 10, frame.height)
            self.assertGreater(button, 100, "no cancel button beside the status line")
        # The bar at the bottom fills as the steps go by, whatever the console scrolled.
        self.assertGreater(greens[-1], greens[0] + 50, greens)
        # When the script ends the status line goes.
        self.assertTrue(self.wait_for(lambda: self.frame(window, settle=0.2).count(
            lambda p: close_to(p, BAR_GREEN), 8, 600 - STATUS_HEIGHT, 190, 600) == 0, 15))
        self.assert_alive()

    def test_clicking_an_error_line_runs_the_editor_with_the_absolute_path(self):
        script = SCRIPT_HEADER + (
            'export void make_clean()\n{\n    clear();\n'
            '    print("Lumenquill/src/main.c:12:5: error: \'x\' undeclared");\n}\n')
        folder = self.program_folder(script=script, engine_folder=True)
        os.makedirs(os.path.join(folder, "Lumenquill", "src"))
        source = os.path.join(folder, "Lumenquill", "src", "main.c")
        with open(source, "w") as out:
            out.write("int main;\n")
        record = os.path.join(folder, "argv.txt")
        editor = os.path.join(folder, "editor.sh")
        with open(editor, "w") as out:
            out.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >{record}.tmp\nmv {record}.tmp {record}\n')
        os.chmod(editor, 0o755)
        with open(os.path.join(folder, "build.txt"), "w") as out:
            out.write(f"editor = {editor} -g {{file}}:{{line}} ; touch pwned\n")
        window = self.start(folder)
        rows = self.buttons_shown(window, 8).button_rows()
        self.display.click(window, CLICK_COLUMN, rows[-1] + 20)
        self.frame(window, settle=1.0)
        self.display.click(window, CLICK_COLUMN, 18)
        self.assertTrue(self.wait_for(lambda: os.path.exists(record)), "the editor did not run")
        with open(record) as f:
            self.assertEqual(f.read().splitlines(),
                             ["-g", os.path.realpath(source) + ":12", ";", "touch", "pwned"])
        self.assertFalse(os.path.exists(os.path.join(folder, "pwned")))
        self.assert_alive()


if __name__ == "__main__":
    if not x11.tools_present():
        print("Xvfb, xdotool and ImageMagick are needed for these tests")
        sys.exit(1)
    unittest.main(verbosity=2)
