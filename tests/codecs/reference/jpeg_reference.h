// Reference: guards jpeg.cpp's pixels bit for bit and its failures; stays as its oracle.
// The first JPEG decoder, kept as the reference that jpeg_decode is tested against. It decodes
// the whole scan into a buffer of 8 x 8 blocks, bit by bit, and then turns every block into R, G
// and B where its coefficients were, one pixel at a time.
#pragma once

#include <cstdint>

#include "codecs/jpeg.h"

namespace lq::reference {

// One 8 x 8 block of the image: three planes of coefficients (components 0, 1, 2), which hold R,
// G and B after reconstruction.
struct JpegBlock {
    int32_t planes[3][64];
};

// The frame and scan as jpeg_decode reads them, plus the block buffer (blocks_across x
// blocks_down records from `pool`).
struct JpegReferenceDecoder : JpegDecoder {
    JpegBlock* blocks;
};

[[nodiscard]] int32_t jpeg_decode_reference(MemoryPool* pool, JpegReferenceDecoder* decoder,
                                            const uint8_t* data, int32_t size);

void jpeg_free_reference(JpegReferenceDecoder* decoder);

inline uint8_t jpeg_sample_reference(const JpegReferenceDecoder* decoder, int32_t x, int32_t y,
                                     int32_t c) {
    const JpegBlock& block = decoder->blocks[(y >> 3) * decoder->blocks_across + (x >> 3)];
    return static_cast<uint8_t>(block.planes[c][(y & 7) * 8 + (x & 7)]);
}

} // namespace lq::reference
