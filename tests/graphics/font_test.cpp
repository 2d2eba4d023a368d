// lqf fonts: loading, decoding text, measuring and drawing, on fonts built block by block.
#include "graphics/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/graphics_fixture.h"
#include "graphics/surface.h"

namespace lq {
namespace {

using test::changed_bounds;
using test::pixel_at;
using test::TestPool;

struct BlockSpec {
    int32_t code_page;
    uint32_t character;
    int32_t x_offset;
    int32_t top_offset;
    int32_t advance;
    int32_t width;
    int32_t height;
    uint8_t coverage = 255; // every mask byte
};

void put_word(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
}

void add_block(std::vector<uint8_t>& out, const BlockSpec& b) {
    out.insert(out.end(), {'L', 'Q', 'F', 'M'});
    put_word(out, static_cast<uint32_t>(b.code_page));
    put_word(out, b.character);
    put_word(out, static_cast<uint32_t>(b.x_offset));
    put_word(out, static_cast<uint32_t>(b.top_offset));
    put_word(out, static_cast<uint32_t>(b.advance));
    put_word(out, static_cast<uint32_t>(b.width));
    put_word(out, static_cast<uint32_t>(b.height));
    out.insert(out.end(), static_cast<size_t>(b.width) * b.height, b.coverage);
}

std::vector<uint8_t> lqf(std::initializer_list<BlockSpec> blocks) {
    std::vector<uint8_t> out;
    for (const BlockSpec& b : blocks) {
        add_block(out, b);
    }
    return out;
}

// Transparent black everywhere (a fill with alpha 0 draws nothing).
void clear(Surface& s) {
    std::fill(s.pixels, s.pixels + static_cast<int64_t>(s.width) * s.height, 0u);
}

struct FontTest : ::testing::Test {
    TestPool memory{8u << 20};
    FontModule font{};
    Surface surface{};

    void SetUp() override {
        font_init(&memory.pool, &font);
        ASSERT_TRUE(surface_create(&memory.pool, 200, 100, &surface));
    }
    void TearDown() override { font_free(&font); }

