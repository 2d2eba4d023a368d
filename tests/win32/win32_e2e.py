#!/usr/bin/env python3
"""The Windows programs under Wine: the launcher in a virtual X server, lqscript.exe on the
command line against the Linux lqscript.

    win32_e2e.py build      cross-compile lumenquill.exe and lqscript.exe (cmake/mingw-w64.cmake)
    win32_e2e.py launcher   the launcher's window, its buttons, cmd.exe and a download
    win32_e2e.py lqscript   lqscript.exe runs script programs as the Linux lqscript does

Environment: LQ_SOURCE_DIR (the source tree), LQ_WIN32_BUILD (the cross build folder, which also
holds the reused Wine prefix), LQ_BIN_DIR (the Linux programs), LQ_E2E_ARTEFACTS (screenshots of
failing tests). When Wine cannot run at all on this machine, the tests are skipped with a message.
"""
import functools
import http.server
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("LQ_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
import launcher_e2e  # noqa: E402
import x11  # noqa: E402

WIN32_BUILD = os.path.abspath(
    os.environ.get("LQ_WIN32_BUILD", os.path.join(SOURCE_DIR, "build-win32")))
WIN32_BIN = os.path.join(WIN32_BUILD, "bin")
LINUX_BIN = os.path.abspath(os.environ.get("LQ_BIN_DIR", os.path.join(os.getcwd(), "bin")))
ARTEFACTS = os.environ.get("LQ_E2E_ARTEFACTS", os.path.join(tempfile.gettempdir(), "lq-win32-e2e"))
PREFIX = os.path.join(WIN32_BUILD, "wineprefix")
STDLIB = os.path.join(SOURCE_DIR, "assets", "stdlib.h")

PROGRESS_GREEN = (0x00, 0xC0, 0x00)
SCRIPT_HEADER = '#name "main"\n#include "stdlib.h"\n'


def wine_env(display=None):
    env = dict(os.environ if display is None else display.env())
    env["WINEPREFIX"] = PREFIX
    env["WINEDEBUG"] = "-all"
    # No Mono or Gecko installers when the prefix is made; neither is needed.
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    # The local test server is reached directly, never through a proxy of the machine.
    for name in ("http_proxy", "https_proxy", "all_proxy"):
        env.pop(name, None)
        env.pop(name.upper(), None)
    env["no_proxy"] = "127.0.0.1,localhost"
    return env


def wine_usable():
    """Makes the prefix on first use (slow) and runs one command in it; a reason when it fails."""
    if shutil.which("wine") is None:
        return "wine is not installed"
    env = wine_env()
    env.pop("DISPLAY", None)
    try:
        if not os.path.exists(os.path.join(PREFIX, "system.reg")):
            subprocess.run(["wineboot", "--init"], env=env, timeout=300,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        done = subprocess.run(["wine", "cmd.exe", "/c", "echo", "wine-ok"], env=env,
                              timeout=120, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired) as error:
        return f"wine cannot run: {error}"
    finally:
        # Wine's desktop process of this check has no display; the tests' windows need a new one.
        stop_wine()
    if b"wine-ok" not in done.stdout:
        return "wine cannot run a program on this machine"
    return None


def stop_wine():
    # Ends what the tests left running in their own prefix (services, the desktop process).
    subprocess.run(["wineserver", "-k"], env=wine_env(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)


# ---- the build ---------------------------------------------------------------------------------

def build():
    toolchain = os.path.join(SOURCE_DIR, "cmake", "mingw-w64.cmake")
    subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", WIN32_BUILD, "-G", "Ninja",
                    f"-DCMAKE_TOOLCHAIN_FILE={toolchain}", "-DCMAKE_BUILD_TYPE=Release",
                    "-DLQ_TESTS=OFF"], check=True)
    jobs = str(os.cpu_count() or 2)
    launcher = subprocess.run(["cmake", "--build", WIN32_BUILD, "-j", jobs,
                               "--target", "lumenquill"]).returncode
    # lqscript.exe on its own: when it does not build, its test fails and the launcher's still
    # runs. An old copy must not stand in for it.
    old = os.path.join(WIN32_BIN, "lqscript.exe")
    if os.path.exists(old):
        os.remove(old)
    if subprocess.run(["cmake", "--build", WIN32_BUILD, "-j", jobs,
                       "--target", "lqscript"]).returncode != 0:
        print("lqscript.exe was not built")
    return 1 if launcher != 0 else 0


# ---- a local HTTP server -----------------------------------------------------------------------

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class LocalServer:
    """Serves a folder on 127.0.0.1 at a free port, or answers with `handler` instead."""

    def __init__(self, folder=None, handler=None):
        handler = handler or functools.partial(QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class StallingServer(LocalServer):
    """Answers the headers of a large file and a little of its body, then says nothing until it
    is closed; `asked` is set once a request has arrived."""

    def __init__(self):
        self.asked = threading.Event()
        self.stop = threading.Event()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Length", "1000000")
                self.end_headers()
                self.wfile.write(b"x" * 4096)
                self.wfile.flush()
                outer.asked.set()
                outer.stop.wait(60)

            def log_message(self, *args):
                pass

        super().__init__(handler=Handler)

    def close(self):
        self.stop.set()
        super().close()


# ---- the launcher ------------------------------------------------------------------------------

def ink(pixel):
    return sum(pixel) < 400


# The console's text lies inside the window's frame (a line on each side), left of the scroll
# bar.
TEXT_LEFT, TEXT_RIGHT = 2, 760


def text_lines(frame):
    """(top, bottom) of each band of rows with ink in the console."""
    bands, top = [], None
    for y in range(2, frame.height - 2):
        inked = any(ink(frame.pixel(x, y)) for x in range(TEXT_LEFT, TEXT_RIGHT))
        if inked and top is None:
            top = y
        elif not inked and top is not None:
            bands.append((top, y))
            top = None
    if top is not None:
        bands.append((top, frame.height - 2))
    return bands


def column_ink(frame, top, bottom):
    """How many pixels of ink each column of the console has between the rows `top` and
    `bottom`."""
    return [sum(1 for y in range(top, bottom) if ink(frame.pixel(x, y)))
            for x in range(TEXT_LEFT, TEXT_RIGHT)]


class Launcher(unittest.TestCase):
    """lumenquill.exe in a program folder of its own, started from elsewhere."""

    @classmethod
    def setUpClass(cls):
        cls.display_context = x11.VirtualDisplay()
        cls.display = cls.display_context.__enter__()
        cls.payload_dir = tempfile.mkdtemp(prefix="lq-win32-served-")
        with open(os.path.join(cls.payload_dir, "payload.bin"), "wb") as out:
            out.write(bytes((i * 7 + i // 251) & 0xFF for i in range(300000)))
        cls.server = LocalServer(cls.payload_dir)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.payload_dir, ignore_errors=True)
        cls.display_context.__exit__(None, None, None)
        stop_wine()

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="lq-win32-")
        self.process = None
        self.shots = []

    def tearDown(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        outcome = getattr(self, "_outcome", None)
        errors = getattr(outcome, "errors", None)
        failed = any(error for _, error in errors) if errors is not None else \
            not getattr(outcome, "success", True)
        if failed and self.shots:
            os.makedirs(ARTEFACTS, exist_ok=True)
            for shot in self.shots:
                shutil.copy(shot, os.path.join(ARTEFACTS, f"{self.id()}-{os.path.basename(shot)}"))
        shutil.rmtree(self.root, ignore_errors=True)

    def program_folder(self, script):
        folder = os.path.join(self.root, "prog")
        os.makedirs(folder)
        shutil.copy(os.path.join(WIN32_BIN, "lumenquill.exe"), folder)
        shutil.copytree(os.path.join(WIN32_BIN, "assets"), os.path.join(folder, "assets"))
        with open(os.path.join(folder, "assets", "function.c"), "w", encoding="utf-8") as out:
            out.write(SCRIPT_HEADER + script)
        return folder

    def open_program(self, script, files=None):
        """Starts the launcher with `script` and `files` (names and texts) in its folder; the
        folder, the window and the rows of its two buttons once they are shown."""
        folder = self.program_folder(script)
        for name, text in (files or {}).items():
            with open(os.path.join(folder, name), "w") as out:
                out.write(text)
        window = self.start(folder)
        return folder, window, self.welcome_buttons(window)

    def start_and_press_last(self, script, files=None, done=None):
        """Opens the program and presses its last button (make clean); then waits for the file
        `done` when one is named."""
        folder, window, rows = self.open_program(script, files)
        self.display.click(window, launcher_e2e.BUTTON_COLUMN, rows[-1] + 20)
        if done is not None:
            self.assertTrue(self.wait_for_file(os.path.join(folder, done)),
                            "make_clean did not finish")
        return folder, window

    def long_console(self):
        """Starts a script that prints 400 lines; the window and its frame once they are shown,
        the scroll bar's thumb at the end."""
        script = (
            'export void make_clean()\n{\n    int i;\n    for (i = 0; i < 400; i++)\n    {\n'
            '        print("line " + string(i));\n    }\n}\n')
        _, window = self.start_and_press_last(script)
        frame = self.frame_when(window, lambda f: (launcher_e2e.thumb_top(f) or 0) > 500)
        self.assertGreater(launcher_e2e.thumb_top(frame) or 0, 500, "no scroll bar at the end")
        return window, frame

    def assert_quoted_name_whole(self, frame, quoted, plain):
        """The line of the console in the band `quoted` holds the one in `plain` with its name
        in quotes: the same ink up to the opening quote, then the whole name moved right by it,
        and both quotes drawn. A quote that swallowed the next character leaves no such shift."""
        first, second = (column_ink(frame, top, bottom) for top, bottom in (quoted, plain))
        start = next(x for x in range(len(first)) if first[x] != second[x])
        end = max(x for x in range(len(second)) if second[x]) + 1
        name = second[start:end]
        self.assertGreater(sum(name), 100, "no name drawn")
        shift = next((s for s in range(1, 40) if first[start + s:end + s] == name), None)
        self.assertIsNotNone(shift, "the quoted line lost characters of the name")
        self.assertGreater(sum(first[start:start + shift]), 0, "no opening quote")
        self.assertGreater(sum(first[end + shift:]), 0, "no closing quote")

    def assert_alive(self):
        self.assertIsNone(self.process.poll(), "the launcher ended")

    def start(self, folder):
        # Started from elsewhere: the launcher must move into its own folder by itself.
        self.process = subprocess.Popen(["wine", os.path.join(folder, "lumenquill.exe")],
                                        cwd=self.root, env=wine_env(self.display),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = self.display.find_window("Lumenquill", timeout=60)
        self.assertIsNotNone(window, "the launcher's window did not appear")
        return window

    def frame(self, window, settle=0.8):
        time.sleep(settle)
        path = os.path.join(self.root, f"shot{len(self.shots)}.png")
        frame = launcher_e2e.Frame(*self.display.screenshot(window, path))
        self.shots.append(path)
        return frame

    def frame_when(self, window, condition, timeout=30.0):
        """The first frame that meets `condition`, or the last one taken when none does: under
        Wine on a loaded machine the first frames may come late."""
        deadline = time.time() + timeout
        frame = self.frame(window, settle=0.3)
        while not condition(frame) and time.time() < deadline:
            frame = self.frame(window, settle=0.3)
        return frame

    def wait_for_file(self, path, timeout=20.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(path):
                time.sleep(0.2)
                return True
            time.sleep(0.1)
        return False

    def close_and_expect_exit_0(self, window):
        self.display.close_window(window)
        self.assertEqual(self.process.wait(timeout=10), 0)

    def welcome_buttons(self, window):
        frame = self.frame_when(window, lambda f: len(f.button_rows()) == 2)
        self.assertEqual((frame.width, frame.height), (800, 600))
        self.assertGreater(frame.count(launcher_e2e.logo_ink, 0, 0, 420, 140), 200, "no logo")
        self.assertGreater(frame.count(ink, 0, 130, 650, 160), 100, "no welcome text")
        rows = frame.button_rows()
        self.assertEqual(len(rows), 2, "expected the two buttons of a folder without the engine")
        return rows

    def test_click_runs_cmd_and_its_output_reaches_the_console(self):
        # Wine's cmd.exe loses the rest of its input when several lines arrive at once, so the
        # script gives it each line after the previous one has run.
        script = (
            'export void make_clean()\n{\n'
            '    opencmd();\n'
            '    runcmd("echo hello> out.txt\\n");\n    sleep(400);\n'
            '    runcmd("echo second line\\n");\n    sleep(400);\n'
            '    runcmd("exit\\n");\n'
            '    while (cmdisdone() == 0)\n    {\n        sleep(50);\n    }\n'
            '    SaveStringToFile("ended.txt", "yes");\n}\n')
        folder, window = self.start_and_press_last(script)
        self.assertTrue(self.wait_for_file(os.path.join(folder, "ended.txt")),
                        "cmd.exe did not end after exit")
        with open(os.path.join(folder, "out.txt"), "rb") as f:
            self.assertEqual(f.read().strip(), b"hello")
        # opencmd cleared the console: everything written now is cmd.exe's output.
        frame = self.frame_when(window, lambda f: f.count(ink, 0, 0, 400, 150) > 150,
                                timeout=10.0)
        self.assertEqual(frame.button_rows(), [])
        self.assertGreater(frame.count(ink, 0, 0, 400, 150), 150, "no command output shown")
        self.close_and_expect_exit_0(window)

    def test_a_larger_window_re_lays_out_the_frame_and_clicks_land(self):
        # The command processor is left waiting: closing the window must not wait for it.
        script = (
            'export void make_clean()\n{\n'
            '    SaveStringToFile("clicked.txt", "yes");\n'
            '    opencmd();\n'
            '    runcmd("pause\\n");\n'
            '    while (cmdisdone() == 0)\n    {\n        sleep(100);\n    }\n}\n')
        folder, window, rows = self.open_program(script)
        before = self.frame(window)
        width = launcher_e2e.button_width(before, rows[0] + 24)
        # The client area grows by a fifth: the frame takes its size, nothing is stretched.
        self.display.run("xdotool", "windowsize", str(window), "960", "720")
        frame = self.frame_when(window, lambda f: f.width == 960 and len(f.button_rows()) == 2)
        self.assertEqual((frame.width, frame.height), (960, 720))
        moved = frame.button_rows()
        self.assertEqual(len(moved), 2)
        # Buttons as wide as before, no lower (a wider window wraps the text into fewer lines),
        # the logo as large as before.
        self.assertAlmostEqual(launcher_e2e.button_width(frame, moved[0] + 24), width, delta=2)
        self.assertLessEqual(moved[0], rows[0])
        self.assertEqual(moved[1] - moved[0], rows[1] - rows[0])
        self.assertAlmostEqual(frame.count(launcher_e2e.logo_ink, 0, 0, 504, 168),
                               before.count(launcher_e2e.logo_ink, 0, 0, 420, 140), delta=30)
        # A click on the moved button lands on it.
        self.display.click(window, 120, moved[1] + 24)
        self.assertTrue(self.wait_for_file(os.path.join(folder, "clicked.txt")),
                        "the click on the moved button did not run make_clean")
        time.sleep(0.5)
        self.assertIsNone(self.process.poll(), "the launcher ended")
        self.close_and_expect_exit_0(window)

    def test_shift_tab_and_enter_press_the_last_button(self):
        # Shift+Tab from nothing goes to the last button: the Shift reaches the frame update
        # through GetKeyState, as on a Windows desktop.
        script = (
            'export void update_lumenquill()\n{\n    SaveStringToFile("pressed.txt", "first");\n}\n'
            'export void make_clean()\n{\n    SaveStringToFile("pressed.txt", "second");\n}\n')
        folder, window, _ = self.open_program(script)
        self.display.run("xdotool", "mousemove", "--window", str(window), "700", "580")
        self.display.run("xdotool", "key", "shift+Tab")
        time.sleep(0.3)
        self.display.run("xdotool", "key", "Return")
        marker = os.path.join(folder, "pressed.txt")
        self.assertTrue(self.wait_for_file(marker), "no button was pressed")
        with open(marker) as f:
            self.assertEqual(f.read(), "second")
        self.close_and_expect_exit_0(window)

    def test_ctrl_c_puts_the_console_text_on_the_clipboard(self):
        # Wine hands its clipboard to the X selection: what the launcher put there is read back
        # as an X client would read it.
        script = (
            'export void make_clean()\n{\n    clear();\n    print("first line");\n'
            '    print("\u2018second\u2019 line");\n'
            '    SaveStringToFile("printed.txt", "yes");\n}\n')
        _, window = self.start_and_press_last(script, done="printed.txt")
        self.display.run("xdotool", "mousemove", "--window", str(window), "400", "300")
        self.display.run("xdotool", "key", "ctrl+c")

        def clipboard():
            got = self.display.run("xclip", "-o", "-selection", "clipboard", check=False,
                                   timeout=5)
            return got.stdout if got.returncode == 0 and got.stdout else None

        deadline = time.time() + 10
        while clipboard() is None and time.time() < deadline:
            time.sleep(0.2)
        self.assertEqual(clipboard(), "first line\n\u2018second\u2019 line\n")
        self.assert_alive()
        self.close_and_expect_exit_0(window)

    def test_escape_answers_cancel_and_enter_ok_in_a_yes_no_box(self):
        script = (
            'export void make_clean()\n{\n'
            '    DeleteFile("answer.txt");\n'
            '    SaveStringToFile("asked.txt", "yes");\n'
            '    if (MessageBoxYesNo("sure?") == 1)\n    {\n'
            '        SaveStringToFile("answer.txt", "yes");\n    }\n'
            '    else\n    {\n        SaveStringToFile("answer.txt", "no");\n    }\n}\n')
        folder, window, rows = self.open_program(script)
        asked = os.path.join(folder, "asked.txt")
        answer = os.path.join(folder, "answer.txt")

        # The box lays a dark band across the whole width while it is open.
        def band_rows(frame):
            return [y for y in range(frame.height)
                    if all(launcher_e2e.dark(frame.pixel(x, y)) for x in range(20, 780, 40))]

        for key, expected in (("Escape", "no"), ("Return", "yes")):
            with self.subTest(key):
                # Once the last box has closed, the buttons are back.
                self.frame_when(window, lambda f: f.button_rows() == rows, timeout=10.0)
                self.display.click(window, launcher_e2e.BUTTON_COLUMN, rows[-1] + 20)
                self.assertTrue(self.wait_for_file(asked), "make_clean did not run")
                os.remove(asked)
                frame = self.frame_when(window, lambda f: len(band_rows(f)) > 40, timeout=10.0)
                self.assertGreater(len(band_rows(frame)), 40, "no message box")
                self.assertFalse(os.path.exists(answer))
                self.display.run("xdotool", "key", key)
                self.assertTrue(self.wait_for_file(answer), f"{key} did not answer the box")
                with open(answer) as f:
                    self.assertEqual(f.read(), expected)
        self.close_and_expect_exit_0(window)

    def test_the_wheel_scrolls_a_long_console_and_clamps_at_its_end(self):
        window, frame = self.long_console()
        thumb_top = launcher_e2e.thumb_top
        at_end = thumb_top(frame)
        text_at_end = frame.data

        # Away from the screen's corner and near the window's: the wheel's screen position must
        # be turned into the window's own.
        self.display.run("xdotool", "windowmove", str(window), "180", "140")
        time.sleep(0.5)
        self.display.wheel(window, 740, 560, 10)
        frame = self.frame_when(window, lambda f: (thumb_top(f) or at_end) < at_end,
                                timeout=10.0)
        scrolled = thumb_top(frame)
        self.assertLess(scrolled, at_end, "the wheel did not scroll up")
        self.assertGreater(scrolled, 0, "ten notches are not the whole console")
        self.assertNotEqual(frame.data, text_at_end, "the console's text did not move")

        # Down past the end: back at the end, no further.
        self.display.wheel(window, 740, 560, -40)
        frame = self.frame_when(window, lambda f: thumb_top(f) == at_end, timeout=10.0)
        self.assertEqual(thumb_top(frame), at_end)
        self.assertEqual(frame.data, text_at_end, "the end of the console looks different")
        self.assert_alive()
        self.close_and_expect_exit_0(window)

    def test_page_and_home_end_keys_move_the_console(self):
        window, frame = self.long_console()
        thumb_top = launcher_e2e.thumb_top
        at_end = thumb_top(frame)

        def after(key, condition):
            self.display.run("xdotool", "key", key)
            return thumb_top(self.frame_when(window, lambda f: condition(thumb_top(f) or 0),
                                             timeout=10.0))

        top = after("Home", lambda y: y < 20)
        self.assertLess(top, 20, "Home did not go to the top")
        # A page of some 25 lines out of 400 and more: the thumb moves, by far less than the bar.
        page_down = after("Next", lambda y: y > top)
        self.assertGreater(page_down, top, "PageDown did not scroll")
        self.assertLess(page_down - top, 60)
        self.assertEqual(after("Prior", lambda y: y == top), top, "PageUp did not scroll back")
        self.assertEqual(after("Prior", lambda y: y == top), top, "PageUp went past the top")
        self.assertEqual(after("End", lambda y: y == at_end), at_end, "End did not go to the end")
        self.close_and_expect_exit_0(window)

    def test_gcc_quoted_names_keep_every_character(self):
        # GCC's quotes under a UTF-8 locale: the quoted line draws the plain line's name whole,
        # only moved right by the opening quote.
        quoted = "unknown type name \u2018undefined_type\u2019"
        plain = "unknown type name undefined_type"
        script = (
            'export void make_clean()\n{\n    clear();\n'
            f'    print("{quoted}");\n    print("{plain}");\n'
            '    SaveStringToFile("printed.txt", "yes");\n}\n')
        _, window = self.start_and_press_last(script, done="printed.txt")
        frame = self.frame_when(window, lambda f: len(text_lines(f)) == 2, timeout=10.0)
        lines = text_lines(frame)
        self.assertEqual(len(lines), 2, lines)
        self.assert_quoted_name_whole(frame, *lines)
        self.close_and_expect_exit_0(window)

    def test_escape_cancels_a_download_and_keeps_the_old_file(self):
        stalling = StallingServer()
        self.addCleanup(stalling.close)
        script = (
            'export void make_clean()\n{\n'
            f'    SaveStringToFile("result.txt", string(DownloadFile("{stalling.url}/big.bin", '
            '"kept.txt")));\n}\n')
        folder, window = self.start_and_press_last(script, files={"kept.txt": "kept"})
        self.assertTrue(stalling.asked.wait(20), "the download did not start")
        time.sleep(0.5)
        self.display.run("xdotool", "key", "Escape")
        result = os.path.join(folder, "result.txt")
        self.assertTrue(self.wait_for_file(result, timeout=5.0), "Escape did not end the call")
        with open(result) as f:
            self.assertEqual(f.read(), "0")

        # The service holds the cancelled transfer until the server lets go of it; what it
        # wrote by then is removed.
        stalling.close()
        time.sleep(1.5)
        self.assertEqual([name for name in os.listdir(folder) if ".download-" in name], [],
                         "the temporary file was left")
        with open(os.path.join(folder, "kept.txt")) as f:
            self.assertEqual(f.read(), "kept", "the cancelled download changed the file")
        self.assert_alive()
        self.close_and_expect_exit_0(window)

    def test_the_processors_utf8_output_keeps_every_character(self):
        # The processor runs in the UTF-8 code page: a name it lists comes out as UTF-8 and is
        # drawn exactly as the script's own print of the same name, quotes included (in another
        # code page they would become look-alikes). With echo off no prompt follows a listing;
        # the first one may still follow the prompt shown before, so it lists a plain name.
        script = (
            'export void make_clean()\n{\n    opencmd();\n'
            '    runcmd("@echo off\\n");\n    sleep(300);\n'
            '    runcmd("dir /b plain\\n");\n    sleep(400);\n'
            '    runcmd("dir /b quoted\\n");\n    sleep(400);\n'
            '    runcmd("exit\\n");\n'
            '    while (cmdisdone() == 0)\n    {\n        sleep(50);\n    }\n'
            '    print("\u2018undefined_type\u2019");\n'
            '    SaveStringToFile("ended.txt", "yes");\n}\n')
        folder, window, rows = self.open_program(script)
        os.makedirs(os.path.join(folder, "quoted", "\u2018undefined_type\u2019"))
        os.makedirs(os.path.join(folder, "plain", "undefined_type"))
        self.display.click(window, launcher_e2e.BUTTON_COLUMN, rows[-1] + 20)
        self.assertTrue(self.wait_for_file(os.path.join(folder, "ended.txt")),
                        "cmd.exe did not end after exit")
        frame = self.frame(window)
        lines = text_lines(frame)
        self.assertGreaterEqual(len(lines), 3, lines)
        listed, printed = (column_ink(frame, top, bottom) for top, bottom in lines[-2:])
        self.assertGreater(sum(printed), 100, "the script's line was not drawn")
        self.assertTrue(listed == printed, "the listed name is not drawn as the script's one")
        self.close_and_expect_exit_0(window)

    def test_download_arrives_with_progress_and_failures_keep_the_file(self):
        # The failures first (an error status, a scheme other than http), the good one last, so
        # that the console shows its progress at the end.
        script = (
            'export void update_lumenquill()\n{\n'
            '    string results;\n'
            f'    results = string(DownloadFile("{self.server.url}/missing.bin", "kept.txt"));\n'
            '    results = results + string(DownloadFile("file:///etc/hostname", "kept.txt"));\n'
            f'    results = results + string(DownloadFile("{self.server.url}/payload.bin", '
            '"got.bin"));\n'
            '    SaveStringToFile("result.txt", results);\n}\n')
        folder, window, rows = self.open_program(script, files={"kept.txt": "kept"})
        self.display.click(window, launcher_e2e.BUTTON_COLUMN, rows[0] + 20)
        result = os.path.join(folder, "result.txt")
        self.assertTrue(self.wait_for_file(result), "the downloads did not finish")
        with open(result) as f:
            self.assertEqual(f.read(), "001")
        with open(os.path.join(folder, "got.bin"), "rb") as got, \
                open(os.path.join(self.payload_dir, "payload.bin"), "rb") as sent:
            self.assertEqual(got.read(), sent.read())
        with open(os.path.join(folder, "kept.txt")) as f:
            self.assertEqual(f.read(), "kept", "a failed download changed the existing file")
        self.assertEqual([name for name in os.listdir(folder) if ".download-" in name], [])
        # The progress line and, below it, a bar filled to 100 %.
        def bar_row(frame):
            return next((y for y in range(20, 100)
                         if launcher_e2e.close_to(frame.pixel(40, y), PROGRESS_GREEN)), None)

        frame = self.frame_when(window, lambda f: bar_row(f) is not None and
                                launcher_e2e.close_to(f.pixel(500, bar_row(f)), PROGRESS_GREEN),
                                timeout=10.0)
        self.assertGreater(frame.count(ink, 0, 0, 300, 30), 50, "no progress line")
        row = bar_row(frame)
        self.assertIsNotNone(row, "no progress bar")
        self.assertTrue(launcher_e2e.close_to(frame.pixel(500, row), PROGRESS_GREEN),
                        "the progress bar is not full")
        self.close_and_expect_exit_0(window)

    def test_an_error_line_opens_a_cmd_editor_that_reads_no_shell_characters(self):
        # The editor is a .cmd found by its bare name, so cmd.exe reads its command line: the
        # file's "&" must stay a character of the argument, not start a command.
        recorder = os.path.join(self.root, "rec.c")
        with open(recorder, "w") as out:
            out.write('#include <stdio.h>\n#include <wchar.h>\n'
                      'int wmain(int argc, wchar_t** argv) {\n'
                      '    FILE* f = _wfopen(L"rec.tmp", L"w");\n'
                      '    for (int i = 1; i < argc; ++i) fwprintf(f, L"%ls\\n", argv[i]);\n'
                      '    fclose(f);\n    _wrename(L"rec.tmp", L"rec.txt");\n    return 0;\n}\n')
        compiler = shutil.which("x86_64-w64-mingw32-gcc")
        if compiler is None:
            self.skipTest("x86_64-w64-mingw32-gcc is not installed")
        name = "a&md,pwned&.c"  # no blank: only the batch rule quotes it
        script = ('export void make_clean()\n{\n    clear();\n'
                  '    print("src\\\\' + name + '(12): error C2065: x");\n}\n')
        folder = self.program_folder(script)
        subprocess.run([compiler, "-municode", recorder, "-o", os.path.join(folder, "rec.exe")],
                       check=True)
        os.makedirs(os.path.join(folder, "src"))
        with open(os.path.join(folder, "src", name), "w") as out:
            out.write("int x;\n")
        with open(os.path.join(folder, "editor.cmd"), "w", newline="\r\n") as out:
            out.write('@echo off\n"%~dp0rec.exe" %*\n')
        with open(os.path.join(folder, "build.txt"), "w") as out:
            out.write("editor = editor {file} {line}\n")
        window = self.start(folder)
        rows = self.welcome_buttons(window)
        self.display.click(window, launcher_e2e.BUTTON_COLUMN, rows[-1] + 20)
        self.frame(window, settle=1.5)
        self.display.click(window, launcher_e2e.CLICK_COLUMN, 18)
        record = os.path.join(folder, "rec.txt")
        self.assertTrue(self.wait_for_file(record, timeout=30), "the editor did not run")
        with open(record, encoding="utf-8", errors="replace") as f:
            argv = f.read().splitlines()
        self.assertEqual(len(argv), 2, argv)
        self.assertTrue(argv[0].endswith("\\prog\\src\\" + name), argv)
        self.assertEqual(argv[1], "12")
        self.assertFalse(os.path.exists(os.path.join(folder, "pwned")))
        self.assert_alive()


# ---- lqscript.exe ------------------------------------------------------------------------------


def run_program(command, cwd, stdin=b""):
    done = subprocess.run(command, cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120,
                          env=wine_env() if command[0] == "wine" else None)
    # A Windows console program ends its lines with CR LF.
    return done.returncode, done.stdout.replace(b"\r\n", b"\n"), done.stderr


HOST_SCRIPT = SCRIPT_HEADER + r'''
export void main()
{
    string text;
    print(string(SaveStringToFile("made/one.txt", "first")));
    print(string(SaveStringToFile("made/two.txt", "second")));
    print(string(fileexist("made/one.txt")));
    print(string(fileexist("made/none.txt")));
    print(string(pathexist("made")));
    print(string(pathexist("made/one.txt")));
    print(string(DirectoryFileCount("made")));
    print(string(DirectoryFileCount("made/")));
    print(string(LoadStringFromFile("made/two.txt", &text)));
    print(text);
    DeleteFile("made/one.txt");
    print(string(fileexist("made/one.txt")));
    print(string(DirectoryFileCount("made")));
    print(DirectoryFileName("made", 0));
}
'''
HOST_OUTPUT = ["1", "1", "1", "0", "1", "0", "2", "2", "1", "second", "0", "1", "two.txt"]

# On Windows a leading slash or backslash keeps a path inside the program's folder.
WINDOWS_PATHS_SCRIPT = SCRIPT_HEADER + r'''
export void main()
{
    print(string(SaveStringToFile("\\made\\three.txt", "third")));
    print(string(fileexist("/made/three.txt")));
    print(string(fileexist("made\\three.txt")));
    print(string(pathexist("\\made")));
    print(string(DirectoryFileCount("/made")));
}
'''
class Lqscript(unittest.TestCase):
    """lqscript.exe under Wine prints what the Linux lqscript prints, exit code included."""

    @classmethod
    def setUpClass(cls):
        cls.exe = os.path.join(WIN32_BIN, "lqscript.exe")
        cls.linux = os.path.join(LINUX_BIN, "lqscript")
        if not os.path.exists(cls.exe):
            raise AssertionError(f"{cls.exe} was not built")
        if not os.path.exists(cls.linux):
            raise AssertionError(f"{cls.linux} was not built")

    @classmethod
    def tearDownClass(cls):
        stop_wine()

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="lq-win32-lqscript-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def same_on_both(self, *arguments, files=()):
        """Runs both programs on copies of `files` in folders of their own."""
        results = []
        for side, command in (("linux", [self.linux]), ("wine", ["wine", self.exe])):
            folder = os.path.join(self.work, side)
            os.makedirs(folder, exist_ok=True)
            for source in files:
                shutil.copy(source, folder)
            results.append(run_program(command + list(arguments), folder))
        (linux_code, linux_out, linux_err), (wine_code, wine_out, _) = results
        self.assertEqual(wine_code, linux_code, linux_err.decode(errors="replace"))
        self.assertEqual(wine_out.decode(errors="replace"), linux_out.decode(errors="replace"))
        return linux_out

    def test_machine_programs(self):
        programs = os.path.join(SOURCE_DIR, "tests", "script", "vm", "programs")
        for name in ("hello", "hosts", "function_arg", "sleep", "runtime_error", "no_function"):
            with self.subTest(name):
                program = os.path.join(programs, name + ".asm")
                if not os.path.exists(program):
                    self.skipTest(f"{program} is gone")
                args = []
                with open(program) as f:
                    for line in f:
                        if line.startswith("; args:"):
                            args = line[len("; args:"):].split()
                self.same_on_both("run", "--asm", name + ".asm", *args, files=[program])

    def test_compiled_script(self):
        fixtures = os.path.join(SOURCE_DIR, "tests", "script", "compiler", "fixtures")
        files = [os.path.join(fixtures, "count.c"), os.path.join(fixtures, "stdlib.h")]
        self.same_on_both("compile", "--stdlib", "stdlib.h", "count.c", files=files)
        self.same_on_both("run", "--stdlib", "stdlib.h", "count.c", files=files)

    def test_file_and_folder_hosts(self):
        script = os.path.join(self.work, "hosts.c")
        with open(script, "w") as out:
            out.write(HOST_SCRIPT)
        for side in ("linux", "wine"):
            os.makedirs(os.path.join(self.work, side, "made"))
        out = self.same_on_both("run", "--stdlib", "stdlib.h", "hosts.c",
                                files=[script, STDLIB])
        self.assertEqual(out.decode().split("\n")[:-1], HOST_OUTPUT)

    def test_leading_slash_or_backslash_stays_in_the_folder(self):
        with open(os.path.join(self.work, "paths.c"), "w") as out:
            out.write(WINDOWS_PATHS_SCRIPT)
        os.makedirs(os.path.join(self.work, "made"))
        shutil.copy(STDLIB, self.work)
        code, stdout, stderr = run_program(
            ["wine", self.exe, "run", "--stdlib", "stdlib.h", "paths.c"], self.work)
        self.assertEqual(code, 0, stderr.decode(errors="replace"))
        self.assertEqual(stdout.decode().split("\n")[:-1], ["1", "1", "1", "1", "1"])
        self.assertTrue(os.path.exists(os.path.join(self.work, "made", "three.txt")))

    def test_failed_downloads_say_why_and_a_silent_server_is_given_up(self):
        # (The processor's UTF-8 output is tested in the launcher's window.)
        class Silent(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Length", "100000")
                self.end_headers()
                time.sleep(20)

            def log_message(self, *args):
                pass

        silent = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Silent)
        threading.Thread(target=silent.serve_forever, daemon=True).start()
        server_folder = os.path.join(self.work, "served")
        os.makedirs(server_folder)
        server = LocalServer(server_folder)
        with open(os.path.join(self.work, "kept.bin"), "w") as out:
            out.write("kept")
        try:
            script = SCRIPT_HEADER + (
                'export void main()\n{\n'
                f'    print("result " + string(DownloadFile("{server.url}/missing.bin", '
                '"kept.bin")));\n'
                f'    print("result " + string(DownloadFile("http://127.0.0.1:'
                f'{silent.server_address[1]}/x", "kept.bin")));\n}}\n')
            with open(os.path.join(self.work, "reason.c"), "w") as out:
                out.write(script)
            shutil.copy(STDLIB, self.work)
            started = time.monotonic()
            done = subprocess.run(
                ["wine", self.exe, "run", "--stdlib", "stdlib.h", "reason.c"], cwd=self.work,
                capture_output=True, timeout=120,
                env=dict(wine_env(), LQ_TEST_DOWNLOAD_LOW_SPEED="1024:2"))
            elapsed = time.monotonic() - started
        finally:
            server.close()
            silent.shutdown()
            silent.server_close()
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        lines = done.stdout.decode(errors="replace").replace("\r\n", "\n").split("\n")
        self.assertIn("The download failed: the server answered HTTP 404", lines)
        self.assertTrue(any(line.startswith("The download failed: too slow") for line in lines),
                        lines)
        self.assertEqual(lines.count("result 0"), 2)
        self.assertLess(elapsed, 18, "the silent server held the script")
        with open(os.path.join(self.work, "kept.bin")) as f:
            self.assertEqual(f.read(), "kept")

    def test_a_body_past_the_cap_or_an_address_past_259_characters_fails(self):
        class Large(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                if self.path == "/announced":
                    self.send_header("Content-Length", str(1 << 20))
                self.end_headers()
                try:  # /endless sends no length and goes on, bounded at 64 MiB
                    for _ in range(64 if self.path == "/announced" else 4096):
                        self.wfile.write(b"z" * 16384)
                except OSError:
                    pass

            def log_message(self, *args):
                pass

        large = LocalServer(handler=Large)
        with open(os.path.join(self.work, "kept.bin"), "w") as out:
            out.write("kept")
        try:
            calls = "".join(
                f'    print("result " + string(DownloadFile("{url}", "kept.bin")));\n'
                for url in (f"{large.url}/announced", f"{large.url}/endless",
                            f"{large.url}/" + "a" * 260))
            with open(os.path.join(self.work, "cap.c"), "w") as out:
                out.write(SCRIPT_HEADER + "export void main()\n{\n" + calls + "}\n")
            shutil.copy(STDLIB, self.work)
            done = subprocess.run(
                ["wine", self.exe, "run", "--stdlib", "stdlib.h", "cap.c"], cwd=self.work,
                capture_output=True, timeout=120,
                env=dict(wine_env(), LQ_TEST_DOWNLOAD_MAX_BYTES="65536"))
        finally:
            large.close()
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        lines = done.stdout.decode(errors="replace").replace("\r\n", "\n").split("\n")
        self.assertEqual(lines.count("The download failed: the file is larger than the 1 GiB "
                                     "limit"), 2, lines)
        self.assertIn("The download failed: the address or the path is longer than 259 "
                      "characters", lines)
        self.assertEqual(lines.count("result 0"), 3)
        with open(os.path.join(self.work, "kept.bin")) as f:
            self.assertEqual(f.read(), "kept")
        self.assertEqual([name for name in os.listdir(self.work) if ".download-" in name], [])

    def test_a_killed_lqscript_leaves_nothing_of_its_processor_running(self):
        # A count of its own, so that the test finds its ping and no other.
        marker = "ping -n 47 127.0.0.1"

        def processes(text):
            found = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        line = f.read().replace(b"\0", b" ").decode(errors="replace")
                except OSError:
                    continue
                if text in line:
                    found.append(int(pid))
            return found

        with open(os.path.join(self.work, "job.c"), "w") as out:
            out.write(SCRIPT_HEADER + 'export void main()\n{\n    opencmd();\n'
                      f'    runcmd("{marker} >nul\\r\\n");\n'
                      '    while (1) sleep(10);\n}\n')
        shutil.copy(STDLIB, self.work)
        run = subprocess.Popen(["wine", self.exe, "run", "--stdlib", "stdlib.h", "job.c"],
                               cwd=self.work, env=wine_env(), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 30
            while not processes(marker):
                self.assertLess(time.monotonic(), deadline, "the command did not start")
                time.sleep(0.1)
            for pid in processes("lqscript.exe run --stdlib stdlib.h job.c"):
                os.kill(pid, signal.SIGKILL)
            run.wait(timeout=30)
            deadline = time.monotonic() + 10
            while processes(marker) and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertEqual(processes(marker), [], "the processor's command outlived lqscript")
        finally:
            for pid in processes(marker):
                os.kill(pid, signal.SIGKILL)
            run.kill()

    def test_run_webserver_waits_for_what_its_processor_left_running(self):
        # A "server" that ends by itself, started in the background of a processor that exits.
        marker = "ping -n 4 127.0.0.1"
        with open(os.path.join(self.work, "serve.c"), "w") as out:
            out.write(SCRIPT_HEADER + 'export void run_webserver()\n{\n    opencmd();\n'
                      f'    runcmd("start \\"\\" /b {marker} >nul <nul & exit\\r\\n");\n'
                      '    print("The web server runs at http://127.0.0.1:1/");\n'
                      '    Webserver();\n}\n')
        shutil.copy(STDLIB, self.work)
        code, out, err = run_program(["wine", self.exe, "run", "--stdlib", "stdlib.h", "serve.c",
                                      "run_webserver"], self.work)
        lines = [line for line in err.decode(errors="replace").splitlines()
                 if line.startswith("lqscript:")]
        self.assertEqual(code, 0, err)
        self.assertEqual(lines, ["lqscript: serving http://127.0.0.1:1/ until stopped: send SIGINT "
                                 "(Ctrl-C) or SIGTERM", "lqscript: the web server has ended"])

# The exit status ctest reports as "Not Run (skipped)" (SKIP_RETURN_CODE in CMakeLists.txt).
SKIPPED = 77


def main():
    step = sys.argv[1] if len(sys.argv) > 1 else "launcher"
    if step == "build":
        return build()
    reason = wine_usable()
    if reason is not None:
        print(f"SKIPPED: {reason}; the Windows programs were not run")
        return SKIPPED
    if step == "launcher":
        if not x11.tools_present():
            print("Xvfb, xdotool and ImageMagick are needed for these tests")
            return 1
        cases = Launcher
    elif step == "lqscript":
        cases = Lqscript
    else:
        print(__doc__)
        return 64
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(cases)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    return SKIPPED if result.testsRun == len(result.skipped) else 0


if __name__ == "__main__":
    sys.exit(main())
