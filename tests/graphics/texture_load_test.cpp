/*
 * Feeds image files to texture_load and checks the resulting pixels or the refusal. The raw and
 * BMP files are built in memory, where the builders write any size they are given, so a test can
 * pair a false header with a short body; the PNG and JPEG files come from the fixtures directory.
 * All of them go through load, which returns 1 for a texture and 0 for a refusal. The formats
 * differ in how they treat alpha: raw and 32-bit BMP pixels are blended onto transparent black,
 * PNG pixels are stored as they are.
 */
#include "graphics/texture_load.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics_fixture.h"

namespace lq {
namespace {

using test::pixel_at;
using test::TestPool;

using Bytes = std::vector<uint8_t>;

// Writes the low byte first whatever the host's byte order. The vector must already hold at + 4
// bytes, because indexing does not grow it.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

Bytes traw(int32_t width, int32_t height, const std::vector<uint32_t>& rgba) {
    // The body length follows rgba, not width * height, so the header can promise more or less
    // than the file holds.
    Bytes b(12 + rgba.size() * 4);
    std::memcpy(b.data(), "TRAW", 4);
    // A negative size keeps its bit pattern: -2 is written as 0xFFFFFFFE.
    put32(b, 4, static_cast<uint32_t>(width));
    put32(b, 8, static_cast<uint32_t>(height));
    for (size_t i = 0; i < rgba.size(); ++i)
        put32(b, 12 + i * 4, rgba[i]);
    return b;
}

// A BMP with a 54-byte header; `rows` are the stored rows (bottom row first), already padded.
Bytes bmp(int32_t width, int32_t height, int32_t depth, const Bytes& rows) {
    Bytes b(54 + rows.size());
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(b.size()));
    // The pixel rows start after 14 + 40 header bytes; RefusesBadHeaders overwrites this field to
    // point elsewhere.
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(width));
    put32(b, 22, static_cast<uint32_t>(height));
    put16(b, 26, 1);
    put16(b, 28, static_cast<uint32_t>(depth));
    std::copy(rows.begin(), rows.end(), b.begin() + 54);
    return b;
}

int32_t load(TestPool& tp, const Bytes& file, Texture* t) {
    return texture_load(&tp.pool, file.data(), static_cast<int32_t>(file.size()), t);
}

TEST(TextureLoadRaw, BlendsPixelsOntoTransparentBlack) {
    TestPool tp;
    // R, G, B, A in memory; little-endian words are 0xAABBGGRR.
    Bytes file = traw(3, 2, {0xFF030201, 0x000000FF, 0x800000C8, 0xFFFFFFFF, 0x01FFFFFF, 0});
    Texture t;
    ASSERT_EQ(load(tp, file, &t), 1);
    EXPECT_EQ(t.width, 3);
    EXPECT_EQ(t.height, 2);
    EXPECT_EQ(t.clip_right, 2);
    EXPECT_EQ(t.clip_bottom, 1);
    EXPECT_EQ(pixel_at(t, 0, 0), 0xFF030201u);
    EXPECT_EQ(pixel_at(t, 1, 0), 0u);          // alpha 0 leaves it transparent black
    EXPECT_EQ(pixel_at(t, 2, 0), 0x80000064u); // red (200 * 129) >> 8 = 100, alpha 128
    EXPECT_EQ(pixel_at(t, 0, 1), 0xFFFFFFFFu);
    // White at alpha 1 has weight 2/256: (255 * 2) >> 8 = 1 in each colour channel.
    EXPECT_EQ(pixel_at(t, 1, 1), 0x01010101u);
}

TEST(TextureLoadRaw, RefusesShortDataAndBadSizes) {
    TestPool tp;
    Texture t;
    Bytes exact = traw(2, 1, {0xFF0000FF, 0xFF00FF00});
    ASSERT_EQ(exact.size(), 20u);
    EXPECT_EQ(load(tp, exact, &t), 1);
    // One byte below the 12 + 2 * 4 = 20 that the header calls for.
    Bytes short_one(exact.begin(), exact.end() - 1);
    EXPECT_EQ(load(tp, short_one, &t), 0);
    // t was loaded successfully just before, so this also shows that a refusal does not leave the
    // old pointer in place.
    EXPECT_EQ(t.pixels, nullptr);

    struct Case {
        int32_t width, height;
    } cases[] = {
        {0, 1}, {1, 0}, {-2, -1}, {-1, 4}, {0x40000000, 4}, {65536, 65536}, {INT32_MAX, INT32_MAX}};
    // -2 x -1 multiplies to 2, exactly the pixels supplied, so the signs must be checked and not
    // just the product. 0x40000000 x 4 and 65536 x 65536 are both 2^32, which is 0 in 32 bits.
    for (const Case& c : cases) {
        Bytes file = traw(c.width, c.height, {0xFFFFFFFF, 0xFFFFFFFF});
        EXPECT_EQ(load(tp, file, &t), 0) << c.width << "x" << c.height;
    }
}

