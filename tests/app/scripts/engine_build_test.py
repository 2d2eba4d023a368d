#!/usr/bin/env python3
"""The build commands of assets/function.c on engines built like real ones: a CMake project, and
a plain tree described by build.txt. Each is built with `lqscript run` for every platform whose
toolchain is installed and the product is run: natively, under Wine, under qemu-arm and in a
headless Chromium. A test whose tool is missing says so and is skipped."""
import functools
import http.server
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import threading
import unittest

from lqtest import FUNCTION_C, LQSCRIPT, SOURCE_DIR, ScriptCase

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
import local_services  # noqa: E402

FIXTURES = os.path.join(SOURCE_DIR, "tests", "e2e", "fixtures")
BUILD_DIR = os.path.dirname(os.path.dirname(LQSCRIPT))
EM_CACHE = os.path.join(BUILD_DIR, "emscripten-cache")
WINE_PREFIX = os.path.join(BUILD_DIR, "wineprefix-scripts")
ARM_SYSROOT = "/usr/arm-linux-gnueabihf"

FAKE_NDK_CLANG = """#!/bin/sh
# Stands in for the NDK's clang: drops the target option and compiles for this machine.
for a; do shift; case "$a" in --target=*) ;; *) set -- "$@" "$a";; esac; done
case "$0" in *++) exec c++ "$@";; esac
exec cc "$@"
"""

# Stands in for the NDK's CMake toolchain: says what it was given and uses the fake clang.
FAKE_NDK_TOOLCHAIN = """
message(STATUS "fake NDK toolchain: ABI ${ANDROID_ABI}, platform ${ANDROID_PLATFORM}")
set(ANDROID TRUE)
set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/../../toolchains/llvm/prebuilt/linux-x86_64/bin/clang)
"""

LOGGING_LAUNCHER = """#!/bin/sh
echo "$@" >>"$(dirname "$0")/launched.txt"
exec "$@"
"""


def elf_machine(path):
    with open(path, "rb") as f:
        header = f.read(20)
    return int.from_bytes(header[18:20], "little") if header[:4] == b"\x7fELF" else None


def has_debug_info(path):
    with open(path, "rb") as f:
        return b".debug_info" in f.read()


