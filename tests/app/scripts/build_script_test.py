#!/usr/bin/env python3
"""The launcher's build script, assets/function.c, run function by function with `lqscript run`
in a program folder of its own (the current folder stands for the launcher's folder)."""
import contextlib
import io
import os
import pty
import re
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import termios
import time
import unittest
import urllib.request
import zipfile

from lqtest import ENGINE, FUNCTION_C, LQSCRIPT, SOURCE_DIR, STDLIB, LocalServer, ScriptCase

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
import local_services  # noqa: E402

FAKE_NDK_CLANG = """#!/bin/sh
# Stands in for the NDK's clang: drops the target option and compiles for this machine.
for a; do shift; case "$a" in --target=*) ;; *) set -- "$@" "$a";; esac; done
case "$0" in *++) exec c++ "$@";; esac
exec cc "$@"
"""


free_port = local_services.free_port
# Kept beside the build, so that only the first run pays for emscripten's libraries.
EM_CACHE = os.path.join(os.path.dirname(os.path.dirname(LQSCRIPT)), "emscripten-cache")


def elf_machine(path):
    with open(path, "rb") as f:
        header = f.read(20)
    assert header[:4] == b"\x7fELF", path
    return int.from_bytes(header[18:20], "little")


class BuildScriptCase(ScriptCase):
    def setUp(self):
        super().setUp()
        shutil.copytree(ENGINE, self.path("Lumenquill"))
        # The launcher's web server travels with its assets.
        os.makedirs(self.path("assets"))
        shutil.copy(os.path.join(SOURCE_DIR, "assets", "webserver.py"), self.path("assets"))

    def command(self, function, stdin="", env=None, expect_code=0):
        out = self.run_script(FUNCTION_C, function, stdin=stdin, env=env, expect_code=expect_code)
        self.assertEqual(out[-1], "[welcome screen]", "the buttons were not shown again")
        return out

    def messages(self, out):
        return [line for line in out if line.startswith("[message]")]

    def compiled(self, out):
        """The sources a build compiled, as paths inside Lumenquill."""
        found = re.findall(r" -c (?:\.\./\.\./)?Lumenquill/(\S+)", "\n".join(self.steps(out)))
        return sorted(found)

    def steps(self, out):
        return [line for line in out if re.match(r"\[\d+/\d+\] ", line)]

    def path_without(self, *tools):
        """A PATH holding the usual commands but none of `tools`."""
        bin_dir = self.path("bin")
        os.makedirs(bin_dir)
        for folder in ("/usr/local/bin", "/usr/bin", "/bin"):
            for name in os.listdir(folder) if os.path.isdir(folder) else []:
                target = os.path.join(bin_dir, name)
                if name in tools or any(name.startswith(t) for t in tools) or os.path.exists(target):
                    continue
                os.symlink(os.path.join(folder, name), target)
        env = dict(os.environ)
        env["PATH"] = bin_dir
        return env


