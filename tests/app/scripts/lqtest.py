"""Shared pieces of the script tests: running `lqscript run` on a script in a folder of its own,
and a local HTTP server on 127.0.0.1.

LQSCRIPT (the program) and LQ_SOURCE_DIR (the repository) come from the environment that ctest
sets; run by hand, the defaults find a build in build/.
"""
import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("LQ_SOURCE_DIR", os.path.abspath(os.path.join(HERE, "..", "..", "..")))
LQSCRIPT = os.environ.get("LQSCRIPT", os.path.join(SOURCE_DIR, "build", "bin", "lqscript"))
STDLIB = os.path.join(SOURCE_DIR, "assets", "stdlib.h")
FUNCTION_C = os.path.join(SOURCE_DIR, "assets", "function.c")
ENGINE = os.path.join(SOURCE_DIR, "tests", "e2e", "fixtures", "engine")

HEADER = '#name "main"\n#include "stdlib.h"\n'


class ScriptCase(unittest.TestCase):
    """Each test gets an empty folder, the current folder of the scripts it runs."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="lq-script-")

    def tearDown(self):
        for root, dirs, _ in os.walk(self.folder):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb" if isinstance(data, bytes) else "w") as out:
            out.write(data)
        return path

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_script(self, source, function="main", stdin="", stdlib=STDLIB, env=None, timeout=120,
                   expect_code=0):
        """Runs `source` (a path, or script text without or with its own header) and returns its
        standard output as a list of lines."""
        if not os.path.isabs(source):
            if "#name" not in source:
                source = HEADER + source
            source = self.write("script.c", source)
        run = subprocess.run([LQSCRIPT, "run", "--stdlib", stdlib, source, function],
                             cwd=self.folder, input=stdin, capture_output=True, text=True,
                             timeout=timeout, env=env)
        self.assertEqual(run.returncode, expect_code,
                         f"lqscript ended with {run.returncode}\n{run.stdout}\n{run.stderr}")
        return run.stdout.splitlines()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class LocalServer:
    """An HTTP server on 127.0.0.1 for the length of a `with` block: serves a folder, or answers
    with a handler class of the test's own. `requests` lists the paths asked for."""

    def __init__(self, folder=None, handler=None):
        server = self
        base = handler or QuietHandler

        class Recording(base):
            def __init__(self, *args, **kwargs):
                if folder is not None:
                    kwargs["directory"] = folder
                super().__init__(*args, **kwargs)

            def parse_request(self):
                ok = super().parse_request()
                if ok:
                    server.requests.append(self.path)
                return ok

            def log_message(self, *args):
                pass

        self.requests = []
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recording)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()

    def url(self, path):
        return f"http://127.0.0.1:{self.httpd.server_address[1]}{path}"
