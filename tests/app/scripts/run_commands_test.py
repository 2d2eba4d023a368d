#!/usr/bin/env python3
"""The run commands of assets/function.c through `lqscript run`: the recorded program of a build
is run natively, under Wine and under qemu-arm, with nothing to read, and its exit status is
the command's."""
import json
import os
import shutil
import socket
import time
import unittest

from engine_build_test import EM_CACHE, FIXTURES, WINE_PREFIX, EngineCase
from lqtest import FUNCTION_C, SOURCE_DIR
import local_services

# Reads its standard input (which must be empty) and ends with 3.
PROGRAM = r"""#include <stdio.h>
int main(void) {
    printf("program ran, input %s\n", getchar() == EOF ? "empty" : "given");
    return 3;
}
"""


class RunCommands(EngineCase):
    engine = "engine"

    def setUp(self):
        super().setUp()
        self.write("Lumenquill/main.c", PROGRAM)
        self.env = local_services.emscripten_env(
            EM_CACHE, dict(os.environ, WINEPREFIX=WINE_PREFIX, WINEDEBUG="-all"))

    def run_command(self, function, expect_code, env=None):
        return self.run_script(FUNCTION_C, function, env=env or self.env, expect_code=expect_code,
                               timeout=300, stdin="echo this is not the program's\n")

    def test_the_built_program_runs_with_its_exit_status(self):
        cases = [
            # (platform, its compiler, the runner)
            ("linux", "gcc", None),
            ("windows", "x86_64-w64-mingw32-gcc", "wine"),
            ("arm-linux", "arm-linux-gnueabihf-gcc", "qemu-arm"),
        ]
        for platform, compiler, runner in cases:
            with self.subTest(platform):
                for tool in (compiler, runner):
                    if tool and not shutil.which(tool):
                        self.skipTest(f"{tool} is not installed")
                name = platform.replace("-", "_")
                self.build("make_" + name, env=self.env)
                out = self.run_command("run_" + name, 3)
                self.assertIn("program ran, input empty", out)
                program = self.read(f"build/{platform}/.launcher-program").decode().strip()
                self.assertIn(f"run {platform}: {program} exited with 3", out)
                self.assertEqual(out[-1], "[welcome screen]")

    def test_nothing_built_or_a_missing_runner_is_a_message_and_1(self):
        out = self.run_command("run_linux", 1)
        self.assertIn("[message] There is no linux program to run yet: run make linux first.", out)
        # A recorded program needs its runner; the message names the package.
        for platform, tool, package in [("windows", "wine", "wine"),
                                        ("arm-linux", "qemu-arm", "qemu-user")]:
            with self.subTest(platform):
                self.write(f"build/{platform}/.launcher-program", f"build/{platform}/prog\n")
                self.write(f"build/{platform}/prog", "")
                shutil.rmtree(self.path("bin"), ignore_errors=True)
                out = self.run_command("run_" + platform.replace("-", "_"), 1,
                                       env=self.path_without(tool))
                self.assertTrue(any(line.startswith(f"[message] run {platform} needs {tool}.")
                                    for line in out), out)
                self.assertIn("sudo apt-get install " + package, out)

    def test_run_arm_linux_on_a_device_copies_with_scp_and_runs_with_ssh(self):
        # The device is this machine: ssh runs its command in device/, scp copies there. Both
        # note their arguments.
        self.write("build/arm-linux/.launcher-program", "build/arm-linux/prog\n")
        prog = self.write("build/arm-linux/prog", "#!/bin/sh\necho \"ran in $(basename \"$PWD\"), "
                          "assets: $(cat data/a.txt)\"\nread x && echo given\nexit 4\n")
        os.chmod(prog, 0o755)
        self.write("build/arm-linux/data/a.txt", "A")
        os.makedirs(self.path("Lumenquill/data"))
        os.makedirs(self.path("device"))
        env = self.path_without("ssh", "scp")
        notes = self.path("notes.txt")
        fakes = {"ssh": FAKE_SSH, "scp": FAKE_SCP}
        for name, text in fakes.items():
            os.chmod(self.write("bin/" + name, text.format(notes=notes, home=self.path("device"))),
                     0o755)
        options = "-o BatchMode=yes -o ConnectTimeout=10"
        for value, port in [("pi@board", ""), ("pi@10.0.0.7:2222", "2222")]:
            with self.subTest(value):
                self.write("build.txt", f"assets = data\narm-linux.device = {value}\n")
                target = value.split(":")[0]
                out = self.run_command("run_arm_linux", 4, env=env)
                self.assertIn("ran in lumenquill, assets: A", out)
                self.assertNotIn("given", out)
                self.assertIn(f"run arm-linux: build/arm-linux/prog on {target} exited with 4", out)
                with open(notes) as f:
                    self.assertEqual(f.read().splitlines(), [
                        f"ssh -n {options}{' -p ' + port if port else ''} {target} mkdir -p lumenquill",
                        f"scp -q {options}{' -P ' + port if port else ''} -r ./build/arm-linux/prog "
                        f"./build/arm-linux/data {target}:lumenquill/",
                        f"ssh -n {options}{' -p ' + port if port else ''} {target} "
                        "cd lumenquill && exec ./prog </dev/null"])
                os.remove(notes)
        # Values that are no plain user@host[:port] run nothing.
        for value in ["pi@board;touch pwned", "pi@$(touch pwned)", "-oProxyCommand=touch@x",
                      "pi@-oProxyCommand=x", "board", "pi@board:99999", "pi@board:22:1",
                      "pi@board other@host", "pi@board:"]:
            with self.subTest(value):
                self.write("build.txt", f"arm-linux.device = {value}\n")
                out = self.run_command("run_arm_linux", 1, env=env)
                self.assertIn("[message] run arm-linux: line 1 of build.txt cannot be used:", out)
                self.assertIn("A device is user@host or user@host:port, the user and the host made of",
                              out)
                self.assertFalse(os.path.exists(notes))
                self.assertFalse(os.path.exists(self.path("pwned")))
        # A missing ssh or scp names its package.
        self.write("build.txt", "arm-linux.device = pi@board\n")
        for missing in ("ssh", "scp"):
            with self.subTest(missing):
                os.rename(self.path("bin", missing), self.path(missing))
                out = self.run_command("run_arm_linux", 1, env=env)
                self.assertIn(f"[message] run arm-linux needs {missing}.", out)
                self.assertIn("sudo apt-get install openssh-client", out)
                self.assertFalse(os.path.exists(notes))
                os.rename(self.path(missing), self.path("bin", missing))

    def test_the_assets_folder_is_copied_beside_the_program_only_what_changed(self):
        self.write("Lumenquill/data/a.txt", "A")
        self.write("Lumenquill/data/sub dir/b.txt", "B")
        self.write("Lumenquill/data/.hidden", "H")
        self.write("build.txt", "assets = data\n")

        def copies():
            found = {}
            for root, _, names in os.walk(self.path("build/linux/data")):
                for name in names:
                    st = os.stat(os.path.join(root, name))
                    found[os.path.relpath(os.path.join(root, name), self.path("build/linux"))] = (
                        st.st_mtime_ns, st.st_ino)
            return found

        self.build("make_linux", env=self.env)
        first = copies()
        self.assertEqual(sorted(first), ["data/a.txt", "data/sub dir/b.txt"])
        self.assertEqual(self.read("build/linux/data/sub dir/b.txt"), b"B")
        out = self.build("make_linux", env=self.env)
        self.assertIn("make linux: build/linux/lumenquill is up to date", out)
        self.assertEqual(copies(), first)
        # A changed asset is copied, and only that one; the build is not "up to date".
        self.write("Lumenquill/data/a.txt", "A2")
        later = os.stat(self.path("Lumenquill/data/a.txt")).st_mtime + 2
        os.utime(self.path("Lumenquill/data/a.txt"), (later, later))
        out = self.build("make_linux", env=self.env)
        self.assertIn("[1/1] copy data/a.txt", out)
        self.assertIn("make linux: built build/linux/lumenquill (0 errors, 0 warnings)", out)
        self.assertEqual(self.read("build/linux/data/a.txt"), b"A2")
        now = copies()
        self.assertNotEqual(now["data/a.txt"][0], first["data/a.txt"][0])
        self.assertEqual(now["data/sub dir/b.txt"], first["data/sub dir/b.txt"])

    def test_the_program_reads_its_assets_natively_and_in_the_page(self):
        self.write("Lumenquill/main.c", READS_ASSET)
        self.write("Lumenquill/data/a.txt", "from the folder\n")
        self.write("build.txt", "assets = data\n")
        self.build("make_linux", env=self.env)
        self.assertIn("asset: from the folder", self.run_command("run_linux", 0))
        if not shutil.which("emcc"):
            self.skipTest("emcc is not installed (Debian package emscripten)")
        self.build("make_webassembly", env=self.env)
        # Packed into the page, not copied beside it.
        self.assertFalse(os.path.exists(self.path("build/web/data")))
        self.assertIn("asset: from the folder", self.run_program("webassembly", "build/web/index.js"))

    def test_an_assets_value_that_cannot_be_used_stops_the_build(self):
        self.write("Lumenquill/data/a.txt", "A")
        os.makedirs(self.path("outside"))
        cases = [
            ("../outside", ".. would leave the Lumenquill folder"),
            (self.path("outside"), "paths here are inside the Lumenquill folder"),
            ("data;touch pwned", "a value may hold only printable ASCII characters"),
            ("$(touch pwned)", "a value may hold only printable ASCII characters"),
            ("da'ta", "a quote (') is not closed"),
            ("gone", "there is no folder Lumenquill/gone"),
            (".", "assets names a folder inside the Lumenquill folder"),
            ("data data", "assets takes one word"),
        ]
        for value, why in cases:
            with self.subTest(value):
                self.write("build.txt", f"assets = {value}\n")
                out = self.build("make_linux", env=self.env, expect_code=1)
                box = self.message(out)
                self.assertIn("make linux: line 1 of build.txt cannot be used:", box)
                self.assertIn(why, box)
                self.assertFalse(os.path.exists(self.path("build/linux/lumenquill")))
                self.assertFalse(os.path.exists(self.path("pwned")))

    def test_the_page_is_linked_again_when_its_shell_file_or_packed_files_change(self):
        fake = self.write("fake/emcc", FAKE_LINKING_EMCC.format(links=self.path("links.txt")))
        os.chmod(fake, 0o755)
        os.symlink(fake, self.path("fake", "em++"))
        env = dict(self.env, PATH=self.path("fake") + os.pathsep + os.environ["PATH"])
        self.write("shell.html", "<p>shell 1</p>")
        self.write("extra/x.txt", "x")
        self.write("Lumenquill/data/a.txt", "A")
        self.write("build.txt", "assets = data\n"
                   "webassembly.ldflags = --shell-file shell.html --preload-file extra\n")

        def links():
            if not os.path.exists(self.path("links.txt")):
                return []
            with open(self.path("links.txt")) as f:
                found = f.read().splitlines()
            os.remove(self.path("links.txt"))
            return found

        self.build("make_webassembly", env=env)
        # Paths mean the launcher's folder; packed ones keep their place in the page's files.
        self.assertEqual(links(), ["@index.html.rsp -o index.html --shell-file ../../shell.html "
                                   "--preload-file ../../extra@/extra "
                                   "--preload-file ../../Lumenquill/data@/data"])
        self.assertEqual(self.read("build/web/index.html"), b"<p>shell 1</p>")
        self.assertFalse(os.path.exists(self.path("build/web/data")))
        cases = [
            ("nothing", lambda: None, False),
            ("the shell file", lambda: self.write("shell.html", "<p>shell 2</p>"), True),
            ("a packed file", lambda: self.write("extra/x.txt", "x2"), True),
            ("an asset", lambda: self.write("Lumenquill/data/a.txt", "A2"), True),
            ("a new asset", lambda: self.write("Lumenquill/data/new.txt", "N"), True),
        ]
        for name, change, linked in cases:
            with self.subTest(name):
                time.sleep(0.01)
                change()
                out = self.build("make_webassembly", env=env)
                self.assertEqual(len(links()), int(linked))
                self.assertEqual("make webassembly: build/web/index.html is up to date" in out,
                                 not linked)
        self.assertEqual(self.read("build/web/index.html"), b"<p>shell 2</p>")
        # A shell file that is not there stops the build before anything runs, naming it.
        os.remove(self.path("shell.html"))
        out = self.build("make_webassembly", env=env, expect_code=1)
        self.assertIn('ldflags names "shell.html", which is not there (paths in build.txt mean '
                      "the launcher's folder)", out)
        self.assertEqual(links(), [])

    def test_make_all_builds_what_is_installed_and_lists_the_rest_as_skipped(self):
        # The ARM compiler hidden; emscripten too, to keep the test short.
        out = self.run_command("make_all", 1, env=self.path_without("arm-linux-gnueabihf-gcc", "emcc"))
        table = out[out.index("make all:") + 1:]
        self.assertEqual(table[0].split(), ["platform", "result", "errors", "warnings", "time",
                                            "program"])
        rows = {line.split()[0]: line.split() for line in table[1:6]}
        self.assertEqual(rows["arm-linux"], ["arm-linux", "skipped", "-", "-", "-", "needs",
                                             "gcc-arm-linux-gnueabihf", "g++-arm-linux-gnueabihf"])
        self.assertEqual(rows["webassembly"][1], "skipped")
        self.assertEqual(rows["linux"][:4], ["linux", "built", "0", "0"])
        self.assertEqual(rows["linux"][-1], "build/linux/lumenquill")
        self.assertIn("make all: not every platform was built", out)
        self.assertFalse(os.path.exists(self.path("build", "arm-linux")))
        # A second run finds everything built.
        out = self.run_command("make_all", 1, env=self.path_without("arm-linux-gnueabihf-gcc", "emcc"))
        self.assertIn("up to date", next(line for line in out if line.startswith("linux ")))

    def test_each_build_writes_its_compile_commands_with_absolute_paths(self):
        for kind in ("plain", "cmake"):
            with self.subTest(kind):
                if kind == "cmake":
                    if not shutil.which("cmake"):
                        self.skipTest("cmake is not installed")
                    shutil.rmtree(self.path("Lumenquill"))
                    shutil.rmtree(self.path("build"))
                    shutil.copytree(os.path.join(FIXTURES, "cmake-engine"), self.path("Lumenquill"))
                self.build("make_linux", env=self.env)
                with open(self.path("build", "linux", "compile_commands.json")) as f:
                    entries = json.load(f)
                files = [entry["file"] for entry in entries]
                self.assertTrue(all(os.path.isabs(name) and os.path.exists(name) for name in files),
                                files)
                sources = sorted(os.path.relpath(os.path.join(root, name), self.path("Lumenquill"))
                                 for root, _, names in os.walk(self.path("Lumenquill"))
                                 for name in names if name.endswith((".c", ".cpp")))
                listed = sorted(os.path.relpath(name, os.path.realpath(self.path("Lumenquill")))
                                for name in files)
                if kind == "plain":
                    self.assertEqual(listed, sources)
                else:
                    # The project picks its sources; each it compiles is listed once.
                    self.assertTrue(listed and set(listed) <= set(sources), listed)
                    self.assertEqual(len(listed), len(set(listed)))
                self.assertEqual(self.read("build/compile_commands.json"),
                                 self.read("build/linux/compile_commands.json"))
                if kind == "plain":
                    # The list is kept while build.ninja stays as it is, but not when the
                    # launcher's folder moved: its paths name the new folder.
                    moved = self.folder + "-moved"
                    shutil.copytree(self.folder, moved, symlinks=True)
                    self.addCleanup(shutil.rmtree, moved, True)
                    base, self.folder = self.folder, moved
                    try:
                        os.utime(self.path("Lumenquill", "main.c"))
                        self.build("make_linux", env=self.env)
                        with open(self.path("build", "linux", "compile_commands.json")) as f:
                            files = [entry["file"] for entry in json.load(f)]
                        self.assertTrue(all(name.startswith(moved + "/") for name in files), files)
                    finally:
                        self.folder = base

    def test_the_web_links_undefined_symbols_are_the_errors_not_emccs_wrapper_line(self):
        fake = self.write("fake/emcc", FAKE_EMCC)
        os.chmod(fake, 0o755)
        os.symlink(fake, self.path("fake", "em++"))
        env = dict(self.env, PATH=self.path("fake") + os.pathsep + os.environ["PATH"])
        out = self.run_script(FUNCTION_C, "make_webassembly", env=env, expect_code=1, timeout=300)
        summary = out[out.index("make webassembly failed (2 errors, 0 warnings)"):]
        self.assertEqual(summary[1:3], [
            "  error: undefined symbol: missing_one (referenced by top-level compiled C/C++ code)",
            "  error: undefined symbol: missing_two (referenced by top-level compiled C/C++ code)"])
        self.assertEqual(summary[3], "The failed step (run in build/web): em++ @index.html.rsp -o "
                                     "index.html")
        self.assertEqual(summary[4], "The whole output is in build/web/build.log")

    def test_run_webassembly_serves_the_page_and_opens_it(self):
        self.write("build/web/.launcher-program", "build/web/index.js\n")
        self.write("build/web/index.js", "")
        self.write("build/web/index.html", "<p>the page</p>")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.write("webserver-port.txt", f"{port}\n")
        shutil.copy(os.path.join(SOURCE_DIR, "assets", "webserver.py"), self.path("assets"))
        # The browser: fetches what it is given while the launcher runs.
        opener = self.write("bin/xdg-open", OPENER.format(out=self.path("opened.txt")))
        os.chmod(opener, 0o755)
        out = self.run_command("run_webassembly", 0, env=self.path_without())
        self.assertIn(f"The web server runs at http://127.0.0.1:{port}/", out)
        self.assertEqual(self.read("opened.txt").decode(),
                         f"http://127.0.0.1:{port}/index.html\n<p>the page</p>")


