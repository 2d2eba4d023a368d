#!/usr/bin/env python3
"""assets/webserver.py from outside, on 127.0.0.1: what it serves and refuses from build/web,
and that idle or slow clients neither keep the page from a new client nor stay forever.

LQ_SOURCE_DIR comes from ctest."""
import http.client
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.environ.get("LQ_SOURCE_DIR",
                            os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
SERVER = os.path.join(SOURCE_DIR, "assets", "webserver.py")
PAGE = b"<!doctype html><p>the page</p>\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebServer(unittest.TestCase):
    """One server per test class, on a tree with links, folders and files of every kind."""
    extra_args = []

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="lq-web-")
        top = cls.dir.name
        web = os.path.join(top, "build", "web")
        os.makedirs(os.path.join(web, "data", "empty"))
        os.makedirs(os.path.join(web, "game"))
        os.makedirs(os.path.join(top, "outside"))
        cls.put(web, "index.html", PAGE)
        cls.put(web, "game/index.html", b"game page")
        cls.put(web, "engine.wasm", b"\0asm\1\0\0\0")
        cls.put(web, "data/level.bin", bytes(range(256)) * 1024)
        cls.put(top, "outside/secret.txt", b"secret")
        os.symlink(os.path.join(top, "outside"), os.path.join(web, "escape"))
        os.symlink(os.path.join(top, "outside", "secret.txt"), os.path.join(web, "secret.txt"))
        os.symlink("../../outside/secret.txt", os.path.join(web, "relative.txt"))
        os.symlink("index.html", os.path.join(web, "home.html"))  # stays inside
        os.mkfifo(os.path.join(web, "pipe.js"))
        cls.port = free_port()
        cls.pid_file = os.path.join(top, "build", "webserver.pid")
        cls.server = subprocess.Popen(
            [sys.executable, SERVER, "--root", "build/web", "--port", str(cls.port),
             "--pid-file", "build/webserver.pid"] + cls.extra_args,
            cwd=top, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.time() + 10
        while not os.path.exists(cls.pid_file) and time.time() < deadline:
            time.sleep(0.02)

    @classmethod
    def tearDownClass(cls):
        cls.server.send_signal(signal.SIGTERM)
        cls.server.communicate(timeout=10)
        cls.dir.cleanup()

    @staticmethod
    def put(folder, name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    def get(self, path, method="GET"):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
        try:
            connection.putrequest(method, path, skip_accept_encoding=True)
            connection.endheaders()
            response = connection.getresponse()
            return response.status, response.getheader("Content-Type"), response.read()
        finally:
            connection.close()


class WhatIsServed(WebServer):
    def test_the_pid_file_names_the_server(self):
        with open(self.pid_file) as f:
            self.assertEqual(int(f.read()), self.server.pid)

    def test_each_path_gets_its_answer(self):
        # (path, status, type, body or None when only the status matters)
        cases = [
            ("/", 200, "text/html; charset=utf-8", PAGE),
            ("/index.html", 200, "text/html; charset=utf-8", PAGE),
            ("/home.html", 200, "text/html; charset=utf-8", PAGE),  # a link inside
            ("/engine.wasm", 200, "application/wasm", b"\0asm\1\0\0\0"),
            ("/data/level.bin", 200, "application/octet-stream", bytes(range(256)) * 1024),
            ("/game", 301, None, None),  # the folder's own slash first
            ("/game/", 200, None, b"game page"),
            ("/data/", 404, None, None),  # no index: no listing
            ("/data/empty/", 404, None, None),
            ("/escape/secret.txt", 404, None, None),  # links out of the folder
            ("/escape/", 404, None, None),
            ("/secret.txt", 404, None, None),
            ("/relative.txt", 404, None, None),
            ("/../outside/secret.txt", 404, None, None),  # and paths out of it
            ("/%2e%2e/outside/secret.txt", 404, None, None),
            ("/data/%2e%2e/%2e%2e/%2e%2e/outside/secret.txt", 404, None, None),
            ("/%2Ftmp", 404, None, None),
            ("/pipe.js", 404, None, None),  # neither waits on a pipe nor serves it
            ("/missing.html", 404, None, None),
            ("/index.html/", 404, None, None),
            ("/%ff", 400, None, None),
            ("/a%00b", 400, None, None),
        ]
        for path, status, content_type, body in cases:
            with self.subTest(path=path):
                got_status, got_type, got_body = self.get(path)
                self.assertEqual(got_status, status)
                if content_type is not None:
                    self.assertEqual(got_type, content_type)
                if body is not None:
                    self.assertEqual(got_body, body)
                self.assertNotIn(b"secret", got_body)

    def test_only_get_and_head(self):
        self.assertEqual(self.get("/", "HEAD")[0:2], (200, "text/html; charset=utf-8"))
        self.assertEqual(self.get("/", "POST")[0], 405)
        self.assertEqual(self.get("/", "PUT")[0], 405)

    def test_a_second_server_on_the_port_fails_and_leaves_the_pid_file(self):
        result = subprocess.run(
            [sys.executable, SERVER, "--root", os.path.join(self.dir.name, "build", "web"),
             "--port", str(self.port), "--pid-file", self.pid_file],
            capture_output=True, timeout=10)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot listen", result.stderr)
        with open(self.pid_file) as f:
            self.assertEqual(int(f.read()), self.server.pid)


class IdleClients(WebServer):
    extra_args = ["--idle-timeout", "1.5", "--max-connections", "64"]

    def test_300_idle_connections_leave_the_page_served(self):
        idle = []
        try:
            for _ in range(300):
                s = socket.create_connection(("127.0.0.1", self.port), timeout=5)
                s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")  # never finished
                idle.append(s)
            started = time.monotonic()
            status, _, body = self.get("/")
            self.assertEqual((status, body), (200, PAGE))
            self.assertLess(time.monotonic() - started, 3)
        finally:
            for s in idle:
                s.close()

    def test_an_idle_connection_is_closed_after_the_timeout(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.sendall(b"GET / HT")
            started = time.monotonic()
            self.assertEqual(s.recv(100), b"")  # closed without an answer
            self.assertLess(time.monotonic() - started, 5)

    def test_a_client_that_does_not_read_does_not_hold_the_others(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as slow:
            slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            slow.sendall(b"GET /data/level.bin HTTP/1.1\r\nHost: x\r\n\r\n")
            time.sleep(0.2)
            self.assertEqual(self.get("/engine.wasm")[0], 200)


if __name__ == "__main__":
    unittest.main(verbosity=2)
