// Rounded rectangles with anti-aliased quarter-circle corners.
//
// Each corner is an o x o square (o = floor(radius)) whose pixels take their coverage from the
// distance t between the pixel and the corner's circle centre (r, r): full inside the circle,
// fading to nothing over 1.414 pixels outside it. The rest of the shape is rectangles.
//
// Where the rectangle is narrower or lower than two corners, each pixel belongs to the nearest
// corner only (the left half of the columns to the left corners, the rest to the right ones; the
// same for rows), so that no pixel is blended twice.
#include "graphics/round_rect.h"

#include <cstdint>

namespace lq {

namespace {

constexpr float ramp = 1.414f; // the pixel diagonal

int64_t min64(int64_t a, int64_t b) {
    return a < b ? a : b;
}
int64_t max64(int64_t a, int64_t b) {
    return a > b ? a : b;
}

// sqrt(v) as v * (1 / sqrt(v)): the inverse root starts from the bit-level estimate and is
// refined by six Newton steps, in 32-bit floats throughout, so that every platform gets the same
// coverages.
float fast_sqrt(float v) {
    uint32_t bits = __builtin_bit_cast(uint32_t, v);
    float y = __builtin_bit_cast(float, 0x5F375A86u - bits / 2);
    float half_v = 0.5f * v;
    // y * y first: with this grouping exact squares such as 25 come out at or just below their
    // root, so a pixel exactly on the circle counts as inside it.
    for (int32_t i = 0; i < 6; ++i) {
        y = y * (1.5f - half_v * (y * y));
    }
    return y * v;
}

uint32_t with_alpha(uint32_t colour, float alpha) {
    if (!(alpha > 0.0f)) {
        return 0;
    }
    uint32_t a = alpha >= 255.0f ? 255u : static_cast<uint32_t>(alpha);
    return (colour & 0x00FFFFFFu) | (a << 24);
}

// Radii and widths are clamped to a range where floor() fits the integer types below; NaN is 0.
float sane(float v, float low) {
    if (!(v >= low)) {
        return low;
    }
    return v > 16777216.0f ? 16777216.0f : v;
}

struct Box {
    int64_t left, top, right, bottom;
    // Corner extents after the nearest-corner split: columns taken by the left and right
    // corners, rows taken by the top and bottom ones.
    int64_t left_cols, right_cols, top_rows, bottom_rows;
};

Box make_box(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int64_t o) {
    Box b{};
    b.left = min64(x1, x2);
    b.right = max64(x1, x2);
    b.top = min64(y1, y2);
    b.bottom = max64(y1, y2);
    int64_t w = b.right - b.left + 1;
    int64_t h = b.bottom - b.top + 1;
    int64_t half_w = (w - 1) / 2;
    int64_t half_h = (h - 1) / 2;
    b.left_cols = min64(o, half_w + 1);
    b.right_cols = min64(o, w - 1 - half_w);
    b.top_rows = min64(o, half_h + 1);
    b.bottom_rows = min64(o, h - 1 - half_h);
    return b;
}

struct Clip {
    int64_t left, top, right, bottom;
};

Clip clip_of(const Surface* s) {
    return Clip{max64(s->clip_left, 0), max64(s->clip_top, 0), min64(s->clip_right, s->width - 1),
                min64(s->clip_bottom, s->height - 1)};
}

// Coverage of a corner pixel at distance t from the centre; outline when `line_width` is given.
struct Corner {
    float radius;
    float line_width;
    bool outline;
    uint32_t colour;
    float alpha; // the colour's alpha

