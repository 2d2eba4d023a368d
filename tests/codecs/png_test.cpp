/*
 * Tests the PNG decoder by comparing its RGBA pixels with those of the reference decoder, and with
 * pixels worked out by hand for files the reference encoder will not make. Those files come from
 * ChunkWriter, mostly through hand_png. Most tests then use decode, which reads the header, sizes
 * the pixel buffer from it and decodes with a new pool. Once decoding has been tried, it also
 * checks that the pool is empty and its error handler stayed idle, so refused image data is tested
 * for clean-up too.
 */
#include "codecs/png.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <zlib.h>

#include "reference.h"

namespace lq {
namespace {

using ref::Bytes;

// A PNG written chunk by chunk, for files the reference encoder will not make (sub-byte grey
// with alpha, foreign chunks, broken CRCs, unknown filters).
struct ChunkWriter {
    Bytes bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // Writes length, type, data and CRC. The length counts the data alone, while the CRC covers
    // type and data.
    void chunk(const char* type, const Bytes& data, bool break_crc = false) {
        put32(static_cast<uint32_t>(data.size()));
        // Taken after the length is written, which keeps the length out of the CRC. It is an
        // offset because the inserts may move the vector's storage.
        size_t start = bytes.size();
        bytes.insert(bytes.end(), type, type + 4);
        bytes.insert(bytes.end(), data.begin(), data.end());
        uint32_t crc = static_cast<uint32_t>(crc32(0, bytes.data() + start, bytes.size() - start));
        // Flipping one bit is enough to make the CRC wrong while the rest of the chunk stays
        // valid.
        put32(break_crc ? crc ^ 1 : crc);
    }
    // PNG integers are stored high byte first.
    void put32(uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            bytes.push_back(static_cast<uint8_t>(v >> s));
    }
};

Bytes ihdr(uint32_t width, uint32_t height, int depth, int colour_type, int interlace = 0) {
    ChunkWriter w;
    // Only put32 is wanted here, so the signature a new writer starts with is dropped. The result
    // is the 13 bytes of IHDR data, without length, type or CRC.
    w.bytes.clear();
    w.put32(width), w.put32(height);
    w.bytes.insert(w.bytes.end(), {uint8_t(depth), uint8_t(colour_type), 0, 0, uint8_t(interlace)});
    return w.bytes;
}

// Rows already carrying their filter bytes.
Bytes hand_png(uint32_t width, uint32_t height, int depth, int colour_type, const Bytes& raw,
               const char* extra_chunk = nullptr, bool break_idat_crc = false) {
    // Nothing checks raw against the size and format, so a test can pass too few bytes or an
    // unknown filter type.
    ChunkWriter w;
    w.chunk("IHDR", ihdr(width, height, depth, colour_type));
    // The extra chunk has a correct CRC and sits between IHDR and the image data, so only its type
    // can decide whether the file is accepted.
    if (extra_chunk != nullptr) w.chunk(extra_chunk, Bytes{1, 2, 3});
    Bytes z = ref::zlib_compress(raw, 6);
    // Split the image data over two IDAT chunks: they are one stream.
    Bytes first(z.begin(), z.begin() + z.size() / 2), second(z.begin() + z.size() / 2, z.end());
    w.chunk("IDAT", first, break_idat_crc);
    w.chunk("IDAT", second);
    w.chunk("IEND", {});
    return w.bytes;
}

struct Decoded {
    int32_t ok;
    int32_t width;
    int32_t height;
    Bytes rgba;
};

Decoded decode(const Bytes& file, uint32_t pool_size = 32u << 20) {
    Decoded d{};
    PngFormat format;
    // On a refused header or an unusable size, ok is still 0 from the initialisation, and no
    // pixels are allocated.
    if (png_read_header(file.data(), static_cast<int32_t>(file.size()), &d.width, &d.height,
                        &format) == 0 ||
        d.width <= 0 || d.height <= 0) {
        return d;
    }
    // A filler other than 0 or 255 makes a pixel the decoder leaves unwritten likely to show in
    // comparisons.
    d.rgba.assign(static_cast<size_t>(d.width) * d.height * 4, 0xEE);
    // The clip edges are inclusive, so width - 1 and height - 1 cover the whole image.
    PixelTarget target{d.rgba.data(), d.width,     d.height, d.width * 4, 0, 0,
                       d.width - 1,   d.height - 1};
    ref::TestPool pool(pool_size);
    d.ok = png_decode(&pool.pool, file.data(), static_cast<int32_t>(file.size()), &target);
    EXPECT_EQ(pool.pool.alloc_count, 0) << "buffers left in the pool";
    EXPECT_EQ(pool.handler_calls, 0) << "the pool's error handler ran";
    return d;
}

// Packed rows of random samples for a colour type and depth.
Bytes random_rows(int32_t width, int32_t height, int32_t channels, int32_t depth, uint32_t seed) {
    // Rows are rounded up to whole bytes: 13 one-bit samples take (13 + 7) / 8 = 2 bytes, the last
    // 3 bits being padding. No filter bytes are included, unlike the rows given to hand_png.
    size_t row = (static_cast<size_t>(width) * channels * depth + 7) / 8;
    Bytes photo = ref::photo_like(width, height, 4, seed);
    Bytes noise = ref::random_bytes(static_cast<int32_t>(row * height), seed);
    if (depth < 8) return noise;
    Bytes out(row * height);
    // Photo-like samples compress and filter like real images; 16-bit ones get a random low byte.
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t c = 0; c < channels; ++c) {
                uint8_t v = photo[(static_cast<size_t>(y) * width + x) * 4 + c];
                // For 16-bit RGB, channel 2 of pixel 1 lies (1 * 3 + 2) * 2 = 10 bytes into its
                // row. The photo has four channels whatever the format, and the first ones are
                // used.
                size_t at = y * row + (static_cast<size_t>(x) * channels + c) * (depth / 8);
                out[at] = v;
                // The high byte comes first, so the photo value stays the significant part and the
                // noise lands in the low byte.
                if (depth == 16) out[at + 1] = noise[at + 1];
            }
        }
    }
    return out;
}

