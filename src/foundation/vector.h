// Vector: a growable array of fixed-size elements copied in by value; capacity doubles.
#pragma once

#include <cstdint>

#include "foundation/memory_pool.h"

namespace lq {

struct Vector {
    void* data; // capacity * element_size bytes from `pool`, none before the first allocation
    int32_t element_size;
    int32_t count;
    int32_t capacity;
    MemoryPool* pool;
};

// `data` is none when the initial capacity is 0 (or the pool refused it).
void vector_init(MemoryPool* pool, Vector* vector, int32_t element_size, int32_t capacity);
[[nodiscard]] int32_t vector_push(Vector* vector, const void* element);
// No bounds check: the caller keeps i < count.
void* vector_at(const Vector* vector, int32_t index);
void vector_free(Vector* vector);

} // namespace lq