    int32_t load(const std::vector<uint8_t>& bytes) {
        return font_load(&font, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
};

// A GBK font: 'A' 6 wide and 10 high sitting on a baseline 10 below the top, 'g' hanging
// 3 below it, and U+554A (GBK B0 A1) 16 x 16.
std::vector<uint8_t> small_gbk_font() {
    return lqf({
        {0, 'A', 1, 10, 8, 6, 10},
        {0, 'g', 0, 7, 7, 5, 10},
        {0, 0xA1B0, 0, 14, 18, 16, 16},
    });
}

TEST_F(FontTest, LoadTakesMaximaAndFirstCodePage) {
    ASSERT_TRUE(load(small_gbk_font()));
    EXPECT_EQ(font.code_page, CodePage::Gbk);
    EXPECT_EQ(font.ascent, 14);
    EXPECT_EQ(font.line_height, 16);
    EXPECT_EQ(font.max_width, 16);
    EXPECT_EQ(font.glyphs.count, 3);
    const Glyph* glyph = font_find_glyph(&font, 0x554A);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->advance, 18);
    EXPECT_EQ(glyph->mask.width, 16);
    EXPECT_EQ(glyph->mask.data[255], 255);
}

TEST_F(FontTest, LoadSkipsForeignCodePagesNoCharacterAndDuplicates) {
    auto bytes = lqf({
        {1, 0x8A95E5, 0, 5, 9, 4, 4},    // E5 95 8A: U+554A
        {0, 'B', 0, 40, 9, 40, 40},      // another code page: skipped, maxima untouched
        {1, 0x80, 0, 50, 9, 50, 50},     // a stray continuation byte: no character
        {1, 0x8A95E5, 0, 60, 9, 60, 60}, // the same character again
        {7, 'C', 0, 70, 9, 70, 70},      // unknown code page
        {1, 'Z', 0, 6, 9, 3, 5},
    });
    ASSERT_TRUE(load(bytes));
    EXPECT_EQ(font.code_page, CodePage::Utf8);
    EXPECT_EQ(font.glyphs.count, 2);
    EXPECT_EQ(font.ascent, 6);
    EXPECT_EQ(font.line_height, 5);
    EXPECT_EQ(font.max_width, 4);
    EXPECT_NE(font_find_glyph(&font, 0x554A), nullptr);
    EXPECT_NE(font_find_glyph(&font, 'Z'), nullptr);
    EXPECT_EQ(font_find_glyph(&font, 'B'), nullptr);
}

TEST_F(FontTest, LoadDecodesBlockCharactersPerCodePage) {
    struct Case {
        int32_t code_page;
        uint32_t character;
        uint32_t code; // 0: no glyph is added
    };
    const Case cases[] = {
        {0, 'x', 'x'},
        {0, 0xA1B0, 0x554A},     // B0 A1
        {0, 0x4081, 0},          // trail byte below 0x81
        {0, 0x1234A1B0, 0x554A}, // only the low 16 bits count
        {1, 0xA9C2, 0xA9},       // C2 A9
        {1, 0x8D9FF0, 0x1F340},  // F0 9F 8D 00: the fourth byte is taken as it is
        {1, 0x8D9F9FF0, 0x1F7CD},
        {1, 0xBF, 0},
        {1, 0xF8, 0}, // a 5-byte form
        {2, 0xD800, 0xD800},
        {4, 0x10FFFF, 0x10FFFF},
    };
    for (const Case& c : cases) {
        FontModule one{};
        font_init(&memory.pool, &one);
        auto bytes = lqf({{c.code_page, c.character, 0, 1, 1, 1, 1}});
        ASSERT_TRUE(font_load(&one, bytes.data(), static_cast<int32_t>(bytes.size())));
        if (c.code == 0) {
            EXPECT_EQ(one.glyphs.count, 0) << std::hex << c.character;
        } else {
            EXPECT_NE(font_find_glyph(&one, c.code), nullptr) << std::hex << c.character;
        }
        font_free(&one);
    }
}

TEST_F(FontTest, LoadRejectsBadAndTruncatedBlocksKeepingEarlierGlyphs) {
    const auto good = lqf({{0, 'A', 0, 5, 6, 4, 5}});
    auto next = lqf({{0, 'B', 0, 5, 6, 4, 5}});
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;
    };
    std::vector<Case> cases = {
        {"bad magic", {'L', 'Q', 'F', 'X', 0, 0, 0, 0}},
        {"three bytes", {'L', 'Q', 'F'}},
        {"header cut", std::vector<uint8_t>(next.begin(), next.begin() + 20)},
        {"mask cut", std::vector<uint8_t>(next.begin(), next.end() - 1)},
    };
    // A mask size that does not fit in 32 bits, and negative sizes.
    auto huge = next;
    huge[24] = huge[25] = huge[26] = 0xFF, huge[27] = 0x7F;
    huge[28] = huge[29] = huge[30] = 0xFF, huge[31] = 0x7F;
    cases.push_back({"huge mask", huge});
    auto negative = next;
    negative[27] = 0xFF;
    cases.push_back({"negative width", negative});
    // Metrics no glyph can have: an advance of 2^31 - 1 would overflow every pen sum.
    auto absurd = next;
    absurd[20] = absurd[21] = absurd[22] = 0xFF, absurd[23] = 0x7F;
    cases.push_back({"absurd advance", absurd});
    for (const Case& c : cases) {
        FontModule one{};
        font_init(&memory.pool, &one);
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        // An exact-size heap copy, so that a read past the end is caught by the sanitizer.
        std::vector<uint8_t> exact(bytes);
        EXPECT_FALSE(font_load(&one, exact.data(), static_cast<int32_t>(exact.size()))) << c.name;
        EXPECT_NE(font_find_glyph(&one, 'A'), nullptr) << c.name;
        EXPECT_EQ(font_find_glyph(&one, 'B'), nullptr) << c.name;
        font_free(&one);
    }
    EXPECT_TRUE(font_load(&font, nullptr, 0));
    EXPECT_TRUE(font_load(&font, good.data(), -5));
    EXPECT_EQ(font.code_page, CodePage::None);
}

TEST_F(FontTest, LoadFailsCleanlyWhenThePoolRunsOut) {
    TestPool tiny{2048};
    tiny.pool.silent = 1;
    FontModule small{};
    font_init(&tiny.pool, &small);
    auto bytes = lqf({{0, 'A', 0, 5, 6, 20, 20},
                      {0, 'B', 0, 5, 6, 20, 20},
                      {0, 'C', 0, 5, 6, 20, 20},
                      {0, 'D', 0, 5, 6, 20, 20},
                      {0, 'E', 0, 5, 6, 20, 20},
                      {0, 'F', 0, 5, 6, 20, 20}});
    EXPECT_FALSE(font_load(&small, bytes.data(), static_cast<int32_t>(bytes.size())));
    EXPECT_GT(small.glyphs.count, 0);
    font_free(&small);
    EXPECT_EQ(tiny.pool.alloc_count, 0);
}

TEST_F(FontTest, FreeReturnsEveryByte) {
    int32_t before = memory.pool.alloc_count;
    std::vector<uint8_t> bytes;
    for (uint32_t c = 33; c < 127; ++c) {
        add_block(bytes, {0, c, 0, 3, 4, static_cast<int32_t>(c % 7), 3});
    }
    ASSERT_TRUE(load(bytes));
    EXPECT_EQ(font.glyphs.count, 94);
    font_free(&font);
    EXPECT_EQ(memory.pool.alloc_count, before);
    EXPECT_EQ(font.glyphs.count, 0);
    EXPECT_EQ(font.code_page, CodePage::None);
}

struct Decoded {
    uint32_t code;
    int32_t used;
};

std::vector<Decoded> decode_all(const FontModule& font, const std::string& text) {
    std::vector<Decoded> out;
    // An exact copy with its one terminating zero: nothing may be read beyond it.
    std::vector<char> exact(text.begin(), text.end());
    exact.push_back('\0');
    const char* p = exact.data();
    uint32_t code = 0;
    int32_t advance = 0;
    int32_t height = 0;
    while (int32_t used = font_decode_char(&font, p, &code, &advance, &height)) {
        out.push_back({code, used});
        p += used;
    }
    return out;
}

std::vector<uint32_t> codes_of(const std::vector<Decoded>& decoded) {
    std::vector<uint32_t> codes;
    for (const Decoded& d : decoded) {
        codes.push_back(d.code);
    }
    return codes;
}

constexpr uint32_t kMark = kReplacementCharacter;

TEST_F(FontTest, DecodeTextPerCodePage) {
    struct Case {
        CodePage code_page;
        std::string text;
        std::vector<uint32_t> codes;
    };
    const std::vector<Case> cases = {
        {CodePage::Gbk, "A\xB0\xA1", {'A', 0x554A}},
        {CodePage::Gbk, "@\x81\x81", {'@', 0x4E96}},
        // A pair the table does not know is one mark for the lead byte; the trail byte is read
        // again on its own, so an ASCII trail byte survives.
        {CodePage::Gbk, std::string("\x81\x40", 2) + "z", {kMark, '@', 'z'}},
        {CodePage::Gbk, "\xFE\xFE", {kMark, kMark}}, // past the table
        {CodePage::Gbk, "x\xB0", {'x', kMark}},      // lead byte cut short by the end
        {CodePage::Gbk, "\x80y", {kMark, 'y'}},
        // UTF-8 read by a GBK font: each lead byte swallows the byte after it, as before; what is
        // left of the quotes becomes marks instead of taking the name's letters with them.
        {CodePage::Utf8, "a\xC3\xA9\xE5\x95\x8A\xF0\x9F\x98\x80", {'a', 0xE9, 0x554A, 0x1F600}},
        // GCC's quotes around a name.
        {CodePage::Utf8,
         "\xE2\x80\x98undefined_type\xE2\x80\x99",
         {0x2018, 'u', 'n', 'd', 'e', 'f', 'i', 'n', 'e', 'd', '_', 't', 'y', 'p', 'e', 0x2019}},
        // One mark per broken sequence, and the next character is read whole.
        {CodePage::Utf8, "a\x80z", {'a', kMark, 'z'}},                 // stray continuation byte
        {CodePage::Utf8, "a\xE5\x95", {'a', kMark}},                   // cut short by the end
        {CodePage::Utf8, "\xE2\x80u", {kMark, 'u'}},                   // cut short by a character
        {CodePage::Utf8, "\xC0\xAFx", {kMark, kMark, 'x'}},            // overlong lead, stray byte
        {CodePage::Utf8, "\xE0\x80\x80", {kMark, kMark, kMark}},       // overlong 3-byte form
        {CodePage::Utf8, "\xED\xA0\x80!", {kMark, kMark, kMark, '!'}}, // a surrogate
        {CodePage::Utf8, "\xF4\x90\x80\x80", {kMark, kMark, kMark, kMark}}, // above U+10FFFF
        {CodePage::Utf8, "a\xF8\x88\x80\x80\x80", {'a', kMark, kMark, kMark, kMark, kMark}},
        {CodePage::Utf16, "\x4A\x55\x01\xD8", {0x554A, 0xD801}},
        {CodePage::Utf16, "\x4A\x55\x41", {0x554A}}, // a unit cut short by the end
        {CodePage::Code32, "\x80\xF6\x01\x02\x41\x42\x43\x44", {0x0201F680, 0x44434241}},
        {CodePage::Code32, "ABCDEF", {0x44434241}},
        {CodePage::None, "abc", {}},
    };
    for (const Case& c : cases) {
        font.code_page = c.code_page;
        EXPECT_EQ(codes_of(decode_all(font, c.text)), c.codes)
            << "code page " << static_cast<int>(c.code_page) << " text " << c.text;
    }
    font.code_page = CodePage::Utf8;
    auto decoded = decode_all(font, "\xF0\x9F\x98\x80\xC3\xA9");
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].used, 4);
    EXPECT_EQ(decoded[1].used, 2);
}

