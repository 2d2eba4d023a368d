#include "foundation/memory_buffer.h"

#include "foundation/bytes.h"

namespace lq {

void membuf_init(MemoryPool* pool, MemoryBuffer* buffer) {
    buffer->data = nullptr;
    buffer->pool = pool;
    buffer->used_size = 0;
    buffer->alloc_size = 0;
    buffer->cursor_mark = 0;
}

int32_t membuf_append(MemoryBuffer* buffer, const void* bytes, int32_t count) {
    if (count == 0) return 1;
    if (count < 0) return 0;
    int64_t needed = static_cast<int64_t>(buffer->used_size) + count;
    if (needed > buffer->alloc_size || buffer->data == nullptr) {
        // The smallest power of two above the new size.
        int64_t size = 2;
        while (size <= needed)
            size *= 2;
        if (size >= (int64_t{1} << 31)) return 0;
        uint8_t* data = static_cast<uint8_t*>(pool_alloc(buffer->pool, static_cast<int32_t>(size)));
        // On a pool failure the buffer keeps its content.
        if (data == nullptr) return 0;
        if (buffer->data != nullptr) {
            mem_copy(data, buffer->data, buffer->used_size);
            if (buffer->alloc_size != 0) pool_free(buffer->pool, buffer->data);
        }
        buffer->data = data;
        buffer->alloc_size = static_cast<int32_t>(size);
    }
    mem_copy(buffer->data + buffer->used_size, bytes, count);
    buffer->used_size = static_cast<int32_t>(needed);
    buffer->cursor_mark = 0;
    return 1;
}

int32_t membuf_resize(MemoryBuffer* buffer, int32_t count) {
    membuf_free(buffer);
    if (count <= 0) return count == 0 ? 1 : 0;
    buffer->data = static_cast<uint8_t*>(pool_alloc(buffer->pool, count));
    if (buffer->data == nullptr) return 0;
    buffer->alloc_size = count;
    return 1;
}

void membuf_free(MemoryBuffer* buffer) {
    if (buffer->alloc_size != 0 && buffer->data != nullptr) pool_free(buffer->pool, buffer->data);
    buffer->data = nullptr;
    buffer->used_size = 0;
    buffer->alloc_size = 0;
    buffer->cursor_mark = 0;
}

} // namespace lq
