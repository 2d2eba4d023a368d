#!/usr/bin/env python3
"""DownloadFile against a local HTTP server on 127.0.0.1, through `lqscript run`."""
import http.server
import os
import socket
import unittest

from lqtest import LocalServer, ScriptCase

PAYLOAD = bytes(range(256)) * 1200  # 307,200 bytes


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/engine.bin" or self.path.startswith("/aaaa"):
            self.send_response(200)
            self.send_header("Content-Length", str(len(PAYLOAD)))
            self.end_headers()
            # In pieces, so that the download reports progress on the way.
            for i in range(0, len(PAYLOAD), 16384):
                self.wfile.write(PAYLOAD[i:i + 16384])
                self.wfile.flush()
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

    def test_failures_return_0_and_keep_an_existing_file(self):
        with LocalServer(handler=Handler) as server:
            unused = socket.socket()
            unused.bind(("127.0.0.1", 0))
            closed_port = unused.getsockname()[1]
            unused.close()
            cases = {
                "not found": server.url("/missing"),
                "dropped connection": server.url("/drop"),
                "nobody listening": f"http://127.0.0.1:{closed_port}/engine.bin",
                "not http": "file:///etc/hostname",
            }
            for what, url in cases.items():
                with self.subTest(what):
                    self.write("engine.bin", b"the old engine")
                    out = self.run_script(download_script(url, "engine.bin"))
                    self.assertEqual(out[-1], "result 0")
                    self.assertEqual(self.read("engine.bin"), b"the old engine")
                    self.assertEqual(sorted(os.listdir(self.folder)), ["engine.bin", "script.c"],
                                     "a partial file was left behind")

    def test_url_longer_than_259_characters_is_cut_before_the_download(self):
        with LocalServer(handler=Handler) as server:
            url = server.url("/" + "a" * 300)
            out = self.run_script(download_script(url, "long.bin"))
            cut = url[:259]
            self.assertEqual(server.requests, [cut[len(server.url("")):]])
        self.assertIn("Downloading from:" + cut, out)
        self.assertEqual(out[-1], "result 1")
        self.assertEqual(self.read("long.bin"), PAYLOAD)


if __name__ == "__main__":
    unittest.main(verbosity=2)
