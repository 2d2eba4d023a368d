// The built-in 8 x 16 font: glyph bits, the solid block, measuring and line breaks.
#include "graphics/ascii_font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/graphics_fixture.h"

namespace lq {
namespace {

using test::changed_bounds;
using test::pixel_at;
using test::pixels_of;
using test::TestPool;

// All 32 bits are set, so a drawn pixel reads back as exactly this value and cannot be mistaken
// for an untouched one, which is 0.
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Google Test builds a new fixture for each test, so each starts with its own pool and a blank 120
// x 80 surface whose pixels come from that pool.
struct AsciiFontTest : ::testing::Test {
    TestPool memory{1u << 20};
    Surface surface{};
    // A fatal failure here makes Google Test skip the test body, so no test draws on a surface
    // that was never created.
    void SetUp() override { ASSERT_TRUE(surface_create(&memory.pool, 120, 80, &surface)); }
};

TEST_F(AsciiFontTest, GlyphBitsLandLeftmostFirst) {
    draw_ascii_char(&surface, 10, 20, 'A', kWhite);
    // 'A' has a single pixel at the apex (row 2, column 3) and a full crossbar.
    const uint8_t* rows = kAsciiFont + ('A' - kAsciiFirstCode) * kAsciiGlyphRows;
    // 0x10 is 0x80 >> 3, so only column 3 is lit: x 10 + 3 = 13, y 20 + 2 = 22. The three pixel
    // checks below rest on this row.
    ASSERT_EQ(rows[2], 0x10);
    EXPECT_EQ(pixel_at(surface, 13, 22), kWhite);
    EXPECT_EQ(pixel_at(surface, 12, 22), 0u);
    EXPECT_EQ(pixel_at(surface, 14, 22), 0u);
    int32_t lit = 0;
    for (int32_t i = 0; i < 16; ++i) {
        for (int32_t j = 0; j < 8; ++j) {
            bool set = rows[i] & (0x80 >> j);
            EXPECT_EQ(pixel_at(surface, 10 + j, 20 + i), set ? kWhite : 0u) << i << "," << j;
            lit += set;
        }
    }
    // The loop looks only inside the 8 x 16 cell; equal totals show that nothing was lit outside
    // it.
    EXPECT_EQ(changed_bounds(surface).count, lit);
}

TEST_F(AsciiFontTest, SpaceAndControlBytesDrawNothingHighBytesASolidBlock) {
    for (uint8_t byte : {uint8_t(' '), uint8_t('\t'), uint8_t(0)}) {
        draw_ascii_char(&surface, 10, 10, byte, kWhite);
    }
    EXPECT_EQ(changed_bounds(surface).count, 0);
    for (uint8_t byte : {uint8_t(127), uint8_t(0x80), uint8_t(0xFF)}) {
        // Without this wipe the block from the previous byte would remain, and a byte that drew
        // nothing would still pass.
        std::fill(surface.pixels, surface.pixels + 120 * 80, 0u);
        draw_ascii_char(&surface, 30, 40, byte, kWhite);
        auto b = changed_bounds(surface);
        // 8 x 16 = 128 pixels. Bounds are inclusive, so the bottom row is 40 + 16 - 1 = 55.
        EXPECT_EQ(b.count, 128);
        EXPECT_EQ(b.left, 30);
        EXPECT_EQ(b.bottom, 55);
    }
}

TEST_F(AsciiFontTest, ClipsToTheClipRectangleAndSurface) {
    surface_set_clip(&surface, 0, 0, 33, 45);
    draw_ascii_char(&surface, 30, 40, 0xFF, kWhite);
    auto b = changed_bounds(surface);
    EXPECT_EQ(b.right, 33);
    EXPECT_EQ(b.bottom, 45);
    // The clip corners are inclusive: columns 30 to 33 and rows 40 to 45 remain.
    EXPECT_EQ(b.count, 4 * 6);
    surface_set_clip(&surface, 0, 0, 119, 79);
    draw_ascii_char(&surface, 116, 76, 0xFF, kWhite);
    // This cell covers x -4 to 3 and y -10 to 5, so its lower right part must still reach pixel
    // (0, 0).
    draw_ascii_char(&surface, -4, -10, 0xFF, kWhite);
    EXPECT_EQ(pixel_at(surface, 119, 79), kWhite);
    EXPECT_EQ(pixel_at(surface, 0, 0), kWhite);
}

TEST_F(AsciiFontTest, Measure) {
    struct Case {
        const char* text;
        int32_t width;
        int32_t height;
    };
    // Width is the widest line at 8 per character. Each '\n' or '\r' adds 19 to the height, and a
    // last line with visible characters adds 15, so "ab\r\ncd" gives 19 + 19 + 15 = 53.
    const Case cases[] = {
        {"", 0, 0},
        {"a b", 24, 15},
        {" ", 8, 0},
        {"\n", 0, 19},
        {"ab\ncd", 16, 34},
        {"ab\r\ncd", 16, 53},
        {"\xC4\xE3", 0, 0}, // bytes of 0x80 and above
                            // are drawn but not measured
        {"abc\nd ", 24, 34},
    };
    for (const Case& c : cases) {
        // Starting at -1 exposes a call that leaves its outputs unset, which 0 would hide in the
        // empty case.
        int32_t width = -1;
        int32_t height = -1;
        ascii_measure_text(c.text, &width, &height);
        EXPECT_EQ(width, c.width) << c.text;
        EXPECT_EQ(height, c.height) << c.text;
    }
}

TEST_F(AsciiFontTest, LineFeedReturnsToTheOriginNineteenLower) {
    // The result is the pen's end on the last line minus the anchor x, plus 1: 26 - 10 + 1 = 17.
    EXPECT_EQ(draw_ascii_text(&surface, 10, 5, TextAlign::LeftTop, "ab\ncd", kWhite), 17);
    Surface expected{};
    ASSERT_TRUE(surface_create(&memory.pool, 120, 80, &expected));
    draw_ascii_char(&expected, 10, 5, 'a', kWhite);
    draw_ascii_char(&expected, 18, 5, 'b', kWhite);
    draw_ascii_char(&expected, 10, 24, 'c', kWhite);
    draw_ascii_char(&expected, 18, 24, 'd', kWhite);
    EXPECT_EQ(pixels_of(surface), pixels_of(expected));
}

TEST_F(AsciiFontTest, AlignedTextReturnsPenEndFromTheAnchor) {
    // "ab" is 16 x 15: Center at (60, 40) starts at (52, 33); the pen ends at 68.
    EXPECT_EQ(draw_ascii_text(&surface, 60, 40, TextAlign::Center, "ab", kWhite), 9);
    Surface expected{};
    ASSERT_TRUE(surface_create(&memory.pool, 120, 80, &expected));
    // Half of the odd height 15 rounds down to 7, hence y 40 - 7 = 33.
    draw_ascii_char(&expected, 52, 33, 'a', kWhite);
    draw_ascii_char(&expected, 60, 33, 'b', kWhite);
    EXPECT_EQ(pixels_of(surface), pixels_of(expected));
    // RightBottom of "ab\ncd" (16 x 34) at (100, 70): second line at x 84, y 36 + 19.
    std::fill(surface.pixels, surface.pixels + 120 * 80, 0u);
    draw_ascii_text(&surface, 100, 70, TextAlign::RightBottom, "ab\ncd", kWhite);
    // The expected surface still holds the centred "ab", so it must be wiped as well before the
    // whole pictures are compared.
    std::fill(expected.pixels, expected.pixels + 120 * 80, 0u);
    draw_ascii_char(&expected, 84, 36, 'a', kWhite);
    draw_ascii_char(&expected, 92, 36, 'b', kWhite);
    draw_ascii_char(&expected, 84, 55, 'c', kWhite);
    draw_ascii_char(&expected, 92, 55, 'd', kWhite);
    EXPECT_EQ(pixels_of(surface), pixels_of(expected));
}

} // namespace
} // namespace lq
