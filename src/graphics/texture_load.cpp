// Texture loading from file images in memory: BMP, raw "TRAW", PNG and JPEG, told apart by
// content and tried in that order.
#include "graphics/texture_load.h"

#include "codecs/jpeg.h"
#include "codecs/pixel_target.h"
#include "codecs/png.h"
#include "codecs/quiet_pool.h"

namespace lq {

namespace {

uint32_t read_u16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (p[1] << 8);
}

uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int32_t read_s32(const uint8_t* p) {
    return static_cast<int32_t>(read_u32(p));
}

uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// A cleared texture of the image's size. The pool is asked quietly: an image too large for it is
// this loader's failure, not a reason to stop the program.
int32_t create_quietly(MemoryPool* pool, int32_t width, int32_t height, Texture* texture) {
    QuietPool quiet(pool);
    return surface_create(pool, width, height, texture);
}

// The same for a decoder that writes every pixel, which spares the clearing pass.
int32_t create_uncleared_quietly(MemoryPool* pool, int32_t width, int32_t height,
                                 Texture* texture) {
    QuietPool quiet(pool);
    return surface_create_uncleared(pool, width, height, texture);
}

// Format notes (BMP): a 14-byte file header ("BM", file size, reserved, data offset at 10) and
// an info header with width at 18, height at 22 and bits per pixel at 28. Rows are stored
// bottom-up, so a negative (top-down) height is refused. 24- and 16-bit rows are padded to a
// multiple of 4 bytes; 32-bit rows are naturally aligned. No compression is supported, and the
// compression field is not looked at.
int32_t load_bmp(MemoryPool* pool, const uint8_t* data, int32_t size, Texture* texture) {
    uint32_t offset = read_u32(data + 10);
    int32_t width = read_s32(data + 18);
    int32_t height = read_s32(data + 22);
    uint32_t depth = read_u16(data + 28);
    if (width <= 0 || height <= 0 || offset > static_cast<uint32_t>(size)) {
        return 0;
    }
    int64_t row_bytes = 0;
    if (depth == 32) {
        row_bytes = static_cast<int64_t>(width) * 4;
    } else if (depth == 24) {
        row_bytes = (static_cast<int64_t>(width) * 3 + 3) & ~int64_t{3};
    } else if (depth == 16) {
        row_bytes = (static_cast<int64_t>(width) * 2 + 3) & ~int64_t{3};
    }
    // The pixel data must lie wholly inside the file (other depths read nothing). Compared by
    // division: row bytes x height can exceed 64 bits.
    int64_t available = size - static_cast<int64_t>(offset);
    if (row_bytes > 0 && available / row_bytes < height) {
        return 0;
    }
    if (!create_quietly(pool, width, height, texture)) {
        return 0;
    }
    // An unsupported depth leaves the texture transparent.
    int32_t rows = row_bytes > 0 ? height : 0;
    // Stored row 0 is the bottom of the image.
    for (int32_t row = 0; row < rows; ++row) {
        const uint8_t* src = data + offset + row * row_bytes;
        int32_t y = height - 1 - row;
        uint32_t* dst = texture->pixels + static_cast<int64_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            if (depth == 32) {
                const uint8_t* p = src + x * 4;
                // Blended onto the cleared texture: a partly transparent pixel keeps its alpha
                // and has its colour scaled by (A + 1) / 256.
                dst[x] = blend_colour(dst[x], rgba(p[2], p[1], p[0], p[3]));
            } else if (depth == 24) {
                const uint8_t* p = src + x * 3;
                dst[x] = rgba(p[2], p[1], p[0], 255);
            } else {
                // 5-5-5: red in bits 10-14, green 5-9, blue 0-4; the top bit is unused.
                uint32_t v = read_u16(src + x * 2);
                dst[x] = rgba(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31,
                              (v & 31) * 255 / 31, 255);
            }
        }
    }
    return 1;
}

// Format notes (TRAW): "TRAW", width and height as little-endian signed 32-bit, then
// width x height pixels of R, G, B, A, top row first.
int32_t is_traw(const uint8_t* data, int32_t size) {
    if (size <= 11 || data[0] != 'T' || data[1] != 'R' || data[2] != 'A' || data[3] != 'W') {
        return 0;
    }
    int32_t width = read_s32(data + 4);
    int32_t height = read_s32(data + 8);
    // width x height fits 62 bits; times 4 it might not, so the file size is divided instead.
    return width > 0 && height > 0 && static_cast<int64_t>(width) * height <= (size - 12) / 4;
}

int32_t load_traw(MemoryPool* pool, const uint8_t* data, Texture* texture) {
    int32_t width = read_s32(data + 4);
    int32_t height = read_s32(data + 8);
    if (!create_quietly(pool, width, height, texture)) {
        return 0;
    }
    const uint8_t* p = data + 12;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, p += 4) {
            blend_pixel(texture, x, y, rgba(p[0], p[1], p[2], p[3]));
        }
    }
    return 1;
}

int32_t load_png(MemoryPool* pool, const uint8_t* data, int32_t size, Texture* texture) {
    int32_t width = 0;
    int32_t height = 0;
    PngFormat format{};
    if (!png_read_header(data, size, &width, &height, &format) || width <= 0 || height <= 0) {
        return 0;
    }
    if (!create_quietly(pool, width, height, texture)) {
        return 0;
    }
    PixelTarget target{reinterpret_cast<uint8_t*>(texture->pixels),
                       width,
                       height,
                       width * 4,
                       0,
                       0,
                       width - 1,
                       height - 1};
    // On failure the pixels stay with the texture record for the caller to release.
    return png_decode(pool, data, size, &target);
}

// The headers give the size; the decoder then writes its pixels straight into the texture.
int32_t load_jpeg(MemoryPool* pool, const uint8_t* data, int32_t size, Texture* texture) {
    JpegDecoder decoder;
    if (!jpeg_read_headers(&decoder, data, size) || decoder.width <= 0 || decoder.height <= 0 ||
        !create_uncleared_quietly(pool, decoder.width, decoder.height, texture)) {
        return 0;
    }
    PixelTarget target{reinterpret_cast<uint8_t*>(texture->pixels),
                       decoder.width,
                       decoder.height,
                       decoder.width * 4,
                       0,
                       0,
                       decoder.width - 1,
                       decoder.height - 1};
    if (!jpeg_decode_pixels(pool, &decoder, &target)) {
        surface_free(texture);
        *texture = Texture{};
        return 0;
    }
    return 1;
}

} // namespace

int32_t texture_load(MemoryPool* pool, const uint8_t* data, int32_t size, Texture* texture) {
    *texture = Texture{};
    if (!data || size <= 0) {
        return 0;
    }
    if (size > 53 && data[0] == 'B' && data[1] == 'M') {
        return load_bmp(pool, data, size, texture);
    }
    if (is_traw(data, size)) {
        return load_traw(pool, data, texture);
    }
    int32_t width = 0;
    int32_t height = 0;
    PngFormat format{};
    if (png_read_header(data, size, &width, &height, &format)) {
        return load_png(pool, data, size, texture);
    }
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        return load_jpeg(pool, data, size, texture);
    }
    return 0;
}

} // namespace lq
