// The key index: open addressing over a power-of-two slot table kept at most half full.
#include "script/assembler/key_index.h"

#include "foundation/bytes.h"
#include "foundation/map.h"

namespace lq {

namespace {

constexpr int32_t kFirstCapacity = 16;
// Entries of a table that a 32-bit pool can hold; the slot table is twice as long.
constexpr int32_t kCapacityLimit = 1 << 26;

uint32_t key_hash(const void* key, int32_t length) {
    static const uint8_t kEmpty = 0;
    return murmur3_32(length > 0 ? key : &kEmpty, length, kMapHashSeed);
}

void place(int32_t* slots, int32_t slot_count, uint32_t hash, int32_t number) {
    const uint32_t mask = static_cast<uint32_t>(slot_count) - 1;
    uint32_t i = hash & mask;
    while (slots[i] != 0)
        i = (i + 1) & mask;
    slots[i] = number + 1;
}

// Room for one more entry.
int32_t reserve(KeyIndex* index) {
    if (index->count < index->capacity) return 1;
    const int32_t capacity = index->capacity == 0 ? kFirstCapacity : index->capacity * 2;
    if (capacity > kCapacityLimit) return 0;
    auto* hashes = static_cast<uint32_t*>(pool_alloc(index->pool, capacity * 4));
    auto* slots = static_cast<int32_t*>(pool_alloc(index->pool, capacity * 2 * 4));
    if (hashes == nullptr || slots == nullptr) {
        pool_free(index->pool, hashes);
        pool_free(index->pool, slots);
        return 0;
    }
    mem_fill(slots, 0, int64_t{capacity} * 2 * 4);
    for (int32_t n = 0; n < index->count; ++n) {
        hashes[n] = index->hashes[n];
        place(slots, capacity * 2, hashes[n], n);
    }
    pool_free(index->pool, index->hashes);
    pool_free(index->pool, index->slots);
    index->hashes = hashes;
    index->slots = slots;
    index->capacity = capacity;
    index->slot_count = capacity * 2;
    return 1;
}

} // namespace

void key_index_init(MemoryPool* pool, KeyIndex* index, const void* table, KeyIndexKeyOf key_of) {
    mem_fill(index, 0, sizeof(KeyIndex));
    index->pool = pool;
    index->table = table;
    index->key_of = key_of;
}

int32_t key_index_find(const KeyIndex* index, const void* key, int32_t length) {
    if (index->count == 0) return -1;
    const uint32_t hash = key_hash(key, length);
    const uint32_t mask = static_cast<uint32_t>(index->slot_count) - 1;
    for (uint32_t i = hash & mask; index->slots[i] != 0; i = (i + 1) & mask) {
        const int32_t number = index->slots[i] - 1;
        if (index->hashes[number] != hash) continue;
        int32_t entry_length = 0;
        const void* entry_key = index->key_of(index->table, number, &entry_length);
        if (entry_length == length && (length == 0 || mem_equal(entry_key, key, length) != 0)) {
            return number;
        }
    }
    return -1;
}

int32_t key_index_add(KeyIndex* index, const void* key, int32_t length) {
    if (reserve(index) == 0) return 0;
    const int32_t number = index->count;
    index->hashes[number] = key_hash(key, length);
    place(index->slots, index->slot_count, index->hashes[number], number);
    ++index->count;
    return 1;
}

void key_index_free(KeyIndex* index) {
    pool_free(index->pool, index->hashes);
    pool_free(index->pool, index->slots);
    key_index_init(index->pool, index, index->table, index->key_of);
}

} // namespace lq