class EngineCase(ScriptCase):
    engine = None

    def setUp(self):
        super().setUp()
        shutil.copytree(os.path.join(FIXTURES, self.engine), self.path("Lumenquill"))
        # The launcher's own CMake toolchain files travel with its assets.
        shutil.copytree(os.path.join(SOURCE_DIR, "assets", "cmake"), self.path("assets", "cmake"))

    def build(self, function, env=None, expect_code=0):
        env = local_services.emscripten_env(EM_CACHE, env)
        out = self.run_script(FUNCTION_C, function, env=env, expect_code=expect_code, timeout=300)
        self.assertIn("[welcome screen]", out[-2:], "the buttons were not shown again")
        return out

    def messages(self, out):
        return [line for line in out if line.startswith("[message]")]

    def message(self, out):
        """The one message box of a build, with its further lines."""
        boxes = self.messages(out)
        self.assertEqual(len(boxes), 1, "\n".join(out))
        start = out.index(boxes[0])
        return "\n".join(out[start:out.index("[welcome screen]", start)])

    def path_without(self, *tools):
        bin_dir = self.path("bin")
        os.makedirs(bin_dir, exist_ok=True)
        for folder in ("/usr/local/bin", "/usr/bin", "/bin"):
            for name in os.listdir(folder) if os.path.isdir(folder) else []:
                target = os.path.join(bin_dir, name)
                if name not in tools and not os.path.exists(target):
                    os.symlink(os.path.join(folder, name), target)
        return dict(os.environ, PATH=bin_dir)

    # ---- running the products ----

    def need(self, tool, package):
        if not shutil.which(tool):
            self.skipTest(f"{tool} is not installed (Debian package {package})")

    def run_program(self, platform, program):
        """Runs a built program the way its platform needs and returns what it printed."""
        path = self.path(program)
        if platform == "linux":
            command = [path]
        elif platform == "arm-linux":
            self.assertEqual(elf_machine(path), 40, "not an ARM program")
            self.need("qemu-arm", "qemu-user")
            command = ["qemu-arm", "-L", ARM_SYSROOT, path]
        elif platform == "windows":
            with open(path, "rb") as f:
                self.assertEqual(f.read(2), b"MZ")
            self.need("wine", "wine")
            command = ["wine", path]
        else:
            return self.run_page(os.path.dirname(path))
        env = dict(os.environ, WINEPREFIX=WINE_PREFIX, WINEDEBUG="-all")
        run = subprocess.run(command, capture_output=True, text=True, timeout=120, env=env,
                             stdin=subprocess.DEVNULL)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout.replace("\r\n", "\n").strip()

    def run_page(self, folder):
        """Loads the web build's index.html in a headless Chromium; what the page printed."""
        missing = local_services.chromium_missing()
        if missing:
            self.skipTest(missing)
        handler = functools.partial(QuietHandler, directory=folder)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            port = server.server_address[1]
            return "\n".join(local_services.page_console(f"http://127.0.0.1:{port}/index.html"))
        finally:
            server.shutdown()
            server.server_close()

    def build_and_run(self, platform, program, expected):
        function = "make_" + platform.replace("-", "_")
        if platform == "windows":
            self.need("x86_64-w64-mingw32-gcc", "gcc-mingw-w64-x86-64")
        if platform == "arm-linux":
            self.need("arm-linux-gnueabihf-gcc", "gcc-arm-linux-gnueabihf")
        if platform == "webassembly":
            self.need("emcc", "emscripten")
        out = self.build(function)
        self.assertEqual(self.messages(out), [], "\n".join(out))
        self.assertIn(expected, self.run_program(platform, program))
        return out


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class CMakeProjects(EngineCase):
    engine = "cmake-engine"

    def setUp(self):
        super().setUp()
        if not shutil.which("cmake"):
            self.skipTest("cmake is not installed (Debian package cmake)")

    def test_every_platform_builds_the_project_and_its_program_runs(self):
        self.write("build.txt", "cmake = -DDEMO_FEATURE=ON\nprogram = demo\n")
        cases = [
            ("linux", "build/linux/demo", "demo on posix, feature on, core 10"),
            ("windows", "build/windows/demo.exe", "demo on windows, feature on, core 10"),
            ("arm-linux", "build/arm-linux/demo", "demo on posix, feature on, core 10"),
            ("webassembly", "build/web/demo.js", "demo on web, feature on, core 10"),
        ]
        for platform, program, expected in cases:
            with self.subTest(platform):
                out = self.build_and_run(platform, program, expected)
                folder = os.path.dirname(program)
                built = [line for line in out if " built " in line]
                self.assertEqual(built, [f"make {platform}: built {program} (0 errors, 0 warnings)"])
                self.assertTrue(any(line.startswith("Also built: " + folder + "/tool")
                                    for line in out))
                # The program is recorded for the commands that run it.
                self.assertEqual(self.read(folder + "/.launcher-program").decode(), program + "\n")
                # The file that is only included was not compiled on its own.
                self.assertNotIn("table_part.c -o", self.read(folder + "/build.log").decode())

    def test_the_web_page_packs_the_assets_and_is_linked_again_when_they_change(self):
        self.need("emcc", "emscripten")
        self.write("Lumenquill/data/a.txt", "first asset")
        self.write("build.txt", "cmake = -DDEMO_FEATURE=ON\nprogram = demo\nassets = data\n")
        self.build("make_webassembly")
        self.assertIn(b"first asset", self.read("build/web/demo.data"))
        self.assertFalse(os.path.exists(self.path("build/web/data")))
        out = self.build("make_webassembly")
        self.assertIn("make webassembly: build/web/demo.js is up to date", out)
        self.write("Lumenquill/data/a.txt", "second asset")
        later = os.stat(self.path("build/web/demo.js")).st_mtime + 2
        os.utime(self.path("Lumenquill/data/a.txt"), (later, later))
        out = self.build("make_webassembly")
        self.assertIn("make webassembly: the assets changed: linking the page again", out)
        self.assertIn("make webassembly: built build/web/demo.js (0 errors, 0 warnings)", out)
        self.assertIn(b"second asset", self.read("build/web/demo.data"))

    def test_a_program_folder_with_a_space_and_letters_builds(self):
        # CMake is given the program folder's full path (the toolchain, the launcher).
        base = self.folder
        folder = os.path.join(base, "a b", "ünï $x")
        os.makedirs(folder)
        for name in ("Lumenquill", "assets"):
            os.rename(os.path.join(base, name), os.path.join(folder, name))
        self.folder = folder
        try:
            logcc = self.write("tools/logcc", LOGGING_LAUNCHER)
            os.chmod(logcc, 0o755)
            self.write("build.txt", "launcher = tools/logcc\ncmake = -DDEMO_FEATURE=ON\n"
                       "program = demo\n")
            self.build_and_run("linux", "build/linux/demo", "demo on posix, feature on, core 10")
            self.assertTrue(os.path.getsize(self.path("tools", "launched.txt")) > 0)
        finally:
            self.folder = base

    def test_configured_once_rebuilt_incrementally_and_debug_beside_release(self):
        logcc = self.write("tools/logcc", LOGGING_LAUNCHER)
        os.chmod(logcc, 0o755)
        # A launcher written as a path is a program inside the launcher's folder.
        self.write("build.txt", "launcher = tools/logcc\ncflags = -Wshadow\ncmake = -DDEMO_FEATURE=ON\n")
        out = self.build("make_linux")
        self.assertTrue(any(line.startswith("$ ") and "cmake -S Lumenquill -B build/linux" in line
                            and "CMAKE_BUILD_TYPE=Release" in line for line in out))
        # The console names the sources; the log has their commands.
        compiles = [line for line in self.read("build/linux/build.log").decode().splitlines()
                    if re.match(r"\[\d+/\d+\] .* -c ", line)]
        self.assertTrue(compiles and all("-Wshadow" in line for line in compiles), compiles)
        with open(self.path("tools", "launched.txt")) as f:
            self.assertEqual(len(f.read().splitlines()), len(compiles))
        # Without program, the first executable CMake lists.
        self.assertIn("make linux: built build/linux/tool (0 errors, 0 warnings)", out)

        cases = [
            # (what changes, configured again, the expected output of demo)
            ("nothing", lambda: None, False, "feature on"),
            ("a source", lambda: os.utime(self.path("Lumenquill", "main.c")), False, "feature on"),
            ("the project", lambda: os.utime(self.path("Lumenquill", "CMakeLists.txt")), False,
             "feature on"),
            # An option taken out of build.txt is gone from the build too.
            ("build.txt", lambda: self.write("build.txt", "launcher = tools/logcc\ncflags = -Wshadow\n"),
             True, "feature off"),
        ]
        for name, change, configured, expected in cases:
            with self.subTest(name):
                change()
                out = self.build("make_linux")
                self.assertEqual(any(line.startswith("$ ") and " cmake -S " in " " + line
                                     for line in out), configured)
                if name == "nothing":
                    self.assertIn("make linux: build/linux/tool is up to date", out)
                self.assertIn(expected, self.run_program("linux", "build/linux/demo"))

        # A target renamed in the project: Ninja configures again, and the program is the new one.
        project = self.read("Lumenquill/CMakeLists.txt").decode()
        self.write("Lumenquill/CMakeLists.txt", project.replace("add_executable(tool ", "add_executable(helper "))
        self.assertIn("make linux: built build/linux/helper (0 errors, 0 warnings)", self.build("make_linux"))

        release = os.stat(self.path("build", "linux", "demo")).st_mtime_ns
        self.write("build.txt", "config = debug\nlinux.program = demo\n")
        out = self.build("make_linux")
        self.assertIn("make linux: built build/linux-debug/demo (0 errors, 0 warnings)", out)
        self.assertTrue(any("CMAKE_BUILD_TYPE=Debug" in line for line in out))
        self.assertTrue(has_debug_info(self.path("build", "linux-debug", "demo")))
        self.assertFalse(has_debug_info(self.path("build", "linux", "demo")))
        self.assertEqual(os.stat(self.path("build", "linux", "demo")).st_mtime_ns, release)

        self.build("make_clean")
        self.assertFalse(os.path.exists(self.path("build", "linux")))
        self.assertFalse(os.path.exists(self.path("build", "linux-debug")))

    def test_android_gets_the_ndk_toolchain_and_its_options(self):
        ndk = self.path("ndk")
        clang = self.write("ndk/toolchains/llvm/prebuilt/linux-x86_64/bin/clang", FAKE_NDK_CLANG)
        os.chmod(clang, 0o755)
        os.symlink(clang, clang + "++")
        self.write("ndk/build/cmake/android.toolchain.cmake", FAKE_NDK_TOOLCHAIN)
        out = self.build("make_android", env=dict(os.environ, ANDROID_NDK_HOME=ndk))
        self.assertEqual(self.messages(out), [], "\n".join(out))
        configure = next(line for line in out if line.startswith("$ cmake "))
        self.assertIn(f"-DCMAKE_TOOLCHAIN_FILE={ndk}/build/cmake/android.toolchain.cmake", configure)
        self.assertIn("-- fake NDK toolchain: ABI arm64-v8a, platform android-21", out)
        self.assertIn("demo on android", self.run_program("linux", "build/android/demo"))

    def test_project_faults_fail_with_exit_1_and_their_message(self):
        cases = [
            ("a program that is no target", None, "\nprogram = nosuch\n",
             "line 2 of build.txt cannot be used:\nnosuch\nThe CMake project has no executable "
             "target nosuch.\nIts executables: tool demo"),
            ("a CMake error",
             "cmake_minimum_required(VERSION 3.13)\nproject(broken C)\n"
             "message(FATAL_ERROR \"the engine needs its assets\")\n", "",
             "Lumenquill/CMakeLists.txt:3: error: the engine needs its assets"),
            ("no executable",
             "cmake_minimum_required(VERSION 3.13)\nproject(lib C)\nadd_library(core STATIC tool.c)\n",
             "", "makes no executable"),
        ]
        for name, project, config, expected in cases:
            with self.subTest(name):
                shutil.rmtree(self.path("build"), ignore_errors=True)
                if project:
                    self.write("Lumenquill/CMakeLists.txt", project)
                self.write("build.txt", config)
                out = self.build("make_linux", expect_code=1)
                self.assertIn(expected, self.message(out))
                if name == "a CMake error":
                    # The summary counts it with its file and line.
                    self.assertIn("make linux failed (1 error, 0 warnings)", out)
                    self.assertIn("  " + expected, out)

        out = self.build("make_linux", env=self.path_without("cmake"), expect_code=1)
        self.assertIn("sudo apt-get install cmake", self.message(out))


