#!/usr/bin/env python3
"""The build commands and update lumenquill of assets/function.c against hostile or unlucky
program folders, through `lqscript run` with real files: links and FIFOs among the sources, a
full disk and a read-only build folder (both need root for their mounts), two builds at once,
command outputs with NUL bytes and of 100 MB, build.txt values a shell would read, and crafted
archives from a local HTTP server. Each surface is one table; every row must end in a clear
message, the user's files intact, nothing outside the program's folder touched and the exit
status telling the truth."""
import hashlib
import http.server
import io
import os
import shutil
import subprocess
import tarfile
import time
import unittest
import zipfile

from lqtest import ENGINE, FUNCTION_C, LQSCRIPT, STDLIB, LocalServer, ScriptCase

ROOT = os.geteuid() == 0
NEEDS_ROOT = "needs root for its mount"


def tree_digest(folder):
    """What a folder holds: names, kinds, modes and contents."""
    digest = hashlib.sha256()
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(root, name)
            info = os.lstat(path)
            digest.update(f"{os.path.relpath(path, folder)} {info.st_mode:o}\n".encode())
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    digest.update(f.read())
    return digest.hexdigest()


def script(text):
    return "#!/bin/sh\n" + text


class HazardCase(ScriptCase):
    def setUp(self):
        super().setUp()
        self.mounts = []
        shutil.copytree(ENGINE, self.path("Lumenquill"))

    def tearDown(self):
        for mount in reversed(self.mounts):
            subprocess.run(["umount", "-l", mount], check=False)
        super().tearDown()

    def mount(self, *args):
        target = args[-1]
        os.makedirs(target, exist_ok=True)
        subprocess.run(["mount", *args], check=True)
        self.mounts.append(target)

    def tool(self, name, text):
        path = self.write(name, script(text))
        os.chmod(path, 0o755)
        return path

    def lqscript(self, function, stdin="", env=None, timeout=60, folder=None, stdout=None):
        """Runs a command of function.c; returns (exit code, output lines, seconds)."""
        start = time.time()
        run = subprocess.run([LQSCRIPT, "run", "--max-seconds", str(timeout), "--stdlib", STDLIB,
                              FUNCTION_C, function], cwd=folder or self.folder, input=stdin.encode(),
                             stdout=stdout or subprocess.PIPE, stderr=subprocess.STDOUT,
                             env=env, timeout=timeout + 30)
        lines = run.stdout.decode("latin-1").splitlines() if run.stdout is not None else []
        return run.returncode, lines, time.time() - start

    def said(self, lines, text):
        return any(text in line for line in lines)


