/*
 * Checks surface creation, pixel blending, rectangle fills, clipping and alignment by drawing on
 * small surfaces and reading the pixels back. A drawing test takes its surfaces from its own
 * TestPool and asserts that creation worked before it touches them. It then compares full pixel
 * vectors or the box of changed pixels. That box counts pixels that differ from 0, so it relies on
 * new surfaces starting as transparent black, which the first test pins down. Colours are
 * 0xAABBGGRR words, and rectangle and clip corners are inclusive.
 */
#include "graphics/surface.h"

#include <gtest/gtest.h>

#include "graphics/round_rect.h"
#include "graphics/texture.h"
#include "graphics_fixture.h"

namespace lq {
namespace {

using test::changed_bounds;
using test::pixel_at;
using test::pixels_of;
using test::TestPool;

TEST(SurfaceCreate, StartsTransparentWithWholeClip) {
    TestPool tp;
    Surface s;
    ASSERT_EQ(surface_create(&tp.pool, 7, 3, &s), 1);
    EXPECT_EQ(s.pool, &tp.pool);
    EXPECT_EQ(s.width, 7);
    EXPECT_EQ(s.height, 3);
    EXPECT_EQ(s.clip_left, 0);
    EXPECT_EQ(s.clip_top, 0);
    // The right and bottom clip edges are the last column and row inside, so 7 x 3 gives 6 and 2.
    EXPECT_EQ(s.clip_right, 6);
    EXPECT_EQ(s.clip_bottom, 2);
    for (uint32_t p : pixels_of(s)) {
        EXPECT_EQ(p, 0u);
    }
    surface_free(&s);
    EXPECT_EQ(s.pixels, nullptr);
}

TEST(SurfaceCreate, RefusesBadSizesOverflowAndExhaustedPool) {
    TestPool tp(1 << 16);
    tp.pool.silent = 1; // an exhausted pool without a handler would stop the program
    struct Case {
        int32_t width, height;
    } cases[] = {{0, 5}, {5, 0}, {-1, 5}, {5, -3}, {65536, 65536}, {INT32_MAX, 2}, {200, 200}};
    // 65536 x 65536 is 2^32 pixels, a count that wraps to 0 in 32 bits. 200 x 200 is a valid size
    // but needs 160000 bytes, more than the 65536 of this pool.
    for (const Case& c : cases) {
        Surface s;
        EXPECT_EQ(surface_create(&tp.pool, c.width, c.height, &s), 0) << c.width << "x" << c.height;
        EXPECT_EQ(s.pixels, nullptr);
    }
}

TEST(BlendPixel, IntegerRule) {
    struct Case {
        uint32_t dst, colour, expected;
    } cases[] = {
        // Half-transparent red over opaque white: G, B = (255 * 128) >> 8 = 127.
        {0xFFFFFFFF, 0x800000FF, 0xFF7F7FFF},
        // Over transparent black, alpha becomes 255 - ((256 * 127) >> 8) = 128.
        {0x00000000, 0x80000000, 0x80000000},
        {0x12345678, 0xFF00FF00, 0xFF00FF00}, // opaque stores
        {0x12345678, 0x00FFFFFF, 0x12345678}, // alpha 0 keeps
        // alpha 1: colour weight 2/256, destination 255/256.
        {0xFF000000, 0x01FFFFFF, 0xFF010101},
    };
    TestPool tp;
    Surface s;
    ASSERT_EQ(surface_create(&tp.pool, 2, 2, &s), 1);
    for (const Case& c : cases) {
        // Index 3 is pixel (1, 1) of the surface two pixels wide: 1 * 2 + 1.
        s.pixels[3] = c.dst;
        blend_pixel(&s, 1, 1, c.colour);
        EXPECT_EQ(s.pixels[3], c.expected) << std::hex << c.dst << " + " << c.colour;
    }
}

TEST(FillRect, CornerOrderDoesNotMatter) {
    TestPool tp;
    Surface a, b;
    ASSERT_EQ(surface_create(&tp.pool, 10, 10, &a), 1);
    ASSERT_EQ(surface_create(&tp.pool, 10, 10, &b), 1);
    fill_rect(&a, 2, 3, 6, 8, 0x80FF0000);
    fill_rect(&b, 6, 8, 2, 3, 0x80FF0000);
    EXPECT_EQ(pixels_of(a), pixels_of(b));
    auto box = changed_bounds(a);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.top, 3);
    EXPECT_EQ(box.right, 6);
    EXPECT_EQ(box.bottom, 8);
    // Inclusive corners: columns 2 to 6 are 5, rows 3 to 8 are 6.
    EXPECT_EQ(box.count, 5 * 6);
    EXPECT_EQ(pixel_at(a, 2, 3), 0x80800000u); // blended: (255 * 129) >> 8
}

TEST(FillRect, ClipsToClipRectangle) {
    TestPool tp;
    Surface s;
    ASSERT_EQ(surface_create(&tp.pool, 10, 10, &s), 1);
    s.clip_left = 2;
    s.clip_top = 2;
    s.clip_right = 5;
    s.clip_bottom = 6;
    fill_rect(&s, 7, 0, 9, 9, 0xFF0000FF); // entirely right of clip_right
    // Columns 7 to 9 start past clip_right = 5, so nothing is left to draw. The box checked below
    // also needs the surface to be still blank here.
    EXPECT_EQ(changed_bounds(s).count, 0);
    fill_rect(&s, -100, -100, 100, 100, 0xFF0000FF);
    auto box = changed_bounds(s);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.top, 2);
    EXPECT_EQ(box.right, 5);
    EXPECT_EQ(box.bottom, 6);
    EXPECT_EQ(box.count, 4 * 5);
}

