// The subcommands of lqscript. Each returns the process exit code: 0 success, 1 compile or
// assembly failure, 2 run-time error of the machine, 3 function not found, 64 usage, 124
// --max-seconds exceeded (the code `timeout` gives). `run` of a source whose function returns an
// int exits with that int (0 to 125, others give 1).
#pragma once

#include "../common/tool_cli.h"

namespace lq::lqscript {

constexpr int kExitOk = 0;
constexpr int kExitBuildFailed = 1;
constexpr int kExitRuntimeError = 2;
constexpr int kExitNoFunction = 3;
constexpr int kExitTimeLimit = 124;
constexpr int kExitUsage = tools::kExitUsage;

// argv[0] is the subcommand's first argument (after "asm", "dis", ...).
int command_asm(int argc, char** argv);     // asm FILE.asm [-o IMAGE]
int command_dis(int argc, char** argv);     // dis IMAGE
int command_compile(int argc, char** argv); // compile [--stdlib FILE] SOURCE
// run [--max-seconds N] [--stdlib FILE] SOURCE | --asm FILE | --image FILE [FUNCTION]
int command_run(int argc, char** argv);
// `run` without --asm or --image: compile the source, then run it like an image. `args` holds
// --stdlib and the operands SOURCE [FUNCTION].
int command_run_source(const tools::Arguments& args);

} // namespace lq::lqscript
