// The built-in 8 x 16 ASCII font, used for text when no font is loaded.
#pragma once

#include <cstdint>

#include "graphics/surface.h"

namespace lq {

// Codes 32..126, 16 rows each, one byte per row with bit 7 the leftmost column.
constexpr int32_t kAsciiFirstCode = 32;
constexpr int32_t kAsciiGlyphCount = 95;
constexpr int32_t kAsciiGlyphRows = 16;
constexpr int32_t kAsciiCellWidth = 8;
constexpr int32_t kAsciiLineHeight = 19;

extern const uint8_t kAsciiFont[kAsciiGlyphCount * kAsciiGlyphRows];

// A space and control bytes draw nothing; bytes above 126 draw a solid 8 x 16 block.
void draw_ascii_char(Surface* surface, int32_t x, int32_t y, uint8_t byte, uint32_t colour);

// The size draw_ascii_text gives a text: 8 pixels per byte below 0x80 on the widest line, and
// lines 19 pixels apart (a carriage return or a line feed starts one).
void ascii_measure_text(const char* text, int32_t* width, int32_t* height);

// Draws text placed by `align` around (x, y); returns the pen's end x - x + 1.
int32_t draw_ascii_text(Surface* surface, int32_t x, int32_t y, TextAlign align, const char* text,
                        uint32_t colour);

} // namespace lq
