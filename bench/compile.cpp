// The compile job on generated build scripts of typical code: the whole build, the compiler
// alone, the peephole optimiser alone and the assembler alone, at 1,250 to 10,000 lines, to show
// how each part's cost grows with the text; and the launcher's own build script as the launcher
// builds it at start-up.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "foundation/memory_buffer.h"
#include "script/assembler/assembler.h"
#include "script/assembler/peephole.h"
#include "script/compiler/compile_job.h"
#include "script/compiler/generated_script.h"

namespace {

constexpr uint32_t kPoolBytes = 256u << 20;

// Owns a compile job with its pool and memory. The job is given the address of pool, so a Job must
// stay where it was built; it can't be copied or moved. The destructor frees the job first, while
// the region declared above it still exists.
struct Job {
    std::unique_ptr<uint8_t[]> region{new uint8_t[kPoolBytes]};
    lq::MemoryPool pool{};
    lq::CompileJob job{};

    explicit Job(const std::string& source, const std::string& header = std::string()) {
        pool = lq::pool_create(region.get(), kPoolBytes);
        pool.silent = 1;
        lq::compile_job_init(&job, &pool);
        // The header is added before the script, and an empty one is left out.
        if (!header.empty() && !lq::compile_job_add_source(&job, header.c_str())) std::abort();
        if (!lq::compile_job_add_source(&job, source.c_str())) std::abort();
    }
    ~Job() { lq::compile_job_free(&job); }
};

// The optimised assembly text of a generated script.
std::string optimised_text(int32_t lines) {
    Job job(lq::test::generated_script(lines));
    lq::String text;
    if (!lq::string_init(&job.pool, &text) || !lq::compile_job_assembly(&job.job, &text)) {
        std::abort();
    }
    // Copied out because the text lies in the pool of the local Job, which goes away on return.
    std::string result(text.text, static_cast<size_t>(text.length));
    lq::string_free(&text);
    return result;
}

// The launcher's assets: LQ_ASSETS, else the first "assets" folder with the build script found
// from the program's folder upwards (the benchmarks live in <build>/bin of the source tree).
bool read_asset(const char* name, std::string* out) {
    std::filesystem::path folder;
    // A folder given this way is taken as it is, without looking for the build script in it.
    if (const char* given = std::getenv("LQ_ASSETS")) {
        folder = given;
    } else {
        std::error_code error;
        // From /src/build/bin this tries /src/build/bin/assets, /src/build/assets, then
        // /src/assets. If the link can't be read, the path is empty and the loop doesn't run.
        for (auto dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
             !dir.empty(); dir = dir.parent_path()) {
            if (std::filesystem::exists(dir / "assets" / "function.c")) {
                folder = dir / "assets";
                break;
            }
            // The parent of the root is the root itself, so without this test the walk would never
            // end.
            if (dir == dir.parent_path()) break;
        }
    }
    // When no folder was found, this is the bare name, looked up in the current directory.
    std::ifstream file(folder / name, std::ios::binary);
    if (!file) return false;
    out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

void BM_CompileJobBuild(benchmark::State& state) {
    const std::string source = lq::test::generated_script(static_cast<int32_t>(state.range(0)));
    Job job(source);
    for (auto _ : state) {
        lq::MemoryBuffer image;
        lq::membuf_init(&job.pool, &image);
        if (!lq::compile_job_build(&job.job, &image, nullptr)) state.SkipWithError("build failed");
        // Freed in every pass, also after an error, since SkipWithError doesn't leave the loop
        // body. This keeps images from piling up in the pool.
        lq::membuf_free(&image);
    }
    state.counters["source_lines"] = static_cast<double>(state.range(0));
}

void BM_CompilerOnly(benchmark::State& state) {
    const std::string source = lq::test::generated_script(static_cast<int32_t>(state.range(0)));
    Job job(source);
    size_t assembly_bytes = 0;
    for (auto _ : state) {
        lq::String text;
        if (!lq::string_init(&job.pool, &text)) std::abort();
        if (!lq::compiler_compile(&job.job.sources, &text, nullptr)) state.SkipWithError("failed");
        // Length of the compiler's direct output, before the peephole optimiser; read before the
        // string is freed.
        assembly_bytes = static_cast<size_t>(text.length);
        lq::string_free(&text);
    }
    state.counters["assembly_bytes"] = static_cast<double>(assembly_bytes);
}

void BM_OptimiserOnly(benchmark::State& state) {
    const std::string source = lq::test::generated_script(static_cast<int32_t>(state.range(0)));
    Job job(source);
    // The unoptimised text is made once, outside the loop, and serves as the master copy for every
    // pass.
    lq::String compiled;
    if (!lq::string_init(&job.pool, &compiled) ||
        !lq::compiler_compile(&job.job.sources, &compiled, nullptr)) {
        std::abort();
    }
    for (auto _ : state) {
        // The optimiser rewrites its text in place, so each pass needs a new copy; otherwise later
        // passes would time text that is already optimised. Copying and freeing stay outside the
        // clock.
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
    // The size of the optimiser's input, not of its result.
    state.counters["assembly_bytes"] = static_cast<double>(compiled.length);
    lq::string_free(&compiled);
}

void BM_AssemblerOnly(benchmark::State& state) {
    const std::string text = optimised_text(static_cast<int32_t>(state.range(0)));
    // Only the pool of this job is used; its small script is never built. The text to assemble
    // came from another Job, already destroyed.
    Job job("#name \"main\"\n");
    for (auto _ : state) {
        lq::MemoryBuffer image;
        lq::membuf_init(&job.pool, &image);
        if (!lq::assemble(&job.pool, text.c_str(), &image, nullptr)) state.SkipWithError("failed");
        lq::membuf_free(&image);
    }
    state.counters["assembly_bytes"] = static_cast<double>(text.size());
}

// assets/stdlib.h (cut as the launcher cuts it) and assets/function.c, built with debug info
// like the launcher's start-up does.
void BM_LauncherScript(benchmark::State& state) {
    std::string header;
    std::string script;
    if (!read_asset("stdlib.h", &header) || !read_asset("function.c", &script)) {
        state.SkipWithError("assets/function.c not found (set LQ_ASSETS)");
        return;
    }
    if (header.size() > 2047) header.resize(2047);
    for (auto _ : state) {
        // A job builds once: its sources count as included afterwards.
        state.PauseTiming();
        // Held by pointer so that it can be destroyed while the clock is paused; a plain local
        // would go only at the end of the pass, after timing has resumed.
        auto job = std::make_unique<Job>(script, header);
        lq::MemoryBuffer image;
        lq::membuf_init(&job->pool, &image);
        lq::DebugInfo debug;
        if (!lq::debug_info_init(&job->pool, &debug)) std::abort();
        state.ResumeTiming();
        if (!lq::compile_job_build(&job->job, &image, &debug)) state.SkipWithError("build failed");
        state.PauseTiming();
        // The debug info and the image live in the job's pool, so both are freed before the job.
        lq::debug_info_free(&debug);
        lq::membuf_free(&image);
        job.reset();
        state.ResumeTiming();
    }
}

} // namespace

// Range steps through powers of the multiplier between its two ends, so the sizes are 1250, 2048,
// 4096, 8192 and 10000 lines, not successive doublings of 1250.
BENCHMARK(BM_CompileJobBuild)
    ->RangeMultiplier(2)
    ->Range(1250, 10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompilerOnly)->RangeMultiplier(2)->Range(1250, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimiserOnly)->RangeMultiplier(2)->Range(1250, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssemblerOnly)->RangeMultiplier(2)->Range(1250, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LauncherScript)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
