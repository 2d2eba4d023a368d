#include "graphics/round_rect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "graphics_fixture.h"

namespace lq {
namespace {

using test::changed_bounds;
using test::pixel_at;
using test::pixels_of;
using test::TestPool;

constexpr uint32_t opaque = 0xFF2040C0;
// Half-transparent: one blend onto transparent black gives alpha <= 128, a second one more.
constexpr uint32_t half = 0x802040C0;
constexpr uint32_t half_on_black = 0x80102060; // (channel * 129) >> 8

struct Canvas {
    TestPool tp;
    Surface s;
    Canvas(int32_t w = 40, int32_t h = 40) { EXPECT_EQ(surface_create(&tp.pool, w, h, &s), 1); }
};

void expect_blended_at_most_once(const Surface& s) {
    for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = 0; x < s.width; ++x) {
            ASSERT_LE(pixel_at(s, x, y) >> 24, 128u) << "pixel " << x << "," << y;
        }
    }
}

// Every drawn pixel has its mirror images across both axes of the rectangle.
void expect_symmetric(const Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (int32_t y = top; y <= bottom; ++y) {
        for (int32_t x = left; x <= right; ++x) {
            ASSERT_EQ(pixel_at(s, x, y), pixel_at(s, right - (x - left), y)) << x << "," << y;
            ASSERT_EQ(pixel_at(s, x, y), pixel_at(s, x, bottom - (y - top))) << x << "," << y;
        }
    }
}

TEST(FillRoundRect, ZeroRadiusIsAPlainRectangle) {
    Canvas a, b;
    fill_round_rect(&a.s, 30, 25, 5, 3, 0.0f, half);
    fill_rect(&b.s, 5, 3, 30, 25, half);
    EXPECT_EQ(pixels_of(a.s), pixels_of(b.s));
    Canvas c;
    fill_round_rect(&c.s, 5, 3, 30, 25, -4.0f, half); // negative counts as 0
    EXPECT_EQ(pixels_of(c.s), pixels_of(b.s));
}

TEST(FillRoundRect, CornerCoverageFollowsTheDistance) {
    Canvas c;
    // Radius 5 at the top-left corner (10, 10): circle centre at (15, 15).
    fill_round_rect(&c.s, 10, 10, 30, 30, 5.0f, opaque);
    // Offset (2, 1) lies at distance sqrt(9 + 16) = 5: full colour.
    EXPECT_EQ(pixel_at(c.s, 12, 11), opaque);
    EXPECT_EQ(pixel_at(c.s, 28, 29), opaque); // its mirror at the bottom right
    // Offset (0, 0) at 5 * sqrt(2) = 7.07 >= 5 + 1.414: untouched; (0, 1) at 6.40 is faint.
    EXPECT_EQ(pixel_at(c.s, 10, 10), 0u);
    uint32_t faint = pixel_at(c.s, 10, 11) >> 24;
    EXPECT_GT(faint, 0u);
    EXPECT_LT(faint, 30u);
    // Offset (1, 1): t = 5.657, alpha 255 * (1 - 0.657 / 1.414) = 136 (within rounding).
    EXPECT_NEAR(static_cast<int>(pixel_at(c.s, 11, 11) >> 24), 136, 1);
    expect_symmetric(c.s, 10, 10, 30, 30);
    // Next to the corner squares everything is filled.
    EXPECT_EQ(pixel_at(c.s, 15, 10), opaque);
    EXPECT_EQ(pixel_at(c.s, 10, 15), opaque);
    EXPECT_EQ(pixel_at(c.s, 31, 20), 0u);
}

TEST(FillRoundRect, RadiusLargerThanHalfTheSizeBlendsEachPixelOnce) {
    struct Case {
        int32_t x1, y1, x2, y2;
        float radius;
    } cases[] = {
        {5, 10, 34, 15, 8.0f},  // lower than two corners (6 rows)
        {10, 5, 14, 34, 8.0f},  // narrower (5 columns, odd)
        {10, 10, 10, 10, 3.0f}, // one pixel
        {4, 4, 35, 35, 100.0f}, // radius far beyond both halves
    };
    for (const Case& k : cases) {
        Canvas c;
        fill_round_rect(&c.s, k.x1, k.y1, k.x2, k.y2, k.radius, half);
        expect_blended_at_most_once(c.s);
        expect_symmetric(c.s, k.x1, k.y1, k.x2, k.y2);
        auto box = changed_bounds(c.s);
        if (box.count == 0) {
            continue; // a circle centre far outside leaves the corner squares empty
        }
        EXPECT_GE(box.left, k.x1);
        EXPECT_LE(box.right, k.x2);
        EXPECT_GE(box.top, k.y1);
        EXPECT_LE(box.bottom, k.y2);
    }
    // The pill's middle row is covered from end to end where the circle reaches.
    Canvas c;
    fill_round_rect(&c.s, 5, 10, 34, 15, 8.0f, opaque);
    EXPECT_EQ(pixel_at(c.s, 20, 12), opaque);
    EXPECT_EQ(pixel_at(c.s, 20, 10), opaque);
}

