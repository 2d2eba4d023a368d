/*
 * Draws small textures onto surfaces and reads back single pixels and the bounds of what changed,
 * to pin down positioning, clipping, blending, masking and plain copying. Most of the textures
 * carry their own coordinates as colours, so a pixel on the target tells which texel landed there.
 * A test needs a fresh surface, or a snapshot from pixels_of, to tell one draw's effect from an
 * earlier one. Pixels come from the test's TestPool, which is declared first and so outlives the
 * surfaces.
 */
#include "graphics/texture.h"

#include <gtest/gtest.h>

#include "graphics_fixture.h"

namespace lq {
namespace {

using test::changed_bounds;
using test::pixel_at;
using test::pixels_of;
using test::TestPool;

// A texture whose texel (x, y) is opaque with red = x and green = y, so positions can be read
// back from the target.
Texture coordinate_texture(MemoryPool* pool, int32_t width, int32_t height) {
    Texture t;
    EXPECT_EQ(surface_create(pool, width, height, &t), 1);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // A coordinate has to stay below 256 to fit its colour byte; texel (3, 2) becomes
            // 0xFF000203.
            t.pixels[y * width + x] = 0xFF000000u | (y << 8) | x;
        }
    }
    return t;
}

TEST(TextureDraw, AlignmentPlacesTheBox) {
    // Centring takes half the size off the anchor: 100 - 20 / 2 = 90 and 100 - 10 / 2 = 95. Right
    // and bottom take off all of it, giving 80 and 90. Value 0 acts like LeftTop.
    struct Case {
        TextAlign align;
        int32_t left, top;
    } cases[] = {
        {TextAlign::Center, 90, 95},      {TextAlign::LeftTop, 100, 100},
        {TextAlign::RightBottom, 80, 90}, {TextAlign::MidTop, 90, 100},
        {TextAlign::LeftMid, 100, 95},    {static_cast<TextAlign>(0), 100, 100},
    };
    TestPool tp;
    Texture tex = coordinate_texture(&tp.pool, 20, 10);
    for (const Case& c : cases) {
        Surface s;
        ASSERT_EQ(surface_create(&tp.pool, 200, 200, &s), 1);
        texture_draw(&s, &tex, 100, 100, 20, 10, c.align, nullptr);
        auto box = changed_bounds(s);
        EXPECT_EQ(box.left, c.left) << static_cast<int>(c.align);
        EXPECT_EQ(box.top, c.top) << static_cast<int>(c.align);
        // Right and bottom are the last changed pixels, not one past them, hence 19 for a width of
        // 20.
        EXPECT_EQ(box.right, c.left + 19);
        EXPECT_EQ(box.bottom, c.top + 9);
        EXPECT_EQ(pixel_at(s, c.left + 3, c.top + 2), 0xFF000203u);
        surface_free(&s);
    }
}

TEST(TextureDraw, PartialSizesDrawTheTopLeftPart) {
    TestPool tp;
    Texture tex = coordinate_texture(&tp.pool, 8, 6);
    // A request larger than the texture is cut to its 8 x 6; a zero or negative side draws
    // nothing.
    struct Case {
        int32_t w, h, drawn_w, drawn_h;
    } cases[] = {{3, 6, 3, 6}, {8, 2, 8, 2}, {50, 50, 8, 6}, {0, 6, 0, 0}, {5, -1, 0, 0}};
    for (const Case& c : cases) {
        Surface s;
        ASSERT_EQ(surface_create(&tp.pool, 100, 100, &s), 1);
        // Centred on the requested size, not the drawn one.
        texture_draw(&s, &tex, 50, 50, c.w, c.h, TextAlign::Center, nullptr);
        auto box = changed_bounds(s);
        EXPECT_EQ(box.count, c.drawn_w * c.drawn_h) << c.w << "x" << c.h;
        if (box.count) {
            EXPECT_EQ(box.left, 50 - c.w / 2);
            EXPECT_EQ(box.top, 50 - c.h / 2);
            // For 50 x 50 the box starts at (25, 25) and ends at (32, 30), which holds texel (7,
            // 5).
            EXPECT_EQ(pixel_at(s, box.right, box.bottom),
                      0xFF000000u | ((c.drawn_h - 1) << 8) | (c.drawn_w - 1));
        }
        surface_free(&s);
    }
}

