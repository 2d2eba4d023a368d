// Textures: images in memory drawn onto surfaces, plainly, through a mask, or copied row by row.
#pragma once

#include <cstdint>

#include "graphics/surface.h"

namespace lq {

// A texture is a surface: its clip rectangle is the whole image.
using Texture = Surface;

// Per-channel multipliers applied when a texture is drawn, in 7-bit fixed point (a multiplier m
// acts as floor(m * 128) / 128).
struct TextureBlend {
    float red;
    float green;
    float blue;
    float alpha;
};

// Draws the top-left width x height part of the texture (limited to its size), placed by
// `align` at (x, y) with width x height as the box size, clipped to the surface's clip rectangle.
// `blend` may be none.
void texture_draw(Surface* surface, const Texture* texture, int32_t x, int32_t y, int32_t width,
                  int32_t height, TextAlign align, const TextureBlend* blend);

// Draws `texture` with each texel's alpha multiplied by the alpha of the mask texel at the same
// position; placed by `align` using the mask's size. `blend` may be none.
void texture_draw_masked(Surface* surface, const Texture* mask, const Texture* texture, int32_t x,
                         int32_t y, TextAlign align, const TextureBlend* blend);

// Copies whole rows unblended with the texture's top-left at (x, y), clipped to the target's
// size (not to its clip rectangle).
void texture_copy(Surface* target, const Texture* texture, int32_t x, int32_t y);

} // namespace lq
