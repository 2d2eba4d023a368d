// The table-driven decoders against the bit-serial ones they replace: the same result, the same
// bytes and pixels, the same failures, on generated files of every kind, the files in the
// repository, the fuzz corpora, and damaged copies of all of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/inflate.h"
#include "codecs/jpeg.h"
#include "codecs/png.h"
#include "codecs/reference/inflate_reference.h"
#include "codecs/reference/jpeg_reference.h"
#include "codecs/reference/png_reference.h"
#include "reference.h"

namespace lq {
namespace {

using ref::Bytes;

// Two regions for the whole run, one for each side; every decode gets a fresh pool over its
// region, so that thousands of decodes cost no allocations.
constexpr uint32_t kRegionSize = 64u << 20;

MemoryPool fresh_pool(int32_t side) {
    static ref::TestPool regions[2] = {ref::TestPool(kRegionSize), ref::TestPool(kRegionSize)};
    return pool_create(regions[side].region.get(), kRegionSize);
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<Bytes> corpus(const char* folder) {
    std::vector<Bytes> files;
    std::filesystem::path dir = std::filesystem::path(LQ_SOURCE_DIR) / "fuzz" / "corpus" / folder;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_regular_file()) files.push_back(read_file(entry.path()));
    }
    EXPECT_FALSE(files.empty()) << folder;
    return files;
}

uint32_t next_random(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

// The file itself, cut short at a spread of lengths, and with bytes changed at random places
// (a fixed seed per file).
std::vector<Bytes> damaged(const Bytes& file, uint32_t seed, int32_t flips = 24) {
    std::vector<Bytes> out{file};
    if (file.empty()) return out;
    for (size_t n : {size_t{1}, file.size() / 3, file.size() / 2, file.size() - 1}) {
        if (n > 0 && n < file.size())
            out.emplace_back(file.begin(), file.begin() + static_cast<long>(n));
    }
    uint32_t state = seed * 2654435761u + 1;
    for (int32_t i = 0; i < flips; ++i) {
        Bytes f = file;
        size_t at = next_random(&state) % f.size();
        f[at] ^= static_cast<uint8_t>(1 + next_random(&state) % 255);
        if (i % 3 == 0) f[(at + 1) % f.size()] = static_cast<uint8_t>(next_random(&state));
        out.push_back(f);
    }
    return out;
}

// Runs `compare` (which gives 1 when both sides decoded) over every damaged copy of every file;
// gives the number decoded.
template <typename Compare>
int32_t compare_damaged(const std::vector<Bytes>& files, int32_t flips, Compare compare) {
    int32_t decoded = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        for (const Bytes& f : damaged(files[i], static_cast<uint32_t>(i), flips))
            decoded +=
                compare(f, "input " + std::to_string(i) + " size " + std::to_string(f.size()));
    }
    return decoded;
}

// ---------------------------------------------------------------------------------------------
// Inflate.

struct Inflated {
    int32_t ok;
    int64_t bit_position;
    Bytes bytes;
};

template <typename Inflate>
Inflated inflate_with(Inflate inflate, int32_t side, const Bytes& stream, const Bytes& before) {
    MemoryPool pool = fresh_pool(side);
    MemoryBuffer out;
    membuf_init(&pool, &out);
    EXPECT_EQ(membuf_append(&out, before.data(), static_cast<int32_t>(before.size())), 1);
    Inflated r{};
    r.ok = inflate(stream.data(), static_cast<int32_t>(stream.size()), &r.bit_position, &out);
    if (r.ok != 0) r.bytes.assign(out.data, out.data + out.used_size);
    membuf_free(&out);
    EXPECT_EQ(pool.alloc_count, 0);
    return r;
}

// The shared result (1 when both decoded).
int32_t expect_same_inflate(const Bytes& stream, const std::string& what,
                            const Bytes& before = {}) {
    Inflated fast = inflate_with(inflate_stream, 0, stream, before);
    Inflated slow = inflate_with(reference::inflate_stream_reference, 1, stream, before);
    EXPECT_EQ(fast.ok, slow.ok) << what;
    EXPECT_EQ(fast.bit_position, slow.bit_position) << what;
    EXPECT_TRUE(fast.bytes == slow.bytes) << what;
    return fast.ok & slow.ok;
}

std::vector<Bytes> deflate_fixtures() {
    std::string prose;
    for (int i = 0; i < 300; ++i)
        prose += "the quick brown fox " + std::to_string(i * 7919 % 1000) + " jumps; ";
    Bytes text(prose.begin(), prose.end());
    std::vector<Bytes> inputs = {text, ref::photo_like(200, 150, 4, 5), ref::random_bytes(5000, 9),
                                 Bytes(70000, 'a'), Bytes{1, 2, 3}};
    // Short periods exercise every overlapping copy.
    for (int period = 1; period <= 17; ++period) {
        Bytes b;
        for (int i = 0; i < 3000; ++i)
            b.push_back(static_cast<uint8_t>(i % period * 37));
        inputs.push_back(b);
    }
    std::vector<Bytes> streams;
    for (const Bytes& input : inputs) {
        for (int level : {0, 1, 6, 9}) {
            streams.push_back(ref::deflate_raw(input, level));
            streams.push_back(ref::deflate_raw(input, level, true));
        }
    }
    for (Bytes& c : corpus("inflate"))
        streams.push_back(c);
    return streams;
}

TEST(InflateDifferential, SameBytesAndFailuresAsTheReference) {
    std::vector<Bytes> streams = deflate_fixtures();
    int32_t decoded = compare_damaged(streams, 12, [](const Bytes& s, const std::string& what) {
        return expect_same_inflate(s, what);
    });
    // Damage does not fail every stream: the comparison covers successes too.
    EXPECT_GT(decoded, static_cast<int32_t>(streams.size()));
}

TEST(InflateDifferential, MatchesMayReachIntoBytesAlreadyInTheBuffer) {
    // A fixed block that opens with a match of distance 3 into the buffer's earlier content.
    Bytes stream = ref::deflate_raw(Bytes{7, 8, 9, 7, 8, 9, 7, 8, 9, 1}, 9, true);
    expect_same_inflate(stream, "plain");
    Bytes hand{0x03, 0x02, 0x00, 0x00}; // BFINAL, fixed: length 3 symbol 257, distance 3, end
    for (const Bytes& s : damaged(hand, 1))
        expect_same_inflate(s, "hand", Bytes{1, 2, 3});
}

// Random code lengths near the limits: the arithmetic check takes exactly the codes the
// reference's tree construction takes.
TEST(InflateDifferential, CodeUsableAgreesWithTreeConstruction) {
    uint32_t state = 12345;
    struct Alphabet {
        int32_t count;
        int32_t nodes;
    } alphabets[] = {{288, 576}, {32, 60}, {19, 38}};
    static reference::CodeNode tree[576];
    for (const Alphabet& a : alphabets) {
        int32_t taken = 0;
        for (int trial = 0; trial < 4000; ++trial) {
            uint8_t lengths[288] = {};
            int32_t max_length = 1 + static_cast<int32_t>(next_random(&state) % 15);
            int32_t used = 1 + static_cast<int32_t>(next_random(&state) % a.count);
            for (int32_t k = 0; k < used; ++k) {
                uint32_t v = next_random(&state);
                lengths[v % a.count] = static_cast<uint8_t>(v >> 16) % (max_length + 1);
            }
            if (trial % 2 == 0) {
                // Long codes that leave most of the code space empty need the most nodes.
                for (int32_t k = 0; k < a.count; ++k)
                    if (lengths[k] != 0) lengths[k] = static_cast<uint8_t>(15 - (k % 3));
            }
            int32_t usable = inflate_code_usable(lengths, a.count, a.nodes);
            ASSERT_EQ(usable, reference::build_code_tree(lengths, a.count, tree, a.nodes))
                << "alphabet " << a.count << " trial " << trial;
            taken += usable;
        }
        // Both answers occur often.
        EXPECT_GT(taken, 400) << a.count;
        EXPECT_LT(taken, 3600) << a.count;
    }
}

// ---------------------------------------------------------------------------------------------
// PNG.

struct PngRun {
    int32_t ok;
    Bytes pixels;
};

template <typename Decode>
PngRun png_with(Decode decode, int32_t side, const Bytes& file, int32_t width, int32_t height,
                const PixelTarget& clip) {
    MemoryPool pool = fresh_pool(side);
    PngRun r{};
    r.pixels.assign(static_cast<size_t>(width) * height * 4, 0xCD);
    PixelTarget target = clip;
    target.pixels = r.pixels.data();
    r.ok = decode(&pool, file.data(), static_cast<int32_t>(file.size()), &target);
    EXPECT_EQ(pool.alloc_count, 0);
    return r;
}

int32_t expect_same_png(const Bytes& file, const std::string& what) {
    int32_t width, height;
    PngFormat format;
    if (png_read_header(file.data(), static_cast<int32_t>(file.size()), &width, &height, &format) ==
            0 ||
        width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > (1 << 20)) {
        return 0;
    }
    PixelTarget whole{nullptr, width, height, width * 4, 0, 0, width - 1, height - 1};
    PixelTarget clipped{nullptr,   width,      height,    width * 4,
                        width / 3, height / 4, width - 2, height * 3 / 4};
    int32_t ok = 1;
    for (const PixelTarget& clip : {whole, clipped}) {
        PngRun fast = png_with(png_decode, 0, file, width, height, clip);
        PngRun slow = png_with(reference::png_decode_reference, 1, file, width, height, clip);
        EXPECT_EQ(fast.ok, slow.ok) << what;
        EXPECT_TRUE(fast.pixels == slow.pixels) << what;
        ok &= fast.ok & slow.ok;
    }
    return ok;
}

std::vector<Bytes> png_fixtures() {
    std::vector<Bytes> files;
    struct Format {
        int colour_type, depth, channels;
    } formats[] = {{0, 1, 1}, {0, 2, 1},  {0, 4, 1}, {0, 8, 1}, {4, 8, 2},
                   {2, 8, 3}, {2, 16, 3}, {6, 8, 4}, {6, 16, 4}};
    for (const Format& f : formats) {
        for (int filter = -1; filter < 5; ++filter) {
            for (int32_t width : {1, 13, 64}) {
                int32_t height = width == 1 ? 3 : 9;
                size_t row = (static_cast<size_t>(width) * f.channels * f.depth + 7) / 8;
                Bytes samples = f.depth == 8
                                    ? ref::photo_like(width, height, f.channels, 3)
                                    : ref::random_bytes(static_cast<int32_t>(row * height), 3);
                files.push_back(
                    ref::png_encode({width, height, f.colour_type, f.depth, filter}, samples));
            }
        }
    }
    for (const char* path :
         {"assets/logo.png", "docs/screenshot.png", "tests/graphics/fixtures/rgba8.png"})
        files.push_back(read_file(std::filesystem::path(LQ_SOURCE_DIR) / path));
    for (Bytes& c : corpus("png"))
        files.push_back(c);
    return files;
}

TEST(PngDifferential, SamePixelsAndFailuresAsTheReference) {
    std::vector<Bytes> files = png_fixtures();
    EXPECT_GE(compare_damaged(files, 24, expect_same_png), static_cast<int32_t>(files.size()));
}

// ---------------------------------------------------------------------------------------------
// JPEG.

// The decoder writes into a target one pixel wider and taller than the image whose clip
// rectangle is the image: the border must stay as it was.
// Each file goes through both copies of the decoder's MCU row code: the build's baseline one and,
// where the processor has AVX2, the wider one.
int32_t expect_same_jpeg_once(const Bytes& file, const std::string& what, int32_t baseline_only);

int32_t expect_same_jpeg(const Bytes& file, const std::string& what) {
    int32_t ok = expect_same_jpeg_once(file, what, 0);
    return expect_same_jpeg_once(file, what + " (baseline vectors)", 1) & ok;
}

int32_t expect_same_jpeg_once(const Bytes& file, const std::string& what, int32_t baseline_only) {
    MemoryPool fast_pool = fresh_pool(0);
    MemoryPool slow_pool = fresh_pool(1);
    JpegDecoder fast;
    reference::JpegReferenceDecoder slow;
    int32_t fast_ok = jpeg_read_headers(&fast, file.data(), static_cast<int32_t>(file.size()));
    fast.baseline_only = baseline_only;
    Bytes pixels;
    if (fast_ok != 0) {
        int32_t w = fast.width + 1;
        int32_t h = fast.height + 1;
        bool fits = static_cast<int64_t>(w) * h <= (int64_t{1} << 24);
        if (fits) pixels.assign(static_cast<size_t>(w) * h * 4, 0xCD);
        PixelTarget target{pixels.data(), w, h, w * 4, 0, 0, fast.width - 1, fast.height - 1};
        fast_ok = jpeg_decode_pixels(&fast_pool, &fast, fits ? &target : nullptr);
    }
    int32_t slow_ok = reference::jpeg_decode_reference(&slow_pool, &slow, file.data(),
                                                       static_cast<int32_t>(file.size()));
    // A frame whose blocks do not fit the pool fails in the reference only.
    if (slow_ok == 0 && fast_ok != 0 &&
        static_cast<int64_t>(slow.blocks_across) * slow.blocks_down * sizeof(reference::JpegBlock) >
            (48 << 20)) {
        return 0;
    }
    EXPECT_EQ(fast_ok, slow_ok) << what;
    if (fast_ok != 0 && slow_ok != 0) {
        EXPECT_EQ(fast.width, slow.width);
        EXPECT_EQ(fast.height, slow.height);
        int32_t differing = 0;
        int32_t w = fast.width + 1;
        for (int32_t y = 0; y <= fast.height && !pixels.empty(); ++y) {
            for (int32_t x = 0; x <= fast.width; ++x) {
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
                bool inside = x < fast.width && y < fast.height;
                for (int32_t c = 0; c < 4; ++c) {
                    uint8_t want = !inside ? 0xCD
                                   : c < 3 ? reference::jpeg_sample_reference(&slow, x, y, c)
                                           : 255;
                    differing += p[c] != want;
                }
            }
        }
        EXPECT_EQ(differing, 0) << what;
    }
    if (slow_ok != 0) reference::jpeg_free_reference(&slow);
    EXPECT_EQ(fast_pool.alloc_count, 0);
    EXPECT_EQ(slow_pool.alloc_count, 0);
    return fast_ok & slow_ok;
}

std::vector<Bytes> jpeg_fixtures() {
    std::vector<Bytes> files;
    struct Case {
        int32_t width, height, components, quality;
        bool subsample;
        int32_t restart;
        bool progressive, separate;
    } cases[] = {
        {96, 64, 3, 90, false, 0, false, false},  {97, 61, 3, 75, true, 0, false, false},
        {97, 61, 3, 90, true, 1, false, false},   {33, 17, 3, 100, false, 3, false, false},
        {83, 45, 1, 90, false, 0, false, false},  {83, 45, 1, 50, false, 5, false, false},
        {17, 9, 3, 90, true, 0, false, false},    {1, 1, 1, 100, false, 0, false, false},
        {40, 30, 3, 80, true, 0, true, false},    {41, 23, 1, 80, false, 2, true, false},
        {40, 30, 3, 85, true, 0, false, true},    {25, 19, 3, 60, false, 0, false, true},
        {200, 120, 3, 95, true, 4, false, false},
    };
    for (const Case& c : cases) {
        ref::JpegSettings settings{c.width,     c.height,  c.components,  c.quality,
                                   c.subsample, c.restart, c.progressive, c.separate};
        files.push_back(
            ref::jpeg_encode(settings, ref::photo_like(c.width, c.height, c.components, 7)));
    }
    // Every sampling of the first component (4:4:4, 4:2:2, 4:4:0, 4:2:0) at sizes that end
    // inside an MCU, block and pixel row alike, with and without restarts, in the scan layouts
    // that decode them (interleaved, progressive DC, luma alone).
    for (int32_t h = 1; h <= 2; ++h) {
        for (int32_t v = 1; v <= 2; ++v) {
            for (int32_t size : {1, 7, 9, 23, 33}) {
                ref::JpegSettings settings{size + 4 * (h - 1), size, 3, 85, false, size % 3};
                settings.h_sampling = h;
                settings.v_sampling = v;
                settings.progressive = size == 23;
                settings.separate_scans = size == 9;
                files.push_back(ref::jpeg_encode(
                    settings, ref::photo_like(settings.width, settings.height, 3, size)));
            }
        }
    }
    // DC values far beyond an encoder's: the dequantised products pass the +-1e9 clamp after a
    // few dozen blocks with quantisation values that keep every AC product small (32,767), and
    // the coefficients themselves pass 2^24 in the second file.
    files.push_back(ref::jpeg_grey_dc_ramp(200, 1, 32767));
    files.push_back(ref::jpeg_grey_dc_ramp(4100, 2, 65535));
    for (const char* path :
         {"tests/graphics/fixtures/grey.jpg", "tests/graphics/fixtures/solid.jpg"})
        files.push_back(read_file(std::filesystem::path(LQ_SOURCE_DIR) / path));
    for (Bytes& c : corpus("jpeg"))
        files.push_back(c);
    return files;
}

TEST(JpegDifferential, SamePixelsAndFailuresAsTheReference) {
    std::vector<Bytes> files = jpeg_fixtures();
    EXPECT_GE(compare_damaged(files, 40, expect_same_jpeg), 2 * static_cast<int32_t>(files.size()));
}

// Both decoders take these files whole (they are among the fixtures above too).
TEST(JpegDifferential, DcValuesPastTheClamps) {
    EXPECT_EQ(expect_same_jpeg(ref::jpeg_grey_dc_ramp(200, 1, 32767), "ramp to 4e5"), 1);
    EXPECT_EQ(expect_same_jpeg(ref::jpeg_grey_dc_ramp(4100, 2, 65535), "ramp to 1.7e7"), 1);
}

// The texture loader's corpus holds both kinds of image.
TEST(CodecsDifferential, TextureCorpus) {
    std::vector<Bytes> files = corpus("texture_load");
    for (size_t i = 0; i < files.size(); ++i) {
        for (const Bytes& f : damaged(files[i], static_cast<uint32_t>(i))) {
            std::string what = "texture file " + std::to_string(i);
            if (f.size() >= 2 && f[0] == 0xFF && f[1] == 0xD8) expect_same_jpeg(f, what);
            if (f.size() >= 8 && f[0] == 0x89) expect_same_png(f, what);
        }
    }
}

} // namespace
} // namespace lq
