// JPEG decoder: baseline sequential (SOF0) and progressive (SOF2) Huffman-coded frames with one or
// three components. Exactly one scan is decoded, the first after the headers: a progressive file
// therefore yields its DC approximation. The pixels go straight into the caller's RGBA target.
//
// The scan is decoded one MCU row at a time: Huffman codes through lookup tables, then the row's
// blocks are reconstructed and its pixel rows colour-converted into the target, four pixels at a
// time, or eight on x86-64 processors with AVX2. The tests keep the first decoder as the
// reference, whose pixels this one reproduces bit for bit.
#pragma once

#include <cstdint>

#include "codecs/pixel_target.h"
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
    int32_t headers_read; // jpeg_read_headers succeeded and the scan is still to be decoded
    // Set by the caller after jpeg_read_headers to keep to the code of the build's baseline
    // instruction set where the processor offers wider vectors (the same pixels either way).
    int32_t baseline_only;
};

// Reads the headers up to the first scan into `decoder` (any prior content is ignored); on
// success width and height are known. Allocates nothing.
[[nodiscard]] int32_t jpeg_read_headers(JpegDecoder* decoder, const uint8_t* data, int32_t size);

// Decodes the scan of a decoder whose headers were read (once) into `target`: R, G, B and alpha
// 255 for every pixel of the image inside the target's clip rectangle; nothing else is written.
// A null target decodes and checks the scan only. The working buffer, one MCU row of samples,
// comes from `pool` and is freed before the return; a pool too small for it fails without
// calling the pool's error handler. 0 for a damaged scan (pixels may have been written).
[[nodiscard]] int32_t jpeg_decode_pixels(MemoryPool* pool, JpegDecoder* decoder,
                                         const PixelTarget* target);

} // namespace lq
