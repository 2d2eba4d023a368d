#include "codecs/reference/png_reference.h"

#include "codecs/png_format.h"
#include "codecs/quiet_pool.h"
#include "codecs/reference/inflate_reference.h"
#include "foundation/bytes.h"
#include "foundation/crc32.h"
#include "foundation/memory_buffer.h"

namespace lq::reference {

namespace {

// The first PNG decoder: every chunk is walked twice (once to size the image data, once to copy
// it) with the CRC taken byte by byte each time, and the rows are unfiltered into a buffer of
// their own before they are converted.

using png::is_type;
using png::kFirstChunk;
using png::kFormats;
using png::paeth;
using png::read_be32;
using png::read_sample;
using png::scale_to_8;

// One walk over the chunks after IHDR, up to IEND or the end of the data. Every chunk must fit
// and carry a correct CRC; critical chunks other than IDAT and IEND (PLTE among them) are
// refused, ancillary ones (lower-case first letter) skipped. With `out` set the IDAT data is
// concatenated there; the total is returned in `idat_total`.
bool walk_chunks(const uint8_t* data, int32_t size, uint8_t* out, int64_t* idat_total) {
    int64_t pos = kFirstChunk;
    int64_t total = 0;
    while (pos < size) {
        if (size - pos < 12) return false;
        int64_t length = read_be32(data + pos);
        if (length > size - pos - 12) return false;
        const uint8_t* type = data + pos + 4;
        if (crc32_bytewise(type, length + 4) != read_be32(type + 4 + length)) return false;
        if (is_type(type, "IEND")) break;
        if (is_type(type, "IDAT")) {
            if (out != nullptr) mem_copy(out + total, type + 4, length);
            total += length;
        } else if ((type[0] & 0x20) == 0) {
            return false;
        }
        pos += 12 + length;
    }
    *idat_total = total;
    return true;
}

// Undoes the row filters. Row i of the inflated data is at i * (r + 1): its filter-type byte,
// then r filtered bytes. Filters work on bytes, `stride` bytes (one whole pixel, at least one
// byte) to the left; the row above the first is all zeros.
bool unfilter_rows(const uint8_t* inflated, uint8_t* rows, int64_t r, int32_t height,
                   int32_t stride) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = inflated + y * (r + 1);
        uint8_t* out = rows + y * r;
        const uint8_t* up = y > 0 ? out - r : nullptr;
        const uint8_t* src = in + 1;
        switch (in[0]) {
        case 0:
            mem_copy(out, src, r);
            break;
        case 1:
            for (int64_t i = 0; i < r; ++i) {
                uint8_t a = i >= stride ? out[i - stride] : 0;
                out[i] = static_cast<uint8_t>(src[i] + a);
            }
            break;
        case 2:
            for (int64_t i = 0; i < r; ++i) {
                out[i] = static_cast<uint8_t>(src[i] + (up != nullptr ? up[i] : 0));
            }
            break;
        case 3:
            for (int64_t i = 0; i < r; ++i) {
                int32_t a = i >= stride ? out[i - stride] : 0;
                int32_t b = up != nullptr ? up[i] : 0;
                out[i] = static_cast<uint8_t>(src[i] + ((a + b) >> 1));
            }
            break;
        case 4:
            for (int64_t i = 0; i < r; ++i) {
                uint8_t a = i >= stride ? out[i - stride] : 0;
                uint8_t b = up != nullptr ? up[i] : 0;
                uint8_t c = (up != nullptr && i >= stride) ? up[i - stride] : 0;
                out[i] = static_cast<uint8_t>(src[i] + paeth(a, b, c));
            }
            break;
        default:
            return false;
        }
    }
    return true;
}

// Rows of less than a byte per pixel end on padding bits when width * bits is not a multiple of
// 8. Moving each row's bits up against the previous row's turns the image into one continuous
// bit stream in which pixel n sits at bit n * bits. Rows only move toward the start, so the
// copy can run forward in place.
void compact_rows(uint8_t* rows, int64_t r, int64_t row_bits, int32_t height) {
    int64_t dst = row_bits;
    for (int32_t y = 1; y < height; ++y) {
        int64_t src = y * r * 8;
        for (int64_t k = 0; k < row_bits; ++k, ++src, ++dst) {
            uint32_t bit = (rows[src >> 3] >> (7 - (src & 7))) & 1u;
            uint8_t mask = static_cast<uint8_t>(0x80u >> (dst & 7));
            if (bit != 0) {
                rows[dst >> 3] |= mask;
            } else {
                rows[dst >> 3] &= static_cast<uint8_t>(~mask);
            }
        }
    }
}

