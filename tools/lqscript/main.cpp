// lqscript: the script toolchain on the command line.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "exit_guard.h"

namespace {

void usage() {
    std::fputs(
        "usage: lqscript compile [--stdlib FILE] SOURCE\n"
        "       lqscript asm FILE.asm [-o IMAGE]\n"
        "       lqscript dis IMAGE\n"
        "       lqscript run [--max-seconds N] [--stdlib FILE] SOURCE [FUNCTION]\n"
        "       lqscript run [--max-seconds N] --asm FILE.asm [FUNCTION]\n"
        "       lqscript run [--max-seconds N] --image IMAGE [FUNCTION]\n"
        "\n"
        "--max-seconds N stops a run that takes longer than N seconds of real time (exit code\n"
        "3); without it a run has no time limit.\n",
        stderr);
}

} // namespace

int main(int argc, char** argv) {
    using namespace lq::lqscript;
    exit_guard_install();
    if (argc < 2) {
        usage();
        return kExitUsage;
    }
    struct Entry {
        const char* name;
        int (*run)(int, char**);
    };
    static constexpr Entry kCommands[] = {
        {"compile", command_compile},
        {"asm", command_asm},
        {"dis", command_dis},
        {"run", command_run},
    };
    for (const Entry& entry : kCommands) {
        if (std::strcmp(argv[1], entry.name) == 0) return entry.run(argc - 2, argv + 2);
    }
    usage();
    return kExitUsage;
}
