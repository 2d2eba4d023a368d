// Surface: a 32-bit pixel array with an inclusive clip rectangle, and the one blend rule that all
// drawing goes through.
//
// Colour is 0xAABBGGRR: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31, so the bytes of a
// pixel in memory are R, G, B, A. Alpha 255 is opaque; a colour with alpha 0 draws nothing and
// every drawing operation returns at once for it.
#pragma once

#include <cstdint>

#include "foundation/memory_pool.h"

namespace lq {

struct Surface {
    MemoryPool* pool; // owner of pixels
    uint32_t* pixels; // row by row from the top; pixel (x, y) at y * width + x
    int32_t height;
    int32_t width;       // also the row stride in pixels
    int32_t clip_left;   // smallest x primitives may write
    int32_t clip_top;    // smallest y
    int32_t clip_right;  // largest x, inclusive
    int32_t clip_bottom; // largest y, inclusive
};

// Keypad-style placement of a box relative to an anchor point (x, y). Shared by text, masks,
// pictures and textures. Any value outside 1..9 acts as LeftTop.
enum class TextAlign : int32_t {
    LeftBottom = 1,
    MidBottom = 2,
    RightBottom = 3,
    LeftMid = 4,
    Center = 5,
    RightMid = 6,
    LeftTop = 7,
    MidTop = 8,
    RightTop = 9,
};

// Moves the anchor (*x, *y) to the top-left corner of a width x height box placed by `align`:
// x unchanged for Left, x - width/2 for Mid and Center, x - width for Right; y likewise with
// Top, Mid/Center and Bottom (halves truncate toward zero).
void align_origin(TextAlign align, int32_t width, int32_t height, int32_t* x, int32_t* y);

// 0 when either size is <= 0, the byte count overflows or the pool fails (the surface is then
// zeroed and unusable). Pixels start transparent black; the clip rectangle is the whole surface.
[[nodiscard]] int32_t surface_create(MemoryPool* pool, int32_t width, int32_t height,
                                     Surface* surface);
// The same with the pixels left as the pool hands them out, for a caller that writes every one.
[[nodiscard]] int32_t surface_create_uncleared(MemoryPool* pool, int32_t width, int32_t height,
                                               Surface* surface);

// Returns the pixels to the surface's pool; the record is zeroed.
void surface_free(Surface* surface);

// Sets the clip rectangle (inclusive corners, in any order), limited to the surface.
void surface_set_clip(Surface* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The blend rule on one pixel value D with colour C of alpha A: A = 0 keeps D, A = 255 gives C;
// otherwise each colour channel becomes (D * (256 - A) + C * (A + 1)) >> 8, so that both ends
// of the range are exact without a division, and alpha composes the coverages as
// 255 - (((256 - D alpha) * (255 - A)) >> 8). Integer arithmetic only.
inline uint32_t blend_colour(uint32_t d, uint32_t colour) {
    uint32_t a = colour >> 24;
    if (a == 0) {
        return d;
    }
    if (a == 255) {
        return colour;
    }
    uint32_t keep = 256 - a;
    uint32_t take = a + 1;
    uint32_t r = ((d & 0xFF) * keep + (colour & 0xFF) * take) >> 8;
    uint32_t g = (((d >> 8) & 0xFF) * keep + ((colour >> 8) & 0xFF) * take) >> 8;
    uint32_t b = (((d >> 16) & 0xFF) * keep + ((colour >> 16) & 0xFF) * take) >> 8;
    uint32_t out_a = 255 - (((256 - (d >> 24)) * (255 - a)) >> 8);
    return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16) | ((out_a & 0xFF) << 24);
}

// Blends one pixel. No clipping and no bounds check: callers clip.
inline void blend_pixel(Surface* surface, int32_t x, int32_t y, uint32_t colour) {
    uint32_t* pixel = surface->pixels + static_cast<int64_t>(y) * surface->width + x;
    *pixel = blend_colour(*pixel, colour);
}

// Stores colour unblended into the rectangle (inclusive corners in any order) clipped to the
// whole surface, ignoring the clip rectangle. Used to clear backgrounds.
void fill_rect_opaque(Surface* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      uint32_t colour);

// The same clipped to the clip rectangle: a background inside a clipped region.
void fill_rect_opaque_clipped(Surface* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              uint32_t colour);

// Rectangle (inclusive corners in any order) clipped to the clip rectangle; alpha 255 stores,
// other alphas blend.
void fill_rect(Surface* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);

} // namespace lq
