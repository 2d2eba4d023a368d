// Text in the built-in 8 x 16 font: a fixed 8-pixel cell and lines 19 pixels apart.
#include "graphics/ascii_font.h"

namespace lq {

namespace {

// Each of the two bytes breaks a line by itself, so a "\r\n" pair moves down two lines, 38 pixels.
bool is_line_break(uint8_t byte) {
    return byte == '\r' || byte == '\n';
}

// Text sizes and pen positions are kept inside +-2^30 so that no sum of them overflows; anything
// that far out is off every surface.
int32_t clamp_coordinate(int64_t value) {
    constexpr int64_t kLimit = 1 << 30;
    return static_cast<int32_t>(value > kLimit ? kLimit : value < -kLimit ? -kLimit : value);
}

// The rows of a byte's glyph; bytes above 126 are a solid block.
const uint8_t kSolidGlyph[kAsciiGlyphRows] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

} // namespace

void draw_ascii_char(Surface* surface, int32_t x, int32_t y, uint8_t byte, uint32_t colour) {
    // Leaving here for codes up to the space also keeps the table index below from going negative.
    if ((colour >> 24) == 0 || byte <= ' ') {
        return;
    }
    // Glyphs lie 16 bytes apart from code 32: 'A' (65) starts at byte 33 * 16 = 528.
    const uint8_t* rows =
        byte > 126 ? kSolidGlyph : kAsciiFont + (byte - kAsciiFirstCode) * kAsciiGlyphRows;
    int64_t left = surface->clip_left > 0 ? surface->clip_left : 0;
    int64_t top = surface->clip_top > 0 ? surface->clip_top : 0;
    // Clip edges are inclusive, so the last usable column is width - 1.
    int64_t right =
        surface->clip_right < surface->width - 1 ? surface->clip_right : surface->width - 1;
    int64_t bottom =
        surface->clip_bottom < surface->height - 1 ? surface->clip_bottom : surface->height - 1;
    for (int32_t i = 0; i < kAsciiGlyphRows; ++i) {
        // Widened to 64 bits so that a position near INT32_MAX cannot wrap back into the clip
        // area.
        int64_t py = static_cast<int64_t>(y) + i;
        if (py < top || py > bottom || rows[i] == 0) {
            continue;
        }
        for (int32_t j = 0; j < kAsciiCellWidth; ++j) {
            int64_t px = static_cast<int64_t>(x) + j;
            if ((rows[i] & (0x80 >> j)) && px >= left && px <= right) {
                blend_pixel(surface, static_cast<int32_t>(px), static_cast<int32_t>(py), colour);
            }
        }
    }
}

// Tracks the widest line and the lowest extent separately. "A\nB" gives width 8 and height 19 + 15
// = 34; a line break at the end still counts its full 19 pixels.
void ascii_measure_text(const char* text, int32_t* width, int32_t* height) {
    int64_t line_width = 0;
    int64_t line_top = 0;
    int64_t widest = 0;
    int64_t deepest = 0;
    for (const char* p = text; *p; ++p) {
        auto byte = static_cast<uint8_t>(*p);
        if (is_line_break(byte)) {
            line_top += kAsciiLineHeight;
            line_width = 0;
            deepest = deepest > line_top ? deepest : line_top;
            continue;
        }
        // Bytes of 0x80 and above draw a block but are not measured.
        if (byte < 0x80) {
            line_width += kAsciiCellWidth;
            widest = widest > line_width ? widest : line_width;
            // Spaces widen a line but never deepen it: a text of one space measures 8 by 0.
            if (byte != ' ' && deepest < line_top + 15) {
                deepest = line_top + 15;
            }
        }
    }
    *width = clamp_coordinate(widest);
    *height = clamp_coordinate(deepest);
}

int32_t draw_ascii_text(Surface* surface, int32_t x, int32_t y, TextAlign align, const char* text,
                        uint32_t colour) {
    int32_t width = 0;
    int32_t height = 0;
    ascii_measure_text(text, &width, &height);
    int32_t origin_x = clamp_coordinate(x);
    int32_t origin_y = clamp_coordinate(y);
    // The whole text is aligned as one box; its lines all start at the same left edge and are not
    // aligned one by one.
    align_origin(align, width, height, &origin_x, &origin_y);
    int64_t pen_x = origin_x;
    int64_t pen_y = origin_y;
    for (const char* p = text; *p; ++p) {
        auto byte = static_cast<uint8_t>(*p);
        if (is_line_break(byte)) {
            pen_x = origin_x;
            pen_y += kAsciiLineHeight;
            continue;
        }
        // The pen runs in 64 bits and is clamped only for drawing, so a very long line stays off
        // the surface instead of wrapping round.
        draw_ascii_char(surface, clamp_coordinate(pen_x), clamp_coordinate(pen_y), byte, colour);
        pen_x += kAsciiCellWidth;
    }
    // Measured from the caller's x, not the aligned origin, so any shift from alignment is
    // included, and only the last line counts. "AB" drawn from an unshifted x of 10 ends at 26 and
    // returns 17.
    return clamp_coordinate(pen_x - x + 1);
}

} // namespace lq