# Compiles with the machine's compiler; its link fails as emscripten's does on undefined symbols.
FAKE_EMCC = r"""#!/bin/sh
for a; do [ "$a" = -c ] && exec cc "$@"; done
echo "error: undefined symbol: missing_one (referenced by top-level compiled C/C++ code)"
echo "warning: Link with -sLLD_REPORT_UNDEFINED for more information on undefined symbols"
echo "error: undefined symbol: missing_two (referenced by top-level compiled C/C++ code)"
echo "emcc: error: '/usr/bin/wasm-ld -o index.wasm main.o' failed (returned 1)"
exit 1
"""

# Prints the first line of the asset data/a.txt, read from the program's folder.
READS_ASSET = r"""#include <stdio.h>
int main(void) {
    char text[64] = "";
    FILE* f = fopen("data/a.txt", "r");
    if (f) { fgets(text, sizeof text, f); fclose(f); }
    printf("asset: %s\n", f ? text : "missing");
    return 0;
}
"""

# Compiles with the machine's compiler; a link notes its arguments and writes the page from the
# shell file.
FAKE_LINKING_EMCC = r"""#!/bin/sh
for a; do [ "$a" = -c ] && exec cc "$@"; done
echo "$*" >>'{links}'
out=; shell=; prev=
for a; do case "$prev" in -o) out=$a;; --shell-file) shell=$a;; esac; prev=$a; done
if [ -n "$shell" ]; then cat "$shell" >"$out"; else echo page >"$out"; fi
"""

# ssh and scp to a device that is a folder of this machine: each notes its arguments; ssh runs
# the last one there with sh, scp copies its files there.
FAKE_SSH = """#!/bin/sh
echo "ssh $*" >>'{notes}'
for last; do :; done
cd '{home}' && exec sh -c "$last"
"""

FAKE_SCP = """#!/bin/sh
echo "scp $*" >>'{notes}'
files=
while [ $# -gt 1 ]; do
    case "$1" in -o|-P) shift;; -*) ;; *) files="$files $1";; esac
    shift
done
exec cp -r $files '{home}'/"${{1#*:}}"
"""

OPENER = """#!/usr/bin/python3
import sys, urllib.request
with open("{out}", "wb") as f:
    f.write(sys.argv[1].encode() + b"\\n" + urllib.request.urlopen(sys.argv[1], timeout=10).read())
"""

if __name__ == "__main__":
    unittest.main()
