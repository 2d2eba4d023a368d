// Rounded rectangles, filled or outlined, with anti-aliased quarter-circle corners.
//
// Both honour the surface's clip rectangle, go through blend_pixel and return at once for a
// colour with alpha 0. Corner edges fade out over 1.414 pixels (the pixel diagonal).
#pragma once

#include <cstdint>

#include "graphics/surface.h"

namespace lq {

// Corners inclusive, in any order; a negative radius counts as 0.
void fill_round_rect(Surface* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2, float radius,
                     uint32_t colour);

// Outline of the same shape; straight edges are max(1, floor(line_width)) pixels thick.
void draw_round_rect(Surface* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2, float radius,
                     float line_width, uint32_t colour);

} // namespace lq
