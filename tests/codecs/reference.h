// Test and benchmark support for the codecs: generated images, and the reference libraries
// (zlib, libpng, libjpeg) used to make fixtures and to decode them side by side.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/memory_pool.h"

namespace lq::ref {

using Bytes = std::vector<uint8_t>;

// A pool over its own heap region; counts calls of its error handler.
struct TestPool {
    std::unique_ptr<uint8_t[]> region; // left uninitialised: pools do not need cleared memory
    MemoryPool pool;
    int32_t handler_calls = 0;

    explicit TestPool(uint32_t size);
    TestPool(const TestPool&) = delete;
    TestPool& operator=(const TestPool&) = delete;
};

// Interleaved 8-bit samples, `channels` per pixel, of a smooth picture with texture and a little
// noise (deterministic for a seed).
Bytes photo_like(int32_t width, int32_t height, int32_t channels, uint32_t seed);
Bytes random_bytes(int32_t count, uint32_t seed);

// zlib: raw deflate (no header) or a zlib stream, at a level 0..9.
Bytes deflate_raw(const Bytes& data, int32_t level, bool fixed_codes = false);
Bytes zlib_compress(const Bytes& data, int32_t level);
Bytes inflate_raw(const Bytes& data); // zlib's own result; empty on error

// libpng. `samples` holds the rows with samples of `depth` bits (16-bit samples big-endian,
// sub-byte samples packed as in the file). `filter` is one of PNG's five filter types, or -1 for
// libpng's adaptive choice.
struct PngSettings {
    int32_t width;
    int32_t height;
    int32_t colour_type;
    int32_t depth;
    int32_t filter = -1;
    bool interlace = false;
};
Bytes png_encode(const PngSettings& settings, const Bytes& packed_rows);
// Decodes any PNG into RGBA 8-bit (16-bit samples reduced to their high byte, grey expanded).
bool png_decode_reference(const Bytes& file, int32_t* width, int32_t* height, Bytes* rgba);

// libjpeg.
struct JpegSettings {
    int32_t width;
    int32_t height;
    int32_t components; // 1 or 3
    int32_t quality = 90;
    bool subsample = false; // 4:2:0 instead of 4:4:4
    int32_t restart_interval = 0;
    bool progressive = false;
    bool separate_scans = false; // baseline with one scan per component
    // The first component's sampling factors (1 or 2 each) when set; `subsample` otherwise.
    int32_t h_sampling = 0;
    int32_t v_sampling = 0;
};
Bytes jpeg_encode(const JpegSettings& settings, const Bytes& samples);
// A baseline grey file made by hand, blocks_across x blocks_down blocks: every block adds 2,047 to
// the DC value (which therefore climbs far beyond what an encoder would write) and has one AC
// coefficient of 1; every quantisation value is `quant` (a 16-bit table).
Bytes jpeg_grey_dc_ramp(int32_t blocks_across, int32_t blocks_down, uint16_t quant);
// Decodes into `components` samples per pixel, with the float transform and without smoothing
// of the chroma, or with the library's own defaults (integer transform, smoothing).
// `luma_only` asks for the Y plane alone.
bool jpeg_decode_reference(const Bytes& file, int32_t* width, int32_t* height, int32_t* components,
                           Bytes* samples, bool luma_only = false, bool library_defaults = false);

double psnr(const Bytes& a, const Bytes& b);

} // namespace lq::ref
