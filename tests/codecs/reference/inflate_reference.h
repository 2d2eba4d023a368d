// Reference: guards inflate.cpp's bytes, stream positions and failures; stays as its oracle.
// The first deflate decompressor, kept as the reference the table-driven one in inflate.cpp is
// tested against. One block at a time, the caller reading each block's three header bits.
//
// Huffman codes are decoded by walking explicit binary code trees one input bit at a time, and a
// Huffman block is first decoded into an intermediate stream of 16-bit symbols (a literal byte is
// one value; a match is three: length symbol, length, distance) that a second pass, lz_expand,
// turns into bytes. Every buffer comes from the output buffer's pool.
#pragma once

#include <cstdint>

#include "foundation/memory_buffer.h"

namespace lq::reference {

// A node of a code tree. Node 0 is the root; a leaf has no children and carries a symbol.
struct CodeNode {
    uint16_t child[2]; // kNoChild for none
    uint32_t symbol;
};

constexpr uint16_t kNoChild = 0xFFFF;
// Tree sizes for the three alphabets: literal/length (288 symbols), distance (30) and the
// code-length code (19).
constexpr int32_t kLiteralTreeSize = 576;
constexpr int32_t kDistanceTreeSize = 60;
constexpr int32_t kCodeLengthTreeSize = 38;

// Inflates one block of `block_type` (BTYPE: 0 stored, 1 fixed, 2 dynamic; 3 fails) from the
// stream `data`/`size`. `bit_position` points just after the block's BFINAL and BTYPE bits; on
// success it points just after the block and the block's bytes have been appended to `output`.
// On failure bytes of earlier blocks stay in `output`; the caller discards it.
[[nodiscard]] int32_t inflate_block_reference(const uint8_t* data, int32_t size,
                                              int64_t* bit_position, int32_t block_type,
                                              MemoryBuffer* output);

// Canonical code assignment for `count` code lengths (0 = unused symbol) and construction of
// the tree. 0 for an over-subscribed or prefix-colliding code or one that needs more than
// `tree_size` nodes.
[[nodiscard]] int32_t build_code_tree(const uint8_t* lengths, int32_t count, CodeNode* tree,
                                      int32_t tree_size);

// Expands `count` values of an intermediate symbol stream into `output`. 0 for a match with a
// zero length or distance, one reaching before the start of the output, a match cut short by
// the end of the stream, or a failed allocation.
[[nodiscard]] int32_t lz_expand(const uint16_t* symbols, int32_t count, MemoryBuffer* output);

// A whole raw deflate stream: blocks until the one with BFINAL set. `bit_position` starts at the
// first block header and ends just after the final block. 0 when a block fails or the input
// ends before a final block.
[[nodiscard]] int32_t inflate_stream_reference(const uint8_t* data, int32_t size,
                                               int64_t* bit_position, MemoryBuffer* output);

} // namespace lq::reference
