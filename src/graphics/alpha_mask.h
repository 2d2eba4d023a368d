// AlphaMask: an 8-bit coverage bitmap (0 transparent .. 255 opaque) drawn in one colour.
#pragma once

#include <cstdint>

#include "foundation/memory_pool.h"
#include "graphics/surface.h"

namespace lq {

struct AlphaMask {
    uint8_t* data; // width x height bytes, row by row from the top; none when empty
    int32_t height;
    int32_t width;
    MemoryPool* pool;
};

// Allocates width x height cleared bytes. An empty mask (a size of 0) owns no bytes and still
// succeeds; 0 for a negative size, an oversized one or when the pool fails.
[[nodiscard]] int32_t mask_create(MemoryPool* pool, AlphaMask* mask, int32_t width, int32_t height);

// Returns the bytes to the mask's pool; the record is zeroed.
void mask_free(AlphaMask* mask);

// Blends colour through the mask, placed by `align` at (x, y) with the mask's size as the box:
// each byte m scales the colour's alpha to A * m / 255. Clipped to the clip rectangle.
void mask_draw(Surface* surface, const AlphaMask* mask, int32_t x, int32_t y, TextAlign align,
               uint32_t colour);

} // namespace lq
