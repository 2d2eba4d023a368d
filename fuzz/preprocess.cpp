// Several sources that include one another and define words, through registration, the
// "#include" and "#define" passes and the compiler: each must succeed or fail cleanly, within a
// bounded pool, and give every byte of the pool back.
//
// The input is cut at 0xFF bytes: the first piece is the main script, the others are registered
// as "a1", "a2", ... so that `#include "a1"` finds them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/compiler/compile_job.h"

namespace {

constexpr uint32_t kPoolBytes = 16u << 20;
constexpr size_t kMostSources = 6;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 32 * 1024) return 0;
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && pieces.size() < kMostSources) {
            pieces.emplace_back();
        } else if (data[i] != 0) { // the compiler reads zero-terminated text
            pieces.back() += static_cast<char>(data[i]);
        }
    }
    static std::unique_ptr<uint8_t[]> region(new uint8_t[kPoolBytes]);
    lq::MemoryPool pool = lq::pool_create(region.get(), kPoolBytes);
    pool.silent = 1;
    lq::CompileJob job;
    lq::compile_job_init(&job, &pool);
    bool registered = true;
    for (size_t i = 1; i < pieces.size() && registered; ++i) {
        const std::string text = "#name \"a" + std::to_string(i) + "\"\n" + pieces[i];
        registered = lq::compile_job_add_source(&job, text.c_str()) != 0;
    }
    if (registered) {
        const std::string main = "#name \"main\"\n" + pieces[0];
        if (lq::compile_job_add_source(&job, main.c_str())) {
            lq::String text;
            if (lq::string_init(&pool, &text)) {
                (void)lq::compile_job_assembly(&job, &text);
                lq::string_free(&text);
            }
        }
    }
    lq::compile_job_free(&job);
    return 0;
}