TEST(TextureLoad, ImageTooLargeForThePoolFailsQuietly) {
    TestPool tp(1 << 16);
    // Static, so that the lambda can count without a capture and still convert to a plain function
    // pointer.
    static int calls = 0;
    tp.pool.error_handler = [](void*, PoolError) { ++calls; };
    // 200 * 100 * 4 = 80000 bytes of pixels cannot fit the 65536-byte pool, although the file
    // itself is complete.
    Bytes file = traw(200, 100, std::vector<uint32_t>(200 * 100, 0xFFFFFFFF));
    Texture t;
    EXPECT_EQ(load(tp, file, &t), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(tp.pool.silent, 0u); // the pool's own setting is back
}

TEST(TextureLoadBmp, ThirtyTwoBitBlendsAndFlipsRows) {
    TestPool tp;
    // 2 x 2, stored bottom row first, pixels B, G, R, A.
    Bytes rows = {
        1, 2, 3, 255, 0, 0, 200, 128, // bottom row
        9, 8, 7, 255, 5, 5, 5,   0,   // top row
    };
    Texture t;
    ASSERT_EQ(load(tp, bmp(2, 2, 32, rows), &t), 1);
    // The second stored row becomes row 0. Bytes 9, 8, 7 are B, G, R, and blue ends up in bits 16
    // to 23.
    EXPECT_EQ(pixel_at(t, 0, 0), 0xFF090807u);
    EXPECT_EQ(pixel_at(t, 1, 0), 0u);
    EXPECT_EQ(pixel_at(t, 0, 1), 0xFF010203u);
    EXPECT_EQ(pixel_at(t, 1, 1), 0x80000064u);
}

TEST(TextureLoadBmp, TwentyFourBitRowsArePadded) {
    TestPool tp;
    // 3 x 2: 9 bytes of pixels padded to 12 per row; the padding bytes must be skipped.
    Bytes rows = {
        10, 20, 30, 40, 50, 60, 70, 80, 90, 0xEE, 0xEE, 0xEE,
        1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE, 0xEE, 0xEE,
    };
    Texture t;
    ASSERT_EQ(load(tp, bmp(3, 2, 24, rows), &t), 1);
    // Had the padding been read as pixels, this row would begin with 0xEE bytes. The format has no
    // alpha, so pixels come out opaque.
    EXPECT_EQ(pixel_at(t, 0, 0), 0xFF010203u);
    EXPECT_EQ(pixel_at(t, 2, 0), 0xFF070809u);
    EXPECT_EQ(pixel_at(t, 0, 1), 0xFF0A141Eu);
    EXPECT_EQ(pixel_at(t, 2, 1), 0xFF46505Au);
    // One byte short of the last row's padding: refused.
    Bytes cut = bmp(3, 2, 24, rows);
    cut.pop_back();
    EXPECT_EQ(load(tp, cut, &t), 0);
}

TEST(TextureLoadBmp, SixteenBitScalesFiveBitChannels) {
    TestPool tp;
    // 3 x 1, 5-5-5 words: red bits 10-14, green 5-9, blue 0-4; rows padded to 8 bytes.
    Bytes rows(8, 0);
    put16(rows, 0, 31u << 10);                  // red
    put16(rows, 2, (16u << 5) | 1u);            // green 16, blue 1
    put16(rows, 4, 0x8000u | (31u << 5) | 31u); // top bit ignored
    Texture t;
    ASSERT_EQ(load(tp, bmp(3, 1, 16, rows), &t), 1);
    EXPECT_EQ(pixel_at(t, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(pixel_at(t, 1, 0), 0xFF088300u); // 16 * 255 / 31 = 131, 1 * 255 / 31 = 8
    EXPECT_EQ(pixel_at(t, 2, 0), 0xFFFFFF00u);
    // The three pixels need only 6 bytes, but 7 are still refused: the padded row of 8 must be
    // complete.
    rows.pop_back();
    EXPECT_EQ(load(tp, bmp(3, 1, 16, rows), &t), 0);
}

TEST(TextureLoadBmp, RefusesBadHeaders) {
    TestPool tp;
    Texture t;
    // 16 bytes are exactly 2 * 2 * 4, so the altered header field is what makes the first 2 x 2
    // files fail.
    Bytes rows(16, 0xFF);
    Bytes top_down = bmp(2, -2, 32, rows);
    EXPECT_EQ(load(tp, top_down, &t), 0);
    Bytes zero_width = bmp(0, 2, 32, rows);
    EXPECT_EQ(load(tp, zero_width, &t), 0);
    // Data offsets past the end of the file, or so far that the rows would not fit.
    for (uint32_t offset : {60u, 71u, 0xFFFFFFFFu, 0x80000000u}) {
        // The file has 70 bytes. Offset 60 lies inside it but leaves 10 bytes for 16 bytes of
        // rows; 71 is past the end; the two large values are negative when read as signed.
        Bytes file = bmp(2, 2, 32, rows);
        put32(file, 10, offset);
        EXPECT_EQ(load(tp, file, &t), 0) << offset;
    }
    // Dimensions whose byte counts overflow 32 bits.
    for (int32_t depth : {16, 24, 32}) {
        // At 32 bits a row takes 0x40000000 * 4 = 2^32 bytes; wrapped to 0, it would seem to fit
        // the 16 bytes present.
        EXPECT_EQ(load(tp, bmp(0x40000000, 0x40000000, depth, rows), &t), 0) << depth;
        EXPECT_EQ(load(tp, bmp(INT32_MAX, 1, depth, rows), &t), 0) << depth;
    }
    // 53 bytes are too short to be recognised.
    Bytes header_only = bmp(1, 1, 8, {});
    header_only.pop_back();
    EXPECT_EQ(load(tp, header_only, &t), 0);
}

TEST(TextureLoadBmp, UnsupportedDepthGivesATransparentTexture) {
    TestPool tp;
    Texture t;
    // Rows of 2 bytes are padded to 4, so 8 bytes are a complete image and the depth is the only
    // obstacle. The load still succeeds, and the 0x55 bytes must not reach the pixels.
    ASSERT_EQ(load(tp, bmp(2, 2, 8, Bytes(8, 0x55)), &t), 1);
    EXPECT_EQ(t.width, 2);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(t.pixels[i], 0u);
}

TEST(TextureLoad, UnknownDataIsRefused) {
    TestPool tp;
    Texture t;
    Bytes cases[] = {{},
                     {'B'},
                     {'B', 'M', 1, 2},
                     {'T', 'R', 'A', 'W', 1, 0, 0, 0, 1, 0, 0},
                     {0xFF},
                     {0x89, 'P', 'N', 'G'},
                     Bytes(100, 0)};
    // The TRAW entry has 11 bytes, one short of its header. The 100 zero bytes are long enough for
    // a header but match no known signature.
    for (const Bytes& file : cases) {
        EXPECT_EQ(load(tp, file, &t), 0) << file.size();
        EXPECT_EQ(t.pixels, nullptr);
    }
    EXPECT_EQ(texture_load(&tp.pool, nullptr, 10, &t), 0);
}

Bytes fixture(const char* name) {
    std::ifstream in(std::string(LQ_TEST_DIR) + "/fixtures/" + name, std::ios::binary);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns Bytes. A file that fails to open yields an empty vector.
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TextureLoadPng, StoresPixelsUnblended) {
    TestPool tp;
    Texture t;
    ASSERT_EQ(load(tp, fixture("rgba8.png"), &t), 1);
    ASSERT_EQ(t.width, 3);
    ASSERT_EQ(t.height, 2);
    // Unlike TRAW, a partly transparent pixel keeps its full colour.
    EXPECT_EQ(pixel_at(t, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(pixel_at(t, 1, 0), 0x8000FF00u);
    // Alpha 0 keeps its blue here, where blending would have left 0.
    EXPECT_EQ(pixel_at(t, 2, 0), 0x00FF0000u);
    EXPECT_EQ(pixel_at(t, 1, 1), 0x403264C8u);
}

TEST(TextureLoadPng, TruncatedFileFails) {
    TestPool tp;
    Bytes file = fixture("rgba8.png");
    // Removes the closing 12-byte IEND chunk and 8 bytes of the chunk before it. The fixture must
    // be longer than 20 bytes, as the subtraction is unsigned.
    file.resize(file.size() - 20);
    Texture t;
    EXPECT_EQ(load(tp, file, &t), 0);
    // Unlike the raw refusals, this one has no null check; t is released in whatever state the
    // failed decode left it.
    surface_free(&t);
}

TEST(TextureLoadJpeg, DecodesOpaqueRgb) {
    TestPool tp;
    Texture t;
    ASSERT_EQ(load(tp, fixture("solid.jpg"), &t), 1);
    ASSERT_EQ(t.width, 16);
    ASSERT_EQ(t.height, 16);
    // Steps of 5 sample 0, 5, 10 and 15, which include both edges. JPEG is lossy, hence the
    // tolerance of 3 per channel.
    for (int32_t y = 0; y < 16; y += 5) {
        for (int32_t x = 0; x < 16; x += 5) {
            uint32_t p = pixel_at(t, x, y);
            EXPECT_EQ(p >> 24, 255u);
            EXPECT_NEAR(static_cast<int>(p & 0xFF), 200, 3);
            EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 100, 3);
            EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 50, 3);
        }
    }
    // One component: grey in all three channels, darker at the top of the gradient.
    ASSERT_EQ(load(tp, fixture("grey.jpg"), &t), 1);
    ASSERT_EQ(t.width, 16);
    ASSERT_EQ(t.height, 8);
    uint32_t top = pixel_at(t, 3, 0);
    uint32_t bottom = pixel_at(t, 3, 7);
    EXPECT_EQ(top & 0xFF, (top >> 8) & 0xFF);
    EXPECT_EQ(top & 0xFF, (top >> 16) & 0xFF);
    // Red alone can stand for brightness, because the channels of a grey pixel are equal.
    EXPECT_LT(top & 0xFF, bottom & 0xFF);
    // Cut inside the scan: refused.
    Bytes cut = fixture("solid.jpg");
    cut.resize(cut.size() / 2);
    EXPECT_EQ(load(tp, cut, &t), 0);
}

} // namespace
} // namespace lq
