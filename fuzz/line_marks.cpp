// Any text through the removal of the script-line marks, beside its first byte-at-a-time form:
// the text left, its length and the script line of every line must be the same, also when the
// table runs out of room (the first byte picks how much room the pool has).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memory_pool.h"
#include "foundation/string.h"
#include "foundation/vector.h"
#include "script/compiler/compile_job.h"
#include "script/compiler/line_marks_reference.h"

namespace {

struct Result {
    std::string text;
    int32_t length = 0;
    std::vector<int32_t> lines;
};

template <typename Strip>
Result run(const std::string& input, uint32_t pool_bytes, bool table, Strip strip) {
    std::unique_ptr<uint8_t[]> region(new uint8_t[pool_bytes]);
    lq::MemoryPool pool = lq::pool_create(region.get(), pool_bytes);
    pool.silent = 1;
    Result result;
    lq::String text;
    if (!lq::string_init(&pool, &text) || !lq::string_set(&text, input.c_str())) {
        result.length = -1;
        return result;
    }
    lq::Vector lines;
    lq::vector_init(&pool, &lines, static_cast<int32_t>(sizeof(int32_t)), 0);
    strip(&text, table ? &lines : nullptr);
    result.text = text.text;
    result.length = text.length;
    for (int32_t i = 0; i < lines.count; ++i)
        result.lines.push_back(*static_cast<const int32_t*>(lq::vector_at(&lines, i)));
    lq::vector_free(&lines);
    lq::string_free(&text);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 64 * 1024) return 0;
    const uint8_t config = data[0];
    // The text ends at its first zero byte, as a String's does.
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    input = input.c_str();
    const uint32_t pool_bytes =
        (config & 1) != 0 ? (4u << 20) : 2 * 65536 + 1024 + 16 * (config >> 1);
    const bool table = (config & 2) == 0;
    const Result fast = run(input, pool_bytes, table, lq::compile_strip_line_marks);
    const Result first = run(input, pool_bytes, table, lq::reference::strip_line_marks);
    if (fast.text != first.text || fast.length != first.length || fast.lines != first.lines) {
        std::abort();
    }
    return 0;
}