std::vector<std::string> wrapped(const FontModule* font, const char* text, int32_t limit) {
    std::vector<std::string> lines;
    while (*text) {
        int32_t bytes = 0;
        int32_t width = 0;
        int32_t next = font_wrap_line(font, text, limit, &bytes, &width);
        if (next == 0) break;
        lines.emplace_back(text, bytes);
        text += next;
    }
    return lines;
}

TEST_F(FontTest, LinesWrapAtTheLastSpaceBeforeTheEdge) {
    // The built-in font's 8-pixel cells.
    struct Case {
        const char* text;
        int32_t limit;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"aaaa bbbb cccc", 80, {"aaaa bbbb", "cccc"}},
        {"abc def", 40, {"abc", "def"}},                       // "def" ends exactly at the edge
        {"-o build/windows", 80, {"-o", "build/wind", "ows"}}, // a word longer than a line
        {"abcdefghij", 40, {"abcde", "fghij"}},
        {"ab", 4, {"a", "b"}},                           // at least one character a line
        {"  indented text", 80, {"  indented", "text"}}, // leading spaces stay
        {"a  b", 80, {"a  b"}},
        {"one\ntwo\n\nfour", 80, {"one", "two", "", "four"}},
        {"word     next", 48, {"word", "next"}}, // the spaces at a break go with it
        {"", 80, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrapped(nullptr, c.text, c.limit), c.lines) << c.text << " in " << c.limit;
    }
    // Widths are measured in the font: 'A' 8, 'g' 7, a space 8, U+554A 18.
    ASSERT_TRUE(load(small_gbk_font()));
    EXPECT_EQ(wrapped(&font, "Ag Ag \xB0\xA1\xB0\xA1", 40),
              (std::vector<std::string>{"Ag Ag", "\xB0\xA1\xB0\xA1"}));
    EXPECT_EQ(wrapped(&font, "\xB0\xA1\xB0\xA1\xB0\xA1", 40),
              (std::vector<std::string>{"\xB0\xA1\xB0\xA1", "\xB0\xA1"}));
    int32_t bytes = 0;
    int32_t width = 0;
    EXPECT_EQ(font_wrap_line(&font, "Ag Ag\nA", 100, &bytes, &width), 6);
    EXPECT_EQ(bytes, 5);
    EXPECT_EQ(width, 8 + 7 + 8 + 8 + 7);
}

