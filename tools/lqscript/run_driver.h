// The run driver of lqscript: runs a loaded machine the way the launcher's frame update does.
//
// Usage (after vm_load, which has already run _BOOT, and after binding the host functions):
//
//     lq::DebugInfo* debug = ...;  // from assemble, or none for a bare image
//     int code = lq::lqscript::run_machine(&vm, debug, "main");
//
// run_machine starts FUNCTION on thread slot 0 and then, frame after frame, counts every
// active thread's sleep down by the real milliseconds elapsed and runs the active slots in turn
// with slices of 64 instructions, at most 1,024 instructions per frame, until no thread is
// active. It returns the lqscript exit code:
//   kExitOk            every thread ended;
//   kExitRuntimeError  the machine stopped on a run-time error (also one of _BOOT), or every
//                      remaining thread waits for something that cannot happen; the machine's
//                      message and the failing instruction (code address, and the assembly line
//                      when `debug` is given) are printed on stderr;
//   kExitNoFunction    FUNCTION is not exported (nothing is run);
//   kExitTimeLimit     the run took longer than the limit set with run_limit_seconds.
#pragma once

#include <cstdint>
#include <cstdio>

#include "script/assembler/script_image.h"
#include "script/vm/virtual_machine.h"

namespace lq::lqscript {

struct RunHooks {
    // Called once per frame after the script step (the launcher polls command output there).
    // Returns 1 while something outside the machine may still wake a waiting thread (a host
    // that answers later), 0 otherwise. None: nothing is pending.
    int32_t (*frame)(void* user);
    void* user;
};

// Ends every later run_machine after `seconds` of real time (0: no limit, the default).
void run_limit_seconds(int64_t seconds);

int run_machine(VirtualMachine* vm, const DebugInfo* debug, const char* function,
                const RunHooks* hooks = nullptr);

// The real time the newest run_machine may still take under run_limit_seconds, in milliseconds:
// -1 without a limit, 0 once it has passed. What a run goes on doing after its function has
// returned (serving) stays within it.
int64_t run_time_left_ms();

// How run-time errors name the files: `source` the script (none for --asm and --image), and
// `assembly` the assembly text or the image.
void run_name_files(const char* source, const char* assembly);

// Prints the machine's last stop on `err` in the toolchain's error form: the message at the
// source line (from the debug info) or the assembly line, then a note with the failing
// instruction.
void report_run_error(const VirtualMachine* vm, const DebugInfo* debug, std::FILE* err);

} // namespace lq::lqscript