TEST(DrawRoundRect, ZeroRadiusIsAPlainFrame) {
    struct Case {
        float width;
        int32_t thick;
    } cases[] = {{1.0f, 1}, {0.3f, 1}, {3.7f, 3}};
    for (const Case& k : cases) {
        Canvas c;
        draw_round_rect(&c.s, 5, 5, 20, 15, 0.0f, k.width, half);
        expect_blended_at_most_once(c.s);
        for (int32_t y = 0; y < 40; ++y) {
            for (int32_t x = 0; x < 40; ++x) {
                bool inside = x >= 5 && x <= 20 && y >= 5 && y <= 15;
                bool inner =
                    x >= 5 + k.thick && x <= 20 - k.thick && y >= 5 + k.thick && y <= 15 - k.thick;
                ASSERT_EQ(pixel_at(c.s, x, y), inside && !inner ? half_on_black : 0u)
                    << x << "," << y << " width " << k.width;
            }
        }
    }
}

TEST(DrawRoundRect, OutlineHasNoGapsAndNoDoubleBlends) {
    struct Case {
        float radius, width;
    } cases[] = {{6.0f, 1.0f}, {2.5f, 4.0f}, {6.0f, 2.0f}, {10.0f, 3.0f}};
    for (const Case& k : cases) {
        Canvas c;
        draw_round_rect(&c.s, 4, 6, 33, 27, k.radius, k.width, half);
        expect_blended_at_most_once(c.s);
        expect_symmetric(c.s, 4, 6, 33, 27);
        // The middle of each straight edge carries the line at full colour, the centre is empty.
        int32_t thick = static_cast<int32_t>(k.width);
        for (int32_t i = 0; i < thick; ++i) {
            EXPECT_EQ(pixel_at(c.s, 18, 6 + i), half_on_black) << k.radius << "/" << k.width;
            EXPECT_EQ(pixel_at(c.s, 4 + i, 16), half_on_black) << k.radius << "/" << k.width;
        }
        EXPECT_EQ(pixel_at(c.s, 18, 6 + thick + 1), 0u);
        EXPECT_EQ(pixel_at(c.s, 18, 16), 0u);
        // Walking down the left edge from the corner, every row has a drawn pixel.
        for (int32_t y = 6; y <= 27; ++y) {
            bool any = false;
            for (int32_t x = 4; x <= 18; ++x) {
                any = any || pixel_at(c.s, x, y) != 0;
            }
            EXPECT_TRUE(any) << "row " << y;
        }
    }
}

TEST(DrawRoundRect, CornerRingKeepsTheInsideClear) {
    Canvas c;
    draw_round_rect(&c.s, 0, 0, 39, 39, 10.0f, 2.0f, opaque);
    // Offset (7, 7) from the corner lies at distance 3 * sqrt(2) = 4.2 from the centre: inside
    // the ring's inner edge (8 - 0.5), so not drawn; offset (3, 3) at 9.9 is on the line.
    EXPECT_EQ(pixel_at(c.s, 7, 7), 0u);
    EXPECT_EQ(pixel_at(c.s, 3, 3), opaque);
    // Offset (5, 5) at 7.07: on the inner ramp, alpha (7.07 - 8 + 0.5) * 255 / 1.414 = 0 or
    // faint, never full.
    EXPECT_LT(pixel_at(c.s, 5, 5) >> 24, 255u);
}

TEST(RoundRect, HonoursTheClipRectangle) {
    Canvas c;
    c.s.clip_left = 8;
    c.s.clip_top = 9;
    c.s.clip_right = 20;
    c.s.clip_bottom = 22;
    fill_round_rect(&c.s, -50, -50, 100, 100, 30.0f, opaque);
    draw_round_rect(&c.s, 0, 0, 39, 39, 10.0f, 3.0f, half);
    fill_round_rect(&c.s, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1e30f, half);
    auto box = changed_bounds(c.s);
    EXPECT_GE(box.left, 8);
    EXPECT_GE(box.top, 9);
    EXPECT_LE(box.right, 20);
    EXPECT_LE(box.bottom, 22);
    EXPECT_GT(box.count, 0);
}

} // namespace
} // namespace lq
