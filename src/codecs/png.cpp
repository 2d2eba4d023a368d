#include "codecs/png.h"

#include <cstring>

#include "codecs/inflate.h"
#include "codecs/png_format.h"
#include "codecs/quiet_pool.h"
#include "foundation/bytes.h"
#include "foundation/crc32.h"
#include "foundation/memory_buffer.h"

namespace lq {

namespace {

using png::kFirstChunk;
using png::kFormats;
using png::read_be32;

// One walk over the chunks after IHDR, up to IEND or the end of the data. Every chunk must fit
// and carry a correct CRC; critical chunks other than IDAT and IEND (PLTE among them) are
// refused, ancillary ones (lower-case first letter) skipped. Gives the total of the IDAT data.
bool check_chunks(const uint8_t* data, int32_t size, int64_t* idat_total) {
    int64_t pos = kFirstChunk;
    int64_t total = 0;
    while (pos < size) {
        if (size - pos < 12) return false;
        int64_t length = read_be32(data + pos);
        if (length > size - pos - 12) return false;
        const uint8_t* type = data + pos + 4;
        if (crc32(type, length + 4) != read_be32(type + 4 + length)) return false;
        if (png::is_type(type, "IEND")) break;
        if (png::is_type(type, "IDAT")) {
            total += length;
        } else if ((type[0] & 0x20) == 0) {
            return false;
        }
        pos += 12 + length;
    }
    *idat_total = total;
    return true;
}

// Concatenates the IDAT data of chunks that check_chunks accepted.
void copy_idat(const uint8_t* data, int32_t size, uint8_t* out) {
    int64_t pos = kFirstChunk;
    while (pos < size) {
        int64_t length = read_be32(data + pos);
        const uint8_t* type = data + pos + 4;
        if (png::is_type(type, "IEND")) break;
        if (png::is_type(type, "IDAT")) {
            std::memcpy(out, type + 4, static_cast<size_t>(length));
            out += length;
        }
        pos += 12 + length;
    }
}

// Undoes the filter of one row in place. The row has `r` bytes after its filter-type byte;
// filters work on bytes `S` to the left (one whole pixel, at least one byte) and on the row
// above, already unfiltered, or none for the first row. `S` is a template argument so that the
// byte loops over one pixel unroll.
template <int32_t S>
void unfilter_row(uint32_t filter, uint8_t* row, const uint8_t* up, int64_t r) {
    switch (filter) {
    case 1:
        for (int64_t i = S; i < r; ++i)
            row[i] = static_cast<uint8_t>(row[i] + row[i - S]);
        break;
    case 2:
        if (up == nullptr) break;
        for (int64_t i = 0; i < r; ++i)
            row[i] = static_cast<uint8_t>(row[i] + up[i]);
        break;
    case 3:
        if (up == nullptr) {
            for (int64_t i = S; i < r; ++i)
                row[i] = static_cast<uint8_t>(row[i] + (row[i - S] >> 1));
            break;
        }
        for (int64_t i = 0; i < S && i < r; ++i)
            row[i] = static_cast<uint8_t>(row[i] + (up[i] >> 1));
        for (int64_t i = S; i < r; ++i)
            row[i] = static_cast<uint8_t>(row[i] + ((row[i - S] + up[i]) >> 1));
        break;
    case 4:
        // With no row above, b = c = 0 and the predictor is always a: filter 4 becomes filter 1.
        if (up == nullptr) {
            for (int64_t i = S; i < r; ++i)
                row[i] = static_cast<uint8_t>(row[i] + row[i - S]);
            break;
        }
        // The first pixel has a = c = 0: the predictor is b.
        for (int64_t i = 0; i < S && i < r; ++i)
            row[i] = static_cast<uint8_t>(row[i] + up[i]);
        for (int64_t i = S; i < r; ++i) {
            int32_t a = row[i - S];
            int32_t b = up[i];
            int32_t c = up[i - S];
            // The distances of a + b - c to a, b and c, without branches.
            int32_t pa = b - c;
            int32_t pb = a - c;
            int32_t pc = pa + pb;
            pa = pa < 0 ? -pa : pa;
            pb = pb < 0 ? -pb : pb;
            pc = pc < 0 ? -pc : pc;
            int32_t predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            row[i] = static_cast<uint8_t>(row[i] + predictor);
        }
        break;
    default: // 0: the bytes are the row
        break;
    }
}

void unfilter(int32_t stride, uint32_t filter, uint8_t* row, const uint8_t* up, int64_t r) {
    switch (stride) {
    case 1:
        unfilter_row<1>(filter, row, up, r);
        break;
    case 2:
        unfilter_row<2>(filter, row, up, r);
        break;
    case 3:
        unfilter_row<3>(filter, row, up, r);
        break;
    case 4:
        unfilter_row<4>(filter, row, up, r);
        break;
    case 6:
        unfilter_row<6>(filter, row, up, r);
        break;
    default:
        unfilter_row<8>(filter, row, up, r);
        break;
    }
}

// Converts pixels left..right of one unfiltered row to RGBA. Samples below 8 bits are packed
// most significant bit first; pixel x starts at bit x * bits of the row.
void convert_row(const uint8_t* row, PngFormat format, int32_t left, int32_t right, uint8_t* out) {
    int32_t code = static_cast<int32_t>(format);
    int32_t bpp = kFormats[code].bits_per_pixel;
    int32_t depth = kFormats[code].depth;
    int32_t count = right - left + 1;
    if (format == PngFormat::Rgba8) {
        std::memcpy(out, row + static_cast<int64_t>(left) * 4, static_cast<size_t>(count) * 4);
        return;
    }
    if (bpp < 8) {
        for (int32_t x = left; x <= right; ++x, out += 4) {
            int64_t at = static_cast<int64_t>(x) * bpp;
            uint32_t grey, a = 255;
            if (code <= 2) {
                grey = png::scale_to_8(png::read_sample(row, at, depth), depth);
            } else {
                // Grey and alpha pair: drawn white, the second sample is the alpha.
                grey = 255;
                a = png::scale_to_8(png::read_sample(row, at + depth, depth), depth);
            }
            out[0] = out[1] = out[2] = static_cast<uint8_t>(grey);
            out[3] = static_cast<uint8_t>(a);
        }
        return;
    }
    int32_t bytes = bpp / 8;
    const uint8_t* p = row + static_cast<int64_t>(left) * bytes;
    for (int32_t i = 0; i < count; ++i, p += bytes, out += 4)
        png::convert_pixel(p, format, out);
}

} // namespace

int32_t png_bits_per_pixel(PngFormat format) {
    int32_t code = static_cast<int32_t>(format);
    return code >= 0 && code < 12 ? kFormats[code].bits_per_pixel : 0;
}

int32_t png_read_header(const uint8_t* data, int32_t size, int32_t* width, int32_t* height,
                        PngFormat* format) {
    if (data == nullptr || size < 29 || mem_equal(data, png::kSignature, 8) == 0) return 0;
    if (!png::is_type(data + 12, "IHDR")) return 0;
    uint32_t w = read_be32(data + 16);
    uint32_t h = read_be32(data + 20);
    if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return 0;
    int32_t code = -1;
    for (int32_t i = 0; i < 12; ++i) {
        if (kFormats[i].colour_type == data[25] && kFormats[i].depth == data[24]) code = i;
    }
    if (code < 0) return 0;
    // Compression, filter method and interlace must all be 0: interlaced images are refused.
    if (data[26] != 0 || data[27] != 0 || data[28] != 0) return 0;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    *format = static_cast<PngFormat>(code);
    return 1;
}

int32_t png_decode(MemoryPool* pool, const uint8_t* data, int32_t size, const PixelTarget* target) {
    int32_t width, height;
    PngFormat format;
    if (png_read_header(data, size, &width, &height, &format) == 0) return 0;
    if (!png::target_fits(target, width, height)) return 0;
    QuietPool quiet(pool);

    int64_t compressed_size;
    if (!check_chunks(data, size, &compressed_size) || compressed_size < 2) return 0;
    uint8_t* compressed = static_cast<uint8_t*>(quiet_alloc(pool, compressed_size));
    if (compressed == nullptr) return 0;
    copy_idat(data, size, compressed);
    if (!png::zlib_header_ok(compressed[0], compressed[1])) {
        pool_free(pool, compressed);
        return 0;
    }

    int64_t bpp = png_bits_per_pixel(format);
    int64_t r = (width * bpp + 7) / 8;
    int32_t stride = static_cast<int32_t>((bpp + 7) / 8);
    int64_t expected = (r + 1) * height;
    // The inflated rows go straight into a buffer of their final size; a stream that holds more
    // makes it grow.
    MemoryBuffer inflated;
    membuf_init(pool, &inflated);
    if (expected > INT32_MAX || membuf_resize(&inflated, static_cast<int32_t>(expected)) == 0) {
        pool_free(pool, compressed);
        return 0;
    }
    inflated.used_size = 0;
    int64_t bit_position = 0;
    // The Adler-32 trailer after the final block is not checked.
    int32_t ok = inflate_stream(compressed + 2, static_cast<int32_t>(compressed_size - 2),
                                &bit_position, &inflated);
    pool_free(pool, compressed);
    if (ok == 0 || inflated.used_size < expected) {
        membuf_free(&inflated);
        return 0;
    }
    // Every filter type is checked before any pixel is written: a bad one leaves the target as
    // it was.
    for (int32_t y = 0; y < height; ++y) {
        if (inflated.data[y * (r + 1)] > 4) {
            membuf_free(&inflated);
            return 0;
        }
    }
    int32_t left = target->clip_left > 0 ? target->clip_left : 0;
    int32_t top = target->clip_top > 0 ? target->clip_top : 0;
    int32_t right = target->clip_right < width - 1 ? target->clip_right : width - 1;
    int32_t bottom = target->clip_bottom < height - 1 ? target->clip_bottom : height - 1;
    // Each row is unfiltered where it lies, against the row above, and converted at once.
    const uint8_t* up = nullptr;
    for (int32_t y = 0; y <= bottom; ++y) {
        uint8_t* line = inflated.data + y * (r + 1);
        uint8_t* row = line + 1;
        unfilter(stride, line[0], row, up, r);
        if (y >= top && left <= right) {
            uint8_t* out = target->pixels + static_cast<int64_t>(y) * target->stride_bytes +
                           static_cast<int64_t>(left) * 4;
            convert_row(row, format, left, right, out);
        }
        up = row;
    }
    membuf_free(&inflated);
    return 1;
}

} // namespace lq
