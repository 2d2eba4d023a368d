#include <cstdio>

#include "commands.h"

namespace lq::lqscript {

int command_compile(int, char**) {
    std::fputs("lqscript: compile is not available yet\n", stderr);
    return kExitUsage;
}

int command_run_source(int, char**) {
    std::fputs("lqscript: running a script source is not available yet\n", stderr);
    return kExitUsage;
}

}  // namespace lq::lqscript
