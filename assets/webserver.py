#!/usr/bin/env python3
"""The launcher's web server: serves one folder (build/web) on 127.0.0.1 for a browser on this
computer. Python 3 standard library only, so that it runs wherever the launcher finds Python.

    python3 assets/webserver.py --root build/web --port 8000 --pid-file build/webserver.pid

What it promises:
- only regular files inside the root are served; a path or a symbolic link that leads out of
  it, a device or a pipe is answered 404, as a missing file is;
- a folder serves its index.html or 404, never a listing;
- one thread and a selector: an idle or slow client holds a socket, not a thread; a connection
  that makes no progress for --idle-timeout seconds is closed, and at --max-connections the
  connection that has waited longest without a request makes room, so a new client is still
  served while slow ones wait;
- the pid file is written once the port is bound (and removed on SIGTERM or SIGINT): a start
  that fails (the port is in use) leaves none and exits 1 with the reason on stderr.
"""
import argparse
import email.utils
import errno
import os
import selectors
import signal
import socket
import stat
import sys
import time
import urllib.parse

HOST = "127.0.0.1"
MAX_REQUEST = 16 * 1024  # request line and headers together
CHUNK = 64 * 1024

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".htm": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".wasm": "application/wasm",
    ".txt": "text/plain; charset=utf-8",
    ".png": "image/png",
    ".jpg": "image/jpeg",
    ".jpeg": "image/jpeg",
    ".gif": "image/gif",
    ".svg": "image/svg+xml",
    ".ico": "image/x-icon",
    ".webp": "image/webp",
    ".ogg": "audio/ogg",
    ".mp3": "audio/mpeg",
    ".wav": "audio/wav",
    ".ttf": "font/ttf",
    ".woff": "font/woff",
    ".woff2": "font/woff2",
}

REASONS = {200: "OK", 301: "Moved Permanently", 400: "Bad Request", 404: "Not Found",
           405: "Method Not Allowed", 431: "Request Header Fields Too Large"}


class Connection:
    def __init__(self, sock, now):
        self.sock = sock
        self.received = b""
        self.outgoing = b""  # head and small bodies
        self.file = None  # the body still to send, read in chunks
        self.active = now  # last progress either way
        self.answered = False  # a request was read: closed once the answer is out

    def close(self):
        if self.file is not None:
            self.file.close()
            self.file = None
        try:
            self.sock.close()
        except OSError:
            pass


def inside(root, path):
    return path == root or path.startswith(root.rstrip(os.sep) + os.sep)


def open_regular(root, path):
    """The open file at `path` when it is a regular file whose real place is inside `root`."""
    real = os.path.realpath(path)
    if not inside(root, real):
        return None, None
    flags = os.O_RDONLY | getattr(os, "O_BINARY", 0) | getattr(os, "O_NOFOLLOW", 0) | \
        getattr(os, "O_NONBLOCK", 0)
    try:
        fd = os.open(real, flags)
    except OSError:
        return None, None
    info = os.fstat(fd)
    if not stat.S_ISREG(info.st_mode):
        os.close(fd)
        return None, None
    return os.fdopen(fd, "rb"), info


