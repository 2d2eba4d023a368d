// Coverage masks and their one-colour blit.
#include "graphics/alpha_mask.h"

#include "foundation/bytes.h"

namespace lq {

int32_t mask_create(MemoryPool* pool, AlphaMask* mask, int32_t width, int32_t height) {
    *mask = AlphaMask{};
    if (width < 0 || height < 0) {
        return 0;
    }
    int64_t bytes = static_cast<int64_t>(width) * height;
    if (bytes > INT32_MAX) {
        return 0;
    }
    // An empty glyph (a space baked without ink) is legal and owns no bytes: the pool hands out
    // nothing for 0 bytes.
    if (bytes > 0) {
        mask->data = static_cast<uint8_t*>(pool_alloc(pool, static_cast<int32_t>(bytes)));
        if (!mask->data) {
            return 0;
        }
        mem_fill(mask->data, 0, bytes);
    }
    mask->width = width;
    mask->height = height;
    mask->pool = pool;
    return 1;
}

void mask_free(AlphaMask* mask) {
    if (mask->pool && mask->data) {
        pool_free(mask->pool, mask->data);
    }
    *mask = AlphaMask{};
}

void mask_draw(Surface* surface, const AlphaMask* mask, int32_t x, int32_t y, TextAlign align,
               uint32_t colour) {
    uint32_t alpha = colour >> 24;
    if (alpha == 0 || !mask->data || mask->width <= 0 || mask->height <= 0) {
        return;
    }
    align_origin(align, mask->width, mask->height, &x, &y);
    // The writable area: the clip rectangle, never beyond the surface itself.
    int64_t left = surface->clip_left > 0 ? surface->clip_left : 0;
    int64_t top = surface->clip_top > 0 ? surface->clip_top : 0;
    int64_t right =
        surface->clip_right < surface->width - 1 ? surface->clip_right : surface->width - 1;
    int64_t bottom =
        surface->clip_bottom < surface->height - 1 ? surface->clip_bottom : surface->height - 1;
    // Mask columns and rows that land inside it (64-bit: x + width may pass INT32_MAX).
    int64_t first_column = left - x > 0 ? left - x : 0;
    int64_t last_column = right - x < mask->width - 1 ? right - x : mask->width - 1;
    int64_t first_row = top - y > 0 ? top - y : 0;
    int64_t last_row = bottom - y < mask->height - 1 ? bottom - y : mask->height - 1;
    if (first_column > last_column || first_row > last_row) {
        return;
    }
    uint32_t rgb = colour & 0x00FFFFFFu;
    for (int64_t row = first_row; row <= last_row; ++row) {
        const uint8_t* coverage = mask->data + row * mask->width;
        int32_t py = static_cast<int32_t>(y + row);
        for (int64_t column = first_column; column <= last_column; ++column) {
            uint32_t m = coverage[column];
            if (m == 0) {
                continue;
            }
            uint32_t a = alpha * m / 255;
            blend_pixel(surface, static_cast<int32_t>(x + column), py, rgb | (a << 24));
        }
    }
}

} // namespace lq