    uint32_t colour_at(float t) const {
        if (t >= radius + ramp) {
            return 0;
        }
        if (t > radius) {
            return with_alpha(colour, alpha * (1.0f - (t - radius) / ramp));
        }
        if (!outline) {
            return colour;
        }
        float inner = radius - line_width;
        if (t <= inner - 0.5f) {
            return 0;
        }
        if (t < inner + 0.914f) {
            return with_alpha(colour, (t - inner + 0.5f) * alpha / ramp);
        }
        return colour;
    }
};

// One corner: pixel (dx, dy) of the square lies at (x0 + sx * dx, y0 + sy * dy), dx < cols,
// dy < rows. Only the offsets that land inside the clip rectangle are visited.
void draw_corner(Surface* surface, const Clip& clip, const Corner& corner, int64_t x0, int64_t y0,
                 int64_t sx, int64_t sy, int64_t cols, int64_t rows) {
    // Offsets whose pixel is inside [low, high] along one axis.
    auto range = [](int64_t origin, int64_t step, int64_t low, int64_t high, int64_t count,
                    int64_t* first, int64_t* last) {
        int64_t a = step > 0 ? low - origin : origin - high;
        int64_t b = step > 0 ? high - origin : origin - low;
        *first = max64(a, 0);
        *last = min64(b, count - 1);
    };
    int64_t dx0, dx1, dy0, dy1;
    range(x0, sx, clip.left, clip.right, cols, &dx0, &dx1);
    range(y0, sy, clip.top, clip.bottom, rows, &dy0, &dy1);
    float r = corner.radius;
    for (int64_t dy = dy0; dy <= dy1; ++dy) {
        float ey = r - static_cast<float>(dy);
        for (int64_t dx = dx0; dx <= dx1; ++dx) {
            float ex = r - static_cast<float>(dx);
            uint32_t c = corner.colour_at(fast_sqrt(ex * ex + ey * ey));
            if (c) {
                blend_pixel(surface, static_cast<int32_t>(x0 + sx * dx),
                            static_cast<int32_t>(y0 + sy * dy), c);
            }
        }
    }
}

void draw_corners(Surface* surface, const Box& b, const Corner& corner) {
    Clip clip = clip_of(surface);
    draw_corner(surface, clip, corner, b.left, b.top, 1, 1, b.left_cols, b.top_rows);
    draw_corner(surface, clip, corner, b.right, b.top, -1, 1, b.right_cols, b.top_rows);
    draw_corner(surface, clip, corner, b.left, b.bottom, 1, -1, b.left_cols, b.bottom_rows);
    draw_corner(surface, clip, corner, b.right, b.bottom, -1, -1, b.right_cols, b.bottom_rows);
}

// fill_rect with corners known to lie inside the rectangle (and so inside int32).
void band(Surface* surface, int64_t left, int64_t top, int64_t right, int64_t bottom,
          uint32_t colour) {
    if (left > right || top > bottom) {
        return;
    }
    fill_rect(surface, static_cast<int32_t>(left), static_cast<int32_t>(top),
              static_cast<int32_t>(right), static_cast<int32_t>(bottom), colour);
}

} // namespace

void fill_round_rect(Surface* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2, float radius,
                     uint32_t colour) {
    if (colour < 0x01000000u) {
        return;
    }
    float r = sane(radius, 0.0f);
    Box b = make_box(x1, y1, x2, y2, static_cast<int64_t>(r));
    draw_corners(surface, b, Corner{r, 0.0f, false, colour, static_cast<float>(colour >> 24)});
    // Between the corners at the top and bottom, then the full-width middle.
    band(surface, b.left + b.left_cols, b.top, b.right - b.right_cols, b.top + b.top_rows - 1,
         colour);
    band(surface, b.left + b.left_cols, b.bottom - b.bottom_rows + 1, b.right - b.right_cols,
         b.bottom, colour);
    band(surface, b.left, b.top + b.top_rows, b.right, b.bottom - b.bottom_rows, colour);
}

void draw_round_rect(Surface* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2, float radius,
                     float line_width, uint32_t colour) {
    if (colour < 0x01000000u) {
        return;
    }
    float r = sane(radius, 0.0f);
    float w = sane(line_width, -16777216.0f);
    Box b = make_box(x1, y1, x2, y2, static_cast<int64_t>(r));
    draw_corners(surface, b, Corner{r, w, true, colour, static_cast<float>(colour >> 24)});

    // The straight edges, max(1, floor(w)) thick, row by row so that where the top or bottom
    // edge meets a side (small radius, thick line) nothing is blended twice.
    int64_t thick = w >= 1.0f ? static_cast<int64_t>(w) : 1;
    Clip clip = clip_of(surface);
    int64_t first = max64(b.top, clip.top);
    int64_t last = min64(b.bottom, clip.bottom);
    for (int64_t y = first; y <= last; ++y) {
        int64_t from_top = y - b.top;
        int64_t from_bottom = b.bottom - y;
        bool corner_row = from_top < b.top_rows || from_bottom < b.bottom_rows;
        // In a corner row the corner squares are already drawn.
        int64_t span_left = corner_row ? b.left + b.left_cols : b.left;
        int64_t span_right = corner_row ? b.right - b.right_cols : b.right;
        if (from_top < thick || from_bottom < thick) {
            band(surface, span_left, y, span_right, y, colour);
            continue;
        }
        int64_t left_end = min64(b.left + thick - 1, span_right);
        int64_t right_start = max64(b.right - thick + 1, left_end + 1);
        band(surface, span_left, y, left_end, y, colour);
        band(surface, max64(right_start, span_left), y, span_right, y, colour);
    }
}

} // namespace lq