class Server:
    def __init__(self, root, port, idle_timeout, max_connections):
        self.root = os.path.realpath(root)
        self.idle_timeout = idle_timeout
        self.max_connections = max_connections
        self.selector = selectors.DefaultSelector()
        self.connections = {}
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if os.name != "nt":  # on Windows this would let a second server share the port
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((HOST, port))
        self.listener.listen(128)
        self.listener.setblocking(False)
        self.selector.register(self.listener, selectors.EVENT_READ, None)

    # ---- connections --------------------------------------------------------------------

    def accept(self, now):
        while True:
            try:
                sock, _ = self.listener.accept()
            except (BlockingIOError, InterruptedError):
                return
            except OSError as error:
                if error.errno in (errno.EMFILE, errno.ENFILE, errno.ENOBUFS, errno.ENOMEM):
                    self.make_room(force=True)
                return
            if len(self.connections) >= self.max_connections:
                self.make_room(force=False)
            if len(self.connections) >= self.max_connections:
                sock.close()  # every place is busy answering
                continue
            sock.setblocking(False)
            connection = Connection(sock, now)
            self.connections[sock] = connection
            self.selector.register(sock, selectors.EVENT_READ, connection)

    def make_room(self, force):
        """Closes the connection that has waited longest without sending a request."""
        waiting = [c for c in self.connections.values() if force or not c.answered]
        if waiting:
            self.drop(min(waiting, key=lambda c: c.active))

    def drop(self, connection):
        self.connections.pop(connection.sock, None)
        try:
            self.selector.unregister(connection.sock)
        except (KeyError, ValueError):
            pass
        connection.close()

    def read(self, connection, now):
        try:
            data = connection.sock.recv(8192)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            self.drop(connection)
            return
        if not data:
            self.drop(connection)
            return
        connection.active = now
        connection.received += data
        end = connection.received.find(b"\r\n\r\n")
        if end < 0:
            if len(connection.received) > MAX_REQUEST:
                self.answer(connection, 431, b"request too large\n")
            return
        head = connection.received[:end].decode("iso-8859-1")
        connection.received = b""
        self.respond(connection, head)

    def write(self, connection, now):
        while True:
            if not connection.outgoing and connection.file is not None:
                connection.outgoing = connection.file.read(CHUNK)
                if not connection.outgoing:
                    connection.file.close()
                    connection.file = None
            if not connection.outgoing:
                self.drop(connection)  # the whole answer is out
                return
            try:
                sent = connection.sock.send(connection.outgoing)
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                self.drop(connection)
                return
            if sent <= 0:
                return
            connection.active = now
            connection.outgoing = connection.outgoing[sent:]

    # ---- requests -----------------------------------------------------------------------

    def answer(self, connection, status, body, content_type="text/plain; charset=utf-8",
               extra=(), head_only=False, file=None, length=None):
        lines = [f"HTTP/1.1 {status} {REASONS[status]}",
                 f"Date: {email.utils.formatdate(usegmt=True)}",
                 f"Content-Type: {content_type}",
                 f"Content-Length: {len(body) if length is None else length}",
                 "Connection: close",
                 "X-Content-Type-Options: nosniff",
                 "Cache-Control: no-cache"]
        lines.extend(extra)
        connection.outgoing = ("\r\n".join(lines) + "\r\n\r\n").encode("iso-8859-1")
        if head_only:
            if file is not None:
                file.close()
        elif file is not None:
            connection.file = file
        else:
            connection.outgoing += body
        connection.answered = True
        self.selector.modify(connection.sock, selectors.EVENT_WRITE, connection)

    def respond(self, connection, head):
        request_line = head.split("\r\n", 1)[0]
        parts = request_line.split(" ")
        if len(parts) != 3 or not parts[2].startswith("HTTP/"):
            self.answer(connection, 400, b"bad request\n")
            return
        method, target, _ = parts
        if method not in ("GET", "HEAD"):
            self.answer(connection, 405, b"only GET and HEAD\n", extra=("Allow: GET, HEAD",))
            return
        head_only = method == "HEAD"
        try:
            path = urllib.parse.unquote(urllib.parse.urlsplit(target).path, errors="strict")
        except (UnicodeDecodeError, ValueError):
            path = ""
        if not path.startswith("/") or "\0" in path or "\\" in path:
            self.answer(connection, 400, b"bad path\n", head_only=head_only)
            return
        # Every part must be a plain name: "..", "." and empty parts inside the path are refused
        # rather than interpreted.
        names = path.split("/")[1:]
        folder_wanted = path.endswith("/")
        if folder_wanted:
            names = names[:-1]
        if any(name in ("", ".", "..") or ":" in name for name in names):
            self.answer(connection, 404, b"not found\n", head_only=head_only)
            return
        local = os.path.join(self.root, *names) if names else self.root
        real = os.path.realpath(local)
        if not inside(self.root, real):
            self.answer(connection, 404, b"not found\n", head_only=head_only)
            return
        if os.path.isdir(real):
            if not folder_wanted:
                # Relative addresses in the page need the folder's own slash.
                self.answer(connection, 301, b"", head_only=head_only,
                            extra=(f"Location: {urllib.parse.quote(path)}/",))
                return
            local = os.path.join(real, "index.html")
        elif folder_wanted:
            self.answer(connection, 404, b"not found\n", head_only=head_only)
            return
        file, info = open_regular(self.root, local)
        if file is None:
            self.answer(connection, 404, b"not found\n", head_only=head_only)
            return
        extension = os.path.splitext(local)[1].lower()
        self.answer(connection, 200, b"", TYPES.get(extension, "application/octet-stream"),
                    head_only=head_only, file=file, length=info.st_size)

    # ---- the loop -------------------------------------------------------------------------

    def expire(self, now):
        for connection in list(self.connections.values()):
            if now - connection.active > self.idle_timeout:
                self.drop(connection)

    def serve(self):
        last_sweep = time.monotonic()
        while True:
            events = self.selector.select(timeout=min(1.0, self.idle_timeout / 2))
            now = time.monotonic()
            for key, mask in events:
                if key.data is None:
                    self.accept(now)
                    continue
                connection = key.data
                if connection.sock not in self.connections:
                    continue  # dropped by an earlier event of this round
                try:
                    if mask & selectors.EVENT_READ:
                        self.read(connection, now)
                    elif mask & selectors.EVENT_WRITE:
                        self.write(connection, now)
                except Exception as error:  # one bad request never ends the server
                    print(f"webserver: {type(error).__name__}: {error}", file=sys.stderr,
                          flush=True)
                    self.drop(connection)
            if now - last_sweep >= min(1.0, self.idle_timeout / 2):
                self.expire(now)
                last_sweep = now


def write_pid_file(path):
    temporary = f"{path}.{os.getpid()}.tmp"
    with open(temporary, "w") as f:
        f.write(f"{os.getpid()}\n")
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description="Serve one folder on 127.0.0.1.")
    parser.add_argument("--root", default=os.path.join("build", "web"))
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--pid-file", default=None)
    parser.add_argument("--idle-timeout", type=float, default=15.0,
                        help="seconds a connection may make no progress (default 15)")
    parser.add_argument("--max-connections", type=int, default=64)
    args = parser.parse_args()
    if not 0 < args.port < 65536 or args.idle_timeout <= 0 or args.max_connections < 1:
        parser.error("the port, the idle timeout and the connection cap must be positive")
    if not os.path.isdir(args.root):
        print(f"webserver: {args.root} is not a folder", file=sys.stderr)
        return 1
    try:
        server = Server(args.root, args.port, args.idle_timeout, args.max_connections)
    except OSError as error:
        print(f"webserver: cannot listen on {HOST}:{args.port}: {error.strerror}",
              file=sys.stderr)
        return 1

    def stop(number, _frame):
        if args.pid_file:
            try:
                os.remove(args.pid_file)
            except OSError:
                pass
        os._exit(128 + number)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if args.pid_file:
        write_pid_file(args.pid_file)
    print(f"webserver: serving {args.root} at http://{HOST}:{args.port}/", flush=True)
    server.serve()
    return 0


if __name__ == "__main__":
    sys.exit(main())