class Builds(BuildScriptCase):
    def test_make_windows_then_clean(self):
        self.write("build/notes.txt", "mine")
        out = self.command("make_windows")
        exe = self.read("build/windows/lumenquill.exe")
        self.assertEqual(exe[:2], b"MZ")
        self.assertEqual(self.messages(out), [])
        # Every step is shown with its number, the link last.
        steps = self.steps(out)
        self.assertEqual(len(steps), 4)
        self.assertIn("-o lumenquill.exe", steps[-1])
        bars = [line.split()[-1] for line in out if line.startswith("[") and line.endswith("%")]
        self.assertEqual(bars[0], "0%")
        self.assertEqual(bars[-1], "100%")
        self.assertIn("make windows: built build/windows/lumenquill.exe (0 errors, 0 warnings)", out)

        self.command("make_clean")
        self.assertFalse(os.path.exists(self.path("build", "windows")))
        self.assertEqual(os.listdir(self.path("build")), ["notes.txt"])
        self.assertEqual(sorted(os.listdir(self.path("Lumenquill"))), sorted(os.listdir(ENGINE)))

    def test_make_arm_linux_builds_an_arm_program(self):
        out = self.command("make_arm_linux")
        self.assertEqual(self.messages(out), [])
        self.assertEqual(elf_machine(self.path("build", "arm-linux", "lumenquill")), 40)

    def test_make_android_with_the_ndk_from_the_environment(self):
        clang = self.write("ndk/toolchains/llvm/prebuilt/linux-x86_64/bin/clang", FAKE_NDK_CLANG)
        os.chmod(clang, 0o755)
        os.symlink(clang, clang + "++")
        env = dict(os.environ, ANDROID_NDK_HOME=self.path("ndk"))
        out = self.command("make_android", env=env)
        self.assertEqual(self.messages(out), [])
        self.assertTrue(any("--target=aarch64-linux-android21" in line for line in out))
        self.assertTrue(os.path.exists(self.path("build", "android", "lumenquill")))

    def test_sources_in_sub_folders_are_built_and_linked(self):
        self.write("Lumenquill/render/deep/colour.c",
                   '#include "maths.h"\nint colour(void) { return add(1, 2); }\n')
        self.write("Lumenquill/main.c", '#include <stdio.h>\n#include "maths.h"\nint colour(void);\n'
                   'int main(void) { printf("%s %d\\n", greeting(), colour()); return 0; }\n')
        # Hidden folders are not the engine's sources.
        self.write("Lumenquill/.git/hooks/sample.c", "this is not C\n")
        out = self.command("make_arm_linux")
        self.assertEqual(self.compiled(out),
                         ["greeting.cpp", "main.c", "maths.c", "render/deep/colour.c"])
        self.assertTrue(os.path.exists(self.path("build/arm-linux/obj/render/deep/colour.c.o")))
        self.assertEqual(elf_machine(self.path("build", "arm-linux", "lumenquill")), 40)

    def test_rebuilds_exactly_what_changed(self):
        self.write("Lumenquill/only_c.c", "int only_c(void) { return 1; }\n")
        self.command("make_arm_linux")
        cases = [
            # (what changes, the sources compiled again, relinked)
            ("nothing", lambda: None, [], False),
            ("a source", lambda: self.touch("Lumenquill/maths.c"), ["maths.c"], True),
            ("a shared header", lambda: self.touch("Lumenquill/maths.h"),
             ["greeting.cpp", "main.c", "maths.c"], True),
            ("the C flags", lambda: self.write("build.txt", "cflags = -O1 -Wall\n"),
             ["main.c", "maths.c", "only_c.c"], True),
            ("a flag of another platform", lambda: self.write("build.txt", "cflags = -O1 -Wall\n"
                                                              "windows.cflags = -DWIN\n"), [], False),
            ("the link flags", lambda: self.write("build.txt", "cflags = -O1 -Wall\n"
                                                   "arm-linux.ldflags = -s\n"), [], True),
        ]
        for name, change, compiled, linked in cases:
            with self.subTest(name):
                change()
                out = self.command("make_arm_linux")
                self.assertEqual(self.compiled(out), compiled)
                self.assertEqual(any("-o lumenquill" in line for line in self.steps(out)), linked)
                if not compiled and not linked:
                    self.assertIn("make arm-linux: build/arm-linux/lumenquill is up to date", out)
                    self.assertEqual([line for line in out if line.endswith("%")][-1][-4:], "100%")

    def touch(self, name):
        os.utime(self.path(name))

    def test_compile_errors_give_exit_code_1_a_summary_and_the_whole_log(self):
        self.write("Lumenquill/src/broken.c", "int broken(void) { return undeclared_name; }\n")
        self.write("Lumenquill/src/noisy.c", "int noisy(void) { int unused; return 0; }\n")
        out = self.command("make_windows", expect_code=1)
        # The summary ends the output, just above the buttons.
        summary = out[out.index("make windows failed (1 error, 2 warnings)"):-1]
        self.assertRegex(summary[1], r"^  Lumenquill/src/broken\.c:1:\d+: error: .*undeclared_name")
        self.assertEqual(summary[2], "The whole output is in build/windows/build.log")
        self.assertEqual(len(self.messages(out)), 1)
        box = out[out.index(self.messages(out)[0]):]
        self.assertRegex(box[1], r"^Lumenquill/src/broken\.c:1:\d+: error: ")
        log = self.read("build/windows/build.log").decode()
        for text in ("undeclared_name", "unused variable", "-c ../../Lumenquill/src/noisy.c",
                     "make windows failed"):
            self.assertIn(text, log)
        # The other sources were still compiled; nothing was linked.
        self.assertFalse(os.path.exists(self.path("build", "windows", "lumenquill.exe")))
        self.assertTrue(os.path.exists(self.path("build", "windows", "obj", "maths.c.o")))

    def test_serial_build_without_ninja(self):
        env = self.path_without("ninja")
        self.write("Lumenquill/render/colour.c", "int colour(void) { return 3; }\n")
        out = self.command("make_arm_linux", env=env)
        self.assertTrue(any("installing Ninja" in line for line in out))
        self.assertEqual(self.compiled(out), ["greeting.cpp", "main.c", "maths.c", "render/colour.c"])
        self.assertEqual(elf_machine(self.path("build", "arm-linux", "lumenquill")), 40)
        self.assertIn("-c Lumenquill/render/colour.c", self.read("build/arm-linux/build.log").decode())

        self.write("Lumenquill/render/colour.c", "int colour(void) { return nope; }\n")
        out = self.command("make_arm_linux", env=env, expect_code=1)
        self.assertTrue(any(line.startswith("  Lumenquill/render/colour.c:1:") for line in out))

    def test_names_a_shell_or_ninja_reads_are_built_as_they_are(self):
        names = ("bad name.c", "x;touch pwned.c", "$(touch pwned2).c", "q'uote.c", 'd"q.c',
                 "sub dir/inner.c", "ok/x$(touch pwned3)/deep.c", "c:olon.c", "star*.c",
                 "ünïcödé.c")
        for number, name in enumerate(names):
            self.write(os.path.join("Lumenquill", name), f"int named{number}(void) {{ return 0; }}\n")
        # A line break would split the list of sources, and a compiler reads a backslash in its
        # response file as an escape: those two are skipped, with a line each.
        self.write("Lumenquill/ok/line\nbreak.c", "int broken(void) { return 0; }\n")
        self.write("Lumenquill/back\\slash.c", "int broken(void) { return 0; }\n")
        for env in (None, self.path_without("ninja")):
            with self.subTest("serial" if env else "ninja"):
                shutil.rmtree(self.path("build"), ignore_errors=True)
                out = self.command("make_arm_linux", env=env)
                skipped = [line for line in out if line.startswith("skipped ")]
                self.assertEqual(len(skipped), 2, skipped)
                self.assertTrue(all("control character" in line for line in skipped), skipped)
                for name in names:
                    self.assertTrue(os.path.exists(self.path("build/arm-linux/obj", name + ".o")),
                                    name)
                self.assertFalse(any(os.path.exists(self.path(p))
                                     for p in ("pwned", "pwned2", "pwned3", "pwned.c")))
                self.assertEqual(elf_machine(self.path("build", "arm-linux", "lumenquill")), 40)

    def test_hostile_trees_and_build_files_are_skipped_with_a_line(self):
        os.symlink("..", self.path("Lumenquill", "loop"))
        locked = self.path("Lumenquill", "locked")
        os.makedirs(locked)
        self.write("Lumenquill/locked/hidden.c", "int hidden(void) { return 0; }\n")
        os.chmod(locked, 0)
        self.write("build.txt", "# flags\n\ncflags = -O1 -Wall\nnonsense\ncolour = blue\n"
                   "cxxflags = -O2; touch pwned\nldflags = " + "x" * 5000 + "\n\x01\xff = \x80\n")
        out = self.command("make_arm_linux")
        said = "\n".join(out)
        if os.geteuid() != 0:
            self.assertIn("Lumenquill/locked", said)
        for number in (4, 5, 6, 7, 8):
            self.assertIn(f"build.txt line {number} skipped", said)
        self.assertFalse(os.path.exists(self.path("pwned")))
        self.assertIn("C flags: -O1 -Wall", out)
        self.assertIn("C++ flags: -O2 -Wall", out)
        self.assertTrue(os.path.exists(self.path("build", "arm-linux", "lumenquill")))

    def test_missing_toolchains_name_what_to_install(self):
        env = self.path_without("x86_64-w64-mingw32-", "arm-linux-gnueabihf-", "emcc", "em++")
        env["HOME"] = self.folder
        for key in ("ANDROID_NDK_HOME", "ANDROID_NDK_ROOT", "ANDROID_NDK"):
            env.pop(key, None)
        cases = {
            "make_windows": "gcc-mingw-w64-x86-64",
            "make_arm_linux": "gcc-arm-linux-gnueabihf",
            "make_webassembly": "emscripten",
            "make_android": "ANDROID_NDK_HOME",
        }
        for function, hint in cases.items():
            with self.subTest(function):
                out = self.command(function, env=env, expect_code=1)
                self.assertEqual(len(self.messages(out)), 1)
                self.assertIn(hint, "\n".join(out[out.index(self.messages(out)[0]):]))
        self.assertFalse(os.path.exists(self.path("build", "windows", "obj")))

    def test_a_file_in_place_of_the_build_folder_stops_with_a_message(self):
        self.write("build", "a file, not a folder")
        out = self.command("make_windows", expect_code=1)
        self.assertIn("The folder build could not be made", self.messages(out)[0])
        self.assertEqual(self.read("build"), b"a file, not a folder")

    def test_without_engine_folder_or_sources(self):
        shutil.rmtree(self.path("Lumenquill"))
        out = self.command("make_windows", expect_code=1)
        self.assertIn("no Lumenquill folder", self.messages(out)[0])
        os.makedirs(self.path("Lumenquill"))
        self.write("Lumenquill/readme.txt", "no sources here")
        out = self.command("make_windows", expect_code=1)
        self.assertIn("no C or C++ sources", self.messages(out)[0])


