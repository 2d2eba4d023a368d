// The compile job on generated build scripts of typical code: the whole build, the compiler
// alone and the peephole optimiser alone, at 1,250 to 10,000 lines, to show how each part's
// cost grows with the text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/memory_buffer.h"
#include "script/assembler/peephole.h"
#include "script/compiler/compile_job.h"

namespace {

constexpr uint32_t kPoolBytes = 256u << 20;

// About twenty lines per function: paths built from strings, checks, loops, host calls.
std::string generate_script(int32_t lines) {
    std::string text = "#name \"main\"\n"
                       "host int print(string text);\n"
                       "host int fileexist(string path);\n"
                       "host void runcmd(string command);\n"
                       "host int LastProcessBarValue(int value);\n"
                       "string root = \"Lumenquill\";\n"
                       "int steps = 0;\n"
                       "struct Target { string name; int flags; string files[4]; };\n"
                       "Target targets[8];\n";
    int32_t written = 9;
    for (int32_t f = 0; written < lines; ++f, written += 21) {
        const std::string n = std::to_string(f);
        text += "int build_" + n +
                "(string folder, int level) {\n"
                "    string path = root + \"/\" + folder + \"/part" +
                n +
                "\";\n"
                "    int i;\n"
                "    int done = 0;\n"
                "    if (fileexist(path + \"/CMakeLists.txt\") == 0) {\n"
                "        print(\"missing \" + path);\n"
                "        return 0;\n"
                "    } else {\n"
                "        steps = steps + 1;\n"
                "    }\n"
                "    for (i = 0; i < 4; i++) {\n"
                "        targets[i].files[i % 4] = path + \"/file\" + string(i);\n"
                "        switch (level) {\n"
                "            case (0) { runcmd(\"cmake \" + targets[i].files[i % 4]); }\n"
                "            case (1; 2) { done = done + level * 2; break; }\n"
                "        }\n"
                "        LastProcessBarValue((i + 1) * 25);\n"
                "    }\n"
                "    while (done > 10) done = done - 3;\n"
                "    return done + " +
                n +
                ";\n"
                "}\n";
    }
    text += "void main() { print(string(build_0(\"src\", 1))); }\n";
    return text;
}

struct Job {
    std::unique_ptr<uint8_t[]> region{new uint8_t[kPoolBytes]};
    lq::MemoryPool pool{};
    lq::CompileJob job{};

    explicit Job(const std::string& source) {
        pool = lq::pool_create(region.get(), kPoolBytes);
        pool.silent = 1;
        lq::compile_job_init(&job, &pool);
        if (!lq::compile_job_add_source(&job, source.c_str())) std::abort();
    }
    ~Job() { lq::compile_job_free(&job); }
};

void BM_CompileJobBuild(benchmark::State& state) {
    const std::string source = generate_script(static_cast<int32_t>(state.range(0)));
    Job job(source);
    for (auto _ : state) {
        lq::MemoryBuffer image;
        lq::membuf_init(&job.pool, &image);
        if (!lq::compile_job_build(&job.job, &image, nullptr)) state.SkipWithError("build failed");
        lq::membuf_free(&image);
    }
    state.counters["source_lines"] = static_cast<double>(state.range(0));
}

void BM_CompilerOnly(benchmark::State& state) {
    const std::string source = generate_script(static_cast<int32_t>(state.range(0)));
    Job job(source);
    size_t assembly_bytes = 0;
    for (auto _ : state) {
        lq::String text;
        if (!lq::string_init(&job.pool, &text)) std::abort();
        if (!lq::compiler_compile(&job.job.sources, &text, nullptr)) state.SkipWithError("failed");
        assembly_bytes = static_cast<size_t>(text.length);
        lq::string_free(&text);
    }
    state.counters["assembly_bytes"] = static_cast<double>(assembly_bytes);
}

void BM_OptimiserOnly(benchmark::State& state) {
    const std::string source = generate_script(static_cast<int32_t>(state.range(0)));
    Job job(source);
    lq::String compiled;
    if (!lq::string_init(&job.pool, &compiled) ||
        !lq::compiler_compile(&job.job.sources, &compiled, nullptr)) {
        std::abort();
    }
    for (auto _ : state) {
        state.PauseTiming();
        lq::String text;
        if (!lq::string_init(&job.pool, &text) || !lq::string_set(&text, compiled.text))
            std::abort();
        state.ResumeTiming();
        lq::peephole_optimise(&text);
        state.PauseTiming();
        lq::string_free(&text);
        state.ResumeTiming();
    }
    state.counters["assembly_bytes"] = static_cast<double>(compiled.length);
    lq::string_free(&compiled);
}

} // namespace

BENCHMARK(BM_CompileJobBuild)
    ->RangeMultiplier(2)
    ->Range(1250, 10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompilerOnly)->RangeMultiplier(2)->Range(1250, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimiserOnly)->RangeMultiplier(2)->Range(1250, 10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
