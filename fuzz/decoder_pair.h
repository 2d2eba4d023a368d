// Runs the table-driven decoders and the first ones they replaced on the same input and stops
// the fuzzer (a trap) wherever they disagree: on the result, the bytes, the stream position or
// a single pixel. Each side gets a pool of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/inflate.h"
#include "codecs/jpeg.h"
#include "codecs/png.h"
#include "codecs/reference/inflate_reference.h"
#include "codecs/reference/jpeg_reference.h"
#include "codecs/reference/png_reference.h"
#include "foundation/bytes.h"

namespace lq::fuzz {

constexpr uint32_t kPairRegion = 64u << 20;
alignas(16) inline uint8_t g_fast_region[kPairRegion];
alignas(16) inline uint8_t g_first_region[kPairRegion];

inline void check(bool same) {
    if (!same) __builtin_trap();
}

inline void compare_inflate(const uint8_t* data, size_t size) {
    MemoryPool pools[2] = {pool_create(g_fast_region, kPairRegion),
                           pool_create(g_first_region, kPairRegion)};
    MemoryBuffer out[2];
    int64_t position[2] = {0, 0};
    int32_t ok[2];
    for (int32_t k = 0; k < 2; ++k) {
        pools[k].silent = 1;
        membuf_init(&pools[k], &out[k]);
        auto inflate = k == 0 ? inflate_stream : reference::inflate_stream_reference;
        ok[k] = inflate(data, static_cast<int32_t>(size), &position[k], &out[k]);
    }
    check(ok[0] == ok[1]);
    if (ok[0] != 0) {
        check(position[0] == position[1] && out[0].used_size == out[1].used_size);
        check(out[0].used_size == 0 || mem_equal(out[0].data, out[1].data, out[0].used_size) != 0);
        // A successful stream ends inside its input.
        check(position[0] >= 0 && (position[0] + 7) / 8 <= static_cast<int64_t>(size));
    }
    for (int32_t k = 0; k < 2; ++k) {
        membuf_free(&out[k]);
        check(pools[k].alloc_count == 0);
    }
}

// Images of more pixels than this are only decoded, not compared (the fuzzer's memory limit).
constexpr int64_t kComparedPixels = 1 << 22;

inline void compare_png(const uint8_t* data, size_t size) {
    int32_t width, height;
    PngFormat format;
    if (png_read_header(data, static_cast<int32_t>(size), &width, &height, &format) == 0) return;
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > kComparedPixels) return;
    std::vector<uint8_t> pixels[2];
    int32_t ok[2];
    for (int32_t k = 0; k < 2; ++k) {
        pixels[k].assign(static_cast<size_t>(width) * height * 4, 0xCD);
        PixelTarget target{pixels[k].data(), width, height, width * 4, 0, 0, width - 1, height - 1};
        MemoryPool pool = pool_create(k == 0 ? g_fast_region : g_first_region, kPairRegion);
        auto decode = k == 0 ? png_decode : reference::png_decode_reference;
        ok[k] = decode(&pool, data, static_cast<int32_t>(size), &target);
        check(pool.alloc_count == 0);
    }
    // The first decoder needs several times the inflated size (its symbol stream, a power of two
    // for the rows, a second copy of them): where it alone ran out, there is nothing to compare.
    int64_t inflated =
        ((static_cast<int64_t>(width) * png_bits_per_pixel(format) + 7) / 8 + 1) * height;
    if (ok[0] != 0 && ok[1] == 0 && inflated * 6 > kPairRegion) return;
    check(ok[0] == ok[1] && pixels[0] == pixels[1]);
}

inline void compare_jpeg(const uint8_t* data, size_t size) {
    MemoryPool fast_pool = pool_create(g_fast_region, kPairRegion);
    MemoryPool first_pool = pool_create(g_first_region, kPairRegion);
    JpegDecoder fast;
    reference::JpegReferenceDecoder first;
    // The target is two pixels wider and taller than the image, and its clip rectangle leaves out
    // the image's first row and column: everything outside the clipped image must stay as it is.
    std::vector<uint8_t> pixels;
    int32_t fast_ok = jpeg_read_headers(&fast, data, static_cast<int32_t>(size));
    // Both copies of the MCU row code (baseline vectors, and AVX2 where the processor has it).
    fast.baseline_only = static_cast<int32_t>(size & 1);
    int32_t w = 0;
    if (fast_ok != 0) {
        w = fast.width + 2;
        int32_t h = fast.height + 2;
        bool compared = static_cast<int64_t>(fast.width) * fast.height <= kComparedPixels;
        if (compared) pixels.assign(static_cast<size_t>(w) * h * 4, 0xCD);
        PixelTarget target{pixels.data(), w, h, w * 4, 1, 1, fast.width, fast.height};
        fast_ok = jpeg_decode_pixels(&fast_pool, &fast, compared ? &target : nullptr);
    }
    int32_t first_ok =
        reference::jpeg_decode_reference(&first_pool, &first, data, static_cast<int32_t>(size));
    bool compare = true;
    if (fast_ok != 0 && first_ok == 0) {
        // The first decoder's block buffer is far larger than the fast one's window.
        int64_t blocks = static_cast<int64_t>(first.blocks_across) * first.blocks_down;
        compare = blocks * static_cast<int64_t>(sizeof(reference::JpegBlock)) <= kPairRegion / 2;
    }
    if (compare) check(fast_ok == first_ok);
    if (fast_ok != 0 && first_ok != 0) {
        check(fast.width == first.width && fast.height == first.height);
        for (int32_t y = 0; y < fast.height + 2 && !pixels.empty(); ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
                bool inside = x >= 1 && y >= 1 && x < fast.width && y < fast.height;
                for (int32_t c = 0; c < 4; ++c) {
                    uint8_t want = !inside ? 0xCD
                                   : c < 3 ? reference::jpeg_sample_reference(&first, x, y, c)
                                           : 255;
                    check(p[c] == want);
                }
            }
        }
    }
    if (first_ok != 0) reference::jpeg_free_reference(&first);
    check(fast_pool.alloc_count == 0 && first_pool.alloc_count == 0);
}

} // namespace lq::fuzz