TEST_F(FontTest, DecodeGivesAdvanceAndHeight) {
    ASSERT_TRUE(load(lqf({{0, 'A', 1, 10, 8, 6, 10}, {0, ' ', 0, 10, 30, 7, 12}})));
    uint32_t code = 0;
    int32_t advance = -1;
    int32_t height = -1;
    EXPECT_EQ(font_decode_char(&font, "A", &code, &advance, &height), 1);
    EXPECT_EQ(advance, 8);
    EXPECT_EQ(height, 10);
    // A space advances by half of max_width even though the font has a glyph for it.
    EXPECT_EQ(font_decode_char(&font, " ", &code, &advance, &height), 1);
    EXPECT_EQ(advance, 3);
    EXPECT_EQ(height, 12);
    // A character without a glyph uses its bytes and takes the replacement mark's room: half
    // of max_width (at least 4) wide, as high as the ascent.
    EXPECT_EQ(font_decode_char(&font, "\xB0\xA1", &code, &advance, &height), 2);
    EXPECT_EQ(code, 0x554Au);
    EXPECT_EQ(advance, 4);
    EXPECT_EQ(height, 10);
    // Control characters take no room.
    EXPECT_EQ(font_decode_char(&font, "\t", &code, &advance, &height), 1);
    EXPECT_EQ(advance, 0);
    EXPECT_EQ(height, 0);
}

TEST_F(FontTest, MeasuresLinesAndSpaces) {
    ASSERT_TRUE(load(small_gbk_font()));
    struct Case {
        const char* text;
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"A", 8, 10},
        {"A A", 8 + 8 + 8, 16}, // a space is half of max_width wide and line_height high
        {"Ag\xB0\xA1", 8 + 7 + 18, 16},
        {"AAA\nA", 24, 16 + 10}, // the widest line; the second line starts 16 lower
        {"A\n\nA", 8, 32 + 10},
        {"A\n", 8, 10},
        {"A\r", 8, 10},    // a control character: advance 0, height 0
        {"A?", 8 + 8, 14}, // no glyph: the mark, half of max_width wide and ascent high
    };
    for (const Case& c : cases) {
        int32_t width = -1;
        int32_t height = -1;
        font_measure_text(&font, c.text, &width, &height);
        EXPECT_EQ(width, c.width) << c.text;
        EXPECT_EQ(height, c.height) << c.text;
    }
}

TEST_F(FontTest, GlyphsShareTheBaseline) {
    ASSERT_TRUE(load(small_gbk_font()));
    // Masks: 'A' top row at 14 - 10 = 4 below y, 'g' at 14 - 7 = 7, U+554A at 0.
    EXPECT_EQ(font_draw_text(&surface, &font, 10, 20, TextAlign::LeftTop, "A", 0xFF0000FFu), 9);
    auto a = changed_bounds(surface);
    EXPECT_EQ(a.left, 11); // x offset 1
    EXPECT_EQ(a.right, 16);
    EXPECT_EQ(a.top, 24);
    EXPECT_EQ(a.bottom, 33);

    clear(surface);
    EXPECT_EQ(font_draw_glyph(&surface, &font, 50, 0, 'g', 0xFFFFFFFFu), 7);
    auto g = changed_bounds(surface);
    EXPECT_EQ(g.left, 50);
    EXPECT_EQ(g.top, 7);
    EXPECT_EQ(g.bottom, 16);
    EXPECT_EQ(font_draw_glyph(&surface, &font, 50, 0, '\t', 0xFFFFFFFFu), 0);
}

