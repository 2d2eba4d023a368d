// JPEG decoder: baseline sequential (SOF0) and progressive (SOF2) Huffman-coded frames with one or
// three components. Exactly one scan is decoded, the first after the headers: a progressive file
// therefore yields its DC approximation. The result is three planes of R, G and B samples.
//
// The scan is decoded one MCU row at a time: Huffman codes through lookup tables, then the row's
// blocks are reconstructed and its pixel rows colour-converted whole. jpeg_reference.h keeps the
// first decoder, whose pixels this one reproduces bit for bit.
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

    // Geometry: the image in 8 x 8 blocks, rounded up to whole MCUs.
    int32_t mcu_h; // sampling factors of the first component
    int32_t mcu_v;
    int32_t blocks_across;
    int32_t blocks_down;
    MemoryPool* pool;

    // The result: planes[c] holds channel c (0 R, 1 G, 2 B) of width x height pixels, row by row;
    // a grey image has one plane for all three. `pixels` is the block from `pool` behind them.
    uint8_t* planes[3];
    uint8_t* pixels;
};

// Decodes into `decoder` (any prior content is ignored). On success `planes` hold R, G and B for
// every pixel; release them with jpeg_free. On failure the buffer has been freed. An image too
// large for the pool fails without calling the pool's error handler.
[[nodiscard]] int32_t jpeg_decode(MemoryPool* pool, JpegDecoder* decoder, const uint8_t* data,
                                  int32_t size);

void jpeg_free(JpegDecoder* decoder);

// Channel c (0 R, 1 G, 2 B) of pixel (x, y) after a successful decode.
inline uint8_t jpeg_sample(const JpegDecoder* decoder, int32_t x, int32_t y, int32_t c) {
    return decoder->planes[c][static_cast<int64_t>(y) * decoder->width + x];
}

} // namespace lq
