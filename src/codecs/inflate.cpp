#include "codecs/inflate.h"

#include <bit>
#include <cstring>

#include "codecs/deflate_format.h"
#include "codecs/quiet_pool.h"

namespace lq {

namespace {

// Format notes: a deflate stream is a sequence of bits taken from each byte least significant
// bit first. Fixed-size fields are read least significant bit first too, but Huffman codes are
// packed starting with their most significant bit, so the lookup tables are indexed by the
// code's bits reversed: the next input bits, as they come.
//
// Reading past the end of the input yields zero bits. Whatever uses them fails later (a code
// needs a bit that is not there), so the fast loop only runs while whole words of real input
// remain, and the careful loop near the end checks every step against the input's size.

using deflate::kCodeLengthOrder;
using deflate::kDistanceBase;
using deflate::kDistanceExtra;
using deflate::kLengthBase;
using deflate::kLengthExtra;
using deflate::kMaxCodeBits;

// ---------------------------------------------------------------------------------------------
// Input.

struct BitInput {
    const uint8_t* data;
    int64_t size;  // bytes
    int64_t next;  // next byte to load; beyond `size` the loaded bytes are zero
    uint64_t bits; // loaded and not yet used, the next bit lowest; bits above `count` are either
                   // zero or the true bits that follow
    int32_t count;
};

inline uint64_t load_le64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline int64_t input_position(const BitInput* in) {
    return in->next * 8 - in->count;
}

inline bool bits_left(const BitInput* in, int32_t count) {
    return input_position(in) + count <= in->size * 8;
}

// At least 56 bits in the buffer afterwards.
inline void refill(BitInput* in) {
    if (in->next + 8 <= in->size) {
        in->bits |= load_le64(in->data + in->next) << in->count;
        in->next += (63 - in->count) >> 3;
        in->count |= 56;
        return;
    }
    while (in->count <= 56) {
        uint64_t byte = in->next < in->size ? in->data[in->next] : 0;
        in->bits |= byte << in->count;
        ++in->next;
        in->count += 8;
    }
}

inline void consume(BitInput* in, int32_t count) {
    in->bits >>= count;
    in->count -= count;
}

inline uint32_t peek(const BitInput* in, int32_t count) {
    return static_cast<uint32_t>(in->bits & ((uint64_t{1} << count) - 1));
}

void start_input(BitInput* in, const uint8_t* data, int32_t size, int64_t position) {
    in->data = data;
    in->size = size;
    in->next = position >> 3;
    in->bits = 0;
    in->count = 0;
    refill(in);
    consume(in, static_cast<int32_t>(position & 7));
}

// Bits beyond the end read as 0, as in the reference.
uint32_t read_bits(BitInput* in, int32_t count) {
    if (in->count < count) refill(in);
    uint32_t value = peek(in, count);
    consume(in, count);
    return value;
}

// ---------------------------------------------------------------------------------------------
// Lookup tables.
//
// An entry is one 32-bit word: the code length in bits 0-7, what it means in bits 8-15 and a
// value in bits 16-31. A first-level entry of a code longer than the first level links to a
// second-level table indexed by the next kSubBits input bits.

constexpr int32_t kRootBits = 10;
constexpr int32_t kSubBits = kMaxCodeBits - kRootBits;
constexpr uint32_t kRootMask = (1u << kRootBits) - 1;
constexpr uint32_t kSubMask = (1u << kSubBits) - 1;

enum EntryKind : uint32_t {
    kLiteral = 0,
    kBase = 16,     // a length or a distance: the value is the base, kind - kBase its extra bits
    kEnd = 64,      // end of block
    kIgnore = 65,   // literal/length symbols 286 and 287: part of the code, meaning nothing
    kLink = 96,     // the value is the second-level table's offset
    kInvalid = 128, // no code, or distance symbols 30 and 31
};

constexpr uint32_t entry(uint32_t kind, uint32_t value, uint32_t length) {
    return length | (kind << 8) | (value << 16);
}
inline uint32_t entry_length(uint32_t e) {
    return e & 0xFF;
}
inline uint32_t entry_kind(uint32_t e) {
    return (e >> 8) & 0xFF;
}
inline uint32_t entry_value(uint32_t e) {
    return e >> 16;
}

// First level plus room for a second-level table under every first-level entry a code could
// reach (at most one per symbol).
constexpr int32_t kLiteralSymbols = 288;
constexpr int32_t kDistanceSymbols = 32;
struct LiteralTable {
    uint32_t entries[(1 << kRootBits) + kLiteralSymbols * (1 << kSubBits)];
};
struct DistanceTable {
    uint32_t entries[(1 << kRootBits) + kDistanceSymbols * (1 << kSubBits)];
};

constexpr int32_t kLiteralTreeNodes = 576;
constexpr int32_t kDistanceTreeNodes = 60;
constexpr int32_t kCodeLengthTreeNodes = 38;

uint32_t literal_entry(int32_t symbol, uint32_t length) {
    if (symbol < 256) return entry(kLiteral, static_cast<uint32_t>(symbol), length);
    if (symbol == 256) return entry(kEnd, 0, length);
    if (symbol > 285) return entry(kIgnore, 0, length);
    int32_t i = symbol - 257;
    return entry(kBase + kLengthExtra[i], kLengthBase[i], length);
}

uint32_t distance_entry(int32_t symbol, uint32_t length) {
    if (symbol > 29) return entry(kInvalid, 0, length);
    return entry(kBase + kDistanceExtra[symbol], kDistanceBase[symbol], length);
}

// The symbol itself, for the code-length code.
uint32_t plain_entry(int32_t symbol, uint32_t length) {
    return entry(kLiteral, static_cast<uint32_t>(symbol), length);
}

uint32_t reverse_bits(uint32_t code, int32_t length) {
    uint32_t r = 0;
    for (int32_t i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1u);
        code >>= 1;
    }
    return r;
}

// Fills `table` for a code that inflate_code_usable accepted. Codes are canonical (RFC 1951,
// 3.2.2): shorter codes first, consecutive values within one length, in increasing symbol order.
void build_table(const uint8_t* lengths, int32_t count, uint32_t (*meaning)(int32_t, uint32_t),
                 uint32_t* table) {
    int32_t length_count[kMaxCodeBits + 1] = {};
    for (int32_t i = 0; i < count; ++i)
        ++length_count[lengths[i]];
    uint32_t next_code[kMaxCodeBits + 1] = {};
    length_count[0] = 0;
    for (int32_t bits = 2; bits <= kMaxCodeBits; ++bits) {
        next_code[bits] = (next_code[bits - 1] + length_count[bits - 1]) * 2;
    }
    const uint32_t invalid = entry(kInvalid, 0, 0);
    for (int32_t i = 0; i < (1 << kRootBits); ++i)
        table[i] = invalid;
    uint32_t sub_used = 1u << kRootBits;
    for (int32_t symbol = 0; symbol < count; ++symbol) {
        int32_t length = lengths[symbol];
        if (length == 0) continue;
        uint32_t code = reverse_bits(next_code[length]++, length);
        uint32_t e = meaning(symbol, static_cast<uint32_t>(length));
        if (length <= kRootBits) {
            for (uint32_t i = code; i < (1u << kRootBits); i += 1u << length)
                table[i] = e;
            continue;
        }
        uint32_t root = code & kRootMask;
        if (entry_kind(table[root]) != kLink) {
            table[root] = entry(kLink, sub_used, kRootBits);
            for (uint32_t i = 0; i < (1u << kSubBits); ++i)
                table[sub_used + i] = invalid;
            sub_used += 1u << kSubBits;
        }
        uint32_t* sub = table + entry_value(table[root]);
        int32_t rest = length - kRootBits;
        for (uint32_t i = code >> kRootBits; i < (1u << kSubBits); i += 1u << rest)
            sub[i] = e;
    }
}

// The entry of the next code; its length may exceed the bits left in the input.
inline uint32_t lookup(const BitInput* in, const uint32_t* table) {
    uint32_t e = table[in->bits & kRootMask];
    if (entry_kind(e) == kLink) e = table[entry_value(e) + ((in->bits >> kRootBits) & kSubMask)];
    return e;
}

// A code, checked against the end of the input: false for no code or one that runs past it.
bool decode_checked(BitInput* in, const uint32_t* table, uint32_t* e) {
    if (in->count < kMaxCodeBits) refill(in);
    *e = lookup(in, table);
    if (entry_kind(*e) == kInvalid && entry_length(*e) == 0) return false;
    if (!bits_left(in, static_cast<int32_t>(entry_length(*e)))) return false;
    consume(in, static_cast<int32_t>(entry_length(*e)));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Output. The buffer grows to the smallest power of two above what is needed, as
// membuf_append grows it.

struct Output {
    MemoryBuffer* buffer;
    uint8_t* data;
    int64_t used;
    int64_t capacity;
};

bool grow(Output* out, int64_t needed) {
    int64_t size = 2;
    while (size <= needed)
        size *= 2;
    if (size >= (int64_t{1} << 31)) return false;
    uint8_t* data =
        static_cast<uint8_t*>(pool_alloc(out->buffer->pool, static_cast<int32_t>(size)));
    if (data == nullptr) return false;
    MemoryBuffer* b = out->buffer;
    if (b->data != nullptr) {
        std::memcpy(data, b->data, static_cast<size_t>(out->used));
        if (b->alloc_size != 0) pool_free(b->pool, b->data);
    }
    b->data = data;
    b->alloc_size = static_cast<int32_t>(size);
    out->data = data;
    out->capacity = size;
    return true;
}

inline bool make_room(Output* out, int64_t count) {
    return out->used + count <= out->capacity || grow(out, out->used + count);
}

// ---------------------------------------------------------------------------------------------
// Blocks.

// Stored block: skip to the byte boundary, then LEN and its one's complement NLEN (16 bits
// each, little-endian) and LEN raw bytes.
bool inflate_stored(const uint8_t* data, int32_t size, int64_t* position, Output* out) {
    int64_t o = (*position + 7) / 8;
    if (o + 4 > static_cast<int64_t>(size)) return false;
    uint32_t len = data[o] | (static_cast<uint32_t>(data[o + 1]) << 8);
    uint32_t nlen = data[o + 2] | (static_cast<uint32_t>(data[o + 3]) << 8);
    if (len + nlen != 0xFFFF) return false;
    if (o + 4 + len > static_cast<int64_t>(size)) return false;
    if (len > 0) {
        if (!make_room(out, len)) return false;
        std::memcpy(out->data + out->used, data + o + 4, len);
        out->used += len;
    }
    *position = (o + 4 + len) * 8;
    return true;
}

struct BlockTables {
    LiteralTable literal;
    DistanceTable distance;
};

void build_fixed_tables(BlockTables* t) {
    uint8_t lengths[kLiteralSymbols];
    for (int32_t i = 0; i < kLiteralSymbols; ++i)
        lengths[i] = deflate::fixed_literal_length(i);
    uint8_t distance_lengths[30];
    for (int32_t i = 0; i < 30; ++i)
        distance_lengths[i] = deflate::kFixedDistanceLength;
    build_table(lengths, kLiteralSymbols, literal_entry, t->literal.entries);
    build_table(distance_lengths, 30, distance_entry, t->distance.entries);
}

// Dynamic block header: HLIT, HDIST and HCLEN, the code-length code, then the literal/length and
// distance code lengths as one run-length coded sequence (repeats may cross from one to the
// other). Every limit and every reading past the end is the reference decoder's.
bool build_dynamic_tables(BitInput* in, BlockTables* t) {
    if ((input_position(in) + 14) / 8 >= in->size - 2) return false;
    int32_t hlit = static_cast<int32_t>(read_bits(in, 5)) + 257;
    int32_t hdist = static_cast<int32_t>(read_bits(in, 5)) + 1;
    int32_t hclen = static_cast<int32_t>(read_bits(in, 4)) + 4;

    uint8_t code_length_lengths[19] = {};
    for (int32_t i = 0; i < hclen; ++i) {
        code_length_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(read_bits(in, 3));
    }
    if (inflate_code_usable(code_length_lengths, 19, kCodeLengthTreeNodes) == 0) return false;
    // The code-length code is at most 7 bits long: one level suffices.
    uint32_t code_length_table[1 << kRootBits];
    build_table(code_length_lengths, 19, plain_entry, code_length_table);

    uint8_t lengths[kLiteralSymbols + kDistanceSymbols] = {};
    int32_t total = hlit + hdist;
    int32_t i = 0;
    while (i < total) {
        uint32_t e;
        if (!decode_checked(in, code_length_table, &e)) return false;
        uint32_t symbol = entry_value(e);
        if (symbol < 16) {
            lengths[i++] = static_cast<uint8_t>(symbol);
        } else if (symbol == 16) {
            // Repeat the previous length: there must be one, and the run must fit.
            if (i == 0 || !bits_left(in, 2)) return false;
            int32_t repeat = 3 + static_cast<int32_t>(read_bits(in, 2));
            if (i + repeat > total) return false;
            uint8_t previous = lengths[i - 1];
            for (int32_t k = 0; k < repeat; ++k)
                lengths[i++] = previous;
        } else {
            // Runs of zeros stop at the end of the sequence; input that ends inside their extra
            // bits ends the sequence where it stands (the rest stays 0).
            int32_t extra = symbol == 17 ? 3 : 7;
            if (!bits_left(in, extra)) break;
            int32_t repeat = (symbol == 17 ? 3 : 11) + static_cast<int32_t>(read_bits(in, extra));
            if (repeat > total - i) repeat = total - i;
            i += repeat;
        }
    }
    if (inflate_code_usable(lengths, hlit, kLiteralTreeNodes) == 0 ||
        inflate_code_usable(lengths + hlit, hdist, kDistanceTreeNodes) == 0) {
        return false;
    }
    build_table(lengths, hlit, literal_entry, t->literal.entries);
    build_table(lengths + hlit, hdist, distance_entry, t->distance.entries);
    return true;
}

// Copies a match of `length` bytes from `distance` back. The fast form may write up to 15 bytes
// beyond the match, which the caller has room for.
inline void copy_match(uint8_t* dst, uint32_t distance, uint32_t length) {
    const uint8_t* src = dst - distance;
    if (distance >= 16) {
        for (uint32_t k = 0; k < length; k += 16)
            std::memcpy(dst + k, src + k, 16);
    } else if (distance == 1) {
        std::memset(dst, src[0], length);
    } else if (distance >= 8) {
        for (uint32_t k = 0; k < length; k += 8)
            std::memcpy(dst + k, src + k, 8);
    } else {
        // The first 8 bytes one by one; from there on the bytes repeat with a period that is a
        // multiple of the distance and at least 8, so 8-byte pieces never overlap their source.
        uint32_t head = length < 8 ? length : 8;
        for (uint32_t k = 0; k < head; ++k)
            dst[k] = src[k];
        uint32_t period = (8 + distance - 1) / distance * distance;
        for (uint32_t k = 8; k < length; k += 8)
            std::memcpy(dst + k, dst + k - period, 8);
    }
}

// Room the fast loop keeps in the output for one symbol: the longest match and the overrun of
// copy_match.
constexpr int64_t kFastOutputRoom = 258 + 16;
// Input the fast loop keeps ahead: a refill loads 8 bytes, one symbol takes at most 48 bits.
constexpr int64_t kFastInputRoom = 16;

enum class Step { Next, End, Fail };

// One literal/length symbol and its match, checked at every read against the end of the input
// and growing the output exactly as needed.
Step careful_step(BitInput* in, const BlockTables* t, Output* out) {
    uint32_t e;
    if (!decode_checked(in, t->literal.entries, &e)) return Step::Fail;
    uint32_t kind = entry_kind(e);
    if (kind == kLiteral) {
        if (!make_room(out, 1)) return Step::Fail;
        out->data[out->used++] = static_cast<uint8_t>(entry_value(e));
        return Step::Next;
    }
    if (kind == kEnd) return Step::End;
    if (kind == kIgnore) return Step::Next;
    uint32_t length = entry_value(e) + read_bits(in, static_cast<int32_t>(kind - kBase));
    if (!decode_checked(in, t->distance.entries, &e)) return Step::Fail;
    kind = entry_kind(e);
    if (kind == kInvalid) return Step::Fail;
    uint32_t distance = entry_value(e) + read_bits(in, static_cast<int32_t>(kind - kBase));
    // The extra bits must have been there: a stream that ends inside them fails.
    if (!bits_left(in, 0)) return Step::Fail;
    if (distance > out->used || !make_room(out, length)) return Step::Fail;
    uint8_t* dst = out->data + out->used;
    const uint8_t* src = dst - distance;
    for (uint32_t k = 0; k < length; ++k)
        dst[k] = src[k];
    out->used += length;
    return Step::Next;
}

// The codes of a Huffman block, up to its end-of-block code.
bool decode_codes(BitInput* in, const BlockTables* t, Output* out) {
    const uint32_t* literal = t->literal.entries;
    const uint32_t* distance_table = t->distance.entries;
    for (;;) {
        if (in->next + kFastInputRoom > in->size || out->capacity - out->used < kFastOutputRoom) {
            Step step = careful_step(in, t, out);
            if (step == Step::Next) continue;
            return step == Step::End;
        }
        // Fast: every bit in the buffer is real input and the output has room.
        refill(in);
        uint32_t e = lookup(in, literal);
        consume(in, static_cast<int32_t>(entry_length(e)));
        uint32_t kind = entry_kind(e);
        if (kind == kLiteral) {
            out->data[out->used++] = static_cast<uint8_t>(entry_value(e));
            // A second literal fits the bits still in the buffer.
            e = lookup(in, literal);
            if (entry_kind(e) != kLiteral) continue;
            consume(in, static_cast<int32_t>(entry_length(e)));
            out->data[out->used++] = static_cast<uint8_t>(entry_value(e));
            continue;
        }
        if (kind >= kEnd) {
            if (kind == kEnd) return true;
            if (kind == kIgnore) continue;
            return false;
        }
        int32_t extra = static_cast<int32_t>(kind - kBase);
        uint32_t length = entry_value(e) + peek(in, extra);
        consume(in, extra);
        e = lookup(in, distance_table);
        kind = entry_kind(e);
        if (kind == kInvalid) return false;
        consume(in, static_cast<int32_t>(entry_length(e)));
        extra = static_cast<int32_t>(kind - kBase);
        uint32_t distance = entry_value(e) + peek(in, extra);
        consume(in, extra);
        if (distance > out->used) return false;
        copy_match(out->data + out->used, distance, length);
        out->used += length;
    }
}

bool inflate_huffman(const uint8_t* data, int32_t size, int64_t* position, int32_t block_type,
                     Output* out) {
    BitInput in;
    start_input(&in, data, size, *position);
    BlockTables tables;
    if (block_type == 1) {
        build_fixed_tables(&tables);
    } else if (!build_dynamic_tables(&in, &tables)) {
        return false;
    }
    if (!decode_codes(&in, &tables, out)) return false;
    *position = input_position(&in);
    return true;
}

bool inflate_one(const uint8_t* data, int32_t size, int64_t* position, int32_t block_type,
                 MemoryBuffer* output) {
    Output out{output, output->data, output->used_size, output->alloc_size};
    if (output->data != nullptr && output->alloc_size == 0) {
        // A buffer that does not own its bytes gets a copy before anything is added.
        out.capacity = 0;
    }
    bool ok = false;
    if (block_type == 0) {
        ok = inflate_stored(data, size, position, &out);
    } else if (block_type == 1 || block_type == 2) {
        ok = inflate_huffman(data, size, position, block_type, &out);
    }
    if (ok) {
        output->used_size = static_cast<int32_t>(out.used);
        output->cursor_mark = 0;
    }
    return ok;
}

} // namespace

int32_t inflate_code_usable(const uint8_t* lengths, int32_t count, int32_t max_nodes) {
    if (count < 0) return 0;
    int32_t length_count[kMaxCodeBits + 1] = {};
    for (int32_t i = 0; i < count; ++i) {
        if (lengths[i] > kMaxCodeBits) return 0;
        ++length_count[lengths[i]];
    }
    length_count[0] = 0;
    // Over-subscribed: more codes of some length than the shorter ones leave room for.
    int64_t room = 1;
    for (int32_t bits = 1; bits <= kMaxCodeBits; ++bits) {
        room = room * 2 - length_count[bits];
        if (room < 0) return 0;
    }
    // The tree has a node for every distinct prefix of a code. Canonical codes in order step
    // through the prefixes of each depth without gaps, so depth d holds the prefixes from the
    // first code at least d long to the last.
    uint32_t next_code[kMaxCodeBits + 1] = {};
    for (int32_t bits = 2; bits <= kMaxCodeBits; ++bits) {
        next_code[bits] = (next_code[bits - 1] + length_count[bits - 1]) * 2;
    }
    int64_t first[kMaxCodeBits + 1];
    int64_t last[kMaxCodeBits + 1];
    for (int32_t d = 0; d <= kMaxCodeBits; ++d)
        first[d] = -1;
    for (int32_t bits = 1; bits <= kMaxCodeBits; ++bits) {
        if (length_count[bits] == 0) continue;
        uint32_t low = next_code[bits];
        uint32_t high = low + static_cast<uint32_t>(length_count[bits]) - 1;
        for (int32_t d = 1; d <= bits; ++d) {
            if (first[d] < 0) first[d] = low >> (bits - d);
            last[d] = high >> (bits - d);
        }
    }
    int64_t nodes = 1;
    for (int32_t d = 1; d <= kMaxCodeBits; ++d) {
        if (first[d] >= 0) nodes += last[d] - first[d] + 1;
    }
    return nodes <= max_nodes ? 1 : 0;
}

int32_t inflate_block(const uint8_t* data, int32_t size, int64_t* bit_position, int32_t block_type,
                      MemoryBuffer* output) {
    if (data == nullptr || size <= 0 || *bit_position < 0) return 0;
    QuietPool quiet(output->pool);
    return inflate_one(data, size, bit_position, block_type, output) ? 1 : 0;
}

int32_t inflate_stream(const uint8_t* data, int32_t size, int64_t* bit_position,
                       MemoryBuffer* output) {
    if (data == nullptr || size <= 0) return 0;
    QuietPool quiet(output->pool);
    int64_t position = *bit_position;
    for (;;) {
        // Every block starts with BFINAL (1 bit) and BTYPE (2 bits).
        if (position < 0 || position / 8 >= size) return 0;
        BitInput in;
        start_input(&in, data, size, position);
        uint32_t final_block = read_bits(&in, 1);
        int32_t block_type = static_cast<int32_t>(read_bits(&in, 2));
        position = input_position(&in);
        if (!inflate_one(data, size, &position, block_type, output)) return 0;
        if (final_block != 0) {
            *bit_position = position;
            return 1;
        }
    }
}

} // namespace lq
