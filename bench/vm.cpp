// Instructions per second of the machine on three hand-written loops: integer arithmetic,
// string building, and calls with returns, on the pre-decoded machine (vm_run) and by single
// steps (vm_run_single_step, the simple interpreter). Each run is one call without a budget
// limit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/memory_buffer.h"
#include "script/assembler/assembler.h"
#include "script/vm/virtual_machine.h"

namespace {

constexpr int32_t kIterations = 100000;
constexpr uint32_t kPoolBytes = 16u << 20;

struct Program {
    const char* body;              // the loop; R0 counts up to kIterations
    int32_t instructions_per_pass; // instructions executed by one pass of the loop
};

// Every loop ends with "ADD R0,1" and "JL R0,N,LOOP".
const Program kArithmetic = {"MOV R1,R0\n"
                             "MUL R1,3\n"
                             "ADD R1,7\n"
                             "AND R1,0xFFFF\n"
                             "SHL R1,2\n"
                             "SUB R1,R0\n"
                             "MOD R1,1000\n",
                             9};

const Program kStrings = {"MOV R2,\"abc\"\n"
                          "STRCAT R2,\"defgh\"\n"
                          "STRCAT R2,R2\n"
                          "STRLEN R3,R2\n"
                          "STRFRI R4,R3\n"
                          "STRCAT R2,R4\n",
                          8};

const Program kCalls = {"PUSH R0\n"
                        "CALL F\n"
                        "POPN 1\n",
                        9}; // PUSH, CALL, 4 in F, POPN, ADD, JL

void run_program(benchmark::State& state, const Program& program, bool single_step) {
    std::unique_ptr<uint8_t[]> region(new uint8_t[kPoolBytes]);
    lq::MemoryPool pool = lq::pool_create(region.get(), kPoolBytes);
    pool.silent = 1;
    const std::string text = ".GLOBAL 4\n.STACK 256\n.THREAD 1\nEXPORT FUNCTION MAIN:\n"
                             "MOV R0,0\nLOOP:\n" +
                             std::string(program.body) + "ADD R0,1\nJL R0," +
                             std::to_string(kIterations) +
                             ",LOOP\nRET\n"
                             "FUNCTION F:\nPUSH BP\nMOV BP,SP\nPOP BP\nRET\n";
    lq::MemoryBuffer image;
    lq::membuf_init(&pool, &image);
    if (!lq::assemble(&pool, text.c_str(), &image, nullptr)) {
        state.SkipWithError("the program does not assemble");
        return;
    }
    lq::VirtualMachine vm{};
    if (!lq::vm_load(&vm, &pool, image.data, image.used_size)) {
        state.SkipWithError("the image does not load");
        return;
    }
    for (auto _ : state) {
        if (!lq::vm_begin_thread(&vm, 0, "main") ||
            (single_step ? lq::vm_run_single_step(&vm, -1) : lq::vm_run(&vm, -1)) !=
                lq::RunResult::RunThreadEnded) {
            state.SkipWithError("the program did not run to its end");
            break;
        }
    }
    const double per_run = 2.0 + double(kIterations) * program.instructions_per_pass;
    state.counters["instructions/s"] =
        benchmark::Counter(per_run * double(state.iterations()), benchmark::Counter::kIsRate);
    lq::vm_free(&vm);
    lq::membuf_free(&image);
}

void BM_VmIntegerArithmetic(benchmark::State& state) {
    run_program(state, kArithmetic, state.range(0) != 0);
}
void BM_VmStringConcatenation(benchmark::State& state) {
    run_program(state, kStrings, state.range(0) != 0);
}
void BM_VmCallsAndReturns(benchmark::State& state) {
    run_program(state, kCalls, state.range(0) != 0);
}

// Argument 0: the pre-decoded machine; 1: single steps.
BENCHMARK(BM_VmIntegerArithmetic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VmStringConcatenation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VmCallsAndReturns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
