// Shared helpers of the graphics tests: a pool over a heap region and pixel helpers.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/memory_pool.h"
#include "graphics/surface.h"

namespace lq::test {

struct TestPool {
    std::vector<uint8_t> region;
    MemoryPool pool;

    explicit TestPool(uint32_t size = 4u << 20)
        : region(size), pool(pool_create(region.data(), size)) {}
};

inline uint32_t pixel_at(const Surface& s, int32_t x, int32_t y) {
    return s.pixels[static_cast<int64_t>(y) * s.width + x];
}

inline std::vector<uint32_t> pixels_of(const Surface& s) {
    return std::vector<uint32_t>(s.pixels, s.pixels + static_cast<int64_t>(s.width) * s.height);
}

// Bounding box of the pixels that differ from `background`; empty (left > right) when none do.
struct Bounds {
    int32_t left = 1, top = 1, right = 0, bottom = 0;
    int32_t count = 0;
};

inline Bounds changed_bounds(const Surface& s, uint32_t background = 0) {
    Bounds b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, 0};
    for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = 0; x < s.width; ++x) {
            if (pixel_at(s, x, y) != background) {
                b.left = b.left < x ? b.left : x;
                b.right = b.right > x ? b.right : x;
                b.top = b.top < y ? b.top : y;
                b.bottom = b.bottom > y ? b.bottom : y;
                ++b.count;
            }
        }
    }
    if (b.count == 0) {
        return Bounds{};
    }
    return b;
}

} // namespace lq::test
