#include "codecs/reference/inflate_reference.h"

#include "codecs/deflate_format.h"
#include "codecs/quiet_pool.h"

namespace lq::reference {

namespace {

// Format notes: a deflate stream is a sequence of bits taken from each byte least significant
// bit first. Fixed-size fields (block headers, extra bits, LEN) are read least significant bit
// first as well, but Huffman codes are packed starting with their most significant bit, which
// is why codes are matched one bit at a time by walking a tree.

constexpr uint32_t kNoSymbol = 0xFFFFFFFFu;
using deflate::kCodeLengthOrder;
using deflate::kDistanceBase;
using deflate::kDistanceExtra;
using deflate::kLengthBase;
using deflate::kLengthExtra;
using deflate::kMaxCodeBits;

struct BitReader {
    const uint8_t* data;
    int64_t size_bits;
    int64_t position;
};

bool bits_left(const BitReader* in, int32_t count) {
    return in->position + count <= in->size_bits;
}

// Bits beyond the end of the input read as 0; callers that must not run past it check first.
uint32_t read_bits(BitReader* in, int32_t count) {
    uint32_t value = 0;
    for (int32_t i = 0; i < count; ++i) {
        int64_t p = in->position++;
        if (p < in->size_bits) {
            value |= static_cast<uint32_t>((in->data[p >> 3] >> (p & 7)) & 1u) << i;
        }
    }
    return value;
}

// Walks the tree from the root, one input bit per level. A path into a missing child (an
// incomplete code) or a node without symbol is as bad as running out of input.
bool decode_symbol(BitReader* in, const CodeNode* tree, uint32_t* symbol) {
    uint32_t node = 0;
    while (tree[node].child[0] != kNoChild || tree[node].child[1] != kNoChild) {
        int64_t p = in->position;
        if (p >= in->size_bits) return false;
        uint32_t bit = (in->data[p >> 3] >> (p & 7)) & 1u;
        in->position = p + 1;
        node = tree[node].child[bit];
        if (node == kNoChild) return false;
    }
    if (tree[node].symbol == kNoSymbol) return false;
    *symbol = tree[node].symbol;
    return true;
}

bool append_values(MemoryBuffer* stream, const uint16_t* values, int32_t count) {
    uint8_t bytes[6];
    for (int32_t i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(values[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(values[i] >> 8);
    }
    return membuf_append(stream, bytes, 2 * count) != 0;
}

// Stored block: skip to the byte boundary, then LEN and its one's complement NLEN (16 bits
// each, little-endian) and LEN raw bytes.
bool inflate_stored(const uint8_t* data, int32_t size, int64_t* bit_position,
                    MemoryBuffer* output) {
    int64_t o = (*bit_position + 7) / 8;
    if (o + 4 > static_cast<int64_t>(size)) return false;
    uint32_t len = data[o] | (static_cast<uint32_t>(data[o + 1]) << 8);
    uint32_t nlen = data[o + 2] | (static_cast<uint32_t>(data[o + 3]) << 8);
    if (len + nlen != 0xFFFF) return false;
    if (o + 4 + len > static_cast<int64_t>(size)) return false;
    if (membuf_append(output, data + o + 4, static_cast<int32_t>(len)) == 0) return false;
    *bit_position = (o + 4 + len) * 8;
    return true;
}

bool build_fixed_trees(CodeNode* literal_tree, CodeNode* distance_tree) {
    uint8_t lengths[288];
    for (int32_t i = 0; i < 288; ++i) {
        lengths[i] = deflate::fixed_literal_length(i);
    }
    uint8_t distance_lengths[30];
    for (int32_t i = 0; i < 30; ++i)
        distance_lengths[i] = deflate::kFixedDistanceLength;
    return build_code_tree(lengths, 288, literal_tree, kLiteralTreeSize) != 0 &&
           build_code_tree(distance_lengths, 30, distance_tree, kDistanceTreeSize) != 0;
}

// Dynamic block header: HLIT, HDIST and HCLEN, the code-length code, then the literal/length and
// distance code lengths as one run-length coded sequence (repeats may cross from one to the
// other).
bool build_dynamic_trees(BitReader* in, CodeNode* literal_tree, CodeNode* distance_tree) {
    if ((in->position + 14) / 8 >= in->size_bits / 8 - 2) return false;
    int32_t hlit = static_cast<int32_t>(read_bits(in, 5)) + 257;
    int32_t hdist = static_cast<int32_t>(read_bits(in, 5)) + 1;
    int32_t hclen = static_cast<int32_t>(read_bits(in, 4)) + 4;

    uint8_t code_length_lengths[19] = {};
    for (int32_t i = 0; i < hclen; ++i) {
        code_length_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(read_bits(in, 3));
    }
    CodeNode code_length_tree[kCodeLengthTreeSize];
    if (build_code_tree(code_length_lengths, 19, code_length_tree, kCodeLengthTreeSize) == 0) {
        return false;
    }

    uint8_t lengths[288 + 32] = {};
    int32_t total = hlit + hdist;
    int32_t i = 0;
    while (i < total) {
        uint32_t symbol;
        if (!decode_symbol(in, code_length_tree, &symbol)) return false;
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
        } else if (symbol == 17 || symbol == 18) {
            // Runs of zeros stop at the end of the sequence; input that ends inside their extra
            // bits ends the sequence where it stands (the rest stays 0).
            int32_t extra = symbol == 17 ? 3 : 7;
            if (!bits_left(in, extra)) break;
            int32_t repeat = (symbol == 17 ? 3 : 11) + static_cast<int32_t>(read_bits(in, extra));
            if (repeat > total - i) repeat = total - i;
            i += repeat;
        } else {
            return false;
        }
    }
    return build_code_tree(lengths, hlit, literal_tree, kLiteralTreeSize) != 0 &&
           build_code_tree(lengths + hlit, hdist, distance_tree, kDistanceTreeSize) != 0;
}

// Literals are gathered locally and appended to the symbol stream in runs.
struct LiteralRun {
    uint8_t bytes[128]; // 64 values, little-endian
    int32_t count;
};

bool flush_literals(LiteralRun* run, MemoryBuffer* stream) {
    if (run->count == 0) return true;
    int32_t n = 2 * run->count;
    run->count = 0;
    return membuf_append(stream, run->bytes, n) != 0;
}

// First pass of a Huffman block: symbols into the intermediate stream until end of block.
bool decode_huffman_symbols(BitReader* in, const CodeNode* literal_tree,
                            const CodeNode* distance_tree, MemoryBuffer* stream) {
    LiteralRun run;
    run.count = 0;
    for (;;) {
        uint32_t symbol;
        if (!decode_symbol(in, literal_tree, &symbol)) return false;
        if (symbol < 256) {
            run.bytes[2 * run.count] = static_cast<uint8_t>(symbol);
            run.bytes[2 * run.count + 1] = 0;
            if (++run.count == 64 && !flush_literals(&run, stream)) return false;
            // A literal is never the last thing of a block: end of block must still follow.
            if (in->position >= in->size_bits) return false;
            continue;
        }
        if (!flush_literals(&run, stream)) return false;
        if (symbol == 256) return true;
        if (symbol > 285) continue; // 286 and 287 take part in the code but mean nothing
        int32_t index = static_cast<int32_t>(symbol) - 257;
        uint32_t length = kLengthBase[index] + read_bits(in, kLengthExtra[index]);
        uint32_t distance_symbol;
        if (!decode_symbol(in, distance_tree, &distance_symbol)) return false;
        if (distance_symbol > 29) return false;
        uint32_t distance =
            kDistanceBase[distance_symbol] + read_bits(in, kDistanceExtra[distance_symbol]);
        uint16_t values[3] = {static_cast<uint16_t>(symbol), static_cast<uint16_t>(length),
                              static_cast<uint16_t>(distance)};
        if (!append_values(stream, values, 3)) return false;
    }
}

bool inflate_huffman(const uint8_t* data, int32_t size, int64_t* bit_position, int32_t block_type,
                     MemoryBuffer* output) {
    BitReader in{data, static_cast<int64_t>(size) * 8, *bit_position};
    // Trees are rebuilt for every block, the fixed ones included.
    CodeNode literal_tree[kLiteralTreeSize];
    CodeNode distance_tree[kDistanceTreeSize];
    bool built = block_type == 1 ? build_fixed_trees(literal_tree, distance_tree)
                                 : build_dynamic_trees(&in, literal_tree, distance_tree);
    if (!built) return false;

    MemoryBuffer stream;
    membuf_init(output->pool, &stream);
    bool ok = decode_huffman_symbols(&in, literal_tree, distance_tree, &stream);
    if (ok && stream.used_size % 2 != 0) ok = false;
    if (ok && stream.used_size > 0) {
        // The stream's bytes are little-endian 16-bit values; read them as such on any host.
        ok = lz_expand(reinterpret_cast<const uint16_t*>(stream.data), stream.used_size / 2,
                       output) != 0;
    }
    membuf_free(&stream);
    if (ok) *bit_position = in.position;
    return ok;
}

} // namespace

int32_t build_code_tree(const uint8_t* lengths, int32_t count, CodeNode* tree, int32_t tree_size) {
    if (tree_size < 1 || tree_size > kNoChild || count < 0) return 0;
    int32_t length_count[kMaxCodeBits + 1] = {};
    for (int32_t i = 0; i < count; ++i) {
        if (lengths[i] > kMaxCodeBits) return 0;
        ++length_count[lengths[i]];
    }
    // Canonical codes (RFC 1951, 3.2.2): shorter codes first, consecutive values within one
    // length, in increasing symbol order.
    uint32_t next_code[kMaxCodeBits + 1] = {};
    length_count[0] = 0;
    for (int32_t bits = 2; bits <= kMaxCodeBits; ++bits) {
        next_code[bits] = (next_code[bits - 1] + length_count[bits - 1]) * 2;
    }

    tree[0] = CodeNode{{kNoChild, kNoChild}, kNoSymbol};
    int32_t used = 1;
    for (int32_t symbol = 0; symbol < count; ++symbol) {
        int32_t length = lengths[symbol];
        if (length == 0) continue;
        uint32_t code = next_code[length]++;
        uint32_t node = 0;
        for (int32_t bit = length - 1; bit >= 0; --bit) {
            // Passing through a leaf means one code is a prefix of another.
            if (tree[node].symbol != kNoSymbol) return 0;
            uint32_t b = (code >> bit) & 1u;
            if (tree[node].child[b] == kNoChild) {
                if (used >= tree_size) return 0;
                tree[used] = CodeNode{{kNoChild, kNoChild}, kNoSymbol};
                tree[node].child[b] = static_cast<uint16_t>(used);
                ++used;
            }
            node = tree[node].child[b];
        }
        if (tree[node].symbol != kNoSymbol || tree[node].child[0] != kNoChild ||
            tree[node].child[1] != kNoChild) {
            return 0;
        }
        tree[node].symbol = static_cast<uint32_t>(symbol);
    }
    return 1;
}

int32_t lz_expand(const uint16_t* symbols, int32_t count, MemoryBuffer* output) {
    QuietPool quiet(output->pool);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(symbols);
    auto value_at = [bytes](int32_t i) -> uint32_t {
        return bytes[2 * i] | (static_cast<uint32_t>(bytes[2 * i + 1]) << 8);
    };
    // Bytes are produced into a local run and appended in pieces; a match copies from the
    // output as it stood before the match, so its source never moves under it.
    uint8_t run[512];
    int32_t run_count = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t value = value_at(i);
        if (value < 256) {
            run[run_count++] = static_cast<uint8_t>(value);
            if (run_count == 512) {
                if (membuf_append(output, run, run_count) == 0) return 0;
                run_count = 0;
            }
            continue;
        }
        if (value == 256) continue;
        if (i + 2 >= count) return 0;
        uint32_t length = value_at(i + 1);
        uint32_t distance = value_at(i + 2);
        i += 2;
        if (run_count > 0) {
            if (membuf_append(output, run, run_count) == 0) return 0;
            run_count = 0;
        }
        if (distance == 0 || length == 0 || distance > static_cast<uint32_t>(output->used_size)) {
            return 0;
        }
        // Byte k repeats the byte `distance` back modulo the distance, so a match that overlaps
        // itself repeats the last `distance` bytes.
        uint32_t remaining = length;
        while (remaining > 0) {
            uint32_t piece = remaining < 512 ? remaining : 512;
            const uint8_t* source = output->data + output->used_size - distance;
            uint32_t copied = length - remaining;
            for (uint32_t k = 0; k < piece; ++k)
                run[k] = source[(copied + k) % distance];
            if (membuf_append(output, run, static_cast<int32_t>(piece)) == 0) return 0;
            remaining -= piece;
        }
    }
    if (run_count > 0 && membuf_append(output, run, run_count) == 0) return 0;
    return 1;
}

int32_t inflate_block_reference(const uint8_t* data, int32_t size, int64_t* bit_position,
                                int32_t block_type, MemoryBuffer* output) {
    if (data == nullptr || size <= 0 || *bit_position < 0) return 0;
    QuietPool quiet(output->pool);
    switch (block_type) {
    case 0:
        return inflate_stored(data, size, bit_position, output) ? 1 : 0;
    case 1:
    case 2:
        return inflate_huffman(data, size, bit_position, block_type, output) ? 1 : 0;
    default:
        return 0;
    }
}

int32_t inflate_stream_reference(const uint8_t* data, int32_t size, int64_t* bit_position,
                                 MemoryBuffer* output) {
    if (data == nullptr || size <= 0) return 0;
    BitReader in{data, static_cast<int64_t>(size) * 8, *bit_position};
    for (;;) {
        // Every block starts with BFINAL (1 bit) and BTYPE (2 bits).
        if (in.position < 0 || in.position / 8 >= size) return 0;
        uint32_t final_block = read_bits(&in, 1);
        int32_t block_type = static_cast<int32_t>(read_bits(&in, 2));
        if (inflate_block_reference(data, size, &in.position, block_type, output) == 0) return 0;
        if (final_block != 0) {
            *bit_position = in.position;
            return 1;
        }
    }
}

} // namespace lq::reference
