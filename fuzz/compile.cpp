// Arbitrary text as the main script: registration, compilation, optimisation and assembly must
// fail cleanly or succeed, within a bounded pool.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/memory_buffer.h"
#include "script/compiler/compile_job.h"

namespace {

constexpr uint32_t kPoolBytes = 16u << 20;
constexpr const char* kLibrary = "#name \"lib\"\nhost int print(string s);\nint shared;\n";

void build(const std::string& source) {
    static std::unique_ptr<uint8_t[]> region(new uint8_t[kPoolBytes]);
    lq::MemoryPool pool = lq::pool_create(region.get(), kPoolBytes);
    pool.silent = 1;
    lq::CompileJob job;
    lq::compile_job_init(&job, &pool);
    if (lq::compile_job_add_source(&job, kLibrary)) {
        if (lq::compile_job_add_source_text(&job, source.data(),
                                            static_cast<int32_t>(source.size()))) {
            lq::MemoryBuffer image;
            lq::membuf_init(&pool, &image);
            (void)lq::compile_job_build(&job, &image, nullptr);
            lq::membuf_free(&image);
        }
    }
    lq::compile_job_free(&job);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    // Registered as a file's text is: a NUL byte inside is refused with its line.
    const std::string text(reinterpret_cast<const char*>(data), size);
    build("#name \"main\"\n" + text);
    build(text);
    return 0;
}
