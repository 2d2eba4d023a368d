"""A virtual X server and the few X11 operations the end-to-end tests need.

Xvfb, xdotool and ImageMagick are Debian packages that `make test` installs. Closing a window the
way a window manager's close button does (a WM_DELETE_WINDOW client message) is done through
libX11 with ctypes, so no window manager is needed.
"""
import ctypes
import ctypes.util
import os
import shutil
import socket
import struct
import subprocess
import time


class VirtualDisplay:
    def __init__(self, width=1024, height=768):
        self.size = f"{width}x{height}x24"
        self.process = None
        self.name = None

    def __enter__(self):
        # Xvfb picks a free display itself and writes its number to the pipe: no race with
        # other test suites starting servers at the same time. Without -noreset the server
        # resets whenever its last client leaves, as when a test ends its launcher, and drops
        # the connections that arrive meanwhile: the next launcher's SDL then finds no X server
        # and runs without a window (a window that never appears, now and then).
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip().isdigit():
            self.process.kill()
            raise RuntimeError("no virtual X server could be started")
        self.name = ":" + number.strip().decode()
        return self

    def __exit__(self, *exc):
        # A terminated server removes its socket and lock; a killed one would leave them.
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        env.setdefault("SDL_AUDIODRIVER", "dummy")
        return env

    def accepts_client(self):
        """Whether a new client gets through the X11 connection set-up: the server's answer to
        a set-up request without authorisation starts with 1 (success)."""
        number = self.name.lstrip(":").split(".")[0]
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
            try:
                client.connect(f"/tmp/.X11-unix/X{number}")
                client.sendall(struct.pack("<cxHHHHxx", b"l", 11, 0, 0, 0))
                return client.recv(1) == b"\x01"
            except OSError:
                return False

    def run(self, *args, check=True, timeout=20):
        return subprocess.run(list(args), env=self.env(), check=check, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def find_window(self, title, timeout=20.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            # The title may be followed by the version ("Lumenquill 1.0.0").
            found = self.run("xdotool", "search", "--name", f"^{title}( .*)?$", check=False)
            ids = found.stdout.split()
            if ids:
                return int(ids[-1])
            time.sleep(0.1)
        return None

    def screenshot(self, window, path):
        """The window's pixels as (width, height, bytes RGB), also saved as a PNG at `path`."""
        self.run("import", "-window", str(window), path)
        ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                             stdout=subprocess.PIPE).stdout
        return parse_ppm(ppm)

    def click(self, window, x, y):
        self.run("xdotool", "mousemove", "--window", str(window), str(x), str(y))
        time.sleep(0.1)
        self.run("xdotool", "click", "1")

    def wheel(self, window, x, y, notches):
        """Turns the wheel over (x, y): positive notches away from the user (up)."""
        self.run("xdotool", "mousemove", "--window", str(window), str(x), str(y))
        time.sleep(0.1)
        button = "4" if notches > 0 else "5"
        self.run("xdotool", "click", "--repeat", str(abs(notches)), "--delay", "30", button)

    def close_window(self, window):
        """Sends WM_DELETE_WINDOW, as a window manager's close button does."""
        x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.name.encode())
        protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        delete = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class XEvent(ctypes.Union):
            _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

        event = XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = protocols
        event.client.format = 32
        event.client.data[0] = delete
        event.client.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
        x11.XCloseDisplay(display)


def parse_ppm(data):
    parts = []
    index = 0
    while len(parts) < 4:
        while data[index:index + 1].isspace():
            index += 1
        if data[index:index + 1] == b"#":
            index = data.index(b"\n", index) + 1
            continue
        start = index
        while not data[index:index + 1].isspace():
            index += 1
        parts.append(data[start:index])
    index += 1
    width, height = int(parts[1]), int(parts[2])
    return width, height, data[index:index + width * height * 3]


def tools_present():
    return all(shutil.which(tool) for tool in ("Xvfb", "xdotool", "import", "convert"))
