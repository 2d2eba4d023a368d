// Deflate decompressor: one pass per block, straight into the output buffer.
//
// Huffman codes are decoded through lookup tables indexed by the next input bits (10 bits at the
// first level, a second level for longer codes), with the input in a 64-bit bit buffer; matches
// are copied out of the output itself. inflate_reference.h keeps the first, bit-serial decoder
// that this one must match byte for byte and failure for failure.
#pragma once

#include <cstdint>

#include "foundation/memory_buffer.h"

namespace lq {

// Inflates one block of `block_type` (BTYPE: 0 stored, 1 fixed, 2 dynamic; 3 fails) from the
// stream `data`/`size`. `bit_position` points just after the block's BFINAL and BTYPE bits; on
// success it points just after the block and the block's bytes have been appended to `output`.
// On failure `output` holds the bytes it held before the block; the caller discards it.
[[nodiscard]] int32_t inflate_block(const uint8_t* data, int32_t size, int64_t* bit_position,
                                    int32_t block_type, MemoryBuffer* output);

// A whole raw deflate stream: blocks until the one with BFINAL set. `bit_position` starts at the
// first block header and ends just after the final block. 0 when a block fails or the input
// ends before a final block.
[[nodiscard]] int32_t inflate_stream(const uint8_t* data, int32_t size, int64_t* bit_position,
                                     MemoryBuffer* output);

// Whether `count` code lengths (0 = unused symbol) form a code the decoder takes: not
// over-subscribed, and its code tree needs at most `max_nodes` nodes (the limits the reference
// decoder's fixed-size trees impose: 576 for literals and lengths, 60 for distances, 38 for the
// code-length code).
[[nodiscard]] int32_t inflate_code_usable(const uint8_t* lengths, int32_t count, int32_t max_nodes);

} // namespace lq
