// The host functions scripts call, registered on the machine in their fixed order.
#pragma once

#include <cstdint>

#include "app/command_runner.h"
#include "app/downloader.h"
#include "app/script_console.h"
#include "script/vm/virtual_machine.h"

namespace lq {

struct HostContext {
    VirtualMachine* vm;
    MemoryPool* pool; // command output, texts of the host functions
    ScriptConsole console;
    CommandRunner cmd;
    Downloader download;
    // The file slot: the last file OpenFile loaded (platform heap, followed by a zero byte).
    uint8_t* file_data;
    int32_t file_size;
    int32_t file_pos;
    int32_t asking_thread; // the thread waiting for a yes/no answer
};

// A host function and its declaration's types as assets/stdlib.h spells them: the result, and
// the parameters separated by commas ("" for none, "memory*" for a pointer). A test holds the
// table and the declarations to each other.
struct HostEntry {
    const char* name;
    HostFunction function;
    const char* result;
    const char* parameters;
};

// The one place the number is written.
constexpr int32_t kHostFunctionCount = 33;
extern const HostEntry kHostFunctions[kHostFunctionCount];

// Prepares the context (console and machine given); 0 when the pool is exhausted.
[[nodiscard]] int32_t host_context_init(HostContext* context, MemoryPool* pool, VirtualMachine* vm,
                                        const ScriptConsole& console);
// Registers every host function the image declares, with the context as user pointer.
void host_register_all(HostContext* context);
// Per-frame work that belongs to the host functions: command output and download progress.
void host_poll(HostContext* context);
// Frees the file slot and the command runner's text, and lets go of a running processor or
// download.
void host_context_free(HostContext* context);

// Answers arriving from the console: the entered line resumes a thread suspended by `gets`;
// a yes/no answer resumes the machine halted by `MessageBoxYesNo`.
void host_deliver_input(HostContext* context, int32_t thread, const char* text);
void host_deliver_answer(HostContext* context, int32_t answer);

// Stores `value` as the return value of `thread` (R1), whichever thread is current.
void host_return_to(HostContext* context, int32_t thread, const VmValue* value);

} // namespace lq