TEST(Png, MatchesLibpngForEveryFormatAndFilter) {
    struct Format {
        int colour_type;
        int depth;
        int channels;
    } formats[] = {{0, 1, 1}, {0, 2, 1},  {0, 4, 1}, {0, 8, 1}, {4, 8, 2},
                   {2, 8, 3}, {2, 16, 3}, {6, 8, 4}, {6, 16, 4}};
    for (const Format& f : formats) {
        // 13 pixels: sub-byte rows end in padding bits that must be compacted away.
        for (int filter = 0; filter < 5; ++filter) {
            ref::PngSettings settings{13, 7, f.colour_type, f.depth, filter};
            // The seed changes with the filter, so each filter works on different samples.
            Bytes file =
                ref::png_encode(settings, random_rows(13, 7, f.channels, f.depth, filter + 1));
            ASSERT_FALSE(file.empty());
            int32_t w, h;
            Bytes expected;
            ASSERT_TRUE(ref::png_decode_reference(file, &w, &h, &expected));
            if (f.colour_type == 4) {
                // Grey with alpha is drawn white with the image's alpha.
                for (size_t i = 0; i < expected.size(); i += 4)
                    expected[i] = expected[i + 1] = expected[i + 2] = 255;
            }
            Decoded d = decode(file);
            ASSERT_EQ(d.ok, 1) << "type " << f.colour_type << " depth " << f.depth << " filter "
                               << filter;
            EXPECT_EQ(d.rgba, expected)
                << "type " << f.colour_type << " depth " << f.depth << " filter " << filter;
        }
    }
}

TEST(Png, LargeAdaptivelyFilteredImageMatchesLibpng) {
    // No filter is given, so the encoder's default applies. The 240000 bytes of samples are about
    // seven times deflate's 32 KiB window, which the small images above never fill.
    ref::PngSettings settings{300, 200, 6, 8};
    Bytes file = ref::png_encode(settings, ref::photo_like(300, 200, 4, 9));
    int32_t w, h;
    Bytes expected;
    ASSERT_TRUE(ref::png_decode_reference(file, &w, &h, &expected));
    Decoded d = decode(file);
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.rgba, expected);
}