LOGGING_LAUNCHER = """#!/bin/sh
# Stands in for a compiler cache: notes the command it was handed, then runs it.
echo "$@" >>"$(dirname "$0")/launched.txt"
exec "$@"
"""


class Launchers(BuildScriptCase):
    def launched(self):
        try:
            with open(self.path("tools", "launched.txt")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def assert_three_compiles(self, commands):
        self.assertEqual(sorted(line.split()[0] for line in commands),
                         ["arm-linux-gnueabihf-g++", "arm-linux-gnueabihf-gcc",
                          "arm-linux-gnueabihf-gcc"])
        self.assertTrue(all(" -c " in line for line in commands), commands)

    def test_the_launcher_goes_before_every_compile_and_never_the_link(self):
        wrapper = self.write("tools/logcc", LOGGING_LAUNCHER)
        os.chmod(wrapper, 0o755)
        # The platform's own setting wins, even when it is empty (no launcher).
        self.write("build.txt", f"# launchers\nlauncher = {wrapper}\nwindows.launcher =\njobs = 3\n")
        out = self.command("make_arm_linux")
        self.assertEqual(self.messages(out), [])
        self.assertTrue(any(line.startswith("$ ") and "ninja" in line and " -j 3 " in line
                            for line in out), "jobs did not reach Ninja")
        compiles = self.launched()
        self.assert_three_compiles(compiles)
        self.assertEqual(elf_machine(self.path("build", "arm-linux", "lumenquill")), 40)

        self.command("make_windows")
        self.assertEqual(self.launched(), compiles)
        self.assertEqual(self.read("build/windows/lumenquill.exe")[:2], b"MZ")

        # Without Ninja the serial build puts it in front of its compiles too.
        self.command("make_clean")
        self.command("make_arm_linux", env=self.path_without("ninja"))
        self.assert_three_compiles(self.launched()[len(compiles):])

    def test_ccache_serves_a_clean_rebuild(self):
        env = dict(os.environ, CCACHE_DIR=self.path("ccache"))
        self.write("build.txt", "launcher = ccache\n")
        self.command("make_arm_linux", env=env)
        first = self.read("build/arm-linux/lumenquill")
        self.command("make_clean", env=env)
        self.assertFalse(os.path.exists(self.path("build", "arm-linux")))
        self.command("make_arm_linux", env=env)
        stats = dict(line.split("\t") for line in subprocess.run(
            ["ccache", "--print-stats"], env=env, capture_output=True, text=True,
            check=True).stdout.splitlines())
        hits = int(stats["direct_cache_hit"]) + int(stats["preprocessed_cache_hit"])
        self.assertEqual((hits, int(stats["cache_miss"])), (3, 3))
        self.assertEqual(self.read("build/arm-linux/lumenquill"), first)

    @unittest.skipIf(local_services.distccd_missing(), local_services.distccd_missing())
    def test_distcc_sends_every_compile_and_the_program_matches_a_local_build(self):
        self.command("make_arm_linux")
        local = self.read("build/arm-linux/lumenquill")
        self.command("make_clean")
        with local_services.Distccd(self.folder) as server:
            self.write("build.txt", f"launcher = distcc\ndistcc_hosts = {server.hosts}\n")
            # No fallback: a compile that did not reach the server fails the build.
            out = self.command("make_arm_linux", env=server.client_env())
            self.assertEqual(self.messages(out), [], "\n".join(out) + server.read_log())
            compiled = server.compiled()
        self.assertEqual(sorted(os.path.basename(name) for name in compiled),
                         ["greeting.cpp", "main.c", "maths.c"])
        self.assertEqual(self.read("build/arm-linux/lumenquill"), local)

    def test_values_a_shell_would_read_stop_the_build_naming_the_line(self):
        cases = [
            ("launcher = ccache -x\n", 1),
            ("# quoted\nlauncher = 'ccache'\n", 2),
            ('launcher = "ccache"\n', 1),
            ("launcher = ccache;touch pwned\n", 1),
            ("cflags = -O2\nlauncher = $(touch pwned)\n", 2),
            ("launcher = `touch pwned`\n", 1),
            ("launcher = ccache|tee pwned\n", 1),
            ("launcher = -fplugin=pwned\n", 1),
            ("launcher = /no/such/folder/ccache\n", 1),
            ("launcher = ccache\ndistcc_hosts = localhost;touch pwned\n", 2),
            ("distcc_hosts = $(touch pwned)\n", 1),
            ("distcc_hosts = 'localhost'\n", 1),
            ("jobs = 0\n", 1),
            ("jobs = many\n", 1),
            ("jobs = 4;touch pwned\n", 1),
        ]
        for text, line in cases:
            with self.subTest(text):
                self.write("build.txt", text)
                out = self.command("make_arm_linux", expect_code=1)
                self.assertEqual(len(self.messages(out)), 1)
                self.assertIn(f"line {line} of build.txt cannot be used", self.messages(out)[0])
                self.assertFalse(os.path.exists(self.path("build", "arm-linux", "obj")))
                self.assertFalse(os.path.exists(self.path("pwned")))

    def test_a_launcher_that_is_not_installed_names_what_to_install(self):
        env = self.path_without("ccache")
        cases = {"launcher = ccache\n": "sudo apt-get install ccache",
                 "\narm-linux.launcher = my-wrapper\n": "my-wrapper (line 2 of build.txt)\nis not installed"}
        for text, hint in cases.items():
            with self.subTest(text):
                self.write("build.txt", text)
                out = self.command("make_arm_linux", env=env, expect_code=1)
                self.assertEqual(len(self.messages(out)), 1)
                self.assertIn(hint, "\n".join(out[out.index(self.messages(out)[0]):]))
                self.assertFalse(os.path.exists(self.path("build", "arm-linux", "obj")))


# run_webserver in a launcher that stays until a line arrives on its input, so that the test can
# use the server while the launcher runs and see it end with the launcher.
SERVE_AND_WAIT = """
export void serve_and_wait()
{
    string line;
    run_webserver();
    line = gets();
}
"""


class ExitStatus(ScriptCase):
    def test_run_exits_with_the_int_result_of_the_function(self):
        cases = [("int", "return 0;", 0), ("int", "return 7;", 7), ("int", "return 125;", 125),
                 ("int", "return 126;", 1), ("int", "return -1;", 1), ("void", "return;", 0),
                 ("void", 'print("x");', 0), ("int", "int a[2]; a[5000000] = 1; return 0;", 2)]
        for kind, body, code in cases:
            with self.subTest(body):
                self.run_script(f"export {kind} main() {{ {body} }}\n", expect_code=code)


class WebServerCase(BuildScriptCase):
    def tearDown(self):
        # A server left by a failing test is stopped here; it was started by this test.
        try:
            with open(self.path("build", "webserver.pid")) as f:
                os.kill(int(f.read().strip()), signal.SIGTERM)
        except (OSError, ValueError):
            pass
        super().tearDown()


class WebServer(WebServerCase):

    def wait_closed(self, port, why):
        deadline = time.time() + 5
        while local_services.port_open(port):
            if time.time() > deadline:
                self.fail(why)
            time.sleep(0.1)

    @contextlib.contextmanager
    def serving(self):
        """Runs run_webserver in a launcher that stays; yields the server's port while it runs."""
        port = free_port()
        self.write("webserver-port.txt", f"{port}\n")
        with open(FUNCTION_C) as f:
            script = self.write("serve.c", f.read() + SERVE_AND_WAIT)
        with subprocess.Popen([LQSCRIPT, "run", "--stdlib", STDLIB, script, "serve_and_wait"],
                              cwd=self.folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True) as launcher:
            try:
                line = ""
                for line in launcher.stdout:
                    if line.startswith(("The web server runs at", "[message]")):
                        break
                self.assertEqual(line.strip(), f"The web server runs at http://127.0.0.1:{port}/")
                yield port
            finally:
                launcher.stdin.close()
                launcher.stdout.read()
                launcher.wait(timeout=30)

    def test_run_webserver_serves_build_web_and_ends_with_clean_or_the_launcher(self):
        self.write("build/web/index.html", "<p>the engine</p>")
        with self.serving() as port:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/index.html", timeout=10) as page:
                self.assertEqual(page.read(), b"<p>the engine</p>")
        self.wait_closed(port, "the web server outlived the launcher")

        with self.serving() as port:
            self.assertIn("stop webserver: the web server is stopped", self.command("stop_webserver"))
            self.wait_closed(port, "stop webserver left the web server running")
            self.assertFalse(os.path.exists(self.path("build", "webserver.pid")))
            self.assertTrue(os.path.exists(self.path("build", "web", "index.html")))

        with self.serving() as port:
            self.command("make_clean")
            self.assertFalse(os.path.exists(self.path("build", "web")))
            self.wait_closed(port, "make clean left the web server running")

    def test_make_webassembly_runs_in_a_browser(self):
        self.assertIsNone(local_services.chromium_missing())
        out = self.run_script(FUNCTION_C, "make_webassembly",
                              env=local_services.emscripten_env(EM_CACHE), timeout=300)
        self.assertEqual(self.messages(out), [])
        # The buttons again, with the web server's among them.
        self.assertEqual(out[-2:], ["[welcome screen]", "[button] run webserver"])
        with self.serving() as port:
            # The program's printf reaches the page's console: the wasm was loaded and main ran.
            console = local_services.page_console(f"http://127.0.0.1:{port}/index.html")
            self.assertIn("hello from the engine: 5", console)

    def test_nothing_to_serve(self):
        out = self.command("run_webserver")
        self.assertIn("make webassembly first", self.messages(out)[0])


def group_members(group):
    """The processes of a process group that can still act (not ended and waiting to be reaped)."""
    members = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] not in "ZX":
            members.append(int(name))
    return members


