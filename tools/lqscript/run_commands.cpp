#include <cstdio>

#include "commands.h"

namespace lq::lqscript {

int command_run(int, char**) {
    std::fputs("lqscript: run is not available yet\n", stderr);
    return kExitUsage;
}

}  // namespace lq::lqscript