class PlainTrees(EngineCase):
    engine = "plain-engine"
    CONFIG = ("include = include\n"
              "define = ENGINE_NAME=plain ENGINE_FEATURE\n"
              'cflags = -O2 -Wall -Ivendor "-DSUM=1 + 2" -DPAREN=(4)\n'
              "exclude = third_party/**/*_part.c\n"
              "windows.exclude = platform/posix platform/web\n"
              "linux.exclude = platform/windows platform/web\n"
              "arm-linux.exclude = platform/windows platform/web\n"
              "webassembly.exclude = platform/windows platform/posix\n")

    def setUp(self):
        super().setUp()
        self.write("vendor/vendor.h", '#define VENDOR "vendored"\n')
        self.write("build.txt", self.CONFIG)

    def compiled(self, out):
        return sorted(re.findall(r"^\[\d+/\d+\] Lumenquill/(\S+)$", "\n".join(out), re.M))

    def test_a_described_tree_builds_and_runs_on_every_platform(self):
        cases = [
            ("linux", "build/linux/lumenquill", "posix"),
            ("windows", "build/windows/lumenquill.exe", "windows"),
            ("arm-linux", "build/arm-linux/lumenquill", "posix"),
            ("webassembly", "build/web/index.js", "web"),
        ]
        for platform, program, system in cases:
            with self.subTest(platform):
                out = self.build_and_run(platform, program,
                                         f"plain on {system}, table 10, loud, vendored")
                self.assertEqual(self.compiled(out), [
                    "main.c", f"platform/{system}/platform.c", "third_party/lib/table.c",
                    "util/shout.cc"])

    def test_debug_builds_beside_release(self):
        self.build("make_linux")
        release = self.read("build/linux/lumenquill")
        self.assertFalse(has_debug_info(self.path("build", "linux", "lumenquill")))
        self.write("build.txt", self.CONFIG + "linux.config = debug\n")
        out = self.build("make_linux")
        self.assertIn("make linux: built build/linux-debug/lumenquill (0 errors, 0 warnings)", out)
        log = self.read("build/linux-debug/build.log").decode().splitlines()
        compiles = [line for line in log if " -c " in line]
        self.assertTrue(compiles and all(" -O0 -g " in line for line in compiles), compiles)
        self.assertTrue(has_debug_info(self.path("build", "linux-debug", "lumenquill")))
        self.assertEqual(self.read("build/linux/lumenquill"), release)
        # Another platform's config is not this one's.
        out = self.build("make_arm_linux")
        self.assertIn("make arm-linux: built build/arm-linux/lumenquill (0 errors, 0 warnings)", out)

    def test_a_build_that_cannot_run_is_never_up_to_date(self):
        self.build("make_linux")
        # A source link that leads nowhere is no source: it is named, and nothing changed.
        os.symlink("nowhere.c", self.path("Lumenquill", "gone.c"))
        out = self.build("make_linux")
        self.assertIn('skipped "gone.c": not a regular file', out)
        self.assertIn("make linux: build/linux/lumenquill is up to date", out)
        # A header the sources include has gone: they are compiled again, and fail.
        os.remove(self.path("Lumenquill", "include", "engine.h"))
        out = self.build("make_linux", expect_code=1)
        self.assertFalse(any("up to date" in line for line in out))
        self.assertIn("engine.h", self.message(out))

    def test_values_that_cannot_be_used_stop_the_build_naming_the_line(self):
        cases = [
            ("include = ../outside\n", 1, ".. would leave the Lumenquill folder"),
            ("\ninclude = /etc\n", 2, "inside the Lumenquill folder"),
            ("include = nosuch\n", 1, "there is no folder Lumenquill/nosuch"),
            ('include = "include\n', 1, "is not closed"),
            ("exclude = platform/../..\n", 1, ".. would leave"),
            ("exclude = /etc/*\n", 1, "inside the Lumenquill folder"),
            ("define = 1BAD\n", 1, "a define is NAME"),
            ("define = A=$(touch pwned)\n", 1, "printable ASCII characters other than"),
            ("define = 'A;touch pwned'\n", 1, "printable ASCII characters other than"),
            ("cmake = -P pwned.cmake\n", 1, "-DNAME=VALUE"),
            ("program = a/b\n", 1, "program names one executable target"),
            ("config = fast\n", 1, "config is release or debug"),
            ("linux.config = debug release\n", 1, "config takes one word"),
        ]
        for text, line, why in cases:
            with self.subTest(text):
                self.write("build.txt", text)
                out = self.build("make_linux", expect_code=1)
                box = self.message(out)
                self.assertIn(f"line {line} of build.txt cannot be used", box)
                self.assertIn(why, box)
                self.assertFalse(os.path.exists(self.path("build", "linux", "obj")))
                self.assertFalse(os.path.exists(self.path("pwned")))

    def test_patterns_that_match_nothing_or_everything(self):
        self.write("build.txt", self.CONFIG + "exclude = nothing/* third_party/**/*_part.c\n")
        out = self.build("make_linux")
        self.assertIn("exclude: nothing/* matches no source", out)
        self.write("build.txt", "exclude = **\n")
        out = self.build("make_linux", expect_code=1)
        self.assertIn("every source in the Lumenquill folder is excluded", self.message(out))
        # A value too long for a line is skipped, named, and the rest of build.txt still counts.
        self.write("build.txt", self.CONFIG + "define = " + "A" * 1200 + "\n")
        out = self.build("make_linux")
        self.assertIn("build.txt line 9 skipped: longer than 1000 characters", out)