TEST_F(FontTest, ACharacterWithoutAGlyphDrawsOneMark) {
    ASSERT_TRUE(load(small_gbk_font()));
    // An outlined box in the space's width, its bottom on the baseline.
    EXPECT_EQ(font_draw_glyph(&surface, &font, 50, 0, 'q', 0xFFFFFFFFu), 8);
    auto box = changed_bounds(surface);
    EXPECT_EQ(box.left, 51);
    EXPECT_EQ(box.right, 56);
    EXPECT_EQ(box.bottom, 13);
    EXPECT_EQ(pixel_at(surface, 53, 10), 0u) << "the box is hollow";
    // A font with its own U+FFFD draws that instead.
    FontModule utf8 = {};
    font_init(&memory.pool, &utf8);
    auto bytes = lqf({{1, 0xBDBFEF, 0, 4, 12, 5, 4}, {1, 'x', 0, 4, 6, 5, 4}});
    ASSERT_TRUE(font_load(&utf8, bytes.data(), static_cast<int32_t>(bytes.size())));
    clear(surface);
    EXPECT_EQ(font_draw_glyph(&surface, &utf8, 0, 0, 'q', 0xFFFFFFFFu), 12);
    EXPECT_EQ(changed_bounds(surface).right, 4);
    font_free(&utf8);
}

TEST_F(FontTest, TopOffsetEqualToAscentPutsMaskAtY) {
    ASSERT_TRUE(load(lqf({{0, 'A', 0, 9, 5, 4, 9}, {0, 'B', 0, 6, 5, 4, 6}})));
    font_draw_text(&surface, &font, 10, 20, TextAlign::LeftTop, "A", 0xFFFFFFFFu);
    EXPECT_EQ(changed_bounds(surface).top, 20);
}

TEST_F(FontTest, AlignmentMovesTheOrigin) {
    // One 41-pixel glyph, 10 high, top offset = ascent: the mask is the text's box.
    ASSERT_TRUE(load(lqf({{0, 'W', 0, 10, 41, 41, 10}})));
    struct Case {
        TextAlign align;
        int32_t left;
        int32_t top;
    };
    const Case cases[] = {
        {TextAlign::LeftBottom, 100, 40},      {TextAlign::MidBottom, 80, 40},
        {TextAlign::RightBottom, 59, 40},      {TextAlign::LeftMid, 100, 45},
        {TextAlign::Center, 80, 45},           {TextAlign::RightMid, 59, 45},
        {TextAlign::LeftTop, 100, 50},         {TextAlign::MidTop, 80, 50},
        {TextAlign::RightTop, 59, 50},         {static_cast<TextAlign>(0), 100, 50},
        {static_cast<TextAlign>(12), 100, 50},
    };
    for (const Case& c : cases) {
        clear(surface);
        int32_t drawn = font_draw_text(&surface, &font, 100, 50, c.align, "W", 0xFF00FF00u);
        EXPECT_EQ(drawn, 42);
        auto b = changed_bounds(surface);
        EXPECT_EQ(b.left, c.left) << static_cast<int>(c.align);
        EXPECT_EQ(b.top, c.top) << static_cast<int>(c.align);
        EXPECT_EQ(b.right - b.left, 40);
    }
}

TEST_F(FontTest, LineFeedReturnsToAlignedOrigin) {
    ASSERT_TRUE(load(lqf({{0, 'A', 0, 10, 10, 10, 10}, {0, 'B', 0, 10, 20, 20, 10}})));
    // Widest line "BB" is 40: RightTop at x 150 puts the origin at 110.
    int32_t drawn =
        font_draw_text(&surface, &font, 150, 10, TextAlign::RightTop, "BB\nA", 0xFFFFFFFFu);
    EXPECT_EQ(drawn, 11); // pen end minus origin, on the last line
    EXPECT_EQ(pixel_at(surface, 110, 10), 0xFFFFFFFFu);
    EXPECT_EQ(pixel_at(surface, 149, 19), 0xFFFFFFFFu);
    // "A" on the second line: at the origin x, line_height lower.
    EXPECT_EQ(pixel_at(surface, 110, 20), 0xFFFFFFFFu);
    EXPECT_EQ(pixel_at(surface, 119, 29), 0xFFFFFFFFu);
    EXPECT_EQ(pixel_at(surface, 120, 25), 0u);
}