TEST(TextureDraw, ClippingSkipsTheRightTexels) {
    TestPool tp;
    Texture tex = coordinate_texture(&tp.pool, 10, 10);
    Surface s;
    ASSERT_EQ(surface_create(&tp.pool, 12, 12, &s), 1);
    // The clip edges are inclusive. The texture would cover x from -3 to 6 and y from -4 to 5, so
    // columns 1 to 6 and rows 2 to 5 remain.
    s.clip_left = 1;
    s.clip_top = 2;
    s.clip_right = 6;
    s.clip_bottom = 11;
    texture_draw(&s, &tex, -3, -4, 10, 10, TextAlign::LeftTop, nullptr);
    auto box = changed_bounds(s);
    EXPECT_EQ(box.left, 1);
    EXPECT_EQ(box.top, 2);
    EXPECT_EQ(box.right, 6);
    EXPECT_EQ(box.bottom, 5);
    EXPECT_EQ(pixel_at(s, 1, 2), 0xFF000604u); // texel (4, 6)
    // Far outside in every direction, including anchors near the integer limits.
    auto before = pixels_of(s);
    // Adding the width to this anchor, or taking it off the next one, leaves the 32-bit range;
    // both draws must still change nothing.
    texture_draw(&s, &tex, INT32_MAX - 2, 0, 10, 10, TextAlign::LeftTop, nullptr);
    texture_draw(&s, &tex, INT32_MIN + 2, INT32_MIN, 10, 10, TextAlign::RightBottom, nullptr);
    texture_draw(&s, &tex, 0, 40, 10, 10, TextAlign::LeftTop, nullptr);
    EXPECT_EQ(pixels_of(s), before);
}

TEST(TextureDraw, BlendMultipliersUseSevenBitsAndWrap) {
    TestPool tp;
    Texture tex;
    ASSERT_EQ(surface_create(&tp.pool, 1, 1, &tex), 1);
    tex.pixels[0] = 0xFFC86440; // A 255, B 200, G 100, R 64
    Surface s;
    ASSERT_EQ(surface_create(&tp.pool, 1, 1, &s), 1);
    // red 0.5 -> 64 * 64 >> 7 = 32; green 0.999 -> floor(127.87) = 127: 100 * 127 >> 7 = 99;
    // blue 2.0 -> 200 * 256 >> 7 = 400, kept modulo 256 = 144; alpha 1.0 keeps 255.
    TextureBlend blend{0.5f, 0.999f, 2.0f, 1.0f};
    texture_draw(&s, &tex, 0, 0, 1, 1, TextAlign::LeftTop, &blend);
    EXPECT_EQ(s.pixels[0], 0xFF906320u);
    // Alpha scaled to half: the blended result over transparent black.
    s.pixels[0] = 0;
    TextureBlend half{1.0f, 1.0f, 1.0f, 0.5f};
    texture_draw(&s, &tex, 0, 0, 1, 1, TextAlign::LeftTop, &half);
    // Half is a multiplier of 64, and 255 * 64 >> 7 = 127; 256 * 128 >> 8 = 128 then leaves 255 -
    // 128 = 127.
    EXPECT_EQ(s.pixels[0] >> 24, 255u - ((256u * (255u - 127u)) >> 8));
}

TEST(TextureDrawMasked, MultipliesAlphaByTheMask) {
    TestPool tp;
    Texture tex = coordinate_texture(&tp.pool, 6, 6);
    Texture mask;
    ASSERT_EQ(surface_create(&tp.pool, 4, 3, &mask), 1);
    for (int32_t i = 0; i < 12; ++i) {
        mask.pixels[i] = (i % 4 == 0 ? 0u : 255u) << 24; // column 0 masked out
    }
    mask.pixels[1] = 0x80000000;
    Surface s;
    ASSERT_EQ(surface_create(&tp.pool, 10, 10, &s), 1);
    texture_draw_masked(&s, &mask, &tex, 5, 5, TextAlign::Center, nullptr);
    // Positioned by the mask's 4 x 3 size; the smaller of the two in each direction is drawn.
    auto box = changed_bounds(s);
    // The mask's corner is at (5 - 4 / 2, 5 - 3 / 2) = (3, 4), but its empty column 0 moves the
    // first changed pixel to x = 4.
    EXPECT_EQ(box.left, 4);
    EXPECT_EQ(box.top, 4);
    EXPECT_EQ(box.right, 6);
    EXPECT_EQ(box.bottom, 6);
    EXPECT_EQ(box.count, 3 * 3);
    EXPECT_EQ(pixel_at(s, 5, 5), 0xFF000102u); // texel (2, 1)
    // alpha floor(128 * 255 / 255) = 128 over transparent black
    EXPECT_EQ(pixel_at(s, 4, 4), 0x80000000u);
}

