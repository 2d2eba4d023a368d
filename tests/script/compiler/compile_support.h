// Shared fixtures of the compiler's tests: compiling sources through a compile job, and running
// whole programs on the machine with print, sleep and createthread bound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memory_buffer.h"
#include "foundation/string.h"
#include "script/compiler/compile_job.h"
#include "script/vm/virtual_machine.h"

namespace lq::test {

struct CompilerPool {
    explicit CompilerPool(uint32_t bytes = 32u << 20) : region(new uint8_t[bytes]) {
        pool = pool_create(region.get(), bytes);
        pool.silent = 1;
    }
    std::unique_ptr<uint8_t[]> region;
    MemoryPool pool;
};

// The host declarations every test program may use.
inline const char* kTestHosts = "host int print(string text);\n"
                                "host int sleep(int ms);\n"
                                "host void createthread(string name);\n";

struct Compiled {
    bool ok = false;
    std::string text;     // optimised assembly text, when compiled
    std::string messages; // the job's report, when not
    std::string first;    // the first specific message
    int32_t line = 0;     // where compilation stopped (1-based)
};

// Compiles sources (each with its own "#NAME" line) in a pool of `pool_bytes` and returns the
// optimised text or the report.
inline Compiled compile_sources(const std::vector<std::string>& sources,
                                uint32_t pool_bytes = 32u << 20) {
    CompilerPool mem(pool_bytes);
    CompileJob job;
    compile_job_init(&job, &mem.pool);
    Compiled result;
    for (const std::string& source : sources) {
        if (compile_job_add_source(&job, source.c_str()) == 0) {
            result.messages = "(registration failed)";
            compile_job_free(&job);
            return result;
        }
    }
    String text;
    if (string_init(&mem.pool, &text) == 0) return result;
    result.ok = compile_job_assembly(&job, &text) != 0;
    if (result.ok) {
        result.text = text.text;
    } else {
        result.messages = job.messages;
        result.first = job.diagnostic.message;
        result.line = job.diagnostic.line;
    }
    string_free(&text);
    compile_job_free(&job);
    return result;
}

// A main program: the test hosts are declared on its first lines.
inline std::string main_source(const std::string& body) {
    return std::string("#name \"main\"\n") + kTestHosts + body;
}

inline Compiled compile_main(const std::string& body) {
    return compile_sources({main_source(body)});
}

// The compiler's own text, before the optimiser.
inline Compiled compile_raw(const std::string& main_text) {
    CompilerPool mem;
    CompileJob job;
    compile_job_init(&job, &mem.pool);
    Compiled result;
    if (compile_job_add_source(&job, main_text.c_str()) == 0) {
        compile_job_free(&job);
        return result;
    }
    String text;
    if (string_init(&mem.pool, &text) == 0) return result;
    char messages[kMessagesSize];
    CompileDiagnostic diagnostic{};
    result.ok = compiler_compile(&job.sources, &text, messages, &diagnostic) != 0;
    result.text = text.text;
    result.messages = messages;
    result.first = diagnostic.message;
    result.line = diagnostic.line;
    string_free(&text);
    compile_job_free(&job);
    return result;
}

struct ScriptRun {
    bool built = false;   // compiled, assembled and loaded
    bool ended = false;   // every thread ended without a run-time error
    std::string messages; // the report of a failed build
    std::string output;   // printed lines, each ended by "\n"
    std::string error;    // the machine's message after a run-time error
};

struct RunContext {
    std::string* output;
};

inline int32_t test_print(VirtualMachine* vm, void* user) {
    const VmValue* text = vm_arg(vm, 0);
    if (text->type != ValueType::ValueString) {
        vm_return_int(vm, 0);
        return 1;
    }
    *static_cast<RunContext*>(user)->output += text->string->text;
    *static_cast<RunContext*>(user)->output += "\n";
    vm_return_int(vm, 1);
    return 1;
}

inline int32_t test_sleep(VirtualMachine* vm, void*) {
    const VmValue* ms = vm_arg(vm, 0);
    if (ms->type == ValueType::ValueInt) vm_current(vm)->sleep_ms = ms->integer;
    vm_return_int(vm, 0);
    return 1;
}

inline int32_t test_createthread(VirtualMachine* vm, void*) {
    const VmValue* name = vm_arg(vm, 0);
    if (name->type != ValueType::ValueString) {
        vm_return_int(vm, 0);
        return 1;
    }
    for (int32_t slot = 0; slot < vm->thread_count; ++slot) {
        if (vm->threads[slot].active == 0) {
            if (vm_begin_thread(vm, slot, name->string->text) == 0) vm_return_int(vm, 0);
            return 1;
        }
    }
    vm_return_int(vm, 0);
    return 1;
}

// Compiles a main program and runs `function` as the launcher does: slices of 64 instructions,
// one virtual millisecond of sleep per frame, until no thread is active.
inline ScriptRun run_sources(const std::vector<std::string>& sources, const char* function = "main",
                             int64_t instruction_limit = 20'000'000) {
    ScriptRun run;
    CompilerPool mem(64u << 20);
    CompileJob job;
    compile_job_init(&job, &mem.pool);
    for (const std::string& source : sources) {
        if (compile_job_add_source(&job, source.c_str()) == 0) {
            run.messages = "(registration failed)";
            return run;
        }
    }
    MemoryBuffer image;
    membuf_init(&mem.pool, &image);
    if (compile_job_build(&job, &image, nullptr) == 0) {
        run.messages = job.messages;
        compile_job_free(&job);
        return run;
    }
    compile_job_free(&job);
    RunContext context{&run.output};
    VirtualMachine vm{};
    if (vm_load(&vm, &mem.pool, image.data, image.used_size) == 0) return run;
    (void)vm_register_host(&vm, "print", test_print, &context);
    (void)vm_register_host(&vm, "sleep", test_sleep, &context);
    (void)vm_register_host(&vm, "createthread", test_createthread, &context);
    run.built = true;
    if (vm.halted != 0) {
        run.error = vm.error_message != nullptr ? vm.error_message : "(boot failed)";
        vm_free(&vm);
        return run;
    }
    if (vm_begin_thread(&vm, 0, function) == 0) {
        run.error = "(no such function)";
        vm_free(&vm);
        return run;
    }
    int64_t executed = 0;
    for (;;) {
        int32_t active = 0;
        for (int32_t slot = 0; slot < vm.thread_count; ++slot) {
            ScriptThread* thread = &vm.threads[slot];
            if (thread->active == 0) continue;
            ++active;
            if (thread->sleep_ms > 0) {
                --thread->sleep_ms;
                continue;
            }
            vm.current_thread = slot;
            RunResult result = vm_run(&vm, 64);
            executed += 64;
            if (result == RunResult::RunError) {
                run.error = vm.error_message != nullptr ? vm.error_message : "(silent stop)";
                vm_free(&vm);
                return run;
            }
        }
        if (active == 0) break;
        if (executed > instruction_limit) {
            run.error = "(instruction limit)";
            vm_free(&vm);
            return run;
        }
    }
    run.ended = true;
    vm_free(&vm);
    return run;
}

inline ScriptRun run_main(const std::string& body, const char* function = "main") {
    return run_sources({main_source(body)}, function);
}

} // namespace lq::test