TEST_F(FontTest, SpaceAdvancesHalfMaxWidthAndCarriageReturnIsACharacter) {
    ASSERT_TRUE(load(lqf(
        {{0, 'A', 0, 10, 10, 10, 10}, {0, '\r', 0, 10, 5, 2, 10}, {0, ' ', 0, 10, 99, 30, 1}})));
    // max_width 30: a space moves the pen 15; the glyph for ' ' is not drawn.
    EXPECT_EQ(font_draw_text(&surface, &font, 0, 0, TextAlign::LeftTop, " A\rA", 0xFFFFFFFFu),
              15 + 10 + 5 + 10 + 1);
    EXPECT_EQ(pixel_at(surface, 0, 0), 0u);
    EXPECT_EQ(pixel_at(surface, 14, 5), 0u);
    EXPECT_EQ(pixel_at(surface, 15, 5), 0xFFFFFFFFu);
    EXPECT_EQ(pixel_at(surface, 25, 5), 0xFFFFFFFFu); // the carriage return's own glyph
    EXPECT_EQ(pixel_at(surface, 30, 5), 0xFFFFFFFFu);
}

TEST_F(FontTest, TextAtTheEdgesOfTheCoordinateRangeDrawsNothing) {
    ASSERT_TRUE(load(lqf({{0, 'W', -5, 10, 41, 41, 10}})));
    const TextAlign aligns[] = {TextAlign::LeftTop, TextAlign::Center, TextAlign::RightBottom};
    for (TextAlign align : aligns) {
        for (int32_t x : {INT32_MIN, INT32_MAX}) {
            font_draw_text(&surface, &font, x, x, align, "WW W\nW", 0xFFFFFFFFu);
            font_draw_text(&surface, nullptr, x, x, align, "ab\ncd", 0xFFFFFFFFu);
            font_draw_glyph(&surface, &font, x, x, 'W', 0xFFFFFFFFu);
        }
    }
    EXPECT_EQ(changed_bounds(surface).count, 0);
}

TEST_F(FontTest, NoFontUsesBuiltInAndEmptyFontDrawsNothing) {
    EXPECT_EQ(font_draw_text(&surface, &font, 10, 10, TextAlign::LeftTop, "abc", 0xFFFFFFFFu), 0);
    EXPECT_EQ(changed_bounds(surface).count, 0);
    EXPECT_EQ(font_draw_text(&surface, nullptr, 10, 10, TextAlign::LeftTop, "ab", 0xFFFFFFFFu), 17);
    EXPECT_GT(changed_bounds(surface).count, 0);
}

TEST_F(FontTest, MaskBlendsCoverageIntoColourAlphaAndClips) {
    AlphaMask mask{};
    ASSERT_TRUE(mask_create(&memory.pool, &mask, 3, 2));
    const uint8_t coverage[6] = {0, 255, 128, 51, 255, 255};
    for (int i = 0; i < 6; ++i) {
        mask.data[i] = coverage[i];
    }
    surface_set_clip(&surface, 0, 0, 11, 99);
    // Red at alpha 200 over transparent black; column 12 is outside the clip rectangle.
    mask_draw(&surface, &mask, 10, 5, TextAlign::LeftTop, 0xC80000FFu);
    EXPECT_EQ(pixel_at(surface, 10, 5), 0u);                              // coverage 0
    EXPECT_EQ(pixel_at(surface, 11, 5) >> 24, 255u - ((256 * 55) >> 8));  // alpha 200
    EXPECT_EQ(pixel_at(surface, 10, 6) >> 24, 255u - ((256 * 215) >> 8)); // 200 * 51 / 255 = 40
    EXPECT_EQ(pixel_at(surface, 12, 5), 0u);
    EXPECT_EQ(pixel_at(surface, 12, 6), 0u);
    // Partly and wholly outside the surface: no write out of bounds, the rest is drawn.
    surface_set_clip(&surface, 0, 0, 199, 99);
    mask_draw(&surface, &mask, 198, 98, TextAlign::LeftTop, 0xFFFFFFFFu);
    EXPECT_EQ(pixel_at(surface, 199, 98), 0xFFFFFFFFu);
    mask_draw(&surface, &mask, -3, 0, TextAlign::LeftTop, 0xFFFFFFFFu);
    mask_draw(&surface, &mask, 0, -2, TextAlign::LeftTop, 0xFFFFFFFFu);
    mask_draw(&surface, &mask, INT32_MAX, INT32_MAX, TextAlign::LeftTop, 0xFFFFFFFFu);
    mask_draw(&surface, &mask, INT32_MIN, INT32_MIN, TextAlign::LeftTop, 0xFFFFFFFFu);
    // Centre alignment uses the mask's size.
    clear(surface);
    mask_draw(&surface, &mask, 50, 50, TextAlign::Center, 0xFFFFFFFFu);
    EXPECT_EQ(pixel_at(surface, 50, 49), 0xFFFFFFFFu); // mask (1, 0)
    // Alpha 0 draws nothing.
    clear(surface);
    mask_draw(&surface, &mask, 50, 50, TextAlign::LeftTop, 0x00FFFFFFu);
    EXPECT_EQ(changed_bounds(surface).count, 0);
    mask_free(&mask);
}

