#include <cstdio>

#include "commands.h"

namespace lq::lqscript {

int command_asm(int, char**) {
    std::fputs("lqscript: asm is not available yet\n", stderr);
    return kExitUsage;
}

int command_dis(int, char**) {
    std::fputs("lqscript: dis is not available yet\n", stderr);
    return kExitUsage;
}

}  // namespace lq::lqscript
