// Bitmap fonts: loading lqf glyph blocks, decoding text in the font's code page, drawing text.
#include "graphics/font.h"

#include "foundation/bytes.h"
#include "graphics/ascii_font.h"
#include "graphics/gbk_table.h"

namespace lq {

namespace {

// No real glyph is 65,536 pixels wide, high, offset or advanced: a block beyond that is damage,
// and the limit keeps every pen position and text size well inside 32 bits.
constexpr int32_t kGlyphMetricLimit = 1 << 16;
constexpr int64_t kCoordinateLimit = 1 << 30;

int32_t clamp_coordinate(int64_t value) {
    if (value > kCoordinateLimit) {
        return static_cast<int32_t>(kCoordinateLimit);
    }
    if (value < -kCoordinateLimit) {
        return static_cast<int32_t>(-kCoordinateLimit);
    }
    return static_cast<int32_t>(value);
}

bool metric_in_range(uint32_t word) {
    auto value = static_cast<int32_t>(word);
    return value >= -kGlyphMetricLimit && value <= kGlyphMetricLimit;
}

uint32_t read_word(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// UTF-8 form of a lead byte: the count of 1-bits after its top bit, plus one. ASCII is 1; only
// 2, 3 and 4 are multi-byte forms (1 for a byte >= 0x80 is a stray continuation byte).
int32_t utf8_length(uint8_t lead) {
    if (lead < 0x80) {
        return 1;
    }
    int32_t length = 1;
    for (uint32_t bit = 0x40; bit && (lead & bit); bit >>= 1) {
        ++length;
    }
    return length;
}

// The lead's payload bits followed by 6 bits of each continuation byte; 0 for a length that is
// not a UTF-8 form. The continuation bytes are taken as they are.
uint32_t utf8_code(const uint8_t* bytes, int32_t length) {
    if (length == 1) {
        return bytes[0] < 0x80 ? bytes[0] : 0;
    }
    if (length < 2 || length > 4) {
        return 0;
    }
    uint32_t code = bytes[0] & (0x7Fu >> length);
    for (int32_t i = 1; i < length; ++i) {
        code = code << 6 | (bytes[i] & 0x3Fu);
    }
    return code;
}

// A block's character code in the font's terms: Unicode for GBK and UTF-8, the raw value else.
uint32_t block_code(int32_t code_page, uint32_t character) {
    switch (static_cast<CodePage>(code_page)) {
    case CodePage::Gbk:
        return gbk_to_unicode(character & 0xFFFFu);
    case CodePage::Utf8: {
        uint8_t bytes[4] = {static_cast<uint8_t>(character), static_cast<uint8_t>(character >> 8),
                            static_cast<uint8_t>(character >> 16),
                            static_cast<uint8_t>(character >> 24)};
        return utf8_code(bytes, utf8_length(bytes[0]));
    }
    case CodePage::Utf16:
    case CodePage::Code32:
        return character;
    default:
        return 0;
    }
}

// Characters that draw nothing and take no room: the C0 and C1 controls and DEL.
bool is_control(uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

// GBK: ASCII is one byte; a byte >= 0x80 leads a pair. A pair the table does not know (a lead
// of 0x80 or 0xFF, a trail byte outside 0x81..0xFE, a hole of the table) is one unknown
// character: the replacement mark takes the lead byte alone, so that a trail byte that is ASCII
// is still read as the character it is.
int32_t decode_gbk(const uint8_t* bytes, uint32_t* code) {
    if (bytes[0] == 0) {
        return 0;
    }
    if (bytes[0] < 0x80) {
        *code = bytes[0];
        return 1;
    }
    uint32_t unicode =
        bytes[1] == 0 ? 0 : gbk_to_unicode(static_cast<uint32_t>(bytes[1]) << 8 | bytes[0]);
    *code = unicode != 0 ? unicode : kReplacementCharacter;
    return unicode != 0 ? 2 : 1;
}

// UTF-8 in its strict form: no overlong forms, no surrogates, nothing above U+10FFFF. A broken
// sequence gives one replacement mark for its longest valid start (a lead and the continuation
// bytes that fit it), and reading resumes at the first byte that does not fit, so that the
// character after a broken sequence is never lost.
int32_t decode_utf8(const uint8_t* bytes, uint32_t* code) {
    uint8_t lead = bytes[0];
    if (lead == 0) {
        return 0;
    }
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    *code = kReplacementCharacter;
    int32_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
    if (length == 0) {
        return 1; // a stray continuation byte, an overlong lead or one beyond U+10FFFF
    }
    // The second byte's range depends on the lead; it excludes the forms that are not allowed.
    uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    uint32_t value = lead & (0x7Fu >> length);
    for (int32_t i = 1; i < length; ++i) {
        uint8_t next = bytes[i];
        if (next < low || next > high) {
            return i;
        }
        value = value << 6 | (next & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    *code = value;
    return length;
}

// The stand-in for a character the font cannot show: its own glyph for U+FFFD when it has one,
// else an outlined box as wide as a space.
void mark_metrics(const FontModule* font, int32_t* advance, int32_t* height) {
    if (const Glyph* glyph = font_find_glyph(font, kReplacementCharacter)) {
        *advance = glyph->advance;
        *height = glyph->height;
        return;
    }
    *advance = font->max_width / 2 > 4 ? font->max_width / 2 : 4;
    *height = font->ascent > 4 ? font->ascent : 4;
}

int32_t draw_mark(Surface* surface, const FontModule* font, int32_t x, int32_t y, uint32_t colour) {
    if (font_find_glyph(font, kReplacementCharacter)) {
        return font_draw_glyph(surface, font, x, y, kReplacementCharacter, colour);
    }
    int32_t advance = 0;
    int32_t height = 0;
    mark_metrics(font, &advance, &height);
    int32_t left = clamp_coordinate(static_cast<int64_t>(x) + 1);
    int32_t right = clamp_coordinate(static_cast<int64_t>(x) + advance - 2);
    int32_t bottom = clamp_coordinate(static_cast<int64_t>(y) + font->ascent - 1);
    int32_t top = clamp_coordinate(static_cast<int64_t>(bottom) - height * 3 / 4 + 1);
    if (surface && right > left && bottom > top) {
        fill_rect(surface, left, top, right, top, colour);
        fill_rect(surface, left, bottom, right, bottom, colour);
        fill_rect(surface, left, top + 1, left, bottom - 1, colour);
        fill_rect(surface, right, top + 1, right, bottom - 1, colour);
    }
    return advance;
}

void free_glyph(MemoryPool* pool, Glyph* glyph) {
    mask_free(&glyph->mask);
    pool_free(pool, glyph);
}

// Walks the tree through the parent links (no recursion, no stack) and frees every glyph.
void free_all_glyphs(FontModule* font) {
    MapNode* node = font->glyphs.root;
    while (node && (node->left || node->right)) {
        node = node->left ? node->left : node->right;
    }
    while (node) {
        free_glyph(font->pool, static_cast<Glyph*>(node->value));
        node->value = nullptr;
        MapNode* parent = node->parent;
        if (parent && parent->left == node && parent->right) {
            // Finished the left subtree: descend to the first leaf of the right one.
            node = parent->right;
            while (node->left || node->right) {
                node = node->left ? node->left : node->right;
            }
        } else {
            node = parent;
        }
    }
}

// Adds one block's glyph at the place map_locate found for its code: 1 when added, 0 when the
// pool fails. A borrowed mask is the block's own bytes.
int32_t add_glyph(FontModule* font, const uint8_t* block, uint32_t code, const MapSlot* slot,
                  bool borrow) {
    auto* glyph = static_cast<Glyph*>(pool_alloc(font->pool, sizeof(Glyph)));
    if (!glyph) {
        return 0;
    }
    glyph->magic = read_word(block);
    glyph->code_page = static_cast<int32_t>(read_word(block + 4));
    glyph->character = read_word(block + 8);
    glyph->x_offset = static_cast<int32_t>(read_word(block + 12));
    glyph->top_offset = static_cast<int32_t>(read_word(block + 16));
    glyph->advance = static_cast<int32_t>(read_word(block + 20));
    glyph->width = static_cast<int32_t>(read_word(block + 24));
    glyph->height = static_cast<int32_t>(read_word(block + 28));
    const int64_t mask_bytes = static_cast<int64_t>(glyph->width) * glyph->height;
    if (borrow) {
        // No pool: mask_free leaves the bytes alone. Masks are only ever read once made.
        glyph->mask =
            AlphaMask{mask_bytes > 0 ? const_cast<uint8_t*>(block + kGlyphHeaderSize) : nullptr,
                      glyph->height, glyph->width, nullptr};
    } else {
        if (!mask_create(font->pool, &glyph->mask, glyph->width, glyph->height)) {
            pool_free(font->pool, glyph);
            return 0;
        }
        mem_copy(glyph->mask.data, block + kGlyphHeaderSize, mask_bytes);
    }
    if (!map_insert_at(&font->glyphs, slot, &code, sizeof(code), glyph)) {
        free_glyph(font->pool, glyph);
        return 0;
    }
    return 1;
}

} // namespace

void font_init(MemoryPool* pool, FontModule* font) {
    font->pool = pool;
    map_init(pool, &font->glyphs);
    font->ascent = 0;
    font->line_height = 0;
    font->max_width = 0;
    font->code_page = CodePage::None;
}

void font_free(FontModule* font) {
    free_all_glyphs(font);
    map_free(&font->glyphs);
    font_init(font->pool, font);
}

namespace {

int32_t load_blocks(FontModule* font, const uint8_t* bytes, int32_t size, bool borrow) {
    int64_t p = 0;
    while (p < size) {
        int64_t left = size - p;
        const uint8_t* block = bytes + p;
        if (left < 4 || read_word(block) != kGlyphMagic) {
            return 0;
        }
        // The file is not trusted to hold whole blocks: the header and the mask must both be
        // inside the image before anything is read from them.
        if (left < kGlyphHeaderSize) {
            return 0;
        }
        auto width = static_cast<int32_t>(read_word(block + 24));
        auto height = static_cast<int32_t>(read_word(block + 28));
        if (width < 0 || height < 0 || width > kGlyphMetricLimit || height > kGlyphMetricLimit ||
            !metric_in_range(read_word(block + 12)) || !metric_in_range(read_word(block + 16)) ||
            !metric_in_range(read_word(block + 20))) {
            return 0;
        }
        int64_t mask_bytes = static_cast<int64_t>(width) * height;
        if (mask_bytes > left - kGlyphHeaderSize) {
            return 0;
        }
        p += kGlyphHeaderSize + mask_bytes;

        // The first block fixes the font's code page; blocks of any other are not for it.
        auto code_page = static_cast<int32_t>(read_word(block + 4));
        if (font->code_page == CodePage::None) {
            font->code_page = static_cast<CodePage>(code_page);
        }
        if (code_page != static_cast<int32_t>(font->code_page)) {
            continue;
        }
        uint32_t code = block_code(code_page, read_word(block + 8));
        // One walk of the glyph tree: it finds a duplicate or the place for the new glyph.
        MapSlot slot;
        if (code == 0 || map_locate(&font->glyphs, &code, sizeof(code), &slot) != nullptr) {
            continue;
        }
        auto top_offset = static_cast<int32_t>(read_word(block + 16));
        font->ascent = font->ascent > top_offset ? font->ascent : top_offset;
        font->line_height = font->line_height > height ? font->line_height : height;
        font->max_width = font->max_width > width ? font->max_width : width;
        if (!add_glyph(font, block, code, &slot, borrow)) {
            return 0;
        }
    }
    return 1;
}

} // namespace

int32_t font_load(FontModule* font, const uint8_t* bytes, int32_t size) {
    return load_blocks(font, bytes, size, false);
}

int32_t font_load_borrowed(FontModule* font, const uint8_t* bytes, int32_t size) {
    return load_blocks(font, bytes, size, true);
}

int32_t font_set_text_code_page(FontModule* font, CodePage code_page) {
    auto unicode = [](CodePage page) { return page == CodePage::Gbk || page == CodePage::Utf8; };
    if (!unicode(font->code_page) || !unicode(code_page)) {
        return 0;
    }
    font->code_page = code_page;
    return 1;
}

const Glyph* font_find_glyph(const FontModule* font, uint32_t code) {
    const MapNode* node = map_find(&font->glyphs, &code, sizeof(code));
    return node ? static_cast<const Glyph*>(node->value) : nullptr;
}

int32_t font_decode_char(const FontModule* font, const char* text, uint32_t* code, int32_t* advance,
                         int32_t* height) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    int32_t used = 0;
    *code = 0;
    *advance = 0;
    *height = 0;
    switch (font->code_page) {
    case CodePage::Gbk:
        used = decode_gbk(bytes, code);
        break;
    case CodePage::Utf8:
        used = decode_utf8(bytes, code);
        break;
    case CodePage::Utf16:
    case CodePage::Code32:
        // Texts are 8-bit and end at their first zero byte: a unit is read byte by byte and a
        // zero byte inside it ends the text, so that no read goes past the terminator.
        used = font->code_page == CodePage::Utf16 ? 2 : 4;
        for (int32_t i = 0; i < used; ++i) {
            if (bytes[i] == 0) {
                return 0;
            }
            *code |= static_cast<uint32_t>(bytes[i]) << (8 * i);
        }
        break;
    default:
        return 0;
    }
    if (used == 0 || is_control(*code)) {
        return used;
    }
    if (*code == ' ') {
        *advance = font->max_width / 2;
        *height = font->line_height;
        return used;
    }
    if (const Glyph* glyph = font_find_glyph(font, *code)) {
        *advance = glyph->advance;
        *height = glyph->height;
    } else {
        // No glyph: the replacement mark stands in, so that the reader sees something is there.
        mark_metrics(font, advance, height);
    }
    return used;
}

int32_t font_draw_glyph(Surface* surface, const FontModule* font, int32_t x, int32_t y,
                        uint32_t code, uint32_t colour) {
    const Glyph* glyph = font_find_glyph(font, code);
    if (!glyph) {
        return is_control(code) || code == ' ' ? 0 : draw_mark(surface, font, x, y, colour);
    }
    int64_t left = static_cast<int64_t>(x) + glyph->x_offset;
    int64_t top = static_cast<int64_t>(y) + font->ascent - glyph->top_offset;
    mask_draw(surface, &glyph->mask, clamp_coordinate(left), clamp_coordinate(top),
              TextAlign::LeftTop, colour);
    return glyph->advance;
}

void font_measure_text(const FontModule* font, const char* text, int32_t* width, int32_t* height) {
    if (!font) {
        ascii_measure_text(text, width, height);
        return;
    }
    *width = 0;
    *height = 0;
    int64_t widest = 0;
    int64_t deepest = 0;
    int64_t line_width = 0;
    int64_t line_top = 0;
    uint32_t code = 0;
    int32_t advance = 0;
    int32_t char_height = 0;
    while (int32_t used = font_decode_char(font, text, &code, &advance, &char_height)) {
        text += used;
        deepest = deepest > line_top + char_height ? deepest : line_top + char_height;
        if (code == '\n') {
            line_width = 0;
            line_top += font->line_height;
            continue;
        }
        // A space's advance is already half of max_width.
        line_width += advance;
        widest = widest > line_width ? widest : line_width;
    }
    *width = clamp_coordinate(widest);
    *height = clamp_coordinate(deepest);
}

namespace {

// A character as wrapping sees it: code, advance and bytes (0 at the end of the text).
struct WrapChar {
    uint32_t code;
    int32_t advance;
    int32_t used;
};

WrapChar wrap_char(const FontModule* font, const char* p) {
    auto byte = static_cast<uint8_t>(*p);
    WrapChar c = {byte, byte < 0x20 ? 0 : kAsciiCellWidth, byte ? 1 : 0};
    if (font) {
        int32_t height = 0;
        c.used = font_decode_char(font, p, &c.code, &c.advance, &height);
    }
    return c;
}

} // namespace

int32_t font_wrap_line(const FontModule* font, const char* text, int32_t limit, int32_t* line_bytes,
                       int32_t* width) {
    *line_bytes = 0;
    *width = 0;
    int32_t pen = 0;
    int32_t at = 0;
    // The last place a break can go: after the word before a run of spaces.
    int32_t break_bytes = -1;
    int32_t break_width = 0;
    for (;;) {
        WrapChar c = wrap_char(font, text + at);
        if (c.used == 0) {
            *line_bytes = at;
            *width = pen;
            return at;
        }
        if (c.code == '\n') {
            *line_bytes = at;
            *width = pen;
            return at + c.used;
        }
        if (c.code == ' ') {
            if (at > 0 && text[at - 1] != ' ') {
                break_bytes = at;
                break_width = pen;
            }
        } else if (pen + c.advance > limit && at > 0) {
            if (break_bytes > 0) {
                // Back to the last space; the spaces there go with the break.
                int32_t next = break_bytes;
                while (text[next] == ' ') {
                    ++next;
                }
                *line_bytes = break_bytes;
                *width = break_width;
                return next;
            }
            *line_bytes = at;
            *width = pen;
            return at;
        }
        pen += c.advance;
        at += c.used;
    }
}

int32_t font_draw_text(Surface* surface, const FontModule* font, int32_t x, int32_t y,
                       TextAlign align, const char* text, uint32_t colour) {
    if (!font) {
        return draw_ascii_text(surface, x, y, align, text, colour);
    }
    if (font->code_page == CodePage::None) {
        return 0;
    }
    int32_t width = 0;
    int32_t height = 0;
    font_measure_text(font, text, &width, &height);
    int32_t origin_x = clamp_coordinate(x);
    int32_t origin_y = clamp_coordinate(y);
    align_origin(align, width, height, &origin_x, &origin_y);
    int64_t pen_x = origin_x;
    int64_t pen_y = origin_y;
    uint32_t code = 0;
    int32_t advance = 0;
    int32_t char_height = 0;
    while (int32_t used = font_decode_char(font, text, &code, &advance, &char_height)) {
        text += used;
        if (code == ' ') {
            pen_x += advance;
        } else if (code == '\n') {
            pen_x = origin_x;
            pen_y += font->line_height;
        } else {
            pen_x += font_draw_glyph(surface, font, clamp_coordinate(pen_x),
                                     clamp_coordinate(pen_y), code, colour);
        }
    }
    return clamp_coordinate(pen_x - origin_x + 1);
}

} // namespace lq
