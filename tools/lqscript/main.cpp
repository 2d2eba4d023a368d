// lqscript: the script toolchain on the command line.
#include <cstdio>
#include <cstring>

#include "../common/tool_cli.h"
#include "commands.h"
#include "exit_guard.h"

namespace {

// Serves both the common-option answer and the usage error. The exit statuses are written out by
// hand, so they must be kept in step with the kExit constants.
constexpr const char* kHelp =
    "usage: lqscript compile [--stdlib FILE] SOURCE\n"
    "       lqscript asm FILE.asm [-o IMAGE]\n"
    "       lqscript dis IMAGE\n"
    "       lqscript run [--max-seconds N] [--stdlib FILE] SOURCE [FUNCTION]\n"
    "       lqscript run [--max-seconds N] --asm FILE.asm [FUNCTION]\n"
    "       lqscript run [--max-seconds N] --image IMAGE [FUNCTION]\n"
    "       lqscript --help | --version\n"
    "\n"
    "compile prints the optimised assembly text of SOURCE; asm assembles a text into an image\n"
    "(-o IMAGE) or prints its summary; dis lists an image as assembly text; run loads the\n"
    "script and runs FUNCTION (default main) with the launcher's host functions bound to the\n"
    "terminal. A FILE of \"-\" is standard input, an IMAGE of -o \"-\" standard output.\n"
    "\n"
    "  --stdlib FILE     the standard header (default assets/stdlib.h beside lqscript)\n"
    "  --max-seconds N   stop a run after N seconds of real time (no limit without it)\n"
    "  -h, --help        print this help and exit\n"
    "  --version         print the version and exit\n"
    "\n"
    "Exit status: 0 success, 1 compile or assembly failure (or a file error), 2 run-time\n"
    "error, 3 no such function, 64 usage, 124 --max-seconds exceeded; run of a function that\n"
    "returns an int exits with that int when it is 0 to 125, with 1 otherwise.\n";

void usage_to_stderr() {
    std::fputs(kHelp, stderr);
}

} // namespace

int main(int argc, char** argv) {
    using namespace lq::lqscript;
    // Comes before the option handling, so that each return below already has the guard's exit
    // handler registered.
    exit_guard_install();
    // The program name is skipped. kParsed means no common option settled the call and main goes
    // on; another value is the exit status.
    if (int code = lq::tools::answer_common_option("lqscript", kHelp, argc - 1, argv + 1);
        code != lq::tools::kParsed) {
        return code;
    }
    if (argc < 2) {
        // Without a command the help goes to stderr, which leaves stdout empty for a caller that
        // reads the result from there.
        usage_to_stderr();
        return kExitUsage;
    }
    struct Entry {
        const char* name;
        int (*run)(int, char**);
    };
    // A new command needs its entry here, and its name added to kHelp and to the unknown-command
    // message below, which list the names separately.
    static constexpr Entry kCommands[] = {
        {"compile", command_compile},
        {"asm", command_asm},
        {"dis", command_dis},
        {"run", command_run},
    };
    for (const Entry& entry : kCommands) {
        // The match is exact. Commands see only what follows their name: "lqscript run a main" has
        // argc 4 and passes on 2 arguments, "a" at index 0. Their result becomes the exit status.
        if (std::strcmp(argv[1], entry.name) == 0) return entry.run(argc - 2, argv + 2);
    }
    // A lone "-" has its terminator at index 1, so it is reported as an unknown command, as is an
    // empty argument; "-x" is reported as an option.
    if (argv[1][0] == '-' && argv[1][1] != 0) {
        std::fprintf(stderr, "lqscript: unknown option '%s' (--help lists the options)\n", argv[1]);
    } else {
        std::fprintf(stderr,
                     "lqscript: unknown command '%s' (compile, asm, dis or run; --help lists "
                     "them)\n",
                     argv[1]);
    }
    return kExitUsage;
}
