// FontModule: bitmap fonts loaded from lqf files, character decoding and text drawing.
//
// An lqf file is a plain sequence of glyph blocks. Each block is eight little-endian 32-bit
// words (the Glyph header below) followed by width x height coverage bytes, row by row.
#pragma once

#include <cstdint>

#include "foundation/map.h"
#include "foundation/memory_pool.h"
#include "graphics/alpha_mask.h"
#include "graphics/surface.h"

namespace lq {

enum class CodePage : int32_t {
    Gbk = 0,
    Utf8 = 1,
    Utf16 = 2,
    None = 3, // nothing loaded yet: the first block decides
    Code32 = 4,
};

constexpr uint32_t kGlyphMagic = 0x4D46514Cu; // "LQFM" read as a little-endian word
constexpr int32_t kGlyphHeaderSize = 32;
// What a sequence that is not a character, or a character without a glyph, is drawn as.
constexpr uint32_t kReplacementCharacter = 0xFFFD;

struct Glyph {
    uint32_t magic;
    int32_t code_page;
    uint32_t character; // the character as stored in the block, before decoding
    int32_t x_offset;   // added to the pen x
    int32_t top_offset; // from the mask's top row up to the baseline reference
    int32_t advance;
    int32_t width;
    int32_t height;
    AlphaMask mask;
};

struct FontModule {
    MemoryPool* pool; // owner of glyphs, masks and map nodes
    Map glyphs;       // character code (4-byte key) -> Glyph
    int32_t ascent;   // largest top offset
    int32_t line_height;
    int32_t max_width; // a space advances by half of it
    CodePage code_page;
};

// An empty font of no code page yet.
void font_init(MemoryPool* pool, FontModule* font);

// Returns every glyph to the pool; the font is empty afterwards.
void font_free(FontModule* font);

// Adds the glyphs of an lqf file image. 0 on a block without the magic, a block that runs past
// the end of the image, or a pool failure; the glyphs added before stay usable. Blocks of
// another code page than the font's, blocks without a character and repeated characters are
// skipped.
[[nodiscard]] int32_t font_load(FontModule* font, const uint8_t* bytes, int32_t size);
// The same, with each glyph's mask read in place from `bytes` instead of copied into the pool:
// the bytes must stay, unchanged, as long as the font has glyphs. The same glyphs, metrics and
// mask contents as font_load.
[[nodiscard]] int32_t font_load_borrowed(FontModule* font, const uint8_t* bytes, int32_t size);

// From now on the font reads texts in `code_page`. GBK and UTF-8 fonts both key their glyphs by
// Unicode code point, so either can draw the texts of the other; 0 (and nothing changes) for a
// font of another code page or a page that is neither. Loading more blocks afterwards takes
// only blocks of the new page.
[[nodiscard]] int32_t font_set_text_code_page(FontModule* font, CodePage code_page);

// Decodes the character at the start of text in the font's code page. Returns the bytes used,
// 0 only at the end of the text. A GBK or UTF-8 sequence that is not a character gives
// kReplacementCharacter and uses only the bytes that belong to it, so that the next character
// is read whole. A space advances by half of max_width; a character without a glyph advances as
// the replacement mark does; control characters advance 0 and are 0 high.
// Every text ends at its first zero byte: a 16- or 32-bit unit holding one ends the text.
int32_t font_decode_char(const FontModule* font, const char* text, uint32_t* code, int32_t* advance,
                         int32_t* height);

// The glyph of a character code, or none.
const Glyph* font_find_glyph(const FontModule* font, uint32_t code);

// Draws a glyph with its top offset placed against the baseline `ascent` pixels below y.
// Returns the glyph's advance. A character without a glyph draws the replacement mark (the
// font's U+FFFD, or an outlined box); control characters and the space draw nothing and give 0.
int32_t font_draw_glyph(Surface* surface, const FontModule* font, int32_t x, int32_t y,
                        uint32_t code, uint32_t colour);

// The size font_draw_text gives a text (the built-in font's when font is none).
void font_measure_text(const FontModule* font, const char* text, int32_t* width, int32_t* height);

// One line of a text wrapped to `limit` pixels: the bytes to draw (`*line_bytes`), their width
// (`*width`), and the return value, the bytes up to the start of the next line. A line ends at a
// line feed, or at the last space before the edge (the spaces there are dropped); a word longer
// than a whole line is broken where the edge falls, keeping at least one character. Returns 0 at
// the end of the text. With no font the built-in font's 8-pixel cells are measured.
int32_t font_wrap_line(const FontModule* font, const char* text, int32_t limit, int32_t* line_bytes,
                       int32_t* width);

// Draws text placed by `align` around (x, y); returns the pen's end x - origin x + 1. With no
// font the built-in ASCII font draws; a font with nothing loaded draws nothing and returns 0.
int32_t font_draw_text(Surface* surface, const FontModule* font, int32_t x, int32_t y,
                       TextAlign align, const char* text, uint32_t colour);

} // namespace lq
