// The launcher's command line, the same in every entry point: --help and --version answer and
// end the program; anything else is refused, since the launcher takes no arguments.
#pragma once

#include <cstdio>
#include <cstring>

#include "lq_version.h"

namespace lq {

constexpr const char* kLauncherTitle = "Lumenquill " LQ_VERSION;

constexpr const char* kLauncherHelp =
    "usage: lumenquill [--help | --version]\n"
    "\n"
    "Opens the launcher's window: one button per build command of its build script\n"
    "(assets/function.c). A launcher whose folder is writable and holds Lumenquill/,\n"
    "build.txt or assets/ keeps everything there. An installed one keeps the engine and\n"
    "the builds in $XDG_DATA_HOME/lumenquill (~/.local/share/lumenquill) and its\n"
    "settings (build.txt, update-url.txt, webserver-port.txt) in\n"
    "$XDG_CONFIG_HOME/lumenquill (~/.config/lumenquill).\n"
    "\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Exit status: 0 when the window is closed or a question answered; 64 for an unknown\n"
    "option or an argument.\n";

// -1 when the window is to open; else the exit code, after the answer on stdout or one line on
// stderr. --help and --version count wherever they are, as in the tools.
inline int launcher_command_line(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kLauncherHelp, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("lumenquill %s\n", LQ_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    if (argc <= 1) return -1;
    if (argv[1][0] == '-' && argv[1][1] != '\0') {
        std::fprintf(stderr, "lumenquill: unknown option '%s' (--help lists the options)\n",
                     argv[1]);
    } else {
        std::fprintf(stderr,
                     "lumenquill: takes no arguments, not '%s' (--help lists the options)\n",
                     argv[1]);
    }
    return 64;
}

} // namespace lq
