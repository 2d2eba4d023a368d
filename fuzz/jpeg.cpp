// JPEG files through the decoder; every pixel of a decoded image is read back.
#include <cstddef>
#include <cstdint>

#include "codecs/jpeg.h"

namespace {
alignas(16) uint8_t g_region[64 << 20];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    lq::MemoryPool pool = lq::pool_create(g_region, sizeof(g_region));
    lq::JpegDecoder decoder;
    if (lq::jpeg_decode(&pool, &decoder, data, static_cast<int32_t>(size)) != 0) {
        uint32_t sum = 0;
        for (int32_t y = 0; y < decoder.height; ++y) {
            for (int32_t x = 0; x < decoder.width; ++x)
                sum += lq::jpeg_sample(&decoder, x, y, 1);
        }
        (void)sum;
        lq::jpeg_free(&decoder);
    }
    if (pool.alloc_count != 0) __builtin_trap();
    return 0;
}
