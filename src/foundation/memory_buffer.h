// MemoryBuffer: a growable byte array (decoded data, binary images); grows to powers of two.
#pragma once

#include <cstdint>

#include "foundation/memory_pool.h"

namespace lq {

struct MemoryBuffer {
    uint8_t* data;
    MemoryPool* pool;
    int32_t used_size;
    int32_t alloc_size;  // 0 when `data` is not owned
    int32_t cursor_mark; // kept by the users; every content change resets it to 0
};

void membuf_init(MemoryPool* pool, MemoryBuffer* buffer);
[[nodiscard]] int32_t membuf_append(MemoryBuffer* buffer, const void* bytes, int32_t count);
// Discards the content and gives the buffer exactly `count` uncleared bytes.
[[nodiscard]] int32_t membuf_resize(MemoryBuffer* buffer, int32_t count);
void membuf_free(MemoryBuffer* buffer);

} // namespace lq
