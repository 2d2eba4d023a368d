#include "codecs/reference/jpeg_reference.h"

#include "codecs/jpeg_headers.h"

#include "codecs/quiet_pool.h"
#include "foundation/bytes.h"

namespace lq::reference {

namespace {

// Format notes: the entropy-coded data of a scan runs from the end of its SOS segment up to the
// next marker. Inside that data a 0xFF data byte is followed by a stuffed 0x00, and restart
// markers 0xFF 0xD0..0xD7 may separate groups of MCUs.

// ---------------------------------------------------------------------------------------------
// Entropy-coded data, read one bit at a time, most significant bit first.

// The next data byte of the entropy-coded segment. Stuffed zeros and restart markers are passed
// over; any other marker stops the scan (the read fails). Past the end of the data the bits
// are 0.
uint32_t next_entropy_byte(JpegDecoder* d) {
    for (;;) {
        if (d->byte_position >= d->size) return 0;
        uint32_t byte = d->data[d->byte_position];
        if (byte != 0xFF) {
            ++d->byte_position;
            return byte;
        }
        if (d->byte_position + 1 >= d->size) {
            d->failed = 1;
            return 0;
        }
        uint32_t next = d->data[d->byte_position + 1];
        d->byte_position += 2;
        if (next == 0x00) return 0xFF;
        if (next >= 0xD0 && next <= 0xD7) continue;
        d->byte_position -= 2;
        d->failed = 1;
        return 0;
    }
}

inline uint32_t read_bit(JpegDecoder* d) {
    if (d->bit_count == 0) {
        d->bits = next_entropy_byte(d);
        d->bit_count = 8;
    }
    --d->bit_count;
    return (d->bits >> d->bit_count) & 1u;
}

uint32_t read_bits(JpegDecoder* d, int32_t count) {
    uint32_t value = 0;
    for (int32_t i = 0; i < count; ++i)
        value = (value << 1) | read_bit(d);
    return value;
}

// The rest of the current byte is padding (restart intervals, end of the scan).
void align_to_byte(JpegDecoder* d) {
    d->bit_count = 0;
}

// A value of `size` bits: the low half of the range stands for negative numbers (T.81 F.2.2.1).
int32_t extend(uint32_t value, int32_t size) {
    if (size == 0) return 0;
    if (value < (1u << (size - 1))) return static_cast<int32_t>(value) - (1 << size) + 1;
    return static_cast<int32_t>(value);
}

// Codes of length n are consecutive numbers, so a code of length n matches when it lies within
// the first code of that length plus the count.
bool decode_huffman(JpegDecoder* d, const JpegHuffman* table, uint32_t* symbol) {
    uint32_t code = 0;
    int32_t index = 0;
    for (int32_t length = 1; length <= 16; ++length) {
        code = (code << 1) | read_bit(d);
        if (d->failed != 0) return false;
        int32_t count = table->counts[length - 1];
        if (count > 0 && code >= table->codes[index] &&
            code - table->codes[index] < static_cast<uint32_t>(count)) {
            *symbol = table->symbols[index + (code - table->codes[index])];
            return true;
        }
        index += count;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Coefficient decoding.

int32_t* block_plane(JpegReferenceDecoder* d, int32_t block_x, int32_t block_y, int32_t plane) {
    return d->blocks[block_y * d->blocks_across + block_x].planes[plane];
}

// DC predictions are kept in unsigned arithmetic: a hostile file may drive them far out of
// range, and they must wrap rather than overflow.
int32_t add_prediction(JpegComponent* c, int32_t difference) {
    c->dc_prediction = static_cast<int32_t>(static_cast<uint32_t>(c->dc_prediction) +
                                            static_cast<uint32_t>(difference));
    return c->dc_prediction;
}

bool decode_baseline_block(JpegDecoder* d, JpegComponent* c, int32_t* coef) {
    uint32_t size;
    if (!decode_huffman(d, &d->dc_tables[c->dc_table], &size) || size > 11) return false;
    int32_t difference =
        extend(read_bits(d, static_cast<int32_t>(size)), static_cast<int32_t>(size));
    coef[0] = add_prediction(c, difference);
    const JpegHuffman* ac = &d->ac_tables[c->ac_table];
    int32_t k = 1;
    while (k < 64) {
        uint32_t rs;
        if (!decode_huffman(d, ac, &rs)) return false;
        int32_t run = static_cast<int32_t>(rs >> 4);
        int32_t s = static_cast<int32_t>(rs & 15);
        if (s == 0) {
            if (run != 15) break; // end of block
            k += 16;              // sixteen zeros
            continue;
        }
        if (s > 10) return false;
        k += run;
        if (k > 63) return false;
        coef[kJpegZigzag[k]] = extend(read_bits(d, s), s);
        ++k;
    }
    return d->failed == 0;
}

bool decode_dc_first(JpegDecoder* d, JpegComponent* c, int32_t* coef) {
    uint32_t size;
    if (!decode_huffman(d, &d->dc_tables[c->dc_table], &size) || size > 11) return false;
    int32_t difference =
        extend(read_bits(d, static_cast<int32_t>(size)), static_cast<int32_t>(size));
    coef[0] =
        static_cast<int32_t>(static_cast<uint32_t>(add_prediction(c, difference)) << d->approx_low);
    return d->failed == 0;
}

bool decode_dc_refine(JpegDecoder* d, int32_t* coef) {
    if (read_bit(d) != 0) coef[0] |= 1 << d->approx_low;
    return d->failed == 0;
}

// AC first pass: run/size symbols as in baseline over the band, where a size of 0 with a run
// below 15 starts an end-of-band run of 2^run plus `run` extra bits blocks.
bool decode_ac_first(JpegDecoder* d, JpegComponent* c, int32_t* coef) {
    if (d->eob_run > 0) {
        --d->eob_run;
        return true;
    }
    const JpegHuffman* ac = &d->ac_tables[c->ac_table];
    for (int32_t k = d->spectral_start; k <= d->spectral_end; ++k) {
        uint32_t rs;
        if (!decode_huffman(d, ac, &rs)) return false;
        int32_t run = static_cast<int32_t>(rs >> 4);
        int32_t s = static_cast<int32_t>(rs & 15);
        if (s == 0) {
            if (run < 15) {
                d->eob_run = (1 << run) - 1;
                if (run > 0) d->eob_run += static_cast<int32_t>(read_bits(d, run));
                break;
            }
            k += 15;
            continue;
        }
        k += run;
        if (k > 63) return false;
        coef[kJpegZigzag[k]] = static_cast<int32_t>(
            static_cast<uint32_t>(extend(read_bits(d, s), s)) << d->approx_low);
    }
    return d->failed == 0;
}

// AC refinement: one correction bit for each coefficient that is already non-zero, new
// coefficients of magnitude 1 placed among the zero ones (T.81 G.1.2.3).
bool decode_ac_refine(JpegDecoder* d, JpegComponent* c, int32_t* coef) {
    const int32_t plus = 1 << d->approx_low;
    const int32_t minus = -plus;
    int32_t k = d->spectral_start;
    const int32_t end = d->spectral_end;
    auto refine = [&](int32_t* value) {
        if (read_bit(d) != 0 && (*value & plus) == 0) *value += *value >= 0 ? plus : minus;
    };
    if (d->eob_run == 0) {
        const JpegHuffman* ac = &d->ac_tables[c->ac_table];
        for (; k <= end; ++k) {
            uint32_t rs;
            if (!decode_huffman(d, ac, &rs)) return false;
            int32_t run = static_cast<int32_t>(rs >> 4);
            int32_t s = static_cast<int32_t>(rs & 15);
            int32_t value = 0;
            if (s != 0) {
                value = read_bit(d) != 0 ? plus : minus;
            } else if (run != 15) {
                d->eob_run = 1 << run;
                if (run > 0) d->eob_run += static_cast<int32_t>(read_bits(d, run));
                break;
            }
            // Skip `run` zero coefficients, refining the non-zero ones passed on the way.
            while (k <= end) {
                int32_t* target = &coef[kJpegZigzag[k]];
                if (*target != 0) {
                    refine(target);
                } else {
                    if (run == 0) break;
                    --run;
                }
                ++k;
            }
            if (value != 0) {
                if (k > end) return false;
                coef[kJpegZigzag[k]] = value;
            }
        }
    }
    if (d->eob_run > 0) {
        for (; k <= end; ++k) {
            int32_t* target = &coef[kJpegZigzag[k]];
            if (*target != 0) refine(target);
        }
        --d->eob_run;
    }
    return d->failed == 0;
}

bool decode_block(JpegDecoder* d, JpegComponent* c, int32_t* coef) {
    if (d->progressive == 0) return decode_baseline_block(d, c, coef);
    if (d->spectral_start == 0) {
        return d->approx_high == 0 ? decode_dc_first(d, c, coef) : decode_dc_refine(d, coef);
    }
    return d->approx_high == 0 ? decode_ac_first(d, c, coef) : decode_ac_refine(d, c, coef);
}

// After every `restart_interval` MCUs the encoder pads to a byte boundary and writes a restart
// marker (which the bit reader passes over); predictions start again from 0.
void restart(JpegDecoder* d) {
    align_to_byte(d);
    for (int32_t i = 0; i < d->component_count; ++i)
        d->components[i].dc_prediction = 0;
    d->eob_run = 0;
}

// A scan of several components is interleaved: each MCU holds H x V blocks of the first
// component (row by row) and one block of each other. A scan of one component is not: its
// MCU is a single block and the blocks come in rows across that component alone. Chroma blocks
// live in the planes of the top-left block record of their MCU.
bool decode_scan(JpegReferenceDecoder* d) {
    int32_t mcu_count = 0;
    auto after_mcu = [&]() {
        ++mcu_count;
        if (d->restart_interval > 0 && mcu_count % d->restart_interval == 0) restart(d);
    };
    if (d->scan_count == 1) {
        int32_t ci = d->scan_components[0];
        JpegComponent* c = &d->components[ci];
        int32_t step_x = ci == 0 ? 1 : d->mcu_h;
        int32_t step_y = ci == 0 ? 1 : d->mcu_v;
        int32_t width = (d->width + step_x - 1) / step_x;
        int32_t height = (d->height + step_y - 1) / step_y;
        int32_t across = (width + 7) / 8;
        int32_t down = (height + 7) / 8;
        for (int32_t by = 0; by < down; ++by) {
            for (int32_t bx = 0; bx < across; ++bx) {
                if (!decode_block(d, c, block_plane(d, bx * step_x, by * step_y, ci))) return false;
                after_mcu();
            }
        }
        return true;
    }
    int32_t mcus_across = d->blocks_across / d->mcu_h;
    int32_t mcus_down = d->blocks_down / d->mcu_v;
    for (int32_t my = 0; my < mcus_down; ++my) {
        for (int32_t mx = 0; mx < mcus_across; ++mx) {
            for (int32_t i = 0; i < d->scan_count; ++i) {
                int32_t ci = d->scan_components[i];
                JpegComponent* c = &d->components[ci];
                int32_t h = ci == 0 ? d->mcu_h : 1;
                int32_t v = ci == 0 ? d->mcu_v : 1;
                for (int32_t y = 0; y < v; ++y) {
                    for (int32_t x = 0; x < h; ++x) {
                        int32_t* coef = block_plane(d, mx * d->mcu_h + x, my * d->mcu_v + y, ci);
                        if (!decode_block(d, c, coef)) return false;
                    }
                }
            }
            after_mcu();
        }
    }
    return true;
}

// The scan must end at a marker: after the padding bits of the last byte comes 0xFF.
bool scan_ends_at_marker(JpegDecoder* d) {
    align_to_byte(d);
    return d->byte_position < d->size && d->data[d->byte_position] == 0xFF;
}

// ---------------------------------------------------------------------------------------------
// Reconstruction.

// Guards the float-to-integer conversions against values that hostile coefficients can reach;
// real images stay far inside.
int32_t truncate_clamped(float value) {
    if (value > 1.0e9f) return 1000000000;
    if (value < -1.0e9f) return -1000000000;
    return static_cast<int32_t>(value);
}

// One-dimensional inverse DCT of the AAN type on eight values `step` apart. Input k is weighted
// by cos(k pi / 16) / 2 (input 0 by 1 / (2 sqrt 2)); with both passes this gives the 2-D
// transform including its 1/8 scale.
void idct_1d(int32_t* values, int32_t step) {
    constexpr float kWeight[8] = {0.35355338f, 0.49039264f, 0.46193977f, 0.41573481f,
                                  0.35355338f, 0.27778512f, 0.19134172f, 0.09754516f};
    float in[8];
    for (int32_t k = 0; k < 8; ++k)
        in[k] = static_cast<float>(values[k * step]) * kWeight[k];

    // Even part.
    float tmp10 = in[0] + in[4];
    float tmp11 = in[0] - in[4];
    float tmp13 = in[2] + in[6];
    float tmp12 = (in[2] - in[6]) * 1.4142135f - tmp13;
    float tmp0 = tmp10 + tmp13;
    float tmp3 = tmp10 - tmp13;
    float tmp1 = tmp11 + tmp12;
    float tmp2 = tmp11 - tmp12;

    // Odd part.
    float z13 = in[5] + in[3];
    float z10 = in[5] - in[3];
    float z11 = in[1] + in[7];
    float z12 = in[1] - in[7];
    float tmp7 = z11 + z13;
    float tmp11o = (z11 - z13) * 1.4142135f;
    float z5 = (z10 - z12) * 0.76536685f;
    float tmp10o = z5 - z10 * 2.613126f;
    float tmp12o = z12 * 1.0823922f - z5;
    float tmp6 = tmp12o - tmp7;
    float tmp5 = tmp11o - tmp6;
    float tmp4 = tmp10o + tmp5;

    values[0 * step] = truncate_clamped(tmp0 + tmp7);
    values[7 * step] = truncate_clamped(tmp0 - tmp7);
    values[1 * step] = truncate_clamped(tmp1 + tmp6);
    values[6 * step] = truncate_clamped(tmp1 - tmp6);
    values[2 * step] = truncate_clamped(tmp2 + tmp5);
    values[5 * step] = truncate_clamped(tmp2 - tmp5);
    values[3 * step] = truncate_clamped(tmp3 + tmp4);
    values[4 * step] = truncate_clamped(tmp3 - tmp4);
}

void dequantise(int32_t* coef, const uint16_t* quant) {
    for (int32_t i = 0; i < 64; ++i) {
        int64_t product = static_cast<int64_t>(coef[i]) * quant[i];
        coef[i] = product > 1000000000    ? 1000000000
                  : product < -1000000000 ? -1000000000
                                          : static_cast<int32_t>(product);
    }
}

// Columns first, then rows.
void inverse_dct(int32_t* coef) {
    for (int32_t x = 0; x < 8; ++x)
        idct_1d(coef + x, 8);
    for (int32_t y = 0; y < 8; ++y)
        idct_1d(coef + 8 * y, 1);
}

void reconstruct_plane(JpegDecoder* d, int32_t* coef, int32_t component) {
    dequantise(coef, d->quant[d->components[component].quant]);
    inverse_dct(coef);
}

uint8_t clamp_byte(float value) {
    int32_t v = truncate_clamped(value);
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Per MCU: the chroma blocks are reconstructed first (they sit in the top-left block, whose
// planes the colours then overwrite), then every block of the first component is converted with
// the chroma sample at (x / H, y / V) of the MCU.
void reconstruct(JpegReferenceDecoder* d) {
    int32_t mcus_across = d->blocks_across / d->mcu_h;
    int32_t mcus_down = d->blocks_down / d->mcu_v;
    int32_t cb[64];
    int32_t cr[64];
    for (int32_t my = 0; my < mcus_down; ++my) {
        for (int32_t mx = 0; mx < mcus_across; ++mx) {
            JpegBlock* first = &d->blocks[my * d->mcu_v * d->blocks_across + mx * d->mcu_h];
            if (d->component_count == 3) {
                mem_copy(cb, first->planes[1], sizeof(cb));
                mem_copy(cr, first->planes[2], sizeof(cr));
                reconstruct_plane(d, cb, 1);
                reconstruct_plane(d, cr, 2);
            } else {
                mem_fill(cb, 0, sizeof(cb));
                mem_fill(cr, 0, sizeof(cr));
            }
            for (int32_t by = 0; by < d->mcu_v; ++by) {
                for (int32_t bx = 0; bx < d->mcu_h; ++bx) {
                    JpegBlock* block = first + by * d->blocks_across + bx;
                    int32_t* y_plane = block->planes[0];
                    reconstruct_plane(d, y_plane, 0);
                    for (int32_t py = 0; py < 8; ++py) {
                        for (int32_t px = 0; px < 8; ++px) {
                            int32_t i = py * 8 + px;
                            int32_t ci = ((by * 8 + py) / d->mcu_v) * 8 + (bx * 8 + px) / d->mcu_h;
                            float y = static_cast<float>(y_plane[i]);
                            float u = static_cast<float>(cb[ci]);
                            float v = static_cast<float>(cr[ci]);
                            block->planes[0][i] = clamp_byte(y + 1.402f * v + 128.0f);
                            block->planes[1][i] = clamp_byte(y - 0.344f * u - 0.714f * v + 128.0f);
                            block->planes[2][i] = clamp_byte(y + 1.772f * u + 128.0f);
                        }
                    }
                }
            }
        }
    }
}

} // namespace

int32_t jpeg_decode_reference(MemoryPool* pool, JpegReferenceDecoder* decoder, const uint8_t* data,
                              int32_t size) {
    JpegReferenceDecoder* d = decoder;
    mem_fill(d, 0, sizeof(JpegReferenceDecoder));
    d->data = data;
    d->size = size;
    d->pool = pool;
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
    if (!jpeg_parse_headers(d)) return 0;

    int64_t bytes = static_cast<int64_t>(d->blocks_across) * d->blocks_down *
                    static_cast<int64_t>(sizeof(JpegBlock));
    d->blocks = static_cast<JpegBlock*>(quiet_alloc(pool, bytes));
    if (d->blocks == nullptr) return 0;
    mem_fill(d->blocks, 0, bytes);

    if (!decode_scan(d) || d->failed != 0 || !scan_ends_at_marker(d)) {
        jpeg_free_reference(d);
        return 0;
    }
    reconstruct(d);
    return 1;
}

void jpeg_free_reference(JpegReferenceDecoder* decoder) {
    if (decoder->blocks != nullptr) pool_free(decoder->pool, decoder->blocks);
    decoder->blocks = nullptr;
}

} // namespace lq::reference