# Runs the build script's own helpers on the lines of cases.txt ("pattern<TAB>path" or a value)
# and writes one answer a line to answers.txt.
HELPERS = """
export void check_globs()
{
    string answers = "";
    int tab;
    lines_begin("cases.txt");
    while (next_line(1000))
    {
        tab = find_text(line_text, "\\t");
        answers = answers + string(glob_at(text_range(line_text, 0, tab - 1), 0, text_from(line_text, tab + 1), 0)) + "\\n";
    }
    SaveStringToFile("answers.txt", answers);
}

export void check_words()
{
    string answers = "";
    string quoted_line;
    detect_system();
    lines_begin("cases.txt");
    while (next_line(1000))
    {
        quoted_line = "";
        words_begin(split_words(line_text));
        if (strlen(words_problem) > 0)
            answers = answers + "echo problem\\n";
        else
        {
            while (next_word())
                quoted_line = quoted_line + " " + shell_word(word);
            answers = answers + "printf '[%s]' ''" + quoted_line + "; echo\\n";
        }
    }
    SaveStringToFile("answers.txt", answers);
}
"""


def glob_reference(pattern, path):
    """Our patterns as a regular expression: * and ? within a folder name, ** across folders,
    and a pattern that matches a folder matches what is inside it."""
    regex, i = "", 0
    while i < len(pattern):
        if pattern.startswith("**/", i):
            regex, i = regex + "(?:.*/)?", i + 3
        elif pattern.startswith("**", i):
            regex, i = regex + ".*", i + 2
        elif pattern[i] == "*":
            regex, i = regex + "[^/]*", i + 1
        elif pattern[i] == "?":
            regex, i = regex + "[^/]", i + 1
        else:
            regex, i = regex + re.escape(pattern[i]), i + 1
    return re.fullmatch(regex + "(?:/.*)?", path) is not None


