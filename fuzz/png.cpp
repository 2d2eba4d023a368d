// PNG files through the header reader and the decoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/png.h"

namespace {
alignas(16) uint8_t g_region[64 << 20];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    int32_t width, height;
    lq::PngFormat format;
    if (lq::png_read_header(data, static_cast<int32_t>(size), &width, &height, &format) == 0) {
        return 0;
    }
    // The target is the caller's; keep it small enough for the fuzzer's memory limit.
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > (1 << 22)) return 0;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    lq::PixelTarget target{pixels.data(), width, height, width * 4, 0, 0, width - 1, height - 1};
    lq::MemoryPool pool = lq::pool_create(g_region, sizeof(g_region));
    (void)lq::png_decode(&pool, data, static_cast<int32_t>(size), &target);
    if (pool.alloc_count != 0) __builtin_trap();
    return 0;
}
