// The script machine: loads a script image and runs its cooperative script threads.
//
// All globals and thread stacks live in one flat array of typed cells. Cells 0 to
// global_count - 1 are the globals; thread slot t owns the stack cells from
// cell_count - (t + 1) * stack_size to cell_count - t * stack_size - 1 and starts with sp and bp
// one above its highest cell, so slot 0's stack ends at the top of memory. Stacks grow towards
// lower indices and are not fenced from one another.
//
// The machine runs one thread at a time for an instruction budget its caller chooses; the
// caller interleaves the threads. Host functions supplied by the program are called through the
// image's host table, and run on the caller's thread inside vm_run.
#pragma once

#include <cstdint>

#include "foundation/memory_pool.h"
#include "script/assembler/script_image.h"
#include "script/vm/vm_value.h"

namespace lq {

struct VirtualMachine;
struct DecodedInstruction;

// Returns 0 for failure (the machine stops with "CALL function crash") or the cost of the call
// in instruction slots (1 for an ordinary call).
using HostFunction = int32_t (*)(VirtualMachine* vm, void* user);

// Receives every run-time error message; silent stops pass none.
using VmErrorHook = void (*)(VirtualMachine* vm, const char* message, void* user);

enum class RunResult : int32_t {
    RunError = 0,       // the machine stopped on an error and is halted
    RunSliceDone = 1,   // budget used up
    RunThreadEnded = 2, // the thread is not or no longer active
    RunPaused = 3,      // halted, thread suspended, or a breakpoint was reached
    RunBlocked = 4,     // the thread sleeps or waits on a signal
};

constexpr int32_t kVmSignalCount = 16;
constexpr int32_t kVmBreakpointCount = 32;
constexpr int32_t kVmRegisterCount = 8;

struct ScriptThread {
    int32_t active;
    int32_t suspended; // waits for its host; vm_run returns RunPaused
    int32_t sleep_ms;  // while non-zero vm_run returns RunBlocked
    int32_t ip;        // code address of the next instruction
    int32_t sp;        // index of the top stack cell
    int32_t bp;        // frame base: Local operands address cell bp - n
    VmValue registers[kVmRegisterCount];
};

struct VmExport {
    char name[kImageNameSize];
    uint32_t address;
};

struct VmHost {
    char name[kImageNameSize]; // with the image's leading "$"
    HostFunction callback;
    void* user;
};

struct VirtualMachine {
    int32_t global_count;
    int32_t stack_size;
    int32_t cell_count; // thread_count * stack_size + global_count
    int32_t strings_size;
    int32_t memory_size;
    int32_t code_size;
    int32_t export_count;
    int32_t host_count;
    int32_t thread_count;
    int32_t signals[kVmSignalCount];
    int32_t halted;
    int32_t current_thread;
    // Budget units the last vm_run or vm_run_single_step used: instructions and host-call costs;
    // a WAIT that blocks uses none, so 0 means the run changed nothing.
    int32_t last_run_units;
    uint8_t* code;
    // The code translated once at load: one record per instruction in address order, and for
    // every 4 bytes of code the index of the record starting there (see predecoded.cpp).
    DecodedInstruction* decoded;
    int32_t* decoded_at;
    uint8_t* memory;  // memory-literal section: records of a uint32 length and the bytes
    char* strings;    // string section, followed by one extra zero byte
    MemoryPool* pool; // source of every block of the machine and of every value
    VmExport* exports;
    VmHost* hosts;
    VmValue* cells;
    ScriptThread* threads;
    uint32_t debug_enabled;
    // 1: vm_run dispatches the pre-decoded records by the plain loop even where the build has
    // the threaded one (the differential tests run both).
    uint32_t plain_dispatch;
    int32_t resume_once;
    int32_t breakpoints[kVmBreakpointCount]; // code addresses; -1 marks a free entry
    // The last stop: its message (none for a silent stop) and the failing instruction.
    const char* error_message;
    int32_t error_address;
    int32_t error_thread;
    // Kept across vm_load and vm_free, so it can be set before loading.
    VmErrorHook error_hook;
    void* error_user;
};

// Checks the image and builds the machine, then runs `_BOOT` (its outcome does not change the
// result; a failed boot leaves the machine halted). `boot_budget` bounds the boot run; negative
// means no limit. The image may be released afterwards. 0 leaves a zeroed machine.
[[nodiscard]] int32_t vm_load(VirtualMachine* vm, MemoryPool* pool, const uint8_t* image,
                              int32_t length, int32_t boot_budget = -1);

// Runs the exported `_BOOT` on slot 0 to completion (or until `budget` is used).
[[nodiscard]] int32_t vm_boot(VirtualMachine* vm, int32_t budget = -1);

// Prepares `slot` to run the exported function `name` (compared in upper case); executes
// nothing. Fails for an unknown name, an active or invalid slot, or an image without code.
[[nodiscard]] int32_t vm_begin_thread(VirtualMachine* vm, int32_t slot, const char* name);

// Executes `current_thread` for at most `budget` instructions (negative: no limit).
RunResult vm_run(VirtualMachine* vm, int32_t budget);

// vm_run(vm, budget) for a positive budget, followed, while each slice ends with its budget
// used up and took no instruction the simple path runs, by up to `more` further such calls,
// without the set-up of a call between them: the machine keeps its state in host registers
// across the slices. Gives the result of the last slice (last_run_units is its budget used);
// `*extra` receives the number of slices run after the first. A caller that would run the
// same thread again at once (the only active one) uses it for its consecutive slices.
RunResult vm_run_slices(VirtualMachine* vm, int32_t budget, int32_t more, int32_t* extra);

// The same run by the simple interpreter, one decoded instruction at a time: the reference that
// vm_run's pre-decoded machine is tested against.
RunResult vm_run_single_step(VirtualMachine* vm, int32_t budget);

// Binds the host record "$NAME" (name compared in upper case); 0 when the image has none.
[[nodiscard]] int32_t vm_register_host(VirtualMachine* vm, const char* name, HostFunction callback,
                                       void* user);

void vm_pause(VirtualMachine* vm);

// Pushes a copy of `value` on the current thread's stack; nothing happens when sp < 1.
void vm_push(VirtualMachine* vm, const VmValue* value);

// Clears the n cells from the slot's sp upward and raises its sp by n.
void vm_release_stack(VirtualMachine* vm, int32_t slot, int32_t n);

// Ends an active thread and releases its stack.
void vm_end_thread(VirtualMachine* vm, int32_t slot);

// Releases everything and zeroes the record (the error hook stays).
void vm_free(VirtualMachine* vm);

// Host-call interface. While a host function runs, `current_thread` is the calling thread and
// its sp points at the call's first argument.

// Argument n (cell sp + n); a shared ValueInt 0 when that cell does not exist.
const VmValue* vm_arg(const VirtualMachine* vm, int32_t n);
// R1 of the current thread receives a copy of value / a new string / an integer.
[[nodiscard]] int32_t vm_set_return(VirtualMachine* vm, const VmValue* value);
[[nodiscard]] int32_t vm_return_string(VirtualMachine* vm, const char* text);
void vm_return_int(VirtualMachine* vm, int32_t i);
// The current thread, or none when current_thread names no slot.
ScriptThread* vm_current(VirtualMachine* vm);
// Memory cell `index`, or none outside 0 to cell_count - 1 (for host functions that take the
// address of a script variable).
VmValue* vm_cell(VirtualMachine* vm, int32_t index);

// Operand access of the interpreter. vm_read_operand gives the caller its own copy of the
// operand; it fails only when copying runs out of memory.
[[nodiscard]] int32_t vm_read_operand(VirtualMachine* vm, int32_t type, int32_t word, VmValue* out);
// The cell or register an operand designates, or none.
VmValue* vm_operand_cell(VirtualMachine* vm, int32_t type, int32_t word);

// Stops the machine: records and reports the message (none for a silent stop) and sets halted.
void vm_error(VirtualMachine* vm, const char* message);

// The export named exactly `name` (already upper case), or none.
const VmExport* vm_find_export(const VirtualMachine* vm, const char* name);

} // namespace lq
