// The assembler against the assembler it replaced, in one run, medians of interleaved rounds:
// the optimised text of generated build scripts (without debug info, as BM_AssemblerOnly) and
// of the launcher's build script (with debug info, as the launcher builds it). Both must give
// the same image; the smallest pool each needs is printed beside the times.
// usage: bench_assembler_vs_reference [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memory_buffer.h"
#include "foundation/string.h"
#include "script/assembler/assembler.h"
#include "script/assembler/assembler_reference.h"
#include "script/compiler/compile_job.h"
#include "script/compiler/generated_script.h"

namespace {

using Clock = std::chrono::steady_clock;
using AssembleFunction = int32_t (*)(lq::MemoryPool*, const char*, lq::MemoryBuffer*,
                                     lq::DebugInfo*);
// Size of the memory behind every pool here: main's region for the timed runs, the separate region
// in compiled, and the upper end of the search in smallest_pool.
constexpr uint32_t kPoolBytes = 64u << 20;

// Reads the bytes unchanged. A file that can't be opened gives an empty string, not an error.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The optimised assembly text of the sources.
std::string compiled(const std::vector<std::string>& sources) {
    // The pool lives inside this region, which is released on return, so the text is copied into a
    // std::string before then.
    std::unique_ptr<uint8_t[]> region(new uint8_t[kPoolBytes]);
    lq::MemoryPool pool = lq::pool_create(region.get(), kPoolBytes);
    pool.silent = 1;
    lq::CompileJob job;
    lq::compile_job_init(&job, &pool);
    for (const std::string& source : sources) {
        if (!lq::compile_job_add_source(&job, source.c_str())) std::abort();
    }
    lq::String text;
    if (!lq::string_init(&pool, &text) || !lq::compile_job_assembly(&job, &text)) std::abort();
    std::string result(text.text, static_cast<size_t>(text.length));
    lq::string_free(&text);
    lq::compile_job_free(&job);
    return result;
}

// One assemble in a fresh pool of `size` bytes: the image (empty on failure) and the time.
std::vector<uint8_t> assemble_once(AssembleFunction assemble_fn, const std::string& text,
                                   bool with_debug, uint8_t* region, uint32_t size, double* ms) {
    // Each call lays a new pool over the same region, so nothing is freed here and no earlier
    // run's allocations count against this one.
    lq::MemoryPool pool = lq::pool_create(region, size);
    pool.silent = 1;
    lq::DebugInfo debug = {};
    // Set up even when with_debug is false, so both cases give up the same pool space to it. If
    // the pool is too small for this, the result is empty and *ms stays unset.
    if (!lq::debug_info_init(&pool, &debug)) return {};
    lq::MemoryBuffer image;
    lq::membuf_init(&pool, &image);
    // The clock starts after the set-up and stops before the copy, so the time covers the
    // assembler alone.
    const Clock::time_point start = Clock::now();
    const int32_t ok = assemble_fn(&pool, text.c_str(), &image, with_debug ? &debug : nullptr);
    *ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // The image lies in the region that the next call overwrites, hence the copy.
    std::vector<uint8_t> bytes;
    if (ok) bytes.assign(image.data, image.data + image.used_size);
    return bytes;
}

// The smallest pool, to 4 KiB, in which the text assembles.
uint32_t smallest_pool(AssembleFunction assemble_fn, const std::string& text, bool with_debug,
                       uint8_t* region) {
    // Binary search in which low counts as too small without being tried, and high as large
    // enough: compare has already assembled the text at kPoolBytes. It relies on a larger pool
    // working wherever a smaller one does.
    uint32_t low = 4096;
    uint32_t high = kPoolBytes;
    double unused = 0;
    while (high - low > 4096) {
        // Rounded down to a multiple of 4096: the first step gives 33556480 / 4096 * 4096 =
        // 33554432. Both ends stay multiples of 4096, so while they are at least 8192 apart the
        // middle falls strictly between them and the loop ends.
        const uint32_t middle = (low + high) / 2 / 4096 * 4096;
        if (assemble_once(assemble_fn, text, with_debug, region, middle, &unused).empty()) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return high;
}

// Takes a copy, so the caller's order survives the sort. Needs at least one value; an even count
// gives the upper of the middle two, such as index 2 of 4.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void compare(const char* name, const std::string& text, bool with_debug, int32_t rounds,
             uint8_t* region) {
    std::vector<double> ours;
    std::vector<double> reference;
    for (int32_t r = 0; r < rounds; ++r) {
        double a = 0;
        double b = 0;
        // Both assemblers run in each round, so a change in the machine's speed falls on both.
        const auto image = assemble_once(lq::assemble, text, with_debug, region, kPoolBytes, &a);
        const auto want = assemble_once(lq::reference::reference_assemble, text, with_debug, region,
                                        kPoolBytes, &b);
        // Two failures would compare equal as empty images, so emptiness is tested first.
        if (image.empty() || image != want) {
            std::fprintf(stderr, "%s: the images differ\n", name);
            std::exit(1);
        }
        ours.push_back(a);
        reference.push_back(b);
    }
    const double mine = median(ours);
    const double theirs = median(reference);
    std::printf("%-34s %8.2f ms   reference %8.2f ms   %5.2fx faster\n", name, mine, theirs,
                theirs / mine);
    // Searched only after the rounds, which have shown that both assemblers succeed at kPoolBytes.
    const uint32_t pool = smallest_pool(lq::assemble, text, with_debug, region);
    const uint32_t reference_pool =
        smallest_pool(lq::reference::reference_assemble, text, with_debug, region);
    std::printf("%-34s %8.2f MiB  reference %8.2f MiB  (smallest pool)\n", "", pool / 1048576.0,
                reference_pool / 1048576.0);
}

} // namespace

int main(int argc, char** argv) {
    // Text that isn't a number becomes 0 and is raised to 1, so median always has a value.
    const int32_t rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::unique_ptr<uint8_t[]> region(new uint8_t[kPoolBytes]);
    const std::string root = LQ_SOURCE_DIR;
    std::string header = read_file(root + "/assets/stdlib.h");
    // The same cut as in BM_LauncherScript: function.c sees only what the first 2047 bytes
    // declare.
    if (header.size() > 2047) header.resize(2047);
    const std::string launcher = compiled({header, read_file(root + "/assets/function.c")});
    for (int32_t lines : {2500, 10000}) {
        const std::string text = compiled({lq::test::generated_script(lines)});
        const std::string name = "assemble " + std::to_string(lines) + " lines (" +
                                 std::to_string(text.size() / 1024) + " KiB)";
        compare(name.c_str(), text, false, rounds, region.get());
    }
    compare("assemble function.c, debug info", launcher, true, rounds, region.get());
    return 0;
}
