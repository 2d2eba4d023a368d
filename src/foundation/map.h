// Map: a red-black tree from short byte keys (at most 64 bytes) to caller pointers, ordered by
// the MurmurHash3 of the key, then its length, then its bytes.
#pragma once

#include <cstdint>

#include "foundation/memory_pool.h"

namespace lq {

constexpr int32_t kMapKeyMax = 64;
constexpr uint32_t kMapHashSeed = 0x31415926u;

struct MapNode {
    MapNode* left;
    MapNode* right;
    MapNode* parent;
    int32_t colour; // 0 red, 1 black
    uint32_t hash;
    uint8_t key[kMapKeyMax];
    int32_t key_length;
    void* value;
};

struct Map {
    MemoryPool* pool;
    MapNode* root;
    int32_t count;
};

// MurmurHash3 x86 32-bit.
uint32_t murmur3_32(const void* key, int32_t length, uint32_t seed);

void map_init(MemoryPool* pool, Map* map);
MapNode* map_find(const Map* map, const void* key, int32_t key_length);
// 0 when the key is present already (the first value stays) or the pool fails.
[[nodiscard]] int32_t map_insert(Map* map, const void* key, int32_t key_length, void* value);
// Where a key belongs: map_locate walks the tree once and either finds the key's node or records
// the place for a new one, which map_insert_at then links without a second walk. The place
// stays valid while the map is not changed in between.
struct MapSlot {
    MapNode* parent;
    int32_t order; // of the key against `parent`: < 0 left, > 0 right
    uint32_t hash;
};
// The key's node, or none with `slot` filled (a key longer than kMapKeyMax gives none and a
// slot that map_insert_at refuses).
MapNode* map_locate(const Map* map, const void* key, int32_t key_length, MapSlot* slot);
// 0 when the pool fails (nothing changes) or the key is too long.
[[nodiscard]] int32_t map_insert_at(Map* map, const MapSlot* slot, const void* key,
                                    int32_t key_length, void* value);
// Returns every node to the pool.
void map_free(Map* map);

} // namespace lq
