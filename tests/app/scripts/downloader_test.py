#!/usr/bin/env python3
"""DownloadFile against a local HTTP server on 127.0.0.1, through `lqscript run`."""
import http.server
import os
import signal
import socket
import subprocess
import threading
import time
import unittest

from lqtest import HEADER, LQSCRIPT, STDLIB, LocalServer, ScriptCase

PAYLOAD = bytes(range(256)) * 1200  # 307,200 bytes
CAP = 65536  # the download cap for the tests of the cap


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/engine.bin" or self.path.startswith("/aaaa"):
            self.send_response(200)
            self.send_header("Content-Length", str(len(PAYLOAD)))
            self.end_headers()
            # In pieces, so that the download reports progress on the way.
            try:
                for i in range(0, len(PAYLOAD), 16384):
                    self.wfile.write(PAYLOAD[i:i + 16384])
                    self.wfile.flush()
            except OSError:
                pass  # the client stopped early (the cap)
        elif self.path in ("/trickle", "/silent"):
            # Accepts and answers, then sends two bytes a second (or nothing) until the client
            # gives up or the test ends.
            self.send_response(200)
            self.send_header("Content-Length", str(len(PAYLOAD)))
            self.end_headers()
            try:
                for _ in range(120):
                    if self.path == "/trickle":
                        self.wfile.write(b"..")
                        self.wfile.flush()
                    time.sleep(0.5 if self.path == "/trickle" else 1)
            except OSError:
                pass
        elif self.path in ("/unannounced", "/endless", "/at-the-cap"):
            # No length: the body ends when the connection does, or (endless) when the client
            # gives up; bounded all the same, at 64 MiB.
            self.send_response(200)
            self.end_headers()
            size = {"/unannounced": len(PAYLOAD), "/endless": 64 << 20, "/at-the-cap": CAP}
            try:
                for i in range(0, size[self.path], 16384):
                    self.wfile.write(PAYLOAD[:min(16384, size[self.path] - i)])
            except OSError:
                pass
        elif self.path == "/drop":
            # Promises more than it sends, then closes the connection.
            self.send_response(200)
            self.send_header("Content-Length", str(len(PAYLOAD)))
            self.end_headers()
            self.wfile.write(PAYLOAD[:5000])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        else:
            self.send_error(404)

    def log_message(self, *args):
        pass


def download_script(url, path):
    return ('export void main()\n{\n'
            f'    print("result " + string(DownloadFile("{url}", "{path}")));\n'
            '}\n')


