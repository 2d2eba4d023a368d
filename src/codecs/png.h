// PNG decoder for non-interlaced greyscale, grey-with-alpha, RGB and RGBA images; palette images
// are refused. The whole compressed and inflated streams are held in memory at once.
#pragma once

#include <cstdint>

#include "codecs/pixel_target.h"
#include "foundation/memory_pool.h"

namespace lq {

// Format codes from the colour type and bit depth of the header.
enum class PngFormat : int32_t {
    Grey1 = 0,
    Grey2 = 1,
    Grey4 = 2,
    Grey8 = 3,
    GreyAlpha1 = 4,
    GreyAlpha2 = 5,
    GreyAlpha4 = 6,
    GreyAlpha8 = 7,
    Rgb8 = 8,
    Rgb16 = 9,
    Rgba8 = 10,
    Rgba16 = 11,
};

// Bits per pixel of a format code.
int32_t png_bits_per_pixel(PngFormat format);

// Reads the signature and IHDR. 0 for a short file, a bad signature, a first chunk other than
// IHDR, an unsupported colour type and depth, a size above 2^31 - 1, or a non-zero compression,
// filter or interlace method.
[[nodiscard]] int32_t png_read_header(const uint8_t* data, int32_t size, int32_t* width,
                                      int32_t* height, PngFormat* format);

// Decodes into `target`, which must have the image's width and height (else 0). Pixels are
// stored unblended where they lie inside the clip rectangle; grey-with-alpha images are drawn
// white with the image's alpha. Working buffers come from `pool` and are freed again; an image
// too large for the pool fails without calling the pool's error handler.
[[nodiscard]] int32_t png_decode(MemoryPool* pool, const uint8_t* data, int32_t size,
                                 const PixelTarget* target);

} // namespace lq
