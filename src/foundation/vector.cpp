/*
 * Keeps same-sized elements in one contiguous pool block, found by index times element size. A
 * push into a full array moves everything to a block twice as large, so pointers from vector_at go
 * stale whenever a push grows. vector_init must run first, since the other functions rely on the
 * fields it sets.
 */
#include "foundation/vector.h"

#include "foundation/bytes.h"

namespace lq {

namespace {

// Array sizes are asked of the pool as signed 32-bit counts.
int32_t array_bytes(int64_t capacity, int32_t element_size) {
    int64_t bytes = capacity * element_size;
    // 0 stands for a refused size. With 12-byte elements, 89478485 of them (1073741820 bytes) pass
    // and one more is refused.
    return bytes > 0 && bytes < (int64_t{1} << 30) ? static_cast<int32_t>(bytes) : 0;
}

} // namespace

void vector_init(MemoryPool* pool, Vector* vector, int32_t element_size, int32_t capacity) {
    vector->pool = pool;
    vector->element_size = element_size;
    vector->count = 0;
    vector->capacity = 0;
    vector->data = nullptr;
    if (capacity <= 0) return;
    int32_t bytes = array_bytes(capacity, element_size);
    if (bytes == 0) return;
    vector->data = pool_alloc(pool, bytes);
    if (vector->data != nullptr) vector->capacity = capacity;
}

int32_t vector_push(Vector* vector, const void* element) {
    if (vector->count < vector->capacity && vector->data != nullptr) {
        mem_copy(static_cast<uint8_t*>(vector->data) +
                     static_cast<int64_t>(vector->count) * vector->element_size,
                 element, vector->element_size);
        ++vector->count;
        return 1;
    }
    // Doubling cannot overflow for elements of a byte or more: array_bytes kept the old capacity
    // below 2^30.
    int32_t capacity = vector->capacity == 0 ? 2 : vector->capacity * 2;
    int32_t bytes = array_bytes(capacity, vector->element_size);
    if (bytes == 0) return 0;
    // On a pool failure the vector keeps its elements and stays usable.
    uint8_t* data = static_cast<uint8_t*>(pool_alloc(vector->pool, bytes));
    if (data == nullptr) return 0;
    if (vector->data != nullptr) {
        mem_copy(data, vector->data, static_cast<int64_t>(vector->count) * vector->element_size);
    }
    // The old block is freed only after this copy, so `element` may point into the vector itself.
    mem_copy(data + static_cast<int64_t>(vector->count) * vector->element_size, element,
             vector->element_size);
    if (vector->data != nullptr) pool_free(vector->pool, vector->data);
    vector->data = data;
    vector->capacity = capacity;
    ++vector->count;
    return 1;
}

void* vector_at(const Vector* vector, int32_t index) {
    return static_cast<uint8_t*>(vector->data) + static_cast<int64_t>(index) * vector->element_size;
}

void vector_free(Vector* vector) {
    if (vector->data != nullptr) pool_free(vector->pool, vector->data);
    // Pool and element size stay set, so a later push starts again at capacity 2.
    vector->data = nullptr;
    vector->count = 0;
    vector->capacity = 0;
}

} // namespace lq