class Downloads(ScriptCase):
    def test_download_shows_source_progress_text_and_bar(self):
        with LocalServer(handler=Handler) as server:
            url = server.url("/engine.bin")
            out = self.run_script(download_script(url, "engine.bin"))
        self.assertEqual(self.read("engine.bin"), PAYLOAD)
        self.assertEqual(out[-1], "result 1")
        self.assertIn("Downloading from:" + url, out)
        self.assertIn(f"progress:{len(PAYLOAD)}/{len(PAYLOAD)}", out)
        bars = [line.split()[-1] for line in out if line.startswith("[")]
        self.assertEqual(bars[0], "0%")
        self.assertEqual(bars[-1], "100%")

    def test_failures_say_why_return_0_and_keep_an_existing_file(self):
        with LocalServer(handler=Handler) as server:
            unused = socket.socket()
            unused.bind(("127.0.0.1", 0))
            closed_port = unused.getsockname()[1]
            unused.close()
            cases = {
                "not found": (server.url("/missing"),
                              "The download failed: the server answered HTTP 404"),
                "dropped connection": (server.url("/drop"), "The download failed: "),
                "nobody listening": (f"http://127.0.0.1:{closed_port}/engine.bin",
                                     "The download failed: the connection was refused"),
                "unknown host": ("http://no-such-host.invalid/engine.bin",
                                 "The download failed: the host name could not be resolved"),
                "not http": ("file:///etc/hostname",
                             "The download failed: only http and https can be downloaded"),
            }
            for what, (url, reason) in cases.items():
                with self.subTest(what):
                    self.write("engine.bin", b"the old engine")
                    out = self.run_script(download_script(url, "engine.bin"))
                    self.assertEqual(out[-1], "result 0")
                    self.assertTrue(out[-2].startswith(reason), out[-2])
                    self.assertEqual(self.read("engine.bin"), b"the old engine")
                    self.assertEqual(sorted(os.listdir(self.folder)), ["engine.bin", "script.c"],
                                     "a partial file was left behind")

    def test_a_file_that_cannot_be_written_says_so(self):
        with LocalServer(handler=Handler) as server:
            out = self.run_script(download_script(server.url("/engine.bin"), "no/such/dir/x"))
        self.assertEqual(out[-2], "The download failed: the file could not be written")
        self.assertEqual(out[-1], "result 0")

    def test_a_trickling_or_silent_server_is_given_up_as_too_slow(self):
        # The limit lowered for the test: under 1 KiB/s for 2 s instead of 30 s.
        env = dict(os.environ, LQ_TEST_DOWNLOAD_LOW_SPEED="1024:2")
        with LocalServer(handler=Handler) as server:
            for path in ("/trickle", "/silent"):
                with self.subTest(path):
                    self.write("engine.bin", b"the old engine")
                    started = time.monotonic()
                    out = self.run_script(download_script(server.url(path), "engine.bin"),
                                          env=env, timeout=60)
                    self.assertLess(time.monotonic() - started, 20)
                    self.assertTrue(out[-2].startswith("The download failed: too slow"), out)
                    self.assertEqual(out[-1], "result 0")
                    self.assertEqual(self.read("engine.bin"), b"the old engine")
                    self.assertEqual(sorted(os.listdir(self.folder)), ["engine.bin", "script.c"])

    def test_ending_lqscript_during_a_download_leaves_no_temporary_file(self):
        with LocalServer(handler=Handler) as server:
            for number in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(signal.Signals(number).name):
                    self.write("engine.bin", b"the old engine")
                    script = self.write("script.c", HEADER + download_script(server.url("/trickle"),
                                                                    "engine.bin"))
                    run = subprocess.Popen([LQSCRIPT, "run", "--stdlib", STDLIB, script],
                                           cwd=self.folder, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
                    temporary = f"engine.bin.download-{run.pid}"
                    deadline = time.monotonic() + 20
                    while not os.path.exists(self.path(temporary)):
                        self.assertLess(time.monotonic(), deadline, "no download started")
                        time.sleep(0.05)
                    run.send_signal(number)
                    self.assertEqual(run.wait(timeout=20), -number)
                    self.assertEqual(self.read("engine.bin"), b"the old engine")
                    self.assertEqual(sorted(os.listdir(self.folder)), ["engine.bin", "script.c"])

    def test_a_body_past_the_cap_fails_and_leaves_nothing_behind(self):
        env = dict(os.environ, LQ_TEST_DOWNLOAD_MAX_BYTES=str(CAP))
        with LocalServer(handler=Handler) as server:
            cases = {
                "announced length": "/engine.bin",
                "no length": "/unannounced",
                "endless": "/endless",
            }
            for what, path in cases.items():
                with self.subTest(what):
                    self.write("engine.bin", b"the old engine")
                    out = self.run_script(download_script(server.url(path), "engine.bin"),
                                          env=env, timeout=60)
                    self.assertEqual(out[-2], "The download failed: the file is larger than "
                                              "the 1 GiB limit")
                    self.assertEqual(out[-1], "result 0")
                    self.assertEqual(self.read("engine.bin"), b"the old engine")
                    self.assertEqual(sorted(os.listdir(self.folder)), ["engine.bin", "script.c"])
            out = self.run_script(download_script(server.url("/at-the-cap"), "engine.bin"),
                                  env=env)
            self.assertEqual(out[-1], "result 1")
            self.assertEqual(len(self.read("engine.bin")), CAP)

    def test_an_address_or_path_past_259_characters_is_refused_not_cut(self):
        with LocalServer(handler=Handler) as server:
            long_url = server.url("/" + "a" * (259 - len(server.url("/")) + 1))
            fits = server.url("/" + "a" * (259 - len(server.url("/"))))
            self.assertEqual((len(long_url), len(fits)), (260, 259))
            for what, url, path in (("address", long_url, "long.bin"),
                                    ("path", server.url("/engine.bin"), "d" * 260)):
                with self.subTest(what):
                    out = self.run_script(download_script(url, path))
                    self.assertEqual(out[-2], "The download failed: the address or the path is "
                                              "longer than 259 characters")
                    self.assertEqual(out[-1], "result 0")
            self.assertEqual(server.requests, [])
            out = self.run_script(download_script(fits, "long.bin"))
            self.assertEqual(server.requests, [fits[len(server.url("")):]])
        self.assertIn("Downloading from:" + fits, out)
        self.assertEqual(out[-1], "result 1")
        self.assertEqual(self.read("long.bin"), PAYLOAD)


if __name__ == "__main__":
    unittest.main(verbosity=2)
