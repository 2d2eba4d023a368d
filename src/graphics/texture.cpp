// Texture blits: aligned draws with colour multipliers, masked draws and row copies.
#include "graphics/texture.h"

#include "foundation/bytes.h"

namespace lq {

namespace {

int32_t min32(int32_t a, int32_t b) {
    return a < b ? a : b;
}
int32_t max32(int32_t a, int32_t b) {
    return a > b ? a : b;
}

// A multiplier in 7-bit fixed point: floor(m * 128). Kept within a range where the products
// below stay exact in 64 bits; NaN counts as 0.
int64_t fixed7(float m) {
    float scaled = m * 128.0f;
    if (!(scaled == scaled)) {
        return 0;
    }
    if (scaled > 16777216.0f) {
        return 16777216;
    }
    if (scaled < -16777216.0f) {
        return -16777216;
    }
    int64_t whole = static_cast<int64_t>(scaled);
    if (static_cast<float>(whole) > scaled) {
        --whole; // truncation went toward zero; floor goes down
    }
    return whole;
}

struct Fixed7Blend {
    int64_t red;
    int64_t green;
    int64_t blue;
    int64_t alpha;
};

Fixed7Blend blend_fixed(const TextureBlend* blend) {
    return Fixed7Blend{fixed7(blend->red), fixed7(blend->green), fixed7(blend->blue),
                       fixed7(blend->alpha)};
}

// texture_draw keeps only the low byte of each scaled channel.
uint32_t scale_wrapped(uint32_t channel, int64_t factor) {
    return static_cast<uint32_t>((factor * channel) >> 7) & 0xFF;
}

// texture_draw_masked saturates instead: 0x8000 and above give 255.
uint32_t scale_saturated(uint32_t channel, int64_t factor) {
    int64_t value = (factor * channel) >> 7;
    if (value > 255) {
        return 255;
    }
    return value < 0 ? 0 : static_cast<uint32_t>(value);
}

// The rectangle a blit may write: the clip rectangle, kept inside the surface even when a caller
// set it wider.
struct Window {
    int32_t left, top, right, bottom;
};

Window writable(const Surface* surface) {
    return Window{max32(surface->clip_left, 0), max32(surface->clip_top, 0),
                  min32(surface->clip_right, surface->width - 1),
                  min32(surface->clip_bottom, surface->height - 1)};
}

// The pixels of a width x height picture at (x, y) that a blit writes: its rectangle within the
// writable window. Worked out in 64 bits, so an anchor near the int32 limits cannot wrap into
// the surface. False when nothing is left.
struct Span {
    int64_t x0, y0, x1, y1;
};

bool blit_span(const Surface* surface, int32_t x, int32_t y, int32_t width, int32_t height,
               Span* span) {
    Window w = writable(surface);
    span->x0 = max32(x, w.left);
    span->y0 = max32(y, w.top);
    span->x1 = static_cast<int64_t>(x) + width - 1;
    span->y1 = static_cast<int64_t>(y) + height - 1;
    if (span->x1 > w.right) span->x1 = w.right;
    if (span->y1 > w.bottom) span->y1 = w.bottom;
    return span->x0 <= span->x1 && span->y0 <= span->y1;
}

} // namespace

void texture_draw(Surface* surface, const Texture* texture, int32_t x, int32_t y, int32_t width,
                  int32_t height, TextAlign align, const TextureBlend* blend) {
    if (texture->width <= 0 || texture->height <= 0 || width <= 0 || height <= 0) {
        return;
    }
    align_origin(align, width, height, &x, &y);
    int32_t draw_w = min32(texture->width, width);
    int32_t draw_h = min32(texture->height, height);

    Span span;
    if (!blit_span(surface, x, y, draw_w, draw_h, &span)) {
        return;
    }
    const auto [x0, y0, x1, y1] = span;

    Fixed7Blend factors{};
    if (blend) {
        factors = blend_fixed(blend);
    }
    for (int64_t py = y0; py <= y1; ++py) {
        const uint32_t* row = texture->pixels + (py - y) * texture->width;
        uint32_t* out = surface->pixels + py * surface->width;
        for (int64_t px = x0; px <= x1; ++px) {
            uint32_t texel = row[px - x];
            if (blend) {
                texel = scale_wrapped(texel & 0xFF, factors.red) |
                        (scale_wrapped((texel >> 8) & 0xFF, factors.green) << 8) |
                        (scale_wrapped((texel >> 16) & 0xFF, factors.blue) << 16) |
                        (scale_wrapped(texel >> 24, factors.alpha) << 24);
            }
            out[px] = blend_colour(out[px], texel);
        }
    }
}

void texture_draw_masked(Surface* surface, const Texture* mask, const Texture* texture, int32_t x,
                         int32_t y, TextAlign align, const TextureBlend* blend) {
    if (mask->width <= 0 || mask->height <= 0 || texture->width <= 0 || texture->height <= 0) {
        return;
    }
    align_origin(align, mask->width, mask->height, &x, &y);
    int32_t draw_w = min32(mask->width, texture->width);
    int32_t draw_h = min32(mask->height, texture->height);

    Span span;
    if (!blit_span(surface, x, y, draw_w, draw_h, &span)) {
        return;
    }
    const auto [x0, y0, x1, y1] = span;

    Fixed7Blend factors{};
    if (blend) {
        factors = blend_fixed(blend);
    }
    for (int64_t py = y0; py <= y1; ++py) {
        const uint32_t* mask_row = mask->pixels + (py - y) * mask->width;
        const uint32_t* row = texture->pixels + (py - y) * texture->width;
        uint32_t* out = surface->pixels + py * surface->width;
        for (int64_t px = x0; px <= x1; ++px) {
            uint32_t texel = row[px - x];
            uint32_t alpha = (mask_row[px - x] >> 24) * (texel >> 24) / 255;
            uint32_t colour;
            if (blend) {
                colour = scale_saturated(texel & 0xFF, factors.red) |
                         (scale_saturated((texel >> 8) & 0xFF, factors.green) << 8) |
                         (scale_saturated((texel >> 16) & 0xFF, factors.blue) << 16) |
                         (scale_saturated(alpha, factors.alpha) << 24);
            } else {
                colour = (texel & 0x00FFFFFFu) | (alpha << 24);
            }
            out[px] = blend_colour(out[px], colour);
        }
    }
}

void texture_copy(Surface* target, const Texture* texture, int32_t x, int32_t y) {
    if (texture->width <= 0 || texture->height <= 0) {
        return;
    }
    int64_t x0 = max32(x, 0);
    int64_t y0 = max32(y, 0);
    int64_t x1 = static_cast<int64_t>(x) + texture->width - 1;
    int64_t y1 = static_cast<int64_t>(y) + texture->height - 1;
    if (x1 > target->width - 1) {
        x1 = target->width - 1;
    }
    if (y1 > target->height - 1) {
        y1 = target->height - 1;
    }
    if (x0 > x1 || y0 > y1) {
        return;
    }
    int64_t count = (x1 - x0 + 1) * 4;
    for (int64_t py = y0; py <= y1; ++py) {
        mem_move(target->pixels + py * target->width + x0,
                 texture->pixels + (py - y) * texture->width + (x0 - x), count);
    }
}

} // namespace lq
