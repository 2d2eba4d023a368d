// Mutations of valid scripts (the corpus): compiled, assembled, loaded and run for a bounded
// number of instructions. Nothing may crash, hang or grow without bound. The compile job's text
// (optimised piece by piece as the compiler hands it over) must be the text of the old order:
// the whole text optimised, then stripped of its line marks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/memory_buffer.h"
#include "script/assembler/peephole.h"
#include "script/compiler/compile_job.h"
#include "script/vm/virtual_machine.h"

namespace {

constexpr uint32_t kPoolBytes = 32u << 20;
constexpr int32_t kInstructionBudget = 20000;

int32_t quiet_host(lq::VirtualMachine* vm, void*) {
    lq::vm_return_int(vm, 0);
    return 1;
}

constexpr const char* kStdlib = "#name \"stdlib.h\"\n"
                                "host int print(string text);\n"
                                "host int sleep(int ms);\n"
                                "host int createthread(string name);\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    static std::unique_ptr<uint8_t[]> region(new uint8_t[kPoolBytes]);
    lq::MemoryPool pool = lq::pool_create(region.get(), kPoolBytes);
    pool.silent = 1;
    lq::CompileJob job;
    lq::compile_job_init(&job, &pool);
    lq::MemoryBuffer image;
    lq::membuf_init(&pool, &image);
    if (lq::compile_job_add_source(&job, kStdlib) &&
        lq::compile_job_add_source(&job, text.c_str()) &&
        lq::compile_job_build(&job, &image, nullptr)) {
        lq::String handed;
        lq::String whole;
        char messages[lq::kMessagesSize];
        if (lq::string_init(&pool, &handed) && lq::string_init(&pool, &whole) &&
            lq::compile_job_assembly(&job, &handed) &&
            lq::compiler_compile(&job.sources, &whole, messages, nullptr, nullptr, 1)) {
            lq::peephole_optimise(&whole);
            lq::compile_strip_line_marks(&whole, nullptr);
            if (std::strcmp(handed.text, whole.text) != 0) std::abort();
        }
        lq::string_free(&whole);
        lq::string_free(&handed);
        lq::VirtualMachine vm{};
        // Stacks and globals of hostile sizes are refused by the pool, not by this harness.
        if (lq::vm_load(&vm, &pool, image.data, image.used_size, kInstructionBudget)) {
            (void)lq::vm_register_host(&vm, "print", quiet_host, nullptr);
            (void)lq::vm_register_host(&vm, "sleep", quiet_host, nullptr);
            (void)lq::vm_register_host(&vm, "createthread", quiet_host, nullptr);
            if (vm.halted == 0 && lq::vm_begin_thread(&vm, 0, "main")) {
                (void)lq::vm_run(&vm, kInstructionBudget);
            }
            lq::vm_free(&vm);
        }
    }
    lq::membuf_free(&image);
    lq::compile_job_free(&job);
    return 0;
}
