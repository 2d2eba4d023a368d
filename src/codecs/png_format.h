// The parts of the PNG format that both PNG decoders read.
//
// Format notes: a PNG file is the 8-byte signature followed by chunks: a 4-byte big-endian data
// length, a 4-byte type, the data and a CRC-32 over type and data. IHDR must come first. The
// image data is the concatenation of all IDAT chunks: one zlib stream whose inflated bytes are
// the rows of the image, each preceded by a filter-type byte.
#pragma once

#include <cstdint>

#include "codecs/png.h"

namespace lq::png {

inline constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int32_t kFirstChunk = 33; // signature 8 + IHDR (12 + 13)

struct FormatEntry {
    uint8_t colour_type;
    uint8_t depth;
    uint8_t bits_per_pixel;
};

// Indexed by format code (PngFormat).
inline constexpr FormatEntry kFormats[12] = {
    {0, 1, 1}, {0, 2, 2},  {0, 4, 4},  {0, 8, 8},   {4, 1, 2},  {4, 2, 4},
    {4, 4, 8}, {4, 8, 16}, {2, 8, 24}, {2, 16, 48}, {6, 8, 32}, {6, 16, 64},
};

inline uint32_t read_be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline bool is_type(const uint8_t* p, const char* name) {
    return p[0] == name[0] && p[1] == name[1] && p[2] == name[2] && p[3] == name[3];
}

// zlib header: CMF (method 8 = deflate, window size at most 32 KiB) and FLG, with CMF * 256 +
// FLG a multiple of 31 and no preset dictionary.
inline bool zlib_header_ok(uint32_t cmf, uint32_t flg) {
    return (cmf * 256 + flg) % 31 == 0 && (cmf & 0x0F) == 8 && cmf < 0x80 && (flg & 0x20) == 0;
}

// Multipliers that spread a 1-, 2- or 4-bit sample over 0..255.
inline uint32_t scale_to_8(uint32_t sample, int32_t bits) {
    return bits == 1 ? sample * 255 : bits == 2 ? sample * 85 : bits == 4 ? sample * 17 : sample;
}

// A sample of `bits` bits (1, 2 or 4) at bit offset `at`, packed most significant bit first.
inline uint32_t read_sample(const uint8_t* stream, int64_t at, int32_t bits) {
    uint32_t byte = stream[at >> 3];
    int32_t shift = 8 - bits - static_cast<int32_t>(at & 7);
    return (byte >> shift) & ((1u << bits) - 1u);
}

inline uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
    int32_t p = a + b - c;
    int32_t pa = p > a ? p - a : a - p;
    int32_t pb = p > b ? p - b : b - p;
    int32_t pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// The target must have the image's size and room for its rows.
inline bool target_fits(const PixelTarget* target, int32_t width, int32_t height) {
    return width > 0 && height > 0 && target != nullptr && target->pixels != nullptr &&
           target->width == width && target->height == height &&
           target->stride_bytes >= static_cast<int64_t>(width) * 4;
}

// One pixel of a format of whole bytes to R, G, B, A; grey with alpha is drawn white with the
// image's alpha, 16-bit samples keep their high byte.
inline void convert_pixel(const uint8_t* p, PngFormat format, uint8_t* out) {
    uint8_t r, g, b, a = 255;
    switch (format) {
    case PngFormat::Grey8:
        r = g = b = p[0];
        break;
    case PngFormat::GreyAlpha4:
        r = g = b = 255;
        a = static_cast<uint8_t>((p[0] & 0x0F) * 17);
        break;
    case PngFormat::GreyAlpha8:
        r = g = b = 255;
        a = p[1];
        break;
    case PngFormat::Rgb8:
        r = p[0], g = p[1], b = p[2];
        break;
    case PngFormat::Rgb16:
        r = p[0], g = p[2], b = p[4];
        break;
    case PngFormat::Rgba8:
        r = p[0], g = p[1], b = p[2], a = p[3];
        break;
    default: // Rgba16
        r = p[0], g = p[2], b = p[4], a = p[6];
        break;
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

} // namespace lq::png
