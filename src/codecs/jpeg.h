// JPEG decoder: baseline sequential (SOF0) and progressive (SOF2) Huffman-coded frames with one or
// three components. Exactly one scan is decoded, the first after the headers: a progressive file
// therefore yields its DC approximation. The result is a buffer of 8 x 8 blocks holding R, G and B.
#pragma once

#include <cstdint>

#include "foundation/memory_pool.h"

namespace lq {

struct JpegComponent {
    int32_t id;
    int32_t h;     // horizontal sampling factor
    int32_t v;     // vertical sampling factor
    int32_t quant; // quantisation table number
    int32_t dc_table;
    int32_t ac_table;
    int32_t dc_prediction;
};

// A Huffman table with its canonical codes: symbols[i] has code codes[i]; the symbols are
// ordered by code length, counts[n] of them with length n + 1.
struct JpegHuffman {
    uint8_t counts[16];
    uint8_t symbols[176];
    uint32_t codes[176];
    int32_t symbol_count;
    int32_t defined;
};

// One 8 x 8 block of the image: three planes of coefficients (components 0, 1, 2), which hold R,
// G and B after reconstruction.
struct JpegBlock {
    int32_t planes[3][64];
};

struct JpegDecoder {
    // Input and the entropy decoder's bit position (most significant bit first).
    const uint8_t* data;
    int32_t size;
    int32_t byte_position;
    int32_t bit_count; // bits left in `bits`
    uint32_t bits;
    int32_t failed; // a marker inside entropy-coded data

    // Frame.
    int32_t width;
    int32_t height;
    int32_t component_count;
    int32_t progressive;
    JpegComponent components[3];
    uint16_t quant[4][64]; // natural order
    int32_t quant_defined[4];
    JpegHuffman dc_tables[4];
    JpegHuffman ac_tables[4];
    int32_t restart_interval; // in MCUs, 0 for none

    // Scan.
    int32_t scan_count;
    int32_t scan_components[3]; // indices into `components`
    int32_t spectral_start;
    int32_t spectral_end;
    int32_t approx_high;
    int32_t approx_low;
    int32_t eob_run;

    // Geometry and the coefficient buffer (blocks_across x blocks_down records from `pool`).
    int32_t mcu_h; // sampling factors of the first component
    int32_t mcu_v;
    int32_t blocks_across;
    int32_t blocks_down;
    JpegBlock* blocks;
    MemoryPool* pool;
};

// Decodes into `decoder` (any prior content is ignored). On success `blocks` holds R, G and B for
// every pixel; release it with jpeg_free. On failure the buffer has been freed. An image too
// large for the pool fails without calling the pool's error handler.
[[nodiscard]] int32_t jpeg_decode(MemoryPool* pool, JpegDecoder* decoder, const uint8_t* data,
                                  int32_t size);

void jpeg_free(JpegDecoder* decoder);

// Channel c (0 R, 1 G, 2 B) of pixel (x, y) after a successful decode.
inline uint8_t jpeg_sample(const JpegDecoder* decoder, int32_t x, int32_t y, int32_t c) {
    const JpegBlock& block = decoder->blocks[(y >> 3) * decoder->blocks_across + (x >> 3)];
    return static_cast<uint8_t>(block.planes[c][(y & 7) * 8 + (x & 7)]);
}

} // namespace lq
