#include "codecs/jpeg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "reference.h"

namespace lq {
namespace {

using ref::Bytes;

struct Decoded {
    int32_t ok = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t blocks_across = 0;
    int32_t blocks_down = 0;
    Bytes rgb; // 3 samples per pixel
};

Decoded decode(const Bytes& file, uint32_t pool_size = 16u << 20) {
    ref::TestPool pool(pool_size);
    JpegDecoder decoder;
    Decoded d;
    d.ok = jpeg_read_headers(&decoder, file.data(), static_cast<int32_t>(file.size()));
    Bytes rgba;
    if (d.ok != 0) {
        rgba.assign(static_cast<size_t>(decoder.width) * decoder.height * 4, 0);
        PixelTarget target{rgba.data(), decoder.width,     decoder.height,    decoder.width * 4, 0,
                           0,           decoder.width - 1, decoder.height - 1};
        d.ok = jpeg_decode_pixels(&pool.pool, &decoder, &target);
    }
    EXPECT_EQ(pool.handler_calls, 0) << "the pool's error handler ran";
    EXPECT_EQ(pool.pool.alloc_count, 0) << "working buffers left behind";
    if (d.ok == 0) return d;
    d.width = decoder.width;
    d.height = decoder.height;
    d.blocks_across = decoder.blocks_across;
    d.blocks_down = decoder.blocks_down;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        EXPECT_EQ(rgba[i + 3], 255) << "alpha at pixel " << i / 4;
        d.rgb.insert(d.rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    }
    return d;
}

// The reference decode as RGB (grey repeated).
Bytes reference_rgb(const Bytes& file) {
    int32_t w, h, n;
    Bytes samples;
    EXPECT_TRUE(ref::jpeg_decode_reference(file, &w, &h, &n, &samples));
    if (n == 3) return samples;
    Bytes rgb;
    for (uint8_t v : samples)
        rgb.insert(rgb.end(), {v, v, v});
    return rgb;
}

// Side by side with libjpeg (float transform, no chroma smoothing). The remaining differences
// come from the shorter colour-conversion constants and truncation instead of rounding.
constexpr double kMinPsnr = 36.0;

TEST(Jpeg, BaselineMatchesLibjpeg) {
    struct Case {
        const char* name;
        int32_t width, height, components;
        bool subsample;
        int32_t restart;
    } cases[] = {
        {"4:4:4", 96, 64, 3, false, 0},      {"4:4:4 restarts", 96, 64, 3, false, 3},
        {"4:2:0", 97, 61, 3, true, 0},       {"4:2:0 restarts", 97, 61, 3, true, 1},
        {"grey", 83, 45, 1, false, 0},       {"grey restarts", 83, 45, 1, false, 5},
        {"4:2:0 17 x 9", 17, 9, 3, true, 0}, {"grey 1 x 1", 1, 1, 1, false, 0},
    };
    for (const Case& c : cases) {
        ref::JpegSettings settings{c.width, c.height, c.components, 90, c.subsample, c.restart};
        Bytes file =
            ref::jpeg_encode(settings, ref::photo_like(c.width, c.height, c.components, 3));
        ASSERT_FALSE(file.empty()) << c.name;
        Decoded d = decode(file);
        ASSERT_EQ(d.ok, 1) << c.name;
        ASSERT_EQ(d.width, c.width);
        ASSERT_EQ(d.height, c.height);
        double psnr = ref::psnr(d.rgb, reference_rgb(file));
        EXPECT_GE(psnr, kMinPsnr) << c.name;
        if (std::getenv("LQ_SHOW_PSNR")) std::printf("%s: %.1f dB\n", c.name, psnr);
        if (c.components == 1) {
            for (size_t i = 0; i < d.rgb.size(); i += 3) {
                ASSERT_TRUE(d.rgb[i] == d.rgb[i + 1] && d.rgb[i] == d.rgb[i + 2]) << c.name;
            }
        }
    }
}

TEST(Jpeg, BlockGeometry) {
    // 4:2:0 at 17 x 9: 3 blocks across rounded up to 4, 2 down.
    ref::JpegSettings settings{17, 9, 3, 90, true};
    Decoded d = decode(ref::jpeg_encode(settings, ref::photo_like(17, 9, 3, 1)));
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.blocks_across, 4);
    EXPECT_EQ(d.blocks_down, 2);