TEST_F(FontTest, EmptyGlyphLoadsAndDrawsNothing) {
    ASSERT_TRUE(load(lqf({{1, '!', 0, 0, 4, 0, 0}, {1, 'i', 0, 8, 3, 1, 8}})));
    EXPECT_EQ(font.glyphs.count, 2);
    EXPECT_EQ(font_draw_text(&surface, &font, 0, 0, TextAlign::LeftTop, "!i", 0xFFFFFFFFu), 8);
    auto b = changed_bounds(surface);
    EXPECT_EQ(b.left, 4);
    EXPECT_EQ(b.right, 4);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The picture one character draws, from its pen position: equal pictures are the same glyph.
std::vector<uint32_t> draw_alone(const FontModule& font, const char* text) {
    TestPool pool{1u << 20};
    Surface surface{};
    EXPECT_TRUE(surface_create(&pool.pool, 40, 40, &surface));
    font_draw_text(&surface, &font, 5, 5, TextAlign::LeftTop, text, 0xFFFFFFFFu);
    std::vector<uint32_t> pixels(surface.pixels, surface.pixels + 40 * 40);
    surface_free(&surface);
    return pixels;
}

TEST(FontAsset, LauncherFontLoadsAndMeasuresText) {
    auto bytes = read_file(std::string(LQ_SOURCE_DIR) + "/assets/gbk_18.lqf");
    ASSERT_GT(bytes.size(), 0u);
    TestPool memory{64u << 20};
    FontModule font{};
    font_init(&memory.pool, &font);
    ASSERT_TRUE(font_load(&font, bytes.data(), static_cast<int32_t>(bytes.size())));
    // GBK's repertoire and the European letters beside it, named by UTF-8 blocks.
    EXPECT_EQ(font.code_page, CodePage::Utf8);
    EXPECT_GT(font.glyphs.count, 14500);
    // Every printable ASCII character, the GB2312 hanzi and the letters of Latin-1, Latin
    // Extended-A and -B, Greek and Cyrillic have glyphs, but for the soft hyphen and the six
    // digraphs DZ and DŽ, wider than any hanzi.
    for (uint32_t c = 33; c < 127; ++c) {
        EXPECT_NE(font_find_glyph(&font, c), nullptr) << c;
    }
    EXPECT_NE(font_find_glyph(&font, 0x554A), nullptr);
    auto wide_digraph = [](uint32_t c) {
        return (c >= 0x1C4 && c <= 0x1C6) || (c >= 0x1F1 && c <= 0x1F3);
    };
    for (uint32_t c = 0xA1; c <= 0x24F; ++c) {
        if (c != 0xAD && !wide_digraph(c)) {
            EXPECT_NE(font_find_glyph(&font, c), nullptr) << std::hex << c;
        }
    }
    for (uint32_t c : {0x391u, 0x3A9u, 0x3B1u, 0x3C9u, 0x3AFu, 0x400u, 0x42Fu, 0x44Fu, 0x4FFu}) {
        EXPECT_NE(font_find_glyph(&font, c), nullptr) << std::hex << c;
    }
    // The letters keep to the line of the hanzi, and a space stays 9 pixels wide.
    EXPECT_EQ(font.line_height, 21);
    EXPECT_EQ(font.ascent, 18);
    EXPECT_EQ(font.max_width, 18);

    int32_t width = 0;
    int32_t height = 0;
    font_measure_text(&font, "make windows", &width, &height);
    EXPECT_GT(width, 12 * 5);
    EXPECT_LT(width, 12 * 18);
    EXPECT_GT(height, 10);
    EXPECT_LE(height, font.line_height);
    // "ni hao" in UTF-8 and, with the font reading GBK, in GBK: two ems wide either way, and a
    // second line doubles the height.
    int32_t cjk_width = 0;
    font_measure_text(&font, "\xE4\xBD\xA0\xE5\xA5\xBD", &cjk_width, &height);
    EXPECT_GE(cjk_width, 2 * 16);
    EXPECT_LE(cjk_width, 2 * 20);
    ASSERT_TRUE(font_set_text_code_page(&font, CodePage::Gbk));
    int32_t gbk_width = 0;
    font_measure_text(&font, "\xC4\xE3\xBA\xC3", &gbk_width, &height);
    EXPECT_EQ(gbk_width, cjk_width);
    int32_t two_lines = 0;
    font_measure_text(&font, "\xC4\xE3\n\xBA\xC3", &width, &two_lines);
    EXPECT_GT(two_lines, font.line_height);
    ASSERT_TRUE(font_set_text_code_page(&font, CodePage::Utf8));

    // "ö" and "ß" are letters of their own; two characters the font lacks (Hangul) draw the
    // same box, which is something.
    auto o_umlaut = draw_alone(font, "\xC3\xB6");
    auto sharp_s = draw_alone(font, "\xC3\x9F");
    auto hangul_a = draw_alone(font, "\xEA\xB0\x80");
    auto hangul_b = draw_alone(font, "\xED\x95\x9C");
    EXPECT_NE(o_umlaut, sharp_s);
    EXPECT_NE(o_umlaut, hangul_a);
    EXPECT_EQ(hangul_a, hangul_b);
    EXPECT_NE(hangul_a, draw_alone(font, ""));
    // No font_free: the region goes with the test, and freeing 40,000 blocks out of order one by
    // one is slow in a pool.
}

// A font loaded with borrowed masks against one loaded with copies: the same glyphs at every
// code point, the same metrics and mask bytes, the masks inside the given bytes and owned by no
// pool. The launcher's own font, and a small one with an inkless glyph, a repeated character,
// a block of another code page and a last block cut short (both stop there, keeping the same).
void expect_same_glyphs(const FontModule& copied, const FontModule& borrowed,
                        const std::vector<uint8_t>& bytes, uint32_t last_code) {
    EXPECT_EQ(borrowed.glyphs.count, copied.glyphs.count);
    EXPECT_EQ(borrowed.ascent, copied.ascent);
    EXPECT_EQ(borrowed.line_height, copied.line_height);
    EXPECT_EQ(borrowed.max_width, copied.max_width);
    EXPECT_EQ(borrowed.code_page, copied.code_page);
    int32_t seen = 0;
    for (uint32_t code = 0; code <= last_code; ++code) {
        const Glyph* a = font_find_glyph(&copied, code);
        const Glyph* b = font_find_glyph(&borrowed, code);
        ASSERT_EQ(a == nullptr, b == nullptr) << std::hex << code;
        if (a == nullptr) continue;
        ++seen;
        ASSERT_EQ(b->character, a->character);
        ASSERT_EQ(b->code_page, a->code_page);
        ASSERT_EQ(b->x_offset, a->x_offset);
        ASSERT_EQ(b->top_offset, a->top_offset);
        ASSERT_EQ(b->advance, a->advance);
        ASSERT_EQ(b->width, a->width);
        ASSERT_EQ(b->height, a->height);
        ASSERT_EQ(b->mask.width, a->mask.width);
        ASSERT_EQ(b->mask.height, a->mask.height);
        const int64_t size = static_cast<int64_t>(a->width) * a->height;
        ASSERT_EQ(b->mask.data == nullptr, a->mask.data == nullptr) << std::hex << code;
        EXPECT_EQ(b->mask.pool, nullptr);
        if (size == 0) continue;
        ASSERT_GE(b->mask.data, bytes.data());
        ASSERT_LE(b->mask.data + size, bytes.data() + bytes.size());
        ASSERT_TRUE(std::equal(a->mask.data, a->mask.data + size, b->mask.data))
            << std::hex << code;
    }
    EXPECT_EQ(seen, copied.glyphs.count);
}

TEST(FontAsset, BorrowedMasksGiveTheGlyphsOfCopiedOnes) {
    auto asset = read_file(std::string(LQ_SOURCE_DIR) + "/assets/gbk_18.lqf");
    ASSERT_GT(asset.size(), 0u);
    auto small = lqf({{1, 'a', 1, 9, 8, 3, 2, 200},
                      {1, ' ', 0, 0, 5, 0, 0},     // no ink: no mask bytes
                      {1, 'a', 0, 5, 6, 2, 2, 10}, // repeated: skipped
                      {0, 0xB0A1, 0, 9, 9, 4, 4},  // another code page: skipped
                      {1, 'b', 2, 8, 7, 2, 3, 77}});
    small.resize(small.size() - 1); // the last block's mask is one byte short
    struct Case {
        const std::vector<uint8_t>* bytes;
        int32_t loads; // what both loaders return
        uint32_t last_code;
    };
    for (const Case& c : {Case{&asset, 1, 0x10FFFF}, Case{&small, 0, 0x10000}}) {
        TestPool memory{96u << 20};
        FontModule copied{};
        FontModule borrowed{};
        font_init(&memory.pool, &copied);
        font_init(&memory.pool, &borrowed);
        const auto size = static_cast<int32_t>(c.bytes->size());
        EXPECT_EQ(font_load(&copied, c.bytes->data(), size), c.loads);
        EXPECT_EQ(font_load_borrowed(&borrowed, c.bytes->data(), size), c.loads);
        expect_same_glyphs(copied, borrowed, *c.bytes, c.last_code);
        // Drawn alike, too.
        EXPECT_EQ(draw_alone(borrowed, "a\xE5\x95\x8A b"), draw_alone(copied, "a\xE5\x95\x8A b"));
    }
}

} // namespace
} // namespace lq
