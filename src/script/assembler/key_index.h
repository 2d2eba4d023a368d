// KeyIndex: a hash index over the entries of a table kept in insertion order.
//
// The assembler's tables (labels, strings, memory literals, hosts) keep the order in which the
// image lists them; the index finds an entry by its key bytes without walking the table, so a
// text with thousands of labels assembles in linear time. The index holds no keys: it reads the
// key of entry n through the table's own `key_of`, so the table may move its entries (a growing
// Vector) as long as entry n keeps its key.
#pragma once

#include <cstdint>

#include "foundation/memory_pool.h"

namespace lq {

// The key bytes of entry `number` of `table`, with their count in *length.
using KeyIndexKeyOf = const void* (*)(const void* table, int32_t number, int32_t* length);

struct KeyIndex {
    MemoryPool* pool;
    const void* table;
    KeyIndexKeyOf key_of;
    uint32_t* hashes; // of entry n, for entries 0 .. count-1
    int32_t count;
    int32_t capacity;
    int32_t* slots; // open addressing with linear probing: entry number + 1, 0 when empty
    int32_t slot_count;
};

void key_index_init(MemoryPool* pool, KeyIndex* index, const void* table, KeyIndexKeyOf key_of);
// The number of the first entry whose key has these bytes, or -1.
int32_t key_index_find(const KeyIndex* index, const void* key, int32_t length);
// Indexes the next entry of the table (number `count`) under these key bytes, without looking
// for an equal key. 1, or 0 when the pool fails (the index is then unchanged).
[[nodiscard]] int32_t key_index_add(KeyIndex* index, const void* key, int32_t length);
void key_index_free(KeyIndex* index);

} // namespace lq
