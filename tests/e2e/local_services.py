"""Local stand-ins for the services the builds reach out to, for the length of one test: a headless
Chromium that loads a page and reports its console, and a distcc server on 127.0.0.1.

Both are found on PATH (LQ_CHROMIUM names another browser); `chromium_missing()` and
`distccd_missing()` say why a test cannot run, or None.
"""
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

# The machine's network is closed: without these Chromium keeps trying to reach its own services
# and may refuse to start. A fresh profile per run keeps one test from seeing another's.
CHROMIUM_FLAGS = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--enable-logging=stderr", "--v=0",
]
CONSOLE_LINE = re.compile(r':INFO:CONSOLE[^\]]*\] "(.*)", source: ')

# The cross compilers a test server accepts: a server compiles only what it is told it may.
DISTCC_COMPILERS = [
    "arm-linux-gnueabihf-gcc", "arm-linux-gnueabihf-g++",
    "x86_64-w64-mingw32-gcc", "x86_64-w64-mingw32-g++",
]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port):
    """True when something listens on the port of 127.0.0.1."""
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def chromium():
    return os.environ.get("LQ_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")


def chromium_missing():
    return None if chromium() else "Chromium is not installed (Debian package chromium)"


def page_console(url, wait_ms=5000, timeout=90):
    """Loads `url` in a headless Chromium, lets its scripts run for `wait_ms` of the page's time
    and returns the texts the page wrote to its console, in order."""
    with tempfile.TemporaryDirectory(prefix="lq-chromium-") as profile:
        command = [chromium(), *CHROMIUM_FLAGS, f"--user-data-dir={profile}",
                   f"--virtual-time-budget={wait_ms}", "--dump-dom", url]
        # Chromium refuses to run as root with its sandbox; users are not root, so only then.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        run = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=timeout)
    return [m.group(1) for m in map(CONSOLE_LINE.search, run.stderr.splitlines()) if m]


def emscripten_env(cache_folder, env=None):
    """The environment for emcc. A packaged emscripten ships its libraries built and frozen; any
    other keeps what its first run builds (minutes) in `cache_folder`, so later runs are fast."""
    env = dict(env or os.environ)
    if "EM_CACHE" not in env and shutil.which("em-config"):
        frozen = subprocess.run(["em-config", "FROZEN_CACHE"], capture_output=True, text=True)
        if frozen.stdout.strip() != "True":
            env["EM_CACHE"] = cache_folder
    # emcc's optimising link runs node with Debian's packaged modules (acorn); a node from
    # elsewhere does not look for them there.
    if "NODE_PATH" not in env and os.path.isdir("/usr/share/nodejs"):
        env["NODE_PATH"] = "/usr/share/nodejs"
    return env


def distccd_missing():
    if not shutil.which("distccd") or not shutil.which("distcc"):
        return "distcc is not installed (Debian package distcc)"
    return None


class Distccd:
    """A distcc server on 127.0.0.1 that accepts only this machine and the cross compilers, its
    log in `log_path`. `hosts` is the DISTCC_HOSTS entry that reaches it."""

    def __init__(self, folder):
        self.folder = folder
        self.port = free_port()
        self.hosts = f"127.0.0.1:{self.port}"
        self.log_path = os.path.join(folder, "distccd.log")
        self.process = None

    def __enter__(self):
        # The whitelist in /usr/lib/distcc holds only the compilers installed before distcc was;
        # a list of our own does not depend on that order.
        cmdlist = os.path.join(self.folder, "distccd-commands.txt")
        with open(cmdlist, "w") as out:
            for name in DISTCC_COMPILERS:
                path = shutil.which(name)
                if path:
                    out.write(os.path.realpath(path) + "\n" + path + "\n")
        env = dict(os.environ, DISTCC_CMDLIST=cmdlist, DISTCC_CMDLIST_NUMWORDS="1")
        # The log goes to standard error: run as root, the server drops to its own user, which
        # may not write in the test's folder.
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(
            ["distccd", "--daemon", "--no-detach", "--listen", "127.0.0.1", "--port", str(self.port),
             "--allow", "127.0.0.1", "--log-stderr", "--log-level", "info"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, env=env,
            start_new_session=True)
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return self
            except OSError:
                if self.process.poll() is not None:
                    break
                time.sleep(0.05)
        self.__exit__(None, None, None)
        raise RuntimeError(f"distccd did not start:\n{self.read_log()}")

    def __exit__(self, *exc):
        if self.process and self.process.poll() is None:
            # The server forks its workers into its own process group.
            os.killpg(self.process.pid, 15)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, 9)
                self.process.wait()
        self.log.close()

    def client_env(self, env=None):
        """The environment for a distcc client that uses this server only and never falls back
        to compiling here, so a compile that was not sent fails."""
        state = os.path.join(self.folder, ".distcc")
        os.makedirs(state, exist_ok=True)
        return dict(env or os.environ, DISTCC_HOSTS=self.hosts, DISTCC_FALLBACK="0",
                    DISTCC_SKIP_LOCAL_RETRY="1", DISTCC_DIR=state)

    def read_log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def compiled(self):
        """The sources the server compiled successfully, one entry per compile."""
        return re.findall(r"COMPILE_OK .* (\S+)$", self.read_log(), re.M)
