// Surface creation and rectangle fills.
#include "graphics/surface.h"

#include "foundation/bytes.h"

namespace lq {

namespace {

int32_t min32(int32_t a, int32_t b) {
    return a < b ? a : b;
}
int32_t max32(int32_t a, int32_t b) {
    return a > b ? a : b;
}

// Does no bounds checking: the callers pass spans already cut to the surface. A count of 0 or less
// writes nothing.
void store_span(uint32_t* row, int32_t count, uint32_t colour) {
    for (int32_t i = 0; i < count; ++i) {
        row[i] = colour;
    }
}

} // namespace

// Turns an anchor point into the top-left corner of a width x height box, in place. With align
// value 5 both column and row are 1, so x = 100 and width 31 give 100 - 15 = 85; with value 7
// neither coordinate moves.
void align_origin(TextAlign align, int32_t width, int32_t height, int32_t* x, int32_t* y) {
    int32_t value = static_cast<int32_t>(align);
    if (value < 1 || value > 9) {
        value = static_cast<int32_t>(TextAlign::LeftTop);
    }
    // Keypad layout: columns 1/4/7 left, 2/5/8 middle, 3/6/9 right; rows 7-9 top, 4-6 middle,
    // 1-3 bottom.
    int32_t column = (value - 1) % 3;
    int32_t row = (value - 1) / 3;
    // Subtracting in 64 bits cannot overflow, so the clamp at the end sees the true result.
    int64_t ax = *x;
    int64_t ay = *y;
    if (column == 1) {
        ax -= width / 2;
    } else if (column == 2) {
        ax -= width;
    }
    if (row == 1) {
        ay -= height / 2;
    } else if (row == 0) {
        ay -= height;
    }
    // An anchor near the integer limits stays representable; such a box is off every surface.
    *x = static_cast<int32_t>(ax < INT32_MIN ? INT32_MIN : (ax > INT32_MAX ? INT32_MAX : ax));
    *y = static_cast<int32_t>(ay < INT32_MIN ? INT32_MIN : (ay > INT32_MAX ? INT32_MAX : ay));
}

int32_t surface_create(MemoryPool* pool, int32_t width, int32_t height, Surface* surface) {
    if (!surface_create_uncleared(pool, width, height, surface)) {
        return 0;
    }
    // The size cannot overflow here, because the uncleared variant has already refused anything
    // above INT32_MAX bytes.
    mem_fill(surface->pixels, 0, static_cast<int64_t>(width) * height * 4);
    return 1;
}

// The output is reset before any check, so every failure leaves an empty surface. Pixels it held
// before are not returned to their pool, so call surface_free first when reusing one.
int32_t surface_create_uncleared(MemoryPool* pool, int32_t width, int32_t height,
                                 Surface* surface) {
    *surface = Surface{};
    if (width <= 0 || height <= 0) {
        return 0;
    }
    // The pool counts bytes in a signed 32-bit size: refuse anything larger before multiplying.
    int64_t count = static_cast<int64_t>(width) * height; // below 2^62: exact
    // The limit is 536870911 pixels: 23170 x 23170 passes, 23171 x 23171 is refused.
    if (count > INT32_MAX / 4) {
        return 0;
    }
    int64_t bytes = count * 4;
    auto* pixels = static_cast<uint32_t*>(pool_alloc(pool, static_cast<int32_t>(bytes)));
    if (!pixels) {
        return 0;
    }
    surface->pool = pool;
    surface->pixels = pixels;
    surface->height = height;
    surface->width = width;
    surface->clip_left = 0;
    surface->clip_top = 0;
    surface->clip_right = width - 1;
    surface->clip_bottom = height - 1;
    return 1;
}

// The final reset makes a second call harmless. Pixels without a pool are forgotten, not freed.
void surface_free(Surface* surface) {
    if (surface->pool && surface->pixels) {
        pool_free(surface->pool, surface->pixels);
    }
    *surface = Surface{};
}

// The corners are inclusive and may come in any order. A rectangle wholly off the surface leaves
// reversed edges, which the clipped fills treat as empty: on a width of 100, x from 120 to 150 is
// stored as left 120, right 99.
void surface_set_clip(Surface* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    surface->clip_left = max32(min32(x1, x2), 0);
    surface->clip_top = max32(min32(y1, y2), 0);
    surface->clip_right = min32(max32(x1, x2), surface->width - 1);
    surface->clip_bottom = min32(max32(y1, y2), surface->height - 1);
}

// Overwrites pixels with the colour as given, alpha included, without blending. It ignores the
// clip rectangle and is bounded only by the surface.
void fill_rect_opaque(Surface* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      uint32_t colour) {
    if (colour < 0x01000000u) {
        return;
    }
    int32_t left = max32(min32(x1, x2), 0);
    int32_t right = min32(max32(x1, x2), surface->width - 1);
    int32_t top = max32(min32(y1, y2), 0);
    int32_t bottom = min32(max32(y1, y2), surface->height - 1);
    if (left > right || top > bottom) {
        return;
    }
    for (int32_t y = top; y <= bottom; ++y) {
        store_span(surface->pixels + static_cast<int64_t>(y) * surface->width + left,
                   right - left + 1, colour);
    }
}

void fill_rect_opaque_clipped(Surface* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              uint32_t colour) {
    int32_t left = max32(min32(x1, x2), surface->clip_left);
    int32_t right = min32(max32(x1, x2), surface->clip_right);
    int32_t top = max32(min32(y1, y2), surface->clip_top);
    int32_t bottom = min32(max32(y1, y2), surface->clip_bottom);
    // This test must come before the call: fill_rect_opaque sorts its corners, so a reversed,
    // empty intersection would become a real rectangle there.
    if (left > right || top > bottom) {
        return;
    }
    fill_rect_opaque(surface, left, top, right, bottom, colour);
}

// Blends within both the clip rectangle and the surface. Translucent colours darken or tint again
// wherever two calls overlap, which is why the rounded rectangles split their area into bands that
// do not overlap.
void fill_rect(Surface* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    if (colour < 0x01000000u) {
        return;
    }
    int32_t left = min32(x1, x2);
    int32_t right = max32(x1, x2);
    int32_t top = min32(y1, y2);
    int32_t bottom = max32(y1, y2);
    if (left > surface->clip_right || top > surface->clip_bottom || right < surface->clip_left ||
        bottom < surface->clip_top) {
        return;
    }
    // The surface's own bounds as well, for a clip rectangle set wider than the surface.
    left = max32(max32(left, surface->clip_left), 0);
    right = min32(min32(right, surface->clip_right), surface->width - 1);
    top = max32(max32(top, surface->clip_top), 0);
    bottom = min32(min32(bottom, surface->clip_bottom), surface->height - 1);
    // Still needed after the early rejection, since a clip rectangle with reversed edges or one
    // off the surface can leave nothing.
    if (left > right || top > bottom) {
        return;
    }
    // At full alpha the destination need not be read, so whole spans are stored directly.
    if ((colour >> 24) == 255) {
        for (int32_t y = top; y <= bottom; ++y) {
            store_span(surface->pixels + static_cast<int64_t>(y) * surface->width + left,
                       right - left + 1, colour);
        }
        return;
    }
    for (int32_t y = top; y <= bottom; ++y) {
        uint32_t* row = surface->pixels + static_cast<int64_t>(y) * surface->width;
        for (int32_t x = left; x <= right; ++x) {
            row[x] = blend_colour(row[x], colour);
        }
    }
}

} // namespace lq