// The alpha sample is spread over 0 to 255: at depth 2 the values 3, 1, 2 times 85 give 255, 85,
// 170, and at depth 4 the value 7 times 17 gives 119. The grey samples differ, yet colour must be
// white throughout.
TEST(Png, SubByteGreyWithAlphaTakesTheSecondSampleAsAlpha) {
    // Depths 1, 2 and 4: each pixel a (grey, alpha) pair packed from the high bits; 3 pixels
    // per row, so rows of depth 1 and 2 end in padding.
    struct Case {
        int depth;
        Bytes row; // filter byte, packed pairs
        uint8_t alpha[3];
    } cases[] = {
        {1, {0, 0b01'10'11'00}, {255, 0, 255}},
        {2, {0, 0b00'11'11'01, 0b10'10'0000}, {255, 85, 170}},
        {4, {0, 0x0F, 0x37, 0xF0}, {255, 119, 0}},
    };
    for (const Case& c : cases) {
        Bytes raw = c.row;
        // The second row shows whether padding was dropped: if it were kept, every later pixel
        // would be read from shifted bits.
        raw.insert(raw.end(), c.row.begin(), c.row.end()); // two equal rows
        Decoded d = decode(hand_png(3, 2, c.depth, 4, raw));
        ASSERT_EQ(d.ok, 1) << c.depth;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const uint8_t* p = &d.rgba[(y * 3 + x) * 4];
                // The AND is 255 only when all three colour bytes are 255.
                EXPECT_EQ(p[0] & p[1] & p[2], 255) << c.depth;
                EXPECT_EQ(p[3], c.alpha[x]) << "depth " << c.depth << " pixel " << x << "," << y;
            }
        }
    }
}

TEST(Png, OneBitRowsAreCompacted) {
    // 3 pixels wide: row 0 = 1 0 1, row 1 = 0 1 1.
    Bytes raw{0, 0b101'00000, 0, 0b011'00000};
    Decoded d = decode(hand_png(3, 2, 1, 0, raw));
    ASSERT_EQ(d.ok, 1);
    const uint8_t expected[6] = {255, 0, 255, 0, 255, 255};
    // Compares the red byte only. A set bit becomes 255, not 1.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(d.rgba[i * 4], expected[i]) << i;
}

// The samples are 0x12FF, 0x0080 and 0xAB01. The first tells cutting from rounding: to the nearest
// 8-bit value it would be 0x13.
TEST(Png, SixteenBitSamplesKeepTheirHighByte) {
    Bytes raw{0, 0x12, 0xFF, 0x00, 0x80, 0xAB, 0x01};
    Decoded d = decode(hand_png(1, 1, 16, 2, raw));
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.rgba, (Bytes{0x12, 0x00, 0xAB, 255}));
}

TEST(Png, PaethPrefersTheLeftByteOnTies) {
    // Row 0 all 10 (filter None); row 1 Paeth with zero deltas: a = b = c = 10 predicts 10 for
    // the second pixel, and for the first (a = c = 0, b = 10) the upper byte.
    Bytes raw{0, 10, 10, 4, 0, 0};
    // For the first pixel of row 1 the estimate is 0 + 10 - 0 = 10, which is 10 away from a and c
    // but 0 from b.
    Decoded d = decode(hand_png(2, 2, 8, 0, raw));
    ASSERT_EQ(d.ok, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(d.rgba[i * 4], 10) << i;
}

TEST(Png, ChunkRules) {
    Bytes raw{0, 1, 2, 3};
    // A lower-case first letter marks a chunk as ancillary, to be skipped if unknown, and an
    // upper-case one as critical. PLTE is refused here even though PNG allows it in RGB files.
    EXPECT_EQ(decode(hand_png(1, 1, 8, 2, Bytes{0, 1, 2, 3}, "tEXt")).ok, 1);
    EXPECT_EQ(decode(hand_png(1, 1, 8, 2, raw, "PLTE")).ok, 0) << "palette chunk";
    EXPECT_EQ(decode(hand_png(1, 1, 8, 2, raw, "abCD")).ok, 1) << "unknown ancillary";
    EXPECT_EQ(decode(hand_png(1, 1, 8, 2, raw, "ABCD")).ok, 0) << "unknown critical";
    EXPECT_EQ(decode(hand_png(1, 1, 8, 2, raw, nullptr, true)).ok, 0) << "bad CRC";
    EXPECT_EQ(decode(hand_png(1, 1, 8, 2, {5, 1, 2, 3})).ok, 0) << "filter type 5";
    // Two rows of 1 + 2 * 3 bytes need 14 bytes, and raw has 4.
    EXPECT_EQ(decode(hand_png(2, 2, 8, 2, raw)).ok, 0) << "image data too short";
}

TEST(Png, HeaderRefusals) {
    Bytes good = hand_png(1, 1, 8, 0, {0, 9});
    int32_t w, h;
    PngFormat f;
    ASSERT_EQ(png_read_header(good.data(), static_cast<int32_t>(good.size()), &w, &h, &f), 1);
    EXPECT_EQ(f, PngFormat::Grey8);
    // Signature, chunk length, type and IHDR data take 8 + 4 + 4 + 13 = 29 bytes, so 28 cuts off
    // the last header field.
    EXPECT_EQ(png_read_header(good.data(), 28, &w, &h, &f), 0) << "28 bytes";

    // These files have no image data, as only the header is read. With IEND they are 45 bytes
    // long, so they are not refused for being too short.
    auto header_of = [](const Bytes& chunk_data, const char* type = "IHDR") {
        ChunkWriter c;
        c.chunk(type, chunk_data);
        c.chunk("IEND", {});
        return c.bytes;
    };
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"first chunk not IHDR", header_of(ihdr(1, 1, 8, 0), "IHDX")},
        {"interlaced", header_of(ihdr(1, 1, 8, 0, 1))},
        {"palette", header_of(ihdr(1, 1, 8, 3))},
        {"grey 16", header_of(ihdr(1, 1, 16, 0))},
        {"grey with alpha 16", header_of(ihdr(1, 1, 16, 4))},
        {"RGB 4", header_of(ihdr(1, 1, 4, 2))},
        {"width above 2^31", header_of(ihdr(0x80000000u, 1, 8, 0))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(png_read_header(c.file.data(), static_cast<int32_t>(c.file.size()), &w, &h, &f),
                  0)
            << c.name;
    }
    // Files from the reference encoder that are refused as a whole.
    ref::PngSettings interlaced{8, 8, 2, 8, -1, true};
    // decode reports 0 whether the header or the image data is refused, so this does not tell at
    // which stage it happens.
    EXPECT_EQ(decode(ref::png_encode(interlaced, Bytes(8 * 8 * 3, 100))).ok, 0);
    ref::PngSettings palette{8, 8, 3, 8};
    EXPECT_EQ(decode(ref::png_encode(palette, Bytes(8 * 8, 3))).ok, 0);
}

// The two header bytes, read as one big-endian number, must be a multiple of 31. 0x789D leaves 1,
// while 0x7709, 0x881C and 0x7820 divide evenly and so reach the checks on method, window size and
// dictionary flag.
TEST(Png, BadZlibHeadersFail) {
    Bytes z = ref::zlib_compress({0, 7}, 6);
    // Each header passes every test but one.
    struct Case {
        const char* name;
        uint8_t cmf, flg;
    } cases[] = {{"check bits", 0x78, 0x9D},
                 {"method 7", 0x77, 0x09},
                 {"window 64K", 0x88, 0x1C},
                 {"preset dictionary", 0x78, 0x20}};
    for (const Case& c : cases) {
        // Only the two header bytes change. The compressed data and checksum behind them stay
        // valid for a 1 x 1 grey image.
        z[0] = c.cmf, z[1] = c.flg;
        ChunkWriter w;
        w.chunk("IHDR", ihdr(1, 1, 8, 0));
        w.chunk("IDAT", z);
        w.chunk("IEND", {});
        EXPECT_EQ(decode(w.bytes).ok, 0) << c.name;
    }
}

TEST(Png, WritesOnlyInsideTheClipRectangle) {
    Bytes file = hand_png(3, 1, 8, 0, {0, 10, 20, 30});
    Bytes pixels(12, 0xEE);
    // Left and right are both 1, so of the three pixels only the middle one, grey 20, may be
    // written.
    PixelTarget target{pixels.data(), 3, 1, 12, 1, 0, 1, 0};
    ref::TestPool pool(1 << 20);
    ASSERT_EQ(png_decode(&pool.pool, file.data(), static_cast<int32_t>(file.size()), &target), 1);
    EXPECT_EQ(pixels, (Bytes{0xEE, 0xEE, 0xEE, 0xEE, 20, 20, 20, 255, 0xEE, 0xEE, 0xEE, 0xEE}));

    // A target of another size is refused rather than overrun.
    PixelTarget small{pixels.data(), 2, 1, 8, 0, 0, 1, 0};
    // The clip lies within this target, so the refusal comes from its width of 2 against the
    // image's 3.
    EXPECT_EQ(png_decode(&pool.pool, file.data(), static_cast<int32_t>(file.size()), &small), 0);
}

TEST(Png, ImageTooLargeForThePoolFailsQuietly) {
    ref::PngSettings settings{512, 512, 6, 8};
    // The pixels alone take 512 * 512 * 4 bytes, exactly 1 MiB, and the filter bytes add 512, so
    // the unpacked rows cannot fit the smaller pool. The file itself is small because the samples
    // are all equal.
    Bytes file = ref::png_encode(settings, Bytes(512 * 512 * 4, 0x40));
    EXPECT_EQ(decode(file, 1 << 20).ok, 0); // decode checks that the handler stayed idle
    EXPECT_EQ(decode(file, 8 << 20).ok, 1);
}

TEST(Png, DamagedFilesNeverReadOutside) {
    ref::PngSettings settings{20, 10, 2, 8};
    Bytes file = ref::png_encode(settings, ref::photo_like(20, 10, 3, 4));
    // 29 bytes is the shortest cut that holds all the IHDR data, so the loop goes past the
    // header's length check and ends one byte short of the full file.
    for (size_t n = 29; n < file.size(); ++n) {
        Bytes cut(file.begin(), file.begin() + n);
        decode(cut); // any result, but no fault under the sanitizers
    }
}

} // namespace
} // namespace lq
