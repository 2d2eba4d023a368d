#include "codecs/jpeg.h"

#include <cstring>

#include "codecs/jpeg_headers.h"
#include "codecs/quiet_pool.h"
#include "foundation/bytes.h"

namespace lq {

namespace {

// Format notes: the entropy-coded data of a scan runs from the end of its SOS segment up to the
// next marker. Inside that data a 0xFF data byte is followed by a stuffed 0x00, and restart
// markers 0xFF 0xD0..0xD7 may separate groups of MCUs; they are passed over wherever they stand.
// Any other marker, a 0xFF as the last byte, or the end of the data ends the bytes: what follows
// reads as zero bits, and a decode that uses any of them fails.

// ---------------------------------------------------------------------------------------------
// Entropy-coded data, most significant bit first, through a 64-bit buffer.

constexpr int32_t kEndRing = 16;

// The bits loaded and not yet used. The decoding loops keep a copy of it in local variables (it
// is passed by value to the refill), so that it lives in registers.
struct BitBuffer {
    uint64_t bits;   // the next bit is bit 63
    int32_t count;   // bits in `bits`
    int32_t padding; // of those, the zero bits after the end; more than `count` once used
};

struct BitReader {
    const uint8_t* data;
    int32_t size;
    int32_t position;       // next byte to fetch
    int32_t stopped;        // the bytes have ended: only zero padding follows
    int32_t fetched;        // data bytes fetched
    int32_t ends[kEndRing]; // the position after data byte n, at n % kEndRing
    int32_t start;          // position of the first byte of the scan
    BitBuffer buffer;       // between blocks; a decoding loop has its own copy
};

// One byte into the buffer (count <= 56).
inline void fetch_byte(BitReader* r, BitBuffer* b) {
    uint32_t byte = 0;
    if (r->stopped == 0) {
        for (;;) {
            if (r->position >= r->size) {
                r->stopped = 1;
                break;
            }
            byte = r->data[r->position];
            if (byte != 0xFF) {
                ++r->position;
                break;
            }
            if (r->position + 1 >= r->size) {
                r->stopped = 1;
                break;
            }
            uint32_t next = r->data[r->position + 1];
            if (next == 0x00) {
                r->position += 2;
                break;
            }
            if (next >= 0xD0 && next <= 0xD7) {
                r->position += 2;
                continue;
            }
            r->stopped = 1;
            break;
        }
        if (r->stopped == 0) {
            r->ends[r->fetched % kEndRing] = r->position;
            ++r->fetched;
        } else {
            byte = 0;
        }
    }
    if (r->stopped != 0) b->padding += 8;
    b->bits |= static_cast<uint64_t>(byte) << (56 - b->count);
    b->count += 8;
}

// At least 57 bits in the buffer afterwards. Out of line: it runs once for several codes.
BitBuffer fill(BitReader* r, BitBuffer b) {
    // Plain bytes, the common case, go in without the marker checks.
    while (b.count <= 56) {
        if (r->stopped == 0 && r->position < r->size && r->data[r->position] != 0xFF) {
            b.bits |= static_cast<uint64_t>(r->data[r->position]) << (56 - b.count);
            ++r->position;
            r->ends[r->fetched % kEndRing] = r->position;
            ++r->fetched;
            b.count += 8;
        } else {
            fetch_byte(r, &b);
        }
    }
    return b;
}

inline void ensure(BitReader* r, BitBuffer& b, int32_t count) {
    if (b.count < count) b = fill(r, b);
}

inline uint32_t peek(const BitBuffer& b, int32_t count) {
    return static_cast<uint32_t>(b.bits >> (64 - count));
}

inline void consume(BitBuffer& b, int32_t count) {
    b.bits <<= count;
    b.count -= count;
}

inline uint32_t read_bits(BitReader* r, BitBuffer& b, int32_t count) {
    if (count == 0) return 0;
    ensure(r, b, count);
    uint32_t value = peek(b, count);
    consume(b, count);
    return value;
}

inline uint32_t read_bit(BitReader* r, BitBuffer& b) {
    return read_bits(r, b, 1);
}

// Whether bits after the end have been used: the decode has failed.
inline bool used_padding(const BitBuffer& b) {
    return b.count < b.padding;
}

// The rest of the current byte is padding (restart intervals, end of the scan).
inline void align_to_byte(BitBuffer& b) {
    consume(b, b.count & 7);
}

// A value of `size` bits: the low half of the range stands for negative numbers (T.81 F.2.2.1).
inline int32_t extend(uint32_t value, int32_t size) {
    if (size == 0) return 0;
    // Without a branch: the sign is unpredictable.
    int32_t low = static_cast<int32_t>(value < (1u << (size - 1)));
    return static_cast<int32_t>(value) - (low << size) + low;
}

// ---------------------------------------------------------------------------------------------
// Huffman tables.
//
// Codes of length n are consecutive numbers, so a code of length n matches when it lies within
// the first code of that length plus the count; the shortest length that matches wins (which
// decides tables with too many codes, as the reference does). The lookup table answers every
// code of up to kLookupBits bits at once; longer ones are matched length by length.

constexpr int32_t kLookupBits = 11;

struct FastHuffman {
    uint16_t lookup[1 << kLookupBits]; // length << 8 | symbol; 0 when longer than kLookupBits
    uint32_t first[17];                // code of the first symbol of each length
    int32_t index[17];                 // its index in `symbols`
    int32_t count[17];
    const uint8_t* symbols;
    // For AC tables: a run/size code and its value bits together within kLookupBits bits, as
    // value << 8 | run << 4 | bits used; 0 otherwise.
    int32_t coefficient[1 << kLookupBits];
};

inline int32_t extend(uint32_t value, int32_t size);

// The coefficient entries: everything the AC loop would read for the code, decided in advance.
void build_coefficients(FastHuffman* fast) {
    for (uint32_t v = 0; v < (1u << kLookupBits); ++v) {
        uint32_t e = fast->lookup[v];
        int32_t length = static_cast<int32_t>(e >> 8);
        int32_t run = static_cast<int32_t>((e >> 4) & 15);
        int32_t size = static_cast<int32_t>(e & 15);
        fast->coefficient[v] = 0;
        if (e == 0 || size == 0 || length + size > kLookupBits) continue;
        uint32_t bits = (v >> (kLookupBits - length - size)) & ((1u << size) - 1);
        int32_t value = extend(bits, size);
        fast->coefficient[v] =
            static_cast<int32_t>(static_cast<uint32_t>(value) << 8) | (run << 4) | (length + size);
    }
}

void build_fast_huffman(const JpegHuffman* table, FastHuffman* fast) {
    for (int32_t i = 0; i < (1 << kLookupBits); ++i)
        fast->lookup[i] = 0;
    fast->symbols = table->symbols;
    int32_t index = 0;
    for (int32_t length = 1; length <= 16; ++length) {
        int32_t count = table->counts[length - 1];
        fast->first[length] = count > 0 ? table->codes[index] : 0;
        fast->index[length] = index;
        fast->count[length] = count;
        if (length <= kLookupBits) {
            for (int32_t k = 0; k < count; ++k) {
                uint32_t code = table->codes[index + k];
                if (code >= (1u << length)) continue; // an overflowing table: never matches
                uint32_t shift = static_cast<uint32_t>(kLookupBits - length);
                uint32_t begin = code << shift;
                uint32_t end = (code + 1) << shift;
                uint16_t e = static_cast<uint16_t>((length << 8) | table->symbols[index + k]);
                for (uint32_t v = begin; v < end; ++v) {
                    if (fast->lookup[v] == 0) fast->lookup[v] = e;
                }
            }
        }
        index += count;
    }
}

// Codes longer than the lookup table, matched length by length, in the next 16 bits. The
// code's length, or 0 when no code of up to 16 bits matches.
int32_t decode_long_code(const FastHuffman* h, uint32_t bits, uint32_t* symbol) {
    for (int32_t length = kLookupBits + 1; length <= 16; ++length) {
        uint32_t code = bits >> (16 - length);
        int32_t count = h->count[length];
        if (count > 0 && code >= h->first[length] &&
            code - h->first[length] < static_cast<uint32_t>(count)) {
            *symbol = h->symbols[h->index[length] + (code - h->first[length])];
            return length;
        }
    }
    return 0;
}

inline bool decode_huffman(BitReader* r, BitBuffer& b, const FastHuffman* h, uint32_t* symbol) {
    ensure(r, b, 16);
    uint32_t e = h->lookup[peek(b, kLookupBits)];
    if (e == 0) {
        int32_t length = decode_long_code(h, peek(b, 16), symbol);
        consume(b, length);
        return length != 0;
    }
    consume(b, static_cast<int32_t>(e >> 8));
    *symbol = e & 0xFF;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Coefficient decoding, block by block as the scan orders them. A block is cleared before it is
// decoded: only one scan is ever decoded, so a refinement finds nothing from earlier scans.

struct ScanState {
    JpegDecoder* d;
    BitReader reader;
    FastHuffman dc[4];
    FastHuffman ac[4];
    float quant[3][64];  // each component's quantisation table as floats
    int32_t dc_quant[3]; // the DC quantisation value of each component
    int32_t ac_tiny[3];  // baseline AC values (|v| < 2^10) times every AC quantisation value
                         // stay within kTinyProduct
};

// DC predictions are kept in unsigned arithmetic: a hostile file may drive them far out of
// range, and they must wrap rather than overflow.
inline int32_t add_prediction(JpegComponent* c, int32_t difference) {
    c->dc_prediction = static_cast<int32_t>(static_cast<uint32_t>(c->dc_prediction) +
                                            static_cast<uint32_t>(difference));
    return c->dc_prediction;
}

inline bool decode_baseline_codes(BitReader* r, BitBuffer& b, ScanState* s, JpegComponent* c,
                                  int32_t* coef, bool* ac_seen) {
    uint32_t size;
    if (!decode_huffman(r, b, &s->dc[c->dc_table], &size) || size > 11) return false;
    int32_t difference =
        extend(read_bits(r, b, static_cast<int32_t>(size)), static_cast<int32_t>(size));
    coef[0] = add_prediction(c, difference);
    const FastHuffman* ac = &s->ac[c->ac_table];
    int32_t k = 1;
    while (k < 64) {
        ensure(r, b, 16);
        int32_t f = ac->coefficient[peek(b, kLookupBits)];
        if (f != 0) {
            k += (f >> 4) & 15;
            if (k > 63) return false;
            consume(b, f & 15);
            coef[kJpegZigzag[k]] = f >> 8;
            *ac_seen = true;
            ++k;
            continue;
        }
        uint32_t rs;
        if (!decode_huffman(r, b, ac, &rs)) return false;
        int32_t run = static_cast<int32_t>(rs >> 4);
        int32_t bits = static_cast<int32_t>(rs & 15);
        if (bits == 0) {
            if (run != 15) break; // end of block
            k += 16;              // sixteen zeros
            continue;
        }
        if (bits > 10) return false;
        k += run;
        if (k > 63) return false;
        coef[kJpegZigzag[k]] = extend(read_bits(r, b, bits), bits);
        *ac_seen = true;
        ++k;
    }
    return true;
}

bool decode_baseline_block(ScanState* s, JpegComponent* c, int32_t* coef, bool* ac_seen) {
    BitBuffer b = s->reader.buffer;
    bool ok = decode_baseline_codes(&s->reader, b, s, c, coef, ac_seen);
    s->reader.buffer = b;
    return ok;
}

bool decode_dc_first(ScanState* s, JpegComponent* c, int32_t* coef) {
    BitReader* r = &s->reader;
    BitBuffer& b = r->buffer;
    uint32_t size;
    if (!decode_huffman(r, b, &s->dc[c->dc_table], &size) || size > 11) return false;
    int32_t difference =
        extend(read_bits(r, b, static_cast<int32_t>(size)), static_cast<int32_t>(size));
    coef[0] = static_cast<int32_t>(static_cast<uint32_t>(add_prediction(c, difference))
                                   << s->d->approx_low);
    return true;
}

bool decode_dc_refine(ScanState* s, int32_t* coef) {
    if (read_bit(&s->reader, s->reader.buffer) != 0) coef[0] |= 1 << s->d->approx_low;
    return true;
}

// AC first pass: run/size symbols as in baseline over the band, where a size of 0 with a run
// below 15 starts an end-of-band run of 2^run plus `run` extra bits blocks.
bool decode_ac_first(ScanState* s, JpegComponent* c, int32_t* coef) {
    JpegDecoder* d = s->d;
    BitReader* r = &s->reader;
    BitBuffer& b = r->buffer;
    if (d->eob_run > 0) {
        --d->eob_run;
        return true;
    }
    const FastHuffman* ac = &s->ac[c->ac_table];
    for (int32_t k = d->spectral_start; k <= d->spectral_end; ++k) {
        uint32_t rs;
        if (!decode_huffman(r, b, ac, &rs)) return false;
        int32_t run = static_cast<int32_t>(rs >> 4);
        int32_t bits = static_cast<int32_t>(rs & 15);
        if (bits == 0) {
            if (run < 15) {
                d->eob_run = (1 << run) - 1;
                if (run > 0) d->eob_run += static_cast<int32_t>(read_bits(r, b, run));
                break;
            }
            k += 15;
            continue;
        }
        k += run;
        if (k > 63) return false;
        coef[kJpegZigzag[k]] = static_cast<int32_t>(
            static_cast<uint32_t>(extend(read_bits(r, b, bits), bits)) << d->approx_low);
    }
    return true;
}

// AC refinement: one correction bit for each coefficient that is already non-zero, new
// coefficients of magnitude 1 placed among the zero ones (T.81 G.1.2.3).
bool decode_ac_refine(ScanState* s, JpegComponent* c, int32_t* coef) {
    JpegDecoder* d = s->d;
    BitReader* r = &s->reader;
    BitBuffer& b = r->buffer;
    const int32_t plus = 1 << d->approx_low;
    const int32_t minus = -plus;
    int32_t k = d->spectral_start;
    const int32_t end = d->spectral_end;
    auto refine = [&](int32_t* value) {
        if (read_bit(r, b) != 0 && (*value & plus) == 0) *value += *value >= 0 ? plus : minus;
    };
    if (d->eob_run == 0) {
        const FastHuffman* ac = &s->ac[c->ac_table];
        for (; k <= end; ++k) {
            uint32_t rs;
            if (!decode_huffman(r, b, ac, &rs)) return false;
            int32_t run = static_cast<int32_t>(rs >> 4);
            int32_t bits = static_cast<int32_t>(rs & 15);
            int32_t value = 0;
            if (bits != 0) {
                value = read_bit(r, b) != 0 ? plus : minus;
            } else if (run != 15) {
                d->eob_run = 1 << run;
                if (run > 0) d->eob_run += static_cast<int32_t>(read_bits(r, b, run));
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
    return true;
}

// What the decoder knows of a block's coefficients, which spares the transform its checks.
// Tiny: every |coefficient x quantisation value| is at most 2^25. Both passes of the transform
// then stay far inside the clamping range: an output is a sum of the weighted inputs with
// factors of at most (1/sqrt 2 + 7) / 2 < 3.9 in all, so the two passes give less than
// 15 x 2^25 < 1e9, and the clamps can be left out. Small: every |coefficient| is below 2^24.
enum class BlockShape { Unknown, DcOnly, Small, Tiny };

constexpr int64_t kTinyProduct = int64_t{1} << 25;

bool decode_coefficients(ScanState* s, JpegComponent* c, int32_t* coef, BlockShape* shape) {
    JpegDecoder* d = s->d;
    if (d->progressive == 0) {
        // Baseline AC values have at most 10 bits; only the DC prediction can grow large.
        bool ac_seen = false;
        if (!decode_baseline_block(s, c, coef, &ac_seen)) return false;
        bool small_dc = coef[0] > -(1 << 24) && coef[0] < (1 << 24);
        int64_t dc = static_cast<int64_t>(coef[0]) * s->dc_quant[c - d->components];
        bool tiny = s->ac_tiny[c - d->components] != 0 && dc >= -kTinyProduct && dc <= kTinyProduct;
        *shape = !ac_seen   ? BlockShape::DcOnly
                 : tiny     ? BlockShape::Tiny
                 : small_dc ? BlockShape::Small
                            : BlockShape::Unknown;
        return true;
    }
    *shape = BlockShape::Unknown;
    if (d->spectral_start == 0) {
        return d->approx_high == 0 ? decode_dc_first(s, c, coef) : decode_dc_refine(s, coef);
    }
    return d->approx_high == 0 ? decode_ac_first(s, c, coef) : decode_ac_refine(s, c, coef);
}

// ---------------------------------------------------------------------------------------------
// Reconstruction: dequantisation and the inverse DCT on vectors of N floats, a block as eight rows
// of 8 / N vectors. N is 4 in the build's baseline (SSE2 on x86-64, NEON on ARM, plain code
// elsewhere) and 8 in a second copy of the MCU row code for x86-64 processors with AVX2, chosen
// when the decode starts. The float arithmetic is the reference's, operation for operation and
// lane for lane, and the file is built without contraction into fused multiply-adds (the AVX2
// copy has no FMA either), so both copies give the same pixels.

#define LQ_ALWAYS_INLINE inline __attribute__((always_inline))

template <int32_t N> struct Lanes;

template <> struct Lanes<4> {
    typedef float Floats __attribute__((vector_size(16)));
    typedef int32_t Ints __attribute__((vector_size(16)));
};

template <> struct Lanes<8> {
    typedef float Floats __attribute__((vector_size(32)));
    typedef int32_t Ints __attribute__((vector_size(32)));
};

template <typename V> LQ_ALWAYS_INLINE V load(const void* p) {
    V v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

template <typename V> LQ_ALWAYS_INLINE void store(void* p, V v) {
    std::memcpy(p, &v, sizeof(v));
}

template <typename V> LQ_ALWAYS_INLINE V splat(float value) {
    V v;
    for (size_t i = 0; i < sizeof(V) / sizeof(float); ++i)
        v[i] = value;
    return v;
}

constexpr float kIdctWeight[8] = {0.35355338f, 0.49039264f, 0.46193977f, 0.41573481f,
                                  0.35355338f, 0.27778512f, 0.19134172f, 0.09754516f};

// Guards the float-to-integer conversions against values that hostile coefficients can reach;
// real images stay far inside.
inline float clamped(float value) {
    value = value > 1.0e9f ? 1.0e9f : value;
    value = value < -1.0e9f ? -1.0e9f : value;
    return value;
}

template <typename V> LQ_ALWAYS_INLINE V clamped_lanes(V value) {
    const V high = splat<V>(1.0e9f);
    const V low = splat<V>(-1.0e9f);
    value = value > high ? high : value;
    value = value < low ? low : value;
    return value;
}

inline int32_t truncate_clamped(float value) {
    return static_cast<int32_t>(clamped(value));
}

// The integer part of each lane, kept as a float: what the reference stores as an integer and
// later reads back as a float.
template <int32_t N, bool kClamp>
LQ_ALWAYS_INLINE typename Lanes<N>::Floats truncated(typename Lanes<N>::Floats value) {
    typedef typename Lanes<N>::Floats F;
    typedef typename Lanes<N>::Ints I;
    if (kClamp) value = clamped_lanes(value);
    return __builtin_convertvector(__builtin_convertvector(value, I), F);
}

// The one-dimensional transform of the AAN type over N lanes: weighted inputs in, truncated
// outputs out. Input k is weighted by cos(k pi / 16) / 2 (input 0 by 1 / (2 sqrt 2)); with both
// passes this gives the 2-D transform including its 1/8 scale.
template <int32_t N, bool kClamp>
LQ_ALWAYS_INLINE void idct_1d(const typename Lanes<N>::Floats (&in)[8],
                              typename Lanes<N>::Floats (&out)[8]) {
    typedef typename Lanes<N>::Floats F;
    // Even part.
    F tmp10 = in[0] + in[4];
    F tmp11 = in[0] - in[4];
    F tmp13 = in[2] + in[6];
    F tmp12 = (in[2] - in[6]) * 1.4142135f - tmp13;
    F tmp0 = tmp10 + tmp13;
    F tmp3 = tmp10 - tmp13;
    F tmp1 = tmp11 + tmp12;
    F tmp2 = tmp11 - tmp12;

    // Odd part.
    F z13 = in[5] + in[3];
    F z10 = in[5] - in[3];
    F z11 = in[1] + in[7];
    F z12 = in[1] - in[7];
    F tmp7 = z11 + z13;
    F tmp11o = (z11 - z13) * 1.4142135f;
    F z5 = (z10 - z12) * 0.76536685f;
    F tmp10o = z5 - z10 * 2.613126f;
    F tmp12o = z12 * 1.0823922f - z5;
    F tmp6 = tmp12o - tmp7;
    F tmp5 = tmp11o - tmp6;
    F tmp4 = tmp10o + tmp5;

    out[0] = truncated<N, kClamp>(tmp0 + tmp7);
    out[7] = truncated<N, kClamp>(tmp0 - tmp7);
    out[1] = truncated<N, kClamp>(tmp1 + tmp6);
    out[6] = truncated<N, kClamp>(tmp1 - tmp6);
    out[2] = truncated<N, kClamp>(tmp2 + tmp5);
    out[5] = truncated<N, kClamp>(tmp2 - tmp5);
    out[3] = truncated<N, kClamp>(tmp3 + tmp4);
    out[4] = truncated<N, kClamp>(tmp3 - tmp4);
}

// An 8 x 8 block held as m[row][vector] transposed: t[k][vector] is column k, the rows of that
// vector.
LQ_ALWAYS_INLINE void transpose(const Lanes<4>::Floats (&m)[8][2], Lanes<4>::Floats (&t)[8][2]) {
    for (int32_t rh = 0; rh < 2; ++rh) {
        for (int32_t ch = 0; ch < 2; ++ch) {
            // A 4 x 4 tile.
            Lanes<4>::Floats a = m[rh * 4 + 0][ch];
            Lanes<4>::Floats b = m[rh * 4 + 1][ch];
            Lanes<4>::Floats c = m[rh * 4 + 2][ch];
            Lanes<4>::Floats d = m[rh * 4 + 3][ch];
            Lanes<4>::Floats ab_low = __builtin_shufflevector(a, b, 0, 4, 1, 5);
            Lanes<4>::Floats cd_low = __builtin_shufflevector(c, d, 0, 4, 1, 5);
            Lanes<4>::Floats ab_high = __builtin_shufflevector(a, b, 2, 6, 3, 7);
            Lanes<4>::Floats cd_high = __builtin_shufflevector(c, d, 2, 6, 3, 7);
            t[ch * 4 + 0][rh] = __builtin_shufflevector(ab_low, cd_low, 0, 1, 4, 5);
            t[ch * 4 + 1][rh] = __builtin_shufflevector(ab_low, cd_low, 2, 3, 6, 7);
            t[ch * 4 + 2][rh] = __builtin_shufflevector(ab_high, cd_high, 0, 1, 4, 5);
            t[ch * 4 + 3][rh] = __builtin_shufflevector(ab_high, cd_high, 2, 3, 6, 7);
        }
    }
}

LQ_ALWAYS_INLINE void transpose(const Lanes<8>::Floats (&m)[8][1], Lanes<8>::Floats (&t)[8][1]) {
    typedef Lanes<8>::Floats F;
    // Pairs of rows interleaved within each half, then pairs of pairs, then the halves swapped.
    F p[8];
    for (int32_t i = 0; i < 8; i += 2) {
        p[i] = __builtin_shufflevector(m[i][0], m[i + 1][0], 0, 8, 1, 9, 4, 12, 5, 13);
        p[i + 1] = __builtin_shufflevector(m[i][0], m[i + 1][0], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    F q[8];
    for (int32_t i = 0; i < 8; i += 4) {
        q[i] = __builtin_shufflevector(p[i], p[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        q[i + 1] = __builtin_shufflevector(p[i], p[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        q[i + 2] = __builtin_shufflevector(p[i + 1], p[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        q[i + 3] = __builtin_shufflevector(p[i + 1], p[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int32_t k = 0; k < 4; ++k) {
        t[k][0] = __builtin_shufflevector(q[k], q[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        t[k + 4][0] = __builtin_shufflevector(q[k], q[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// The reference dequantises in 64-bit integers and clamps to +-1e9 before the conversion to
// float. For |coefficient| < 2^24 both factors are exact floats, and a float product is the
// exact product rounded once, so the float multiply and a clamp give the same float.
inline bool coefficients_small(const int32_t* coef) {
    uint32_t large = 0;
    for (int32_t i = 0; i < 64; ++i)
        large |= (static_cast<uint32_t>(coef[i]) + (1u << 24)) >> 25;
    return large == 0;
}

inline float dequantised_exact(int32_t coef, uint16_t quant) {
    int64_t product = static_cast<int64_t>(coef) * quant;
    int32_t v = product > 1000000000    ? 1000000000
                : product < -1000000000 ? -1000000000
                                        : static_cast<int32_t>(product);
    return static_cast<float>(v);
}

// Both passes over weighted, dequantised coefficients in[row k][vector], into `out` (row by row,
// the integer samples as floats): columns first, then rows, the intermediate values truncated to
// integers as the reference does.
template <int32_t N, bool kClamp>
LQ_ALWAYS_INLINE void transform_block(const typename Lanes<N>::Floats (&in)[8][8 / N], float* out) {
    typedef typename Lanes<N>::Floats F;
    constexpr int32_t kPerRow = 8 / N;
    F columns[8][kPerRow]; // [row][vector of the columns]
    for (int32_t h = 0; h < kPerRow; ++h) {
        F lanes[8];
        F result[8];
        for (int32_t k = 0; k < 8; ++k)
            lanes[k] = in[k][h];
        idct_1d<N, kClamp>(lanes, result);
        for (int32_t n = 0; n < 8; ++n)
            columns[n][h] = result[n];
    }
    // Rows: input k of row y is columns[y][k]; after the transpose the lanes are the rows.
    F by_column[8][kPerRow]; // [column k][vector of the rows]
    transpose(columns, by_column);
    F rows[8][kPerRow]; // [pixel column][vector of the rows]
    for (int32_t h = 0; h < kPerRow; ++h) {
        F lanes[8];
        F result[8];
        for (int32_t k = 0; k < 8; ++k)
            lanes[k] = by_column[k][h] * kIdctWeight[k];
        idct_1d<N, kClamp>(lanes, result);
        for (int32_t n = 0; n < 8; ++n)
            rows[n][h] = result[n];
    }
    F pixels[8][kPerRow]; // [pixel row][vector]
    transpose(rows, pixels);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t h = 0; h < kPerRow; ++h)
            store(out + y * 8 + h * N, pixels[y][h]);
    }
}

// Dequantises `coef` with `quant` (natural order) and transforms it into `out`.
template <int32_t N>
LQ_ALWAYS_INLINE void reconstruct_block(const int32_t* coef, const uint16_t* quant,
                                        const float* quant_float, BlockShape shape, float* out) {
    typedef typename Lanes<N>::Floats F;
    typedef typename Lanes<N>::Ints I;
    constexpr int32_t kPerRow = 8 / N;
    if (shape == BlockShape::Unknown) {
        uint32_t ac = 0;
        for (int32_t i = 1; i < 64; ++i)
            ac |= static_cast<uint32_t>(coef[i]);
        if (ac == 0)
            shape = BlockShape::DcOnly;
        else if (coefficients_small(coef))
            shape = BlockShape::Small;
    }
    if (shape == BlockShape::DcOnly) {
        // Only the DC coefficient: every sum in both passes adds or subtracts exact zeros, so
        // each pass leaves its one input, weighted and truncated, in every output.
        float dc = dequantised_exact(coef[0], quant[0]) * kIdctWeight[0];
        int32_t column = truncate_clamped(dc);
        F value = splat<F>(
            static_cast<float>(truncate_clamped(static_cast<float>(column) * kIdctWeight[0])));
        for (int32_t i = 0; i < 64; i += N)
            store(out + i, value);
        return;
    }
    F in[8][kPerRow]; // [row k][vector]: the columns pass runs on each vector
    if (shape == BlockShape::Tiny || shape == BlockShape::Small) {
        for (int32_t k = 0; k < 8; ++k) {
            for (int32_t h = 0; h < kPerRow; ++h) {
                F v = __builtin_convertvector(load<I>(coef + k * 8 + h * N), F) *
                      load<F>(quant_float + k * 8 + h * N);
                in[k][h] = (shape == BlockShape::Tiny ? v : clamped_lanes(v)) * kIdctWeight[k];
            }
        }
        if (shape == BlockShape::Tiny) {
            transform_block<N, false>(in, out);
            return;
        }
    } else {
        for (int32_t k = 0; k < 8; ++k) {
            for (int32_t h = 0; h < kPerRow; ++h) {
                for (int32_t x = 0; x < N; ++x) {
                    in[k][h][x] =
                        dequantised_exact(coef[k * 8 + h * N + x], quant[k * 8 + h * N + x]) *
                        kIdctWeight[k];
                }
            }
        }
    }
    transform_block<N, true>(in, out);
}

// ---------------------------------------------------------------------------------------------
// The MCU row window and colour conversion.

// The reconstructed blocks of one MCU row, their samples as floats.
struct Window {
    float* luma;      // mcu_v rows of blocks_across blocks, 64 samples each
    float* chroma[2]; // one block per MCU for components 1 and 2
};

inline float* luma_block(const JpegDecoder* d, const Window* w, int32_t row, int32_t bx) {
    return w->luma + (static_cast<int64_t>(row) * d->blocks_across + bx) * 64;
}

// Truncation and clamping to 0..255 in one: equal to truncating and then clamping, for every
// finite value.
template <int32_t N>
LQ_ALWAYS_INLINE typename Lanes<N>::Ints byte_lanes(typename Lanes<N>::Floats value) {
    typedef typename Lanes<N>::Floats F;
    const F zero = splat<F>(0.0f);
    const F top = splat<F>(255.0f);
    value = value < zero ? zero : value;
    value = value > top ? top : value;
    return __builtin_convertvector(value, typename Lanes<N>::Ints);
}

// N pixels in memory order R, G, B, A with A = 255.
template <typename I> LQ_ALWAYS_INLINE I pack_pixels(I r, I g, I b) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return (r << 24) | (g << 16) | (b << 8) | 0xFF;
#else
    return r | (g << 8) | (b << 16) | static_cast<int32_t>(0xFF000000u);
#endif
}

// Y, Cb and Cr of N pixels to R, G, B.
template <int32_t N>
LQ_ALWAYS_INLINE typename Lanes<N>::Ints colour_pixels(typename Lanes<N>::Floats y,
                                                       typename Lanes<N>::Floats u,
                                                       typename Lanes<N>::Floats v) {
    typedef typename Lanes<N>::Floats F;
    const F offset = splat<F>(128.0f);
    auto r = byte_lanes<N>(y + v * 1.402f + offset);
    auto g = byte_lanes<N>(y - u * 0.344f - v * 0.714f + offset);
    auto b = byte_lanes<N>(y + u * 1.772f + offset);
    return pack_pixels(r, g, b);
}

template <int32_t N>
LQ_ALWAYS_INLINE typename Lanes<N>::Ints grey_pixels(typename Lanes<N>::Floats y) {
    // Cb = Cr = 0: each channel is Y + 128 (the products of 0 add nothing).
    auto v = byte_lanes<N>(y + splat<typename Lanes<N>::Floats>(128.0f));
    return pack_pixels(v, v, v);
}

// The columns [begin, end) of a row.
struct Span {
    int32_t begin;
    int32_t end;
};

// Eight pixels (in one or two vectors) into a row from column x, within the span.
template <int32_t N>
LQ_ALWAYS_INLINE void store_pixels(uint8_t* row, int32_t x,
                                   const typename Lanes<N>::Ints (&px)[8 / N], Span span) {
    if (x >= span.begin && x + 8 <= span.end) {
        for (int32_t h = 0; h < 8 / N; ++h)
            store(row + static_cast<int64_t>(x + h * N) * 4, px[h]);
        return;
    }
    for (int32_t i = 0; i < 8; ++i) {
        if (x + i < span.begin || x + i >= span.end) continue;
        uint32_t pixel = static_cast<uint32_t>(px[i / N][i % N]);
        std::memcpy(row + static_cast<int64_t>(x + i) * 4, &pixel, 4);
    }
}

// Eight chroma samples for the eight pixels of a luma block row: the chroma row's own eight
// (H = 1), or four of them each repeated (H = 2, `half` 0 or 4 picks which four).
template <int32_t N>
LQ_ALWAYS_INLINE void chroma_lanes(const float* row, int32_t mcu_h, int32_t half,
                                   typename Lanes<N>::Floats (&out)[8 / N]) {
    if (mcu_h == 1) {
        for (int32_t h = 0; h < 8 / N; ++h)
            out[h] = load<typename Lanes<N>::Floats>(row + h * N);
        return;
    }
    Lanes<4>::Floats c = load<Lanes<4>::Floats>(row + half);
    if constexpr (N == 4) {
        out[0] = __builtin_shufflevector(c, c, 0, 0, 1, 1);
        out[1] = __builtin_shufflevector(c, c, 2, 2, 3, 3);
    } else {
        out[0] = __builtin_shufflevector(c, c, 0, 0, 1, 1, 2, 2, 3, 3);
    }
}

// Converts the pixel rows of MCU row `my` into the target, eight pixels of a block row at a
// time: Y from the row's blocks, Cb and Cr from the MCU's chroma blocks, each chroma sample
// repeated over its H x V pixels.
template <int32_t N>
LQ_ALWAYS_INLINE void convert_rows(const JpegDecoder* d, const Window* w, int32_t my,
                                   const PixelTarget* target, Span columns, Span rows) {
    typedef typename Lanes<N>::Floats F;
    typedef typename Lanes<N>::Ints I;
    constexpr int32_t kPerRow = 8 / N;
    int32_t mcu_rows = 8 * d->mcu_v;
    int32_t y0 = my * mcu_rows;
    int32_t first = rows.begin > y0 ? rows.begin - y0 : 0;
    int32_t last = rows.end - y0 < mcu_rows ? rows.end - y0 : mcu_rows;
    int32_t bx_begin = columns.begin / 8;
    int32_t bx_end = (columns.end + 7) / 8;
    for (int32_t row = first; row < last; ++row) {
        uint8_t* out = target->pixels + static_cast<int64_t>(y0 + row) * target->stride_bytes;
        int32_t chroma_row = (row / d->mcu_v) * 8;
        for (int32_t bx = bx_begin; bx < bx_end; ++bx) {
            const float* ys = luma_block(d, w, row >> 3, bx) + (row & 7) * 8;
            I px[kPerRow];
            if (d->component_count == 1) {
                for (int32_t h = 0; h < kPerRow; ++h)
                    px[h] = grey_pixels<N>(load<F>(ys + h * N));
                store_pixels<N>(out, bx * 8, px, columns);
                continue;
            }
            int32_t mx = bx / d->mcu_h;
            int32_t half = (bx % 2) * 4;
            F u[kPerRow];
            F v[kPerRow];
            chroma_lanes<N>(w->chroma[0] + static_cast<int64_t>(mx) * 64 + chroma_row, d->mcu_h,
                            half, u);
            chroma_lanes<N>(w->chroma[1] + static_cast<int64_t>(mx) * 64 + chroma_row, d->mcu_h,
                            half, v);
            for (int32_t h = 0; h < kPerRow; ++h)
                px[h] = colour_pixels<N>(load<F>(ys + h * N), u[h], v[h]);
            store_pixels<N>(out, bx * 8, px, columns);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The scan.

// One block of component `ci`: its coefficients, decoded into a cleared local block (only one
// scan is ever decoded, so a refinement finds nothing from earlier scans), then reconstructed
// into `out` at once.
template <int32_t N> LQ_ALWAYS_INLINE bool decode_block(ScanState* s, int32_t ci, float* out) {
    int32_t coef[64];
    std::memset(coef, 0, sizeof(coef));
    BlockShape shape;
    if (!decode_coefficients(s, &s->d->components[ci], coef, &shape)) return false;
    const JpegDecoder* d = s->d;
    reconstruct_block<N>(coef, d->quant[d->components[ci].quant], s->quant[ci], shape, out);
    return true;
}

// After every `restart_interval` MCUs the encoder pads to a byte boundary and writes a restart
// marker (which the reader passes over); predictions start again from 0.
struct RestartCounter {
    int32_t count;
};

inline void after_mcu(ScanState* s, RestartCounter* counter) {
    JpegDecoder* d = s->d;
    ++counter->count;
    if (d->restart_interval > 0 && counter->count % d->restart_interval == 0) {
        align_to_byte(s->reader.buffer);
        for (int32_t i = 0; i < d->component_count; ++i)
            d->components[i].dc_prediction = 0;
        d->eob_run = 0;
    }
}

// The blocks of MCU row `my` into the window. A scan of several components is interleaved:
// each MCU holds H x V blocks of the first component (row by row) and one block of each other.
// A scan of one component is not: its MCU is a single block and the blocks come in rows across
// that component alone (8 pixel rows of the first component, or 8 rows of chroma samples, which
// is one MCU row).
template <int32_t N>
LQ_ALWAYS_INLINE bool decode_row(ScanState* s, Window* w, RestartCounter* counter, int32_t my) {
    JpegDecoder* d = s->d;
    if (d->scan_count == 1) {
        int32_t ci = d->scan_components[0];
        if (ci == 0) {
            int32_t across = (d->width + 7) / 8;
            int32_t down = (d->height + 7) / 8;
            for (int32_t row = 0; row < d->mcu_v; ++row) {
                int32_t by = my * d->mcu_v + row;
                if (by >= down) {
                    // Below the component's last block row: no coefficients.
                    std::memset(luma_block(d, w, row, 0), 0,
                                static_cast<size_t>(d->blocks_across) * 64 * sizeof(float));
                    continue;
                }
                for (int32_t bx = 0; bx < across; ++bx) {
                    if (!decode_block<N>(s, 0, luma_block(d, w, row, bx))) return false;
                    after_mcu(s, counter);
                }
            }
            return true;
        }
        int32_t across = d->blocks_across / d->mcu_h;
        for (int32_t bx = 0; bx < across; ++bx) {
            if (!decode_block<N>(s, ci, w->chroma[ci - 1] + static_cast<int64_t>(bx) * 64))
                return false;
            after_mcu(s, counter);
        }
        return true;
    }
    int32_t mcus_across = d->blocks_across / d->mcu_h;
    for (int32_t mx = 0; mx < mcus_across; ++mx) {
        for (int32_t i = 0; i < d->scan_count; ++i) {
            int32_t ci = d->scan_components[i];
            if (ci != 0) {
                if (!decode_block<N>(s, ci, w->chroma[ci - 1] + static_cast<int64_t>(mx) * 64)) {
                    return false;
                }
                continue;
            }
            for (int32_t y = 0; y < d->mcu_v; ++y) {
                for (int32_t x = 0; x < d->mcu_h; ++x) {
                    if (!decode_block<N>(s, 0, luma_block(d, w, y, mx * d->mcu_h + x)))
                        return false;
                }
            }
        }
        after_mcu(s, counter);
    }
    return true;
}

// The scan must end at a marker: after the padding bits of the last byte used comes 0xFF.
bool scan_ends_at_marker(BitReader* r) {
    align_to_byte(r->buffer);
    int32_t unused = (r->buffer.count - r->buffer.padding) / 8;
    int32_t used = r->fetched - unused;
    int32_t after = used > 0 ? r->ends[(used - 1) % kEndRing] : r->start;
    return after < r->size && r->data[after] == 0xFF;
}

void prepare_scan(JpegDecoder* d, ScanState* s) {
    s->d = d;
    BitReader* r = &s->reader;
    *r = BitReader{};
    r->data = d->data;
    r->size = d->size;
    r->position = d->byte_position;
    r->start = d->byte_position;
    for (int32_t i = 0; i < 4; ++i) {
        if (d->dc_tables[i].defined != 0) build_fast_huffman(&d->dc_tables[i], &s->dc[i]);
        if (d->ac_tables[i].defined != 0) {
            build_fast_huffman(&d->ac_tables[i], &s->ac[i]);
            build_coefficients(&s->ac[i]);
        }
    }
    for (int32_t c = 0; c < d->component_count; ++c) {
        const uint16_t* quant = d->quant[d->components[c].quant];
        int32_t largest = 0;
        for (int32_t i = 0; i < 64; ++i) {
            s->quant[c][i] = static_cast<float>(quant[i]);
            if (i > 0 && quant[i] > largest) largest = quant[i];
        }
        s->dc_quant[c] = quant[0];
        s->ac_tiny[c] = int64_t{1023} * largest <= kTinyProduct ? 1 : 0;
    }
}

// The MCU rows, each decoded into the window and converted into the target.
template <int32_t N>
LQ_ALWAYS_INLINE bool decode_rows(ScanState* s, Window* w, const PixelTarget* target, Span columns,
                                  Span rows) {
    JpegDecoder* d = s->d;
    RestartCounter counter{0};
    int32_t mcus_down = d->blocks_down / d->mcu_v;
    for (int32_t my = 0; my < mcus_down; ++my) {
        if (!decode_row<N>(s, w, &counter, my) || used_padding(s->reader.buffer)) return false;
        if (columns.begin < columns.end) convert_rows<N>(d, w, my, target, columns, rows);
    }
    return true;
}

bool decode_rows_baseline(ScanState* s, Window* w, const PixelTarget* target, Span columns,
                          Span rows) {
    return decode_rows<4>(s, w, target, columns, rows);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LQ_JPEG_AVX2 1
__attribute__((target("avx2"))) bool
decode_rows_avx2(ScanState* s, Window* w, const PixelTarget* target, Span columns, Span rows) {
    return decode_rows<8>(s, w, target, columns, rows);
}
#endif

#ifdef LQ_JPEG_AVX2
// Which copy of the MCU row code runs: the AVX2 one where the processor has it, unless the
// caller asked for the baseline one.
bool use_avx2(const JpegDecoder* d) {
    return d->baseline_only == 0 && __builtin_cpu_supports("avx2") != 0;
}
#endif

bool decode_image(JpegDecoder* d, Window* w, const PixelTarget* target, Span columns, Span rows) {
    ScanState s;
    prepare_scan(d, &s);
    bool ok;
#ifdef LQ_JPEG_AVX2
    if (use_avx2(d)) {
        ok = decode_rows_avx2(&s, w, target, columns, rows);
    } else {
        ok = decode_rows_baseline(&s, w, target, columns, rows);
    }
#else
    ok = decode_rows_baseline(&s, w, target, columns, rows);
#endif
    return ok && scan_ends_at_marker(&s.reader);
}

} // namespace

int32_t jpeg_read_headers(JpegDecoder* decoder, const uint8_t* data, int32_t size) {
    JpegDecoder* d = decoder;
    mem_fill(d, 0, sizeof(JpegDecoder));
    d->data = data;
    d->size = size;
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
    if (!jpeg_parse_headers(d)) return 0;
    d->headers_read = 1;
    return 1;
}

int32_t jpeg_decode_pixels(MemoryPool* pool, JpegDecoder* decoder, const PixelTarget* target) {
    JpegDecoder* d = decoder;
    if (d->headers_read == 0) return 0;
    d->headers_read = 0; // the scan's state is used up
    d->pool = pool;

    // What the target takes: the image's pixels inside its clip rectangle.
    auto limit = [](int32_t low, int32_t high, int32_t size, int32_t image) {
        Span span{low > 0 ? low : 0, high + 1};
        if (span.end > size) span.end = size;
        if (span.end > image) span.end = image;
        if (span.begin > span.end) span.begin = span.end;
        return span;
    };
    Span columns{0, 0};
    Span rows{0, 0};
    if (target != nullptr && target->pixels != nullptr) {
        columns = limit(target->clip_left, target->clip_right, target->width, d->width);
        rows = limit(target->clip_top, target->clip_bottom, target->height, d->height);
        if (rows.begin >= rows.end) columns = Span{0, 0};
    }

    // The window: one MCU row of reconstructed blocks.
    int64_t luma = static_cast<int64_t>(d->blocks_across) * d->mcu_v * 64;
    int64_t chroma = static_cast<int64_t>(d->blocks_across / d->mcu_h) * 64;
    float* window = static_cast<float*>(quiet_alloc(pool, (luma + 2 * chroma) * 4));
    if (window == nullptr) return 0;
    // Blocks the scan never reaches stay zero, as their transform would be.
    std::memset(window, 0, static_cast<size_t>(luma + 2 * chroma) * 4);
    Window w;
    w.luma = window;
    w.chroma[0] = w.luma + luma;
    w.chroma[1] = w.chroma[0] + chroma;
    int32_t ok = decode_image(d, &w, target, columns, rows) ? 1 : 0;
    pool_free(pool, window);
    return ok;
}

} // namespace lq