    // A flat grey 1 x 1 image is one block whose pixel is the clamped Y + 128.
    ref::JpegSettings one{1, 1, 1, 100};
    Decoded g = decode(ref::jpeg_encode(one, Bytes{77}));
    ASSERT_EQ(g.ok, 1);
    EXPECT_EQ(g.blocks_across * g.blocks_down, 1);
    EXPECT_NEAR(g.rgb[0], 77, 1);
}

TEST(Jpeg, ProgressiveFileDecodesToItsDcApproximation) {
    for (int32_t components : {1, 3}) {
        Bytes image = ref::photo_like(64, 48, components, 8);
        ref::JpegSettings settings{64, 48, components, 95, components == 3, 0, true};
        Bytes file = ref::jpeg_encode(settings, image);
        Decoded d = decode(file);
        ASSERT_EQ(d.ok, 1) << components;
        Bytes full = reference_rgb(file);
        // Every 8 x 8 block is one flat colour close to the mean of the full decode (the chroma
        // of a 16 x 16 MCU is flat as well).
        for (int32_t by = 0; by < 6; ++by) {
            for (int32_t bx = 0; bx < 8; ++bx) {
                for (int32_t c = 0; c < 3; ++c) {
                    double mean = 0;
                    uint8_t first = d.rgb[((by * 8) * 64 + bx * 8) * 3 + c];
                    bool flat = true;
                    for (int32_t y = 0; y < 8; ++y) {
                        for (int32_t x = 0; x < 8; ++x) {
                            size_t i = ((by * 8 + y) * 64 + bx * 8 + x) * 3 + c;
                            flat = flat && d.rgb[i] == first;
                            mean += full[i] / 64.0;
                        }
                    }
                    EXPECT_TRUE(flat) << "block " << bx << "," << by;
                    EXPECT_NEAR(first, mean, 12) << "block " << bx << "," << by << " channel " << c;
                }
            }
        }
    }
}

TEST(Jpeg, SeparateScansDecodeOnlyTheFirstComponent) {
    // With 4:2:0 the luma scan alone is not interleaved: its blocks come in rows across the
    // image, not grouped by MCU.
    for (bool subsample : {false, true}) {
        Bytes image = ref::photo_like(40, 24, 3, 4);
        ref::JpegSettings settings{40, 24, 3, 90, subsample, 0, false, true};
        Bytes file = ref::jpeg_encode(settings, image);
        Decoded d = decode(file);
        ASSERT_EQ(d.ok, 1);
        int32_t w, h, n;
        Bytes luma;
        ASSERT_TRUE(ref::jpeg_decode_reference(file, &w, &h, &n, &luma, true));
        Bytes grey;
        for (size_t i = 0; i < d.rgb.size(); i += 3) {
            ASSERT_TRUE(d.rgb[i] == d.rgb[i + 1] && d.rgb[i] == d.rgb[i + 2])
                << "not grey at " << i / 3;
            grey.push_back(d.rgb[i]);
        }
        EXPECT_GE(ref::psnr(grey, luma), kMinPsnr) << "subsampled " << subsample;
    }
}

// The decoder writes the image's pixels inside the target's clip rectangle and nothing else, at
// the same places and with the same values as a decode of the whole image.
TEST(Jpeg, WritesOnlyInsideTheClipRectangle) {
    ref::JpegSettings settings{37, 29, 3, 90, true, 2};
    Bytes file = ref::jpeg_encode(settings, ref::photo_like(37, 29, 3, 5));
    Decoded whole = decode(file);
    ASSERT_EQ(whole.ok, 1);
    struct Clip {
        int32_t left, top, right, bottom;
    } clips[] = {
        {3, 5, 20, 9}, {9, 0, 9, 28}, {-4, -4, 100, 100}, {36, 28, 40, 40}, {20, 20, 10, 25}};
    for (const Clip& clip : clips) {
        // A target larger than the image, so that a write beyond the image shows too.
        const int32_t w = 45;
        const int32_t h = 33;
        Bytes pixels(static_cast<size_t>(w) * h * 4, 0xCD);
        PixelTarget target{pixels.data(), w,        h,          w * 4,
                           clip.left,     clip.top, clip.right, clip.bottom};
        JpegDecoder decoder;
        ASSERT_EQ(jpeg_read_headers(&decoder, file.data(), static_cast<int32_t>(file.size())), 1);
        ref::TestPool pool(1u << 20);
        ASSERT_EQ(jpeg_decode_pixels(&pool.pool, &decoder, &target), 1);
        int32_t wrong = 0;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                bool inside = x >= clip.left && x <= clip.right && y >= clip.top &&
                              y <= clip.bottom && x < 37 && y < 29;
                for (int32_t c = 0; c < 4; ++c) {
                    uint8_t want = !inside ? 0xCD
                                   : c < 3 ? whole.rgb[(static_cast<size_t>(y) * 37 + x) * 3 + c]
                                           : 255;
                    wrong += pixels[(static_cast<size_t>(y) * w + x) * 4 + c] != want;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "clip " << clip.left << "," << clip.top << " - " << clip.right << ","
                            << clip.bottom;
    }
}

// Offset of the first marker `code` in a file made by the reference encoder.
size_t find_marker(const Bytes& file, uint8_t code) {
    for (size_t i = 0; i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == code) return i;
    }
    return 0;
}

TEST(Jpeg, RefusedFiles) {
    ref::JpegSettings settings{16, 16, 3, 90};
    Bytes good = ref::jpeg_encode(settings, ref::photo_like(16, 16, 3, 2));
    ASSERT_EQ(decode(good).ok, 1);

    struct Case {
        const char* name;
        Bytes file;
    };
    std::vector<Case> cases;
    auto patched = [&](const char* name, size_t at, uint8_t value) {
        Bytes f = good;
        f[at] = value;
        cases.push_back({name, f});
    };
    size_t sof = find_marker(good, 0xC0);
    size_t sos = find_marker(good, 0xDA);
    ASSERT_NE(sof, 0u);
    ASSERT_NE(sos, 0u);
    patched("no start of image", 1, 0xD9);
    patched("extended sequential frame", sof + 1, 0xC1);
    patched("arithmetic coding", sof + 1, 0xC9);
    patched("precision 12", sof + 4, 12);
    patched("zero height", sof + 5, 0), cases.back().file[sof + 6] = 0;
    patched("two components", sof + 9, 2);
    patched("chroma subsampled", sof + 14, 0x21);
    patched("quantisation table 4", sof + 12, 4);
    patched("scan of an unknown component", sos + 5, 9);
    patched("table number 5", sos + 6, 0x50);
    patched("baseline with spectral selection", sos + 11, 1);
    {
        Bytes f(good.begin(), good.begin() + sos); // headers only, then end of image
        f.insert(f.end(), {0xFF, 0xD9});
        cases.push_back({"end before the scan", f});
    }
    {
        Bytes f = good;
        f.insert(f.begin() + static_cast<long>(sos),
                 {0xFF, 0xC0, 0x00, 0x11}); // truncated second frame
        cases.push_back({"second frame", f});
    }
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.file).ok, 0) << c.name;
}

