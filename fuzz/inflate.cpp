// Raw deflate streams through the block-by-block inflater.
#include <cstddef>
#include <cstdint>

#include "codecs/inflate.h"

namespace {
alignas(16) uint8_t g_region[32 << 20];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1 << 20)) return 0;
    lq::MemoryPool pool = lq::pool_create(g_region, sizeof(g_region));
    pool.silent = 1;
    lq::MemoryBuffer out;
    lq::membuf_init(&pool, &out);
    int64_t bit_position = 0;
    int32_t ok = lq::inflate_stream(data, static_cast<int32_t>(size), &bit_position, &out);
    if (ok != 0 && (bit_position < 0 || (bit_position + 7) / 8 > static_cast<int64_t>(size))) {
        __builtin_trap(); // a successful stream ends inside its input
    }
    lq::membuf_free(&out);
    if (pool.alloc_count != 0) __builtin_trap();
    return 0;
}