TEST(TextureDrawMasked, BlendSaturatesInsteadOfWrapping) {
    TestPool tp;
    Texture tex, mask;
    ASSERT_EQ(surface_create(&tp.pool, 1, 1, &tex), 1);
    ASSERT_EQ(surface_create(&tp.pool, 1, 1, &mask), 1);
    tex.pixels[0] = 0xFFC86440;
    mask.pixels[0] = 0xFF000000;
    Surface s;
    ASSERT_EQ(surface_create(&tp.pool, 1, 1, &s), 1);
    // Blue 200 * 2 and alpha 255 * 4 stop at 255 here, where texture_draw wraps blue to 144; red
    // halves to 32.
    TextureBlend blend{0.5f, 1.0f, 2.0f, 4.0f};
    texture_draw_masked(&s, &mask, &tex, 0, 0, TextAlign::LeftTop, &blend);
    EXPECT_EQ(s.pixels[0], 0xFFFF6420u);
}

TEST(TextureDrawMasked, ZeroMaskDrawsNothing) {
    TestPool tp;
    Texture tex = coordinate_texture(&tp.pool, 5, 5);
    Texture mask;
    ASSERT_EQ(surface_create(&tp.pool, 5, 5, &mask), 1);
    // White with alpha 0: the mask's colour must not count, with or without a blend.
    fill_rect_opaque(&mask, 0, 0, 4, 4, 0x00FFFFFF);
    Surface s;
    ASSERT_EQ(surface_create(&tp.pool, 8, 8, &s), 1);
    TextureBlend blend{1.0f, 1.0f, 1.0f, 1.0f};
    texture_draw_masked(&s, &mask, &tex, 0, 0, TextAlign::LeftTop, nullptr);
    texture_draw_masked(&s, &mask, &tex, 0, 0, TextAlign::LeftTop, &blend);
    EXPECT_EQ(changed_bounds(s).count, 0);
}

TEST(TextureCopy, CopiesUnblendedClippedToTheTargetSize) {
    TestPool tp;
    Texture tex = coordinate_texture(&tp.pool, 4, 4);
    tex.pixels[5] = 0x00000000; // transparent texel (1, 1) still overwrites
    Surface s;
    ASSERT_EQ(surface_create(&tp.pool, 6, 6, &s), 1);
    fill_rect_opaque(&s, 0, 0, 5, 5, 0xFFFFFFFF);
    s.clip_left = s.clip_right = s.clip_top = s.clip_bottom = 5; // ignored
    // Texel column 0 and row 3 fall off the target, leaving 3 x 3 pixels from (0, 3) to (2, 5),
    // although the clip rectangle holds just pixel (5, 5).
    texture_copy(&s, &tex, -1, 3);
    EXPECT_EQ(pixel_at(s, 0, 3), 0xFF000001u);
    EXPECT_EQ(pixel_at(s, 0, 4), 0x00000000u);
    EXPECT_EQ(pixel_at(s, 2, 5), 0xFF000203u);
    EXPECT_EQ(pixel_at(s, 3, 3), 0xFFFFFFFFu);
    EXPECT_EQ(changed_bounds(s, 0xFFFFFFFF).count, 3 * 3);
    auto before = pixels_of(s);
    texture_copy(&s, &tex, 6, 0);
    texture_copy(&s, &tex, -4, -4);
    EXPECT_EQ(pixels_of(s), before);
}

} // namespace
} // namespace lq