// Only one MCU row of samples comes from the pool: a pool too small for that fails quietly.
TEST(Jpeg, WindowTooLargeForThePoolFailsQuietly) {
    ref::JpegSettings settings{4096, 8, 1, 50};
    Bytes file = ref::jpeg_encode(settings, Bytes(4096 * 8, 90));
    EXPECT_EQ(decode(file, 1 << 16).ok, 0); // decode checks that the handler stayed idle
    EXPECT_EQ(decode(file, 1 << 20).ok, 1);

    // The header's largest size: the headers read, the data runs out long before the end.
    Bytes huge = file;
    size_t sof = find_marker(huge, 0xC0);
    for (size_t i = sof + 5; i < sof + 9; ++i)
        huge[i] = 0xFF;
    JpegDecoder decoder;
    ASSERT_EQ(jpeg_read_headers(&decoder, huge.data(), static_cast<int32_t>(huge.size())), 1);
    EXPECT_EQ(decoder.width, 65535);
    ref::TestPool pool(16u << 20);
    EXPECT_EQ(jpeg_decode_pixels(&pool.pool, &decoder, nullptr), 0);
    EXPECT_EQ(pool.pool.alloc_count, 0);
}

TEST(Jpeg, DamagedFilesNeverReadOutside) {
    ref::JpegSettings settings{24, 24, 3, 80, true, 2};
    Bytes file = ref::jpeg_encode(settings, ref::photo_like(24, 24, 3, 7));
    for (size_t n = 0; n < file.size(); ++n) {
        decode(Bytes(file.begin(), file.begin() + static_cast<long>(n)));
    }
    for (size_t i = 2; i < file.size(); i += 3) {
        Bytes f = file;
        f[i] ^= 0x5A;
        decode(f);
    }
}

} // namespace
} // namespace lq