class Helpers(ScriptCase):
    """The matcher of exclude and the splitting and quoting of build.txt values, against a
    reference, on a table of cases and on generated ones."""

    def answers(self, function, cases):
        with open(FUNCTION_C) as f:
            script = self.write("helpers.c", f.read() + HELPERS)
        self.write("cases.txt", "".join(case + "\n" for case in cases))
        self.run_script(script, function)
        return self.read("answers.txt").decode().splitlines()

    def test_exclude_patterns_match_as_documented(self):
        table = [("platform/*", "platform/win/x.c", True), ("platform/*", "platformx/a.c", False),
                 ("*.c", "a.c", True), ("*.c", "sub/a.c", False), ("**/*.c", "a.c", True),
                 ("**/*.c", "a/b/c.c", True), ("third_party/**/*_part.c", "third_party/x_part.c", True),
                 ("third_party/**/*_part.c", "third_party/a/b/x_part.c", True),
                 ("third_party/**/*_part.c", "third_party/a/b/x_part.cc", False),
                 ("a?c", "abc", True), ("a?c", "a/c", False), ("src", "src/a.c", True),
                 ("src", "srcs/a.c", False), ("**", "any/thing.c", True), ("a/**", "a", False)]
        rng = random.Random(21)
        generated = []
        for _ in range(400):
            pattern = "".join(rng.choice(["a", "b", "/", "*", "**", "?", ".c"])
                              for _ in range(rng.randint(1, 6)))
            path = "/".join("".join(rng.choice("ab.c") for _ in range(rng.randint(1, 3)))
                            for _ in range(rng.randint(1, 3)))
            generated.append((pattern, path, glob_reference(pattern, path)))
        cases = table + generated
        got = self.answers("check_globs", [f"{pattern}\t{path}" for pattern, path, _ in cases])
        self.assertEqual(len(got), len(cases))
        for (pattern, path, expected), answer in zip(cases, got):
            with self.subTest(pattern=pattern, path=path):
                self.assertEqual(answer == "1", expected)
        for pattern, path, expected in table:
            self.assertEqual(glob_reference(pattern, path), expected, (pattern, path))

    def test_values_reach_the_shell_word_for_word(self):
        table = ["-O2 -Wall", '"-DTITLE=My Game" -g', "-DQ='it''s'", "a\\ b", "-DX=(1) -DY=#z *",
                 "'unclosed", "tab\tsep", '"a\\"b" c', "''", '-DS=\\"x\\"', "ends\\"]
        rng = random.Random(23)
        alphabet = "ab -=\"'\\()#*?[]{}!~^,:@+./"
        generated = ["".join(rng.choice(alphabet) for _ in range(rng.randint(0, 14)))
                     for _ in range(300)]
        cases = table + generated
        # Each value becomes one printf line of the shell: its words, each in brackets.
        script = self.answers("check_words", cases)
        run = subprocess.run(["sh", "-c", "\n".join(script)], capture_output=True, text=True,
                             cwd=self.folder)
        printed = run.stdout.splitlines()
        self.assertEqual(len(printed), len(cases), run.stderr)
        for value, got in zip(cases, printed):
            with self.subTest(value=value):
                try:
                    expected = "[]" + "".join(f"[{w}]" for w in shlex.split(value))
                except ValueError:
                    expected = "problem"
                self.assertEqual(got, expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
