// The launcher's host functions, bound to the terminal for `lqscript run`.
#pragma once

#include "script/assembler/script_image.h"
#include "script/vm/virtual_machine.h"

namespace lq::lqscript {

// Binds the host functions the image declares to the terminal console (stdout, stdin, the real
// command processor, real files and downloads), drives the machine with run_machine and returns
// its exit code. Command output and download progress are polled once per driver frame.
int run_with_hosts(VirtualMachine* vm, MemoryPool* pool, const DebugInfo* debug,
                   const char* function);

} // namespace lq::lqscript
