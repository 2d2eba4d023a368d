#!/usr/bin/env python3
"""The installed launcher: `cmake --install` of this build into a temporary prefix, made
read-only, then started with a temporary HOME. It must read its assets from the prefix, keep the
engine and the builds in ~/.local/share/lumenquill and read build.txt from ~/.config/lumenquill.

Environment: LQ_BUILD_DIR (this build), LQ_E2E_ARTEFACTS (screenshots of failing tests)."""
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from build_commands_e2e import ENGINE, button_rows  # noqa: E402
from launcher_e2e import LauncherCase  # noqa: E402

BUILD_DIR = os.environ.get("LQ_BUILD_DIR", os.getcwd())
# update, make windows, make webassembly, make android, make arm-linux, ...
ARM_LINUX = 4
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        return re.search(r"project\(lumenquill VERSION ([0-9.]+)", f.read()).group(1)


@contextlib.contextmanager
def read_only(folder):
    """`folder` read-only for everyone: a read-only bind mount as root (root writes through
    permissions), the permissions otherwise."""
    if os.geteuid() == 0:
        mounted = subprocess.run(["mount", "--bind", folder, folder], capture_output=True)
        if mounted.returncode == 0:
            remounted = subprocess.run(["mount", "-o", "remount,bind,ro", folder],
                                       capture_output=True)
            try:
                if remounted.returncode != 0:
                    raise unittest.SkipTest("cannot remount read-only: " + remounted.stderr.decode())
                yield
            finally:
                # A program still running from the mount must not keep it (the folder is
                # removed after the test).
                subprocess.run(["umount", "--lazy", folder])
            return
    subprocess.run(["chmod", "-R", "a-w", folder], check=True)
    try:
        yield
    finally:
        subprocess.run(["chmod", "-R", "u+w", folder])


class Installed(LauncherCase):
    def setUp(self):
        super().setUp()
        self.prefix = os.path.join(self.root, "prefix")
        done = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", self.prefix],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.data = os.path.join(self.home, ".local", "share", "lumenquill")
        self.config = os.path.join(self.home, ".config", "lumenquill")

    def env(self):
        env = self.display.env()
        env["HOME"] = self.home
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME"):
            env.pop(name, None)
        return env

    def start_installed(self):
        log = open(os.path.join(self.root, "lumenquill.log"), "wb")
        self.logs.append(log)
        self.shots.append(log.name)
        self.process = subprocess.Popen([os.path.join(self.prefix, "bin", "lumenquill")],
                                        cwd=self.root, env=self.env(), stdout=log,
                                        stderr=subprocess.STDOUT)
        window = self.display.find_window("Lumenquill")
        self.assertIsNotNone(window, "the installed launcher's window did not appear")
        return window

    def buttons(self, window, count):
        frame = self.frame_when(window, lambda f: len(button_rows(f)) == count, timeout=30)
        rows = button_rows(frame)
        self.assertEqual(len(rows), count)
        return rows

    def test_the_layout_of_the_installed_files(self):
        share = os.path.join(self.prefix, "share")
        for path in ("bin/lumenquill", "bin/lqscript", "bin/lqimage",
                     "share/lumenquill/assets/function.c", "share/lumenquill/assets/gbk_18.lqf",
                     "share/applications/lumenquill.desktop",
                     "share/icons/hicolor/128x128/apps/lumenquill.png",
                     "share/doc/lumenquill/LICENSE", "share/doc/lumenquill/docs/launcher.md"):
            self.assertTrue(os.path.exists(os.path.join(self.prefix, path)), path)
        with open(os.path.join(share, "applications", "lumenquill.desktop")) as f:
            entry = f.read()
        self.assertIn("Exec=lumenquill\n", entry)
        self.assertIn("Icon=lumenquill\n", entry)
        icon = subprocess.run([os.path.join(self.prefix, "bin", "lqimage"), "info",
                               os.path.join(share, "icons", "hicolor", "128x128", "apps",
                                            "lumenquill.png")], capture_output=True, text=True)
        self.assertIn("width: 128\nheight: 128\n", icon.stdout)

    def test_a_read_only_copy_builds_from_the_users_folders(self):
        os.makedirs(self.data)
        shutil.copytree(ENGINE, os.path.join(self.data, "Lumenquill"))
        os.makedirs(self.config)
        with open(os.path.join(self.config, "build.txt"), "w") as f:
            f.write("cflags = -O2 -DLQ_FROM_CONFIG=1\n")
        with read_only(self.prefix):
            bin_dir = os.path.join(self.prefix, "bin")
            for program in ("lumenquill", "lqscript", "lqimage"):
                with self.subTest(program=program):
                    out = subprocess.run([os.path.join(bin_dir, program), "--version"],
                                         capture_output=True, text=True, env=self.env())
                    self.assertEqual(out.stdout, f"{program} {project_version()}\n")
            # lqscript finds the installed standard header by itself.
            script = os.path.join(self.root, "hello.c")
            with open(script, "w") as f:
                f.write('#name "main"\n#include "stdlib.h"\nint main() { print("hi"); return 0; }\n')
            out = subprocess.run([os.path.join(bin_dir, "lqscript"), "run", script],
                                 capture_output=True, text=True, cwd=self.root)
            self.assertEqual((out.returncode, out.stdout), (0, "hi\n"), out.stderr)

            window = self.start_installed()
            # The seven commands and "make all".
            rows = self.buttons(window, 8)
            self.display.click(window, 600, rows[ARM_LINUX] + 20)
            program = os.path.join(self.data, "build", "arm-linux", "lumenquill")
            self.assertTrue(self.wait_for(lambda: os.path.exists(program), 90),
                            "the engine was not built in the data folder")
            # And "run arm-linux" below its make button.
            self.buttons(window, 9)
            self.process.kill()
            self.process.wait()
        with open(os.path.join(self.data, "build", "arm-linux", "build.ninja")) as f:
            self.assertIn("-DLQ_FROM_CONFIG=1", f.read())
        # The settings stay in the config folder; the data folder links to them.
        link = os.path.join(self.data, "build.txt")
        self.assertEqual(os.readlink(link), os.path.join(self.config, "build.txt"))
        self.assertFalse(os.path.exists(os.path.join(self.prefix, "bin", "build")))
        # The build script finds the assets it runs (the web server) from the data folder.
        self.assertTrue(os.path.isfile(os.path.join(self.data, "assets", "webserver.py")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