class ServeUntilStopped(WebServerCase):
    """`lqscript run function.c run_webserver` serves until it is stopped, and leaves nothing."""

    def setUp(self):
        super().setUp()
        self.write("build/web/index.html", "<p>the engine</p>")
        self.port = free_port()
        self.write("webserver-port.txt", f"{self.port}\n")

    def serve(self, options=(), stdin=subprocess.DEVNULL):
        return subprocess.Popen([LQSCRIPT, "run", *options, "--stdlib", STDLIB, FUNCTION_C,
                                 "run_webserver"], cwd=self.folder, stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def served_group(self):
        """Checks the page is served; the web server's process group."""
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/index.html", timeout=10) as page:
            self.assertEqual(page.read(), b"<p>the engine</p>")
        with open(self.path("build", "webserver.pid")) as f:
            return os.getpgid(int(f.read()))

    def assert_all_gone(self, group):
        self.assertFalse(local_services.port_open(self.port), "the port is still served")
        self.assertEqual(group_members(group), [], "the server's group outlived lqscript")

    def test_serves_until_a_signal_the_time_limit_or_the_servers_own_end(self):
        elsewhere = lambda launcher: self.command("stop_webserver")  # noqa: E731
        cases = [("SIGINT", lambda launcher: launcher.send_signal(signal.SIGINT), (),
                  -signal.SIGINT, "lqscript: SIGINT: stopping the web server"),
                 ("SIGTERM", lambda launcher: launcher.terminate(), (),
                  -signal.SIGTERM, "lqscript: SIGTERM: stopping the web server"),
                 ("stop_webserver", elsewhere, (), 0, "lqscript: the web server has ended"),
                 ("--max-seconds", lambda launcher: None, ("--max-seconds", "4"), 124,
                  "lqscript: the run reached --max-seconds; the web server is stopped")]
        for name, stop, options, code, last in cases:
            with self.subTest(name), self.serve(options) as launcher:
                line = launcher.stderr.readline()
                self.assertEqual(line.strip(), f"lqscript: serving http://127.0.0.1:{self.port}/ "
                                 "until stopped: send SIGINT (Ctrl-C) or SIGTERM")
                group = self.served_group()
                time.sleep(0.3)
                self.assertIsNone(launcher.poll(), "lqscript did not keep serving")
                stop(launcher)
                self.assertEqual(launcher.wait(timeout=20), code)
                self.assertEqual(launcher.stderr.read().strip().splitlines()[-1], last)
                self.assertTrue(launcher.stdout.read().rstrip().endswith("[button] run webserver"))
                self.assert_all_gone(group)

    def test_escape_or_ctrl_c_on_the_terminal_stops_the_server(self):
        for key, code in ((b"\x1b", 0), (b"\x03", -signal.SIGINT)):
            with self.subTest(key=key):
                pid, terminal = pty.fork()
                if pid == 0:
                    os.chdir(self.folder)
                    os.execv(LQSCRIPT, [LQSCRIPT, "run", "--stdlib", STDLIB, FUNCTION_C,
                                        "run_webserver"])
                try:
                    seen = b""
                    while b"until stopped" not in seen:
                        seen += os.read(terminal, 4096)
                    self.assertIn(b"until stopped: press Escape or Ctrl-C", seen)
                    group = self.served_group()
                    side = os.open(os.readlink(f"/proc/{pid}/fd/0"), os.O_RDWR | os.O_NOCTTY)
                    self.addCleanup(os.close, side)
                    # An arrow key starts with Escape too, and stops nothing.
                    os.write(terminal, b"\x1b[A")
                    time.sleep(0.5)
                    self.assertEqual(os.waitpid(pid, os.WNOHANG), (0, 0))
                    os.write(terminal, key)
                    _, status = os.waitpid(pid, 0)
                    pid = 0
                    self.assertEqual(os.waitstatus_to_exitcode(status), code)
                    self.assert_all_gone(group)
                    # The terminal reads lines and echoes again.
                    lflag = termios.tcgetattr(side)[3]
                    self.assertEqual(lflag & (termios.ICANON | termios.ECHO),
                                     termios.ICANON | termios.ECHO)
                finally:
                    if pid:
                        os.kill(pid, signal.SIGKILL)
                        os.waitpid(pid, 0)
                    os.close(terminal)

    def test_failed_starts_leave_nothing(self):
        # The port is taken: the script says so, and nothing waits.
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", self.port))
            taken.listen()
            out = self.run_script(FUNCTION_C, "run_webserver", timeout=30)
            self.assertIn(f"is port {self.port} in use?", self.messages(out)[0])
        # Interrupted while it starts: the starting server goes with lqscript.
        with self.serve() as launcher:
            deadline = time.time() + 10
            while not os.path.exists(self.path("build", "webserver.pid")):
                self.assertLess(time.time(), deadline, "the server never started")
                time.sleep(0.01)
            with open(self.path("build", "webserver.pid")) as f:
                group = os.getpgid(int(f.read()))
            launcher.send_signal(signal.SIGINT)
            self.assertEqual(launcher.wait(timeout=20), -signal.SIGINT)
            self.assert_all_gone(group)


class Update(BuildScriptCase):
    def setUp(self):
        super().setUp()
        self.served = self.path("served")
        os.makedirs(self.served)
        with zipfile.ZipFile(os.path.join(self.served, "engine.zip"), "w") as archive:
            archive.writestr("main.c", "int main(void) { return 2; }\n")
            archive.writestr("extra/VERSION", "2\n")
        data = io.BytesIO()
        with tarfile.open(fileobj=data, mode="w:gz") as archive:
            info = tarfile.TarInfo("VERSION")
            info.size = 2
            archive.addfile(info, io.BytesIO(b"3\n"))
        with open(os.path.join(self.served, "engine.tgz"), "wb") as out:
            out.write(data.getvalue())

    def test_update_from_a_zip_and_a_tgz_archive(self):
        with LocalServer(self.served) as server:
            self.write("update-url.txt", "  " + server.url("/engine.zip?version=2") + "  \r\n")
            out = self.command("update_lumenquill", stdin="y\n")
            self.assertEqual(self.messages(out), [])
            # The question names the address itself.
            self.assertIn(server.url("/engine.zip?version=2"), "\n".join(out))
            self.assertEqual(self.read("Lumenquill/main.c"), b"int main(void) { return 2; }\n")
            self.assertEqual(self.read("Lumenquill/extra/VERSION"), b"2\n")
            # The engine is what the archive holds; the one before it stays beside it.
            self.assertFalse(os.path.exists(self.path("Lumenquill", "maths.c")))
            self.assertTrue(os.path.exists(self.path("Lumenquill.previous", "maths.c")))

            self.write("update-url.txt", server.url("/engine.tgz"))
            self.command("update_lumenquill", stdin="y\n")
            self.assertEqual(self.read("Lumenquill/VERSION"), b"3\n")
        for archive in ("lumenquill-update.zip", "lumenquill-update.tar.gz"):
            self.assertFalse(os.path.exists(self.path(archive)))

    def test_cancel_and_failures_change_nothing(self):
        before = sorted(os.listdir(self.path("Lumenquill")))
        with LocalServer(self.served) as server:
            self.write("update-url.txt", server.url("/engine.zip"))
            out = self.command("update_lumenquill", stdin="n\n", expect_code=1)
            self.assertIn("update lumenquill: cancelled", out)
            self.assertEqual(server.requests, [])

            self.write("update-url.txt", server.url("/missing.zip"))
            out = self.command("update_lumenquill", stdin="y\n", expect_code=1)
            self.assertIn("The download failed", self.messages(out)[0])

            with open(os.path.join(self.served, "broken.zip"), "wb") as broken:
                broken.write(b"PK\x03\x04 this is no zip archive")
            self.write("update-url.txt", server.url("/broken.zip"))
            out = self.command("update_lumenquill", stdin="y\n", expect_code=1)
            self.assertIn("could not be read", self.messages(out)[0])
            self.assertFalse(os.path.exists(self.path("lumenquill-update.zip")))

        addresses = {"ftp://example.org/engine.zip": "must start with",
                     "http://127.0.0.1:9/engine.rar": "must name",
                     "": "must start with"}
        for address, complaint in addresses.items():
            with self.subTest(address):
                self.write("update-url.txt", address + "\n")
                out = self.command("update_lumenquill", expect_code=1)
                self.assertIn(complaint, self.messages(out)[0])
        os.remove(self.path("update-url.txt"))
        out = self.command("update_lumenquill", expect_code=1)
        self.assertIn("Create the text file", self.messages(out)[0])
        self.assertEqual(sorted(os.listdir(self.path("Lumenquill"))), before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
