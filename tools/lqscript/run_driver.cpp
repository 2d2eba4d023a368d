#include "run_driver.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "commands.h"
#include "foundation/string.h"
#include "script/assembler/diagnostic.h"
#include "script/assembler/instruction_table.h"

namespace lq::lqscript {

namespace {

constexpr int32_t kFrameBudget = 1024;
constexpr int32_t kSliceBudget = 64;

int64_t time_limit_seconds = 0;
int64_t run_deadline = 0; // steady milliseconds at which the newest run ends, 0 for none
// How run-time errors name the files (run_name_files).
const char* run_source_file = nullptr;
const char* run_assembly_file = "<assembly>";

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool any_active(const VirtualMachine* vm) {
    for (int32_t t = 0; t < vm->thread_count; ++t) {
        if (vm->threads[t].active) return true;
    }
    return false;
}

// Whether no thread but `slot`'s is active.
bool alone(const VirtualMachine* vm, int32_t slot) {
    for (int32_t t = 0; t < vm->thread_count; ++t) {
        if (t != slot && vm->threads[t].active) return false;
    }
    return true;
}

bool any_sleeping(const VirtualMachine* vm) {
    for (int32_t t = 0; t < vm->thread_count; ++t) {
        if (vm->threads[t].active && vm->threads[t].sleep_ms != 0) return true;
    }
    return false;
}

// Line `line` (zero-based) of the assembly text, without its line break.
std::string source_line(const DebugInfo* debug, int32_t line) {
    const char* text = debug->source.text;
    if (text == nullptr || line < 0) return {};
    for (int32_t i = 0; i < line && *text != 0; ++text) {
        if (*text == '\n') ++i;
    }
    std::string result;
    while (*text != 0 && *text != '\n' && *text != '\r')
        result += *text++;
    return result;
}

// One frame of the launcher's script step: passes over the slots until a pass runs nothing or
// the frame's budget is spent. Returns 1 when some thread made progress, 0 when none could,
// -1 on an error.
int32_t run_frame(VirtualMachine* vm, int32_t elapsed) {
    int32_t budget = kFrameBudget;
    bool progress = false;
    bool ran = true;
    while (ran && budget > 0) {
        ran = false;
        for (int32_t slot = 0; slot < vm->thread_count && budget > 0; ++slot) {
            ScriptThread* t = &vm->threads[slot];
            if (!t->active) continue;
            t->sleep_ms = t->sleep_ms > elapsed ? t->sleep_ms - elapsed : 0;
            vm->current_thread = slot;
            // A thread alone would run the frame's following slices pass after pass, with
            // nothing done between them (its sleep stays 0): vm_run_slices runs them at once
            // while they end on their budget.
            const int32_t more = budget / kSliceBudget - 1;
            int32_t extra = 0;
            const RunResult result = more > 0 && alone(vm, slot)
                                         ? vm_run_slices(vm, kSliceBudget, more, &extra)
                                         : vm_run(vm, kSliceBudget);
            if (extra > 0) {
                ran = true;
                progress = true;
                budget -= extra * kSliceBudget;
            }
            if (result == RunResult::RunError) return -1;
            // A slice that ends paused or blocked made progress when it used any of its budget
            // (a WAIT that blocks uses none); one that used none changed nothing.
            if (result == RunResult::RunPaused || result == RunResult::RunBlocked) {
                if (vm->last_run_units > 0) progress = true;
                continue;
            }
            ran = true;
            progress = true;
            budget -= kSliceBudget;
        }
    }
    return progress ? 1 : 0;
}

} // namespace

void run_name_files(const char* source, const char* assembly) {
    run_source_file = source;
    run_assembly_file = assembly;
}

void report_run_error(const VirtualMachine* vm, const DebugInfo* debug, std::FILE* err) {
    char message[512];
    format_text(message, sizeof message, "run-time error: %1",
                fmt_text(vm->error_message != nullptr ? vm->error_message
                                                      : "the machine stopped without a message"));
    const int32_t address = vm->error_address;
    const int32_t line = debug != nullptr ? debug_info_line_of(debug, address) : -1;
    std::string where =
        "thread " + std::to_string(vm->error_thread) + ", code address " + std::to_string(address);
    // The machine runs the assembly: a source file has its line when the compiler gave one.
    const bool assembly_is_file = run_source_file == nullptr;
    const char* file = assembly_is_file ? run_assembly_file : run_source_file;
    int32_t file_line = assembly_is_file && line >= 0 ? line + 1 : 0;
    if (!assembly_is_file && line >= 0) file_line = debug_info_script_line(debug, line);
    if (line >= 0) {
        where = (assembly_is_file
                     ? where
                     : "in the assembly, line " + std::to_string(line + 1) + " (" + where + ")") +
                ": " + source_line(debug, line);
    } else if (address >= 0 && address < vm->code_size &&
               instruction_find_opcode(vm->code[address]) != nullptr) {
        where += std::string(": ") + instruction_find_opcode(vm->code[address])->mnemonic;
    } else {
        where += " (not an instruction)";
    }
    char text[4096];
    diagnostic_format(text, sizeof text, file, file_line, 0, kSeverityError, message);
    std::fprintf(err, "%s\n", text);
    diagnostic_format(text, sizeof text, file, file_line, 0, kSeverityNote, where.c_str());
    std::fprintf(err, "%s\n", text);
}

void run_limit_seconds(int64_t seconds) {
    time_limit_seconds = seconds;
}

int64_t run_time_left_ms() {
    if (run_deadline == 0) return -1;
    const int64_t left = run_deadline - now_ms();
    return left > 0 ? left : 0;
}

int run_machine(VirtualMachine* vm, const DebugInfo* debug, const char* function,
                const RunHooks* hooks) {
    // A machine halted straight after loading stopped in _BOOT.
    if (vm->halted) {
        std::fprintf(stderr, "lqscript: the start-up function _BOOT failed\n");
        report_run_error(vm, debug, stderr);
        return kExitRuntimeError;
    }
    if (!vm_begin_thread(vm, 0, function)) {
        std::fprintf(stderr, "lqscript: the script exports no function \"%s\"\n", function);
        return kExitNoFunction;
    }
    int64_t last = now_ms();
    const int64_t deadline = time_limit_seconds > 0 ? last + time_limit_seconds * 1000 : 0;
    run_deadline = deadline;
    while (any_active(vm)) {
        const int64_t now = now_ms();
        if (deadline != 0 && now >= deadline) {
            std::fprintf(stderr,
                         "lqscript: the script ran longer than --max-seconds %lld and was "
                         "stopped\n",
                         static_cast<long long>(time_limit_seconds));
            return kExitTimeLimit;
        }
        const int64_t elapsed = now - last;
        last = now;
        const int32_t ran =
            run_frame(vm, static_cast<int32_t>(elapsed > 0x7FFFFFFF ? 0x7FFFFFFF : elapsed));
        if (ran < 0) {
            report_run_error(vm, debug, stderr);
            return kExitRuntimeError;
        }
        const bool was_halted = vm->halted != 0;
        const bool pending =
            hooks != nullptr && hooks->frame != nullptr && hooks->frame(hooks->user) != 0;
        // A hook that answered (a finished download) resumes the machine for the next frame.
        if (ran > 0 || (was_halted && vm->halted == 0)) continue;
        // Nothing moved: wait for a sleeper or an outside answer, unless neither exists.
        if (!any_sleeping(vm) && !pending) {
            std::fprintf(stderr, "lqscript: every script thread waits (halted, suspended or on a "
                                 "signal) and nothing can wake it\n");
            return kExitRuntimeError;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return kExitOk;
}

} // namespace lq::lqscript