void convert_pixels(const uint8_t* pixels, PngFormat format, int32_t width, int32_t height,
                    const PixelTarget* target) {
    int32_t code = static_cast<int32_t>(format);
    int64_t bpp = kFormats[code].bits_per_pixel;
    int32_t depth = kFormats[code].depth;
    int32_t left = target->clip_left > 0 ? target->clip_left : 0;
    int32_t top = target->clip_top > 0 ? target->clip_top : 0;
    int32_t right = target->clip_right < width - 1 ? target->clip_right : width - 1;
    int32_t bottom = target->clip_bottom < height - 1 ? target->clip_bottom : height - 1;
    // Whole-byte formats keep their row layout; formats below 8 bits were compacted.
    int64_t row_bytes = (width * bpp + 7) / 8;
    for (int32_t y = top; y <= bottom; ++y) {
        uint8_t* out = target->pixels + static_cast<int64_t>(y) * target->stride_bytes + left * 4;
        const uint8_t* row = pixels + y * row_bytes;
        for (int32_t x = left; x <= right; ++x, out += 4) {
            if (bpp >= 8) {
                png::convert_pixel(row + x * (bpp / 8), format, out);
                continue;
            }
            uint32_t grey, a = 255;
            int64_t at = (static_cast<int64_t>(y) * width + x) * bpp;
            if (code <= 2) {
                grey = scale_to_8(read_sample(pixels, at, depth), depth);
            } else {
                // Grey and alpha pair: drawn white, the second sample is the alpha.
                grey = 255;
                a = scale_to_8(read_sample(pixels, at + depth, depth), depth);
            }
            out[0] = out[1] = out[2] = static_cast<uint8_t>(grey);
            out[3] = static_cast<uint8_t>(a);
        }
    }
}

} // namespace

int32_t png_decode_reference(MemoryPool* pool, const uint8_t* data, int32_t size,
                             const PixelTarget* target) {
    int32_t width, height;
    PngFormat format;
    if (png_read_header(data, size, &width, &height, &format) == 0) return 0;
    if (!png::target_fits(target, width, height)) return 0;
    QuietPool quiet(pool);

    int64_t compressed_size;
    if (!walk_chunks(data, size, nullptr, &compressed_size) || compressed_size < 2) return 0;
    uint8_t* compressed = static_cast<uint8_t*>(quiet_alloc(pool, compressed_size));
    if (compressed == nullptr) return 0;
    int64_t copied;
    if (!walk_chunks(data, size, compressed, &copied)) {
        pool_free(pool, compressed);
        return 0;
    }

    if (!png::zlib_header_ok(compressed[0], compressed[1])) {
        pool_free(pool, compressed);
        return 0;
    }
    MemoryBuffer inflated;
    membuf_init(pool, &inflated);
    int64_t bit_position = 0;
    // The Adler-32 trailer after the final block is not checked.
    int32_t ok = inflate_stream_reference(compressed + 2, static_cast<int32_t>(compressed_size - 2),
                                          &bit_position, &inflated);
    pool_free(pool, compressed);

    int64_t bpp = png_bits_per_pixel(format);
    int64_t row_bits = width * bpp;
    int64_t r = (row_bits + 7) / 8;
    int32_t stride = static_cast<int32_t>((bpp + 7) / 8);
    // The inflated data must hold every row with its filter byte.
    if (ok == 0 || inflated.used_size < (r + 1) * height) {
        membuf_free(&inflated);
        return 0;
    }
    uint8_t* rows = static_cast<uint8_t*>(quiet_alloc(pool, r * height));
    if (rows == nullptr || !unfilter_rows(inflated.data, rows, r, height, stride)) {
        pool_free(pool, rows);
        membuf_free(&inflated);
        return 0;
    }
    if (bpp < 8 && row_bits % 8 != 0) compact_rows(rows, r, row_bits, height);
    convert_pixels(rows, format, width, height, target);
    pool_free(pool, rows);
    membuf_free(&inflated);
    return 1;
}

} // namespace lq::reference