class BuildResults(HazardCase):
    """A build's result is the build tool's: only regular files are sources, and every wait ends."""

    def full_disk(self):
        self.mount("-t", "tmpfs", "-o", "size=2m", "tmpfs", self.path("small"))
        shutil.copytree(ENGINE, self.path("small", "Lumenquill"))
        free = shutil.disk_usage(self.path("small")).free
        with open(self.path("small", "filler"), "wb") as f:
            f.write(b"\0" * (free - 8192))
        return self.path("small")

    def read_only_build(self):
        os.makedirs(self.path("build"))
        self.mount("--bind", self.path("build"), self.path("build"))
        subprocess.run(["mount", "-o", "remount,bind,ro", self.path("build")], check=True)
        return self.folder

    def test_trees_and_folders(self):
        outside = self.write("outside.c", "int outside(void) { return 0; }\n")
        cases = [
            # (name, setup returning the program folder or None, exit code, a line it prints,
            #  whether a program is built, root only)
            ("dangling link", lambda: os.symlink("nowhere.c", self.path("Lumenquill/gone.c")),
             0, 'skipped "gone.c": not a regular file', True, False),
            ("looping link", lambda: os.symlink("loop.c", self.path("Lumenquill/loop.c")),
             0, 'skipped "loop.c": not a regular file', True, False),
            ("FIFO", lambda: os.mkfifo(self.path("Lumenquill/pipe.c")),
             0, 'skipped "pipe.c": not a regular file', True, False),
            ("link to a file outside", lambda: os.symlink(outside, self.path("Lumenquill/out.c")),
             0, 'skipped "out.c": a link that leads outside Lumenquill', True, False),
            ("full disk", self.full_disk, 1, "make linux failed", False, True),
            ("read-only build folder", self.read_only_build, 1, "cannot be written", False, True),
        ]
        for name, setup, code, line, built, root_only in cases:
            with self.subTest(name):
                if root_only and not ROOT:
                    continue
                # What the row before left, even when it failed.
                for mount in reversed(self.mounts):
                    subprocess.run(["umount", "-l", mount], check=True)
                self.mounts = []
                shutil.rmtree(self.path("build"), ignore_errors=True)
                shutil.rmtree(self.path("Lumenquill"))
                shutil.copytree(ENGINE, self.path("Lumenquill"))
                folder = setup() or self.folder
                got, out, seconds = self.lqscript("make_linux", folder=folder, timeout=30)
                self.assertEqual(got, code, "\n".join(out))
                self.assertTrue(self.said(out, line), "\n".join(out))
                self.assertEqual(os.path.isfile(os.path.join(folder, "build/linux/lumenquill")), built)
                if not built:
                    self.assertFalse(self.said(out, "make linux: built"))
                    self.assertFalse(self.said(out, "up to date"))
                self.assertLess(seconds, 20)

    def test_a_link_to_a_file_inside_the_engine_is_a_source(self):
        self.write("Lumenquill/.shared/extra.c", "int extra(void) { return 4; }\n")
        os.symlink(".shared/extra.c", self.path("Lumenquill/extra.c"))
        code, out, _ = self.lqscript("make_linux")
        self.assertEqual(code, 0, "\n".join(out))
        self.assertTrue(os.path.isfile(self.path("build/linux/obj/extra.c.o")))

    def test_two_builds_of_one_folder_at_once(self):
        # A launcher that takes its time, so that the builds overlap.
        self.tool("tools/slow", "sleep 0.3\nexec \"$@\"\n")
        self.write("build.txt", "launcher = tools/slow\n")
        for attempt in range(3):
            shutil.rmtree(self.path("build"), ignore_errors=True)
            runs = [subprocess.Popen([LQSCRIPT, "run", "--max-seconds", "60", "--stdlib", STDLIB,
                                      FUNCTION_C, function], cwd=self.folder,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                    for function in ("make_linux", "make_windows")]
            outs = [run.communicate(timeout=90)[0].decode("latin-1") for run in runs]
            for run, out, program in zip(runs, outs, ("linux/lumenquill", "windows/lumenquill.exe")):
                self.assertEqual(run.returncode, 0, out)
                self.assertIn(f"built build/{program}", out)
            self.assertTrue(any("waiting for the other build command" in out for out in outs),
                            "the builds did not overlap")


class Logs(HazardCase):
    """The log keeps every byte the commands printed, and ends with the result however long."""

    def test_outputs(self):
        cases = [
            # (name, what the launcher prints before it compiles, the log's expected tail)
            ("a NUL byte", "printf 'before\\000after NUL\\n'", b"after NUL"),
            ("invalid bytes", "printf '\\377\\376 invalid\\n'", b"\xff\xfe invalid"),
            ("100 MB", "case \"$*\" in *main.c*) head -c 100000000 /dev/zero | tr '\\000' 'x' |"
             " fold -w 100;; esac", b"x" * 100),
        ]
        for name, noise, kept in cases:
            with self.subTest(name):
                shutil.rmtree(self.path("build"), ignore_errors=True)
                self.tool("tools/noisy", noise + "\nexec \"$@\"\n")
                self.write("build.txt", "launcher = tools/noisy\n")
                with open(self.path("out.txt"), "wb") as out_file:
                    code, _, _ = self.lqscript("make_linux", stdout=out_file, timeout=120)
                with open(self.path("out.txt"), "rb") as f:
                    f.seek(max(0, os.path.getsize(self.path("out.txt")) - 2000))
                    tail = f.read().decode("latin-1")
                self.assertEqual(code, 0, tail)
                self.assertIn("make linux: built build/linux/lumenquill", tail)
                with open(self.path("build/linux/build.log"), "rb") as f:
                    log = f.read()
                self.assertIn(kept, log)
                self.assertTrue(log.rstrip().endswith(b"make linux: built build/linux/lumenquill"),
                                log[-300:])
                os.remove(self.path("out.txt"))


ARGV_LAUNCHER = """# Notes every word it is handed, one a line, then runs the command.
case "$*" in *main.c*) for a; do printf '[%s]\\n' "$a"; done >"$(dirname "$0")/words.txt";; esac
exec "$@"
"""


class Flags(HazardCase):
    def test_values_reach_the_compiler_as_written_or_are_refused_by_line(self):
        self.tool("tools/words", ARGV_LAUNCHER)
        # Files the shell would glob into the command, were "*" left bare.
        self.write("build/linux/globbed.txt", "")
        cases = [
            ("cflags = -DA=#x -DB=* '-DC=(y)' -DD=\\\\z \"-DE=a b\"\n", 0,
             ["[-DA=#x]", "[-DB=*]", "[-DC=(y)]", "[-DD=\\z]", "[-DE=a b]"]),
            ("\ncflags = -O2 '\n", 0, "build.txt line 3 skipped: a quote (') is not closed"),
            ("cflags = -O2 \\\n", 0, "build.txt line 2 skipped: a \\ ends the value"),
            ("cflags = -O2 $HOME\n", 0, "build.txt line 2 skipped: a value may hold only"),
        ]
        for text, code, expect in cases:
            with self.subTest(text):
                self.write("build.txt", "launcher = tools/words\n" + text)
                got, out, _ = self.lqscript("make_linux")
                self.assertEqual(got, code, "\n".join(out))
                if isinstance(expect, str):
                    self.assertTrue(self.said(out, expect), "\n".join(out))
                else:
                    words = self.read("tools/words.txt").decode().splitlines()
                    for word in expect:
                        self.assertIn(word, words)
                    self.assertNotIn("[globbed.txt]", words)

    def test_a_launcher_path_runs_the_program_that_was_checked(self):
        self.tool("tools/wrap", "echo checked >>\"$(dirname \"$0\")/ran.txt\"\nexec \"$@\"\n")
        # The same path from inside the build folder leads to another program.
        self.tool("build/linux/tools/wrap", "echo other >>/dev/null\nexit 1\n")
        self.write("build.txt", "launcher = tools/wrap\n")
        code, out, _ = self.lqscript("make_linux")
        self.assertEqual(code, 0, "\n".join(out))
        self.assertEqual(self.read("tools/ran.txt").decode().split(), ["checked"] * 3)

    def test_the_default_jobs_are_capped_like_written_ones(self):
        self.tool("bin/distcc", "exec \"$@\"\n")
        self.tool("bin/ninja", "echo \"$@\" >>\"$(dirname \"$0\")/ninja-args.txt\"\n"
                  f"exec {shutil.which('ninja')} \"$@\"\n")
        # 450 machines on one build.txt line (at most 1,000 characters): over 1,024 jobs from
        # three cores on.
        hosts = " ".join(["h"] * 450)
        self.write("build.txt", f"launcher = distcc\ndistcc_hosts = {hosts}\n")
        env = dict(os.environ, PATH=self.path("bin") + os.pathsep + os.environ["PATH"])
        code, out, _ = self.lqscript("make_linux", env=env)
        self.assertEqual(code, 0, "\n".join(out))
        runs = [line.split() for line in self.read("bin/ninja-args.txt").decode().splitlines()
                if "-n" not in line.split() and "-t" not in line.split()]
        jobs = [int(words[words.index("-j") + 1]) for words in runs]
        self.assertTrue(jobs and all(1 <= j <= 1024 for j in jobs), jobs)


def tar_gz(members):
    """A .tar.gz of (TarInfo fields, data) pairs."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w:gz") as archive:
        for fields, content in members:
            info = tarfile.TarInfo(fields.pop("name"))
            for key, value in fields.items():
                setattr(info, key, value)
            if content is not None:
                info.size = len(content)
                archive.addfile(info, io.BytesIO(content))
            else:
                archive.addfile(info)
    return data.getvalue()


def zip_archive(members):
    """A .zip of (name, data, unix mode) triples."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as archive:
        for name, content, mode in members:
            info = zipfile.ZipInfo(name)
            info.external_attr = mode << 16
            info.create_system = 3
            archive.writestr(info, content)
    return data.getvalue()


def bomb():
    """A .tar.gz of about 400 KB that unpacks to 400 MiB."""
    data = io.BytesIO()
    size = 400 * 1024 * 1024
    with tarfile.open(fileobj=data, mode="w:gz") as archive:
        info = tarfile.TarInfo("zeros.bin")
        info.size = size

        class Zeros(io.RawIOBase):
            left = size

            def readable(self):
                return True

            def readinto(self, buffer):
                n = min(len(buffer), self.left)
                buffer[:n] = b"\0" * n
                self.left -= n
                return n

        archive.addfile(info, io.BufferedReader(Zeros(), 1 << 20))
    return data.getvalue()


GOOD_TAR = tar_gz([({"name": "main.c"}, b"int main(void) { return 0; }\n"),
                   ({"name": "VERSION"}, b"2\n")])


class EndlessHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.end_headers()
        try:
            while True:
                self.wfile.write(b"\0" * 65536)
        except OSError:
            pass

    def log_message(self, *args):
        pass


class Update(HazardCase):
    def serve(self, archives):
        folder = self.path("served")
        os.makedirs(folder, exist_ok=True)
        for name, data in archives.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        return LocalServer(folder)

    def update(self, url, folder=None):
        with open(os.path.join(folder or self.folder, "update-url.txt"), "w") as f:
            f.write(url + "\n")
        return self.lqscript("update_lumenquill", stdin="y\n", folder=folder, timeout=60)

    def test_archives_that_must_change_nothing(self):
        elsewhere = self.path("elsewhere")
        os.makedirs(elsewhere)
        archives = {
            "link.tar.gz": (tar_gz([({"name": "plugins", "type": tarfile.SYMTYPE,
                                      "linkname": elsewhere}, None)]), "a link"),
            "link.zip": (zip_archive([("plugins", elsewhere, 0o120777)]), "a link"),
            "hardlink.tar.gz": (tar_gz([({"name": "a.c"}, b"x"),
                                        ({"name": "b.c", "type": tarfile.LNKTYPE,
                                          "linkname": "a.c"}, None)]), "a hard link"),
            "device.tar.gz": (tar_gz([({"name": "dev", "type": tarfile.CHRTYPE, "devmajor": 1,
                                       "devminor": 3, "mode": 0o666}, None)]), "a device"),
            "fifo.tar.gz": (tar_gz([({"name": "fifo", "type": tarfile.FIFOTYPE}, None)]),
                            "a FIFO"),
            "absolute.tar.gz": (tar_gz([({"name": elsewhere + "/x.c"}, b"x")]),
                                "an absolute path"),
            "dotdot.tar.gz": (tar_gz([({"name": "../elsewhere/x.c"}, b"x")]), "a .. path"),
            "dotdot.zip": (zip_archive([("../elsewhere/x.c", b"x", 0o100644)]), "a .. path"),
            "truncated.tar.gz": (GOOD_TAR[:len(GOOD_TAR) // 2], "could not be read"),
            "empty.tar.gz": (tar_gz([]), "holds no files"),
        }
        before = tree_digest(self.path("Lumenquill"))
        with self.serve({name: data for name, (data, _) in archives.items()}) as server:
            for name, (_, why) in archives.items():
                with self.subTest(name):
                    code, out, _ = self.update(server.url("/" + name))
                    self.assertEqual(code, 1, "\n".join(out))
                    self.assertTrue(self.said(out, why), "\n".join(out))
                    self.assertEqual(tree_digest(self.path("Lumenquill")), before)
                    self.assertEqual(os.listdir(elsewhere), [])
                    self.assertEqual(sorted(n for n in os.listdir(self.folder)
                                            if n.startswith("Lumenquill")), ["Lumenquill"])

    @unittest.skipUnless(ROOT, NEEDS_ROOT)
    def test_a_bomb_or_an_endless_answer_on_a_small_disk(self):
        self.mount("-t", "tmpfs", "-o", "size=2m", "tmpfs", self.path("small"))
        shutil.copytree(ENGINE, self.path("small", "Lumenquill"))
        before = tree_digest(self.path("small", "Lumenquill"))
        endless = LocalServer(handler=EndlessHandler)
        with self.serve({"bomb.tar.gz": bomb()}) as server, endless:
            for url, why in ((server.url("/bomb.tar.gz"), "free space"),
                             (endless.url("/endless.tar.gz"), "The download failed")):
                with self.subTest(url):
                    code, out, _ = self.update(url, folder=self.path("small"))
                    self.assertEqual(code, 1, "\n".join(out))
                    self.assertTrue(self.said(out, why), "\n".join(out))
                    self.assertEqual(tree_digest(self.path("small", "Lumenquill")), before)
                    self.assertEqual(sorted(set(os.listdir(self.path("small"))) - {"build"}),
                                     ["Lumenquill", "update-url.txt"])

    def test_a_good_update_keeps_the_previous_engine_one_generation(self):
        setuid = tar_gz([({"name": "main.c"}, b"int main(void) { return 3; }\n"),
                         ({"name": "tool", "mode": 0o6755, "uid": 1234, "gid": 1234}, b"#!/bin/sh\n"),
                         ({"name": "sub", "type": tarfile.DIRTYPE, "mode": 0o777}, None)])
        zipped = zip_archive([("main.c", b"int main(void) { return 4; }\n", 0o100644),
                              ("tool", b"#!/bin/sh\n", 0o104755)])
        self.write("Lumenquill/mine.txt", "a local edit")
        with self.serve({"one.tar.gz": setuid, "two.zip": zipped}) as server:
            code, out, _ = self.update(server.url("/one.tar.gz"))
            self.assertEqual(code, 0, "\n".join(out))
            self.assertTrue(self.said(out, "Lumenquill.previous"), "\n".join(out))
            self.assertEqual(self.read("Lumenquill/main.c"), b"int main(void) { return 3; }\n")
            self.assertEqual(self.read("Lumenquill.previous/mine.txt"), b"a local edit")
            self.assertFalse(os.path.exists(self.path("Lumenquill/mine.txt")))
            for name in ("tool", "sub"):
                info = os.stat(self.path("Lumenquill", name))
                self.assertEqual(info.st_mode & 0o7000, 0, name)
                self.assertEqual(info.st_mode & 0o022, 0, name)
                self.assertEqual(info.st_uid, os.getuid(), name)

            code, out, _ = self.update(server.url("/two.zip"))
            self.assertEqual(code, 0, "\n".join(out))
            self.assertEqual(self.read("Lumenquill/main.c"), b"int main(void) { return 4; }\n")
            self.assertEqual(self.read("Lumenquill.previous/main.c"),
                             b"int main(void) { return 3; }\n")
            self.assertEqual(os.stat(self.path("Lumenquill/tool")).st_mode & 0o7000, 0)
        self.assertEqual(sorted(n for n in os.listdir(self.folder) if n.startswith("Lumenquill")),
                         ["Lumenquill", "Lumenquill.previous"])

    def test_an_address_too_long_to_fetch_is_refused_before_the_question(self):
        with self.serve({}) as server:
            url = server.url("/" + "a" * 300 + ".tar.gz")
            code, out, _ = self.update(url)
            self.assertEqual(code, 1, "\n".join(out))
            self.assertTrue(self.said(out, "260 characters"), "\n".join(out))
            self.assertFalse(self.said(out, "Download the engine"))
            self.assertEqual(server.requests, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