TEST(FillRectOpaque, IgnoresClipButNotBounds) {
    TestPool tp;
    Surface s;
    ASSERT_EQ(surface_create(&tp.pool, 6, 4, &s), 1);
    // The clip shrinks to the single pixel (2, 1); a fill that obeyed it would change one pixel
    // instead of 18.
    s.clip_left = s.clip_right = 2;
    s.clip_top = s.clip_bottom = 1;
    // Corners are reversed and out of range: columns -3 to 100 are cut to 0 to 5, rows -50 to 2 to
    // 0 to 2.
    fill_rect_opaque(&s, 100, -50, -3, 2, 0x40123456);
    auto box = changed_bounds(s);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 5);
    EXPECT_EQ(box.bottom, 2);
    EXPECT_EQ(box.count, 6 * 3);
    EXPECT_EQ(pixel_at(s, 4, 1), 0x40123456u);    // stored, not blended
    // Column 6 is the first one outside. Row 3 is still blank, so a fill wrongly pulled back into
    // column 5 would raise the count to 19.
    fill_rect_opaque(&s, 6, 0, 9, 3, 0xFFFFFFFF); // wholly outside
    EXPECT_EQ(changed_bounds(s).count, 6 * 3);
}

TEST(Drawing, AlphaZeroChangesNothing) {
    TestPool tp;
    Surface s, tex;
    ASSERT_EQ(surface_create(&tp.pool, 16, 16, &s), 1);
    ASSERT_EQ(surface_create(&tp.pool, 4, 4, &tex), 1);
    fill_rect_opaque(&s, 0, 0, 15, 15, 0xFF336699);
    fill_rect_opaque(&tex, 0, 0, 3, 3, 0x00FFFFFF);
    auto before = pixels_of(s);
    const uint32_t invisible = 0x00FFFFFF;
    fill_rect(&s, 0, 0, 15, 15, invisible);
    // The storing fill must skip alpha 0 too, otherwise the opaque background would turn into
    // 0x00FFFFFF.
    fill_rect_opaque(&s, 0, 0, 15, 15, invisible);
    fill_round_rect(&s, 1, 1, 14, 14, 4.0f, invisible);
    draw_round_rect(&s, 1, 1, 14, 14, 4.0f, 2.0f, invisible);
    texture_draw(&s, &tex, 0, 0, 4, 4, TextAlign::LeftTop, nullptr);
    texture_draw_masked(&s, &tex, &tex, 0, 0, TextAlign::LeftTop, nullptr);
    EXPECT_EQ(pixels_of(s), before);
}

TEST(Drawing, ClipWiderThanTheSurfaceStaysInBounds) {
    TestPool tp;
    Surface before, s, after, tex;
    ASSERT_EQ(surface_create(&tp.pool, 16, 16, &before), 1);
    ASSERT_EQ(surface_create(&tp.pool, 10, 10, &s), 1);
    ASSERT_EQ(surface_create(&tp.pool, 16, 16, &after), 1);
    ASSERT_EQ(surface_create(&tp.pool, 30, 30, &tex), 1);
    fill_rect_opaque(&tex, 0, 0, 29, 29, 0x80FFFFFF);
    // This clip reaches beyond the 10 x 10 surface on all sides, so only the surface's own size
    // can keep the drawing in bounds.
    s.clip_left = -20;
    s.clip_top = -20;
    s.clip_right = 40;
    s.clip_bottom = 40;
    fill_rect(&s, -30, -30, 50, 50, 0xFF0000FF);
    fill_rect(&s, -30, -30, 50, 50, 0x800000FF);
    texture_draw(&s, &tex, -10, -10, 30, 30, TextAlign::LeftTop, nullptr);
    texture_draw_masked(&s, &tex, &tex, -10, -10, TextAlign::LeftTop, nullptr);
    fill_round_rect(&s, -10, -10, 20, 20, 6.0f, 0x80FF0000);
    draw_round_rect(&s, -10, -10, 20, 20, 6.0f, 3.0f, 0x80FF0000);
    // Neither surface is drawn on, so a nonzero pixel in one of them is a write that left s.
    EXPECT_EQ(changed_bounds(before).count, 0);
    EXPECT_EQ(changed_bounds(after).count, 0);
    EXPECT_EQ(changed_bounds(s).count, 100);
}

TEST(AlignOrigin, KeypadLayout) {
    struct Case {
        int32_t align, x, y;
    } cases[] = {
        // 21 x 11 box: halves truncate (10 and 5).
        {1, 100, 89},  {2, 90, 89},  {3, 79, 89},  {4, 100, 95},  {5, 90, 95},    {6, 79, 95},
        {7, 100, 100}, {8, 90, 100}, {9, 79, 100}, {0, 100, 100}, {10, 100, 100}, {-5, 100, 100},
    };
    // Keypad columns 1/4/7, 2/5/8 and 3/6/9 take nothing, half or all of the width off x; rows
    // 7-8-9, 4-5-6 and 1-2-3 do the same with the height and y. So 3 gives 100 - 21 = 79 and 100 -
    // 11 = 89, while 0, 10 and -5 leave the point alone.
    for (const Case& c : cases) {
        int32_t x = 100, y = 100;
        align_origin(static_cast<TextAlign>(c.align), 21, 11, &x, &y);
        EXPECT_EQ(x, c.x) << c.align;
        EXPECT_EQ(y, c.y) << c.align;
    }
}

} // namespace
} // namespace lq
