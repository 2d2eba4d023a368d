/*
 * Stores caller pointers under short byte keys in a balanced search tree, with nodes taken from a
 * pool. A lookup hashes the key once, then descends by comparing hash, length and bytes until it
 * meets an equal key or a null child. Insertion records that empty place in a slot, links a red
 * node there and repairs the colours upward. Keys are copied into the nodes, while values stay the
 * caller's and are not freed with the map.
 */
#include "foundation/map.h"

#include "foundation/bytes.h"

namespace lq {

namespace {

constexpr int32_t kRed = 0;
constexpr int32_t kBlack = 1;

// The count must lie in 1 to 31, since shifting a 32-bit value by 32 is undefined; the calls here
// use 13 and 15.
uint32_t rotl(uint32_t x, int r) {
    return (x << r) | (x >> (32 - r));
}

// Order of a query against a node: negative before, positive after, 0 the same key. Equal
// hashes order by length (a longer query first), then by the first differing signed byte.
int32_t key_order(uint32_t hash, const uint8_t* key, int32_t length, const MapNode* node) {
    if (hash != node->hash) return hash < node->hash ? -1 : 1;
    if (node->key_length != length) return node->key_length < length ? -1 : 1;
    for (int32_t i = 0; i < length; ++i) {
        // Signed comparison puts byte 0x80 (-128) before 0x00. Lookup and insertion share this
        // order, so changing it for one alone would lose keys.
        int8_t a = static_cast<int8_t>(key[i]);
        int8_t b = static_cast<int8_t>(node->key[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

// Lifts the right child into the place of x, which must have one. The child's left subtree lies
// between the two in key order, so it becomes the right subtree of x. Colours are left to the
// caller.
void rotate_left(Map* map, MapNode* x) {
    MapNode* y = x->right;
    x->right = y->left;
    if (y->left != nullptr) y->left->parent = x;
    y->parent = x->parent;
    if (x->parent == nullptr) {
        map->root = y;
    } else if (x == x->parent->left) {
        x->parent->left = y;
    } else {
        x->parent->right = y;
    }
    y->left = x;
    x->parent = y;
}

void rotate_right(Map* map, MapNode* x) {
    MapNode* y = x->left;
    x->left = y->right;
    if (y->right != nullptr) y->right->parent = x;
    y->parent = x->parent;
    if (x->parent == nullptr) {
        map->root = y;
    } else if (x == x->parent->right) {
        x->parent->right = y;
    } else {
        x->parent->left = y;
    }
    y->right = x;
    x->parent = y;
}

// The standard insertion repair: a red node under a red parent is fixed by recolouring when
// the uncle is red, else by one or two rotations; the root ends black.
void insert_fixup(Map* map, MapNode* z) {
    while (z->parent != nullptr && z->parent->colour == kRed) {
        MapNode* parent = z->parent;
        MapNode* grand = parent->parent;
        if (grand == nullptr) break;
        if (parent == grand->left) {
            MapNode* uncle = grand->right;
            if (uncle != nullptr && uncle->colour == kRed) {
                parent->colour = kBlack;
                uncle->colour = kBlack;
                grand->colour = kRed;
                // Recolouring keeps the black count on each path, but the now red grandparent may
                // sit under a red parent, so the check resumes two levels higher.
                z = grand;
                continue;
            }
            // An inner grandchild is first turned into an outer one. The old parent becomes the
            // lower node, so `parent` has to be read again before the recolouring and second
            // rotation.
            if (z == parent->right) {
                z = parent;
                rotate_left(map, z);
                parent = z->parent;
            }
            parent->colour = kBlack;
            grand->colour = kRed;
            rotate_right(map, grand);
        } else {
            // Mirror image of the branch above, with left and right exchanged.
            MapNode* uncle = grand->left;
            if (uncle != nullptr && uncle->colour == kRed) {
                parent->colour = kBlack;
                uncle->colour = kBlack;
                grand->colour = kRed;
                z = grand;
                continue;
            }
            if (z == parent->left) {
                z = parent;
                rotate_right(map, z);
                parent = z->parent;
            }
            parent->colour = kBlack;
            grand->colour = kRed;
            rotate_left(map, grand);
        }
    }
    // Covers the first node, which is inserted red, and a root that recolouring turned red.
    map->root->colour = kBlack;
}

void free_subtree(MemoryPool* pool, MapNode* node) {
    // Depth is logarithmic in a red-black tree, so recursion stays shallow.
    if (node == nullptr) return;
    free_subtree(pool, node->left);
    free_subtree(pool, node->right);
    pool_free(pool, node);
}

} // namespace

uint32_t murmur3_32(const void* key, int32_t length, uint32_t seed) {
    const uint8_t* data = static_cast<const uint8_t*>(key);
    constexpr uint32_t c1 = 0xCC9E2D51u;
    constexpr uint32_t c2 = 0x1B873593u;
    uint32_t h = seed;
    int32_t blocks = length / 4;
    for (int32_t i = 0; i < blocks; ++i) {
        // Blocks are read little-endian whatever the machine.
        const uint8_t* p = data + 4 * i;
        uint32_t k = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
        h = rotl(h, 13);
        h = h * 5 + 0xE6546B64u;
    }
    // For length 7 there is one block, and the tail is the 3 bytes from offset 4. The cases fall
    // through so that those bytes merge into k before it is mixed once.
    const uint8_t* tail = data + 4 * blocks;
    uint32_t k = 0;
    switch (length & 3) {
    case 3:
        k ^= static_cast<uint32_t>(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k ^= static_cast<uint32_t>(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
    }
    // Zero tail bytes leave h unchanged, so without the length the keys 00 and 00 00 would hash
    // alike.
    h ^= static_cast<uint32_t>(length);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

void map_init(MemoryPool* pool, Map* map) {
    map->pool = pool;
    map->root = nullptr;
    map->count = 0;
}

MapNode* map_find(const Map* map, const void* key, int32_t key_length) {
    // A length out of range gives the same null as an absent key, before any key byte is read.
    if (key_length < 0 || key_length > kMapKeyMax) return nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(key);
    uint32_t hash = murmur3_32(bytes, key_length, kMapHashSeed);
    MapNode* node = map->root;
    while (node != nullptr) {
        int32_t order = key_order(hash, bytes, key_length, node);
        if (order == 0) return node;
        node = order < 0 ? node->left : node->right;
    }
    return nullptr;
}

MapNode* map_locate(const Map* map, const void* key, int32_t key_length, MapSlot* slot) {
    *slot = MapSlot{nullptr, 0, 0};
    if (key_length < 0 || key_length > kMapKeyMax) return nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(key);
    slot->hash = murmur3_32(bytes, key_length, kMapHashSeed);
    for (MapNode* node = map->root; node != nullptr;) {
        int32_t order = key_order(slot->hash, bytes, key_length, node);
        if (order == 0) return node;
        // The last node visited becomes the parent of the new one. In an empty tree it stays null,
        // which map_insert_at takes as the root position.
        slot->parent = node;
        slot->order = order;
        node = order < 0 ? node->left : node->right;
    }
    return nullptr;
}

// Does not look for duplicates: the slot must come from a map_locate call that found nothing for
// this same key, since its hash and side are used unchecked.
int32_t map_insert_at(Map* map, const MapSlot* slot, const void* key, int32_t key_length,
                      void* value) {
    if (key_length < 0 || key_length > kMapKeyMax) return 0;
    MapNode* node = static_cast<MapNode*>(pool_alloc(map->pool, sizeof(MapNode)));
    if (node == nullptr) return 0;
    // Clearing the node makes both child links null, as a new leaf needs.
    mem_fill(node, 0, sizeof(MapNode));
    MapNode* parent = slot->parent;
    node->parent = parent;
    node->colour = kRed;
    node->hash = slot->hash;
    mem_copy(node->key, key, key_length);
    node->key_length = key_length;
    node->value = value;
    if (parent == nullptr) {
        map->root = node;
    } else if (slot->order < 0) {
        parent->left = node;
    } else {
        parent->right = node;
    }
    insert_fixup(map, node);
    ++map->count;
    return 1;
}

int32_t map_insert(Map* map, const void* key, int32_t key_length, void* value) {
    MapSlot slot;
    // Null also comes back for a length out of range; map_insert_at then refuses it by the same
    // test.
    if (map_locate(map, key, key_length, &slot) != nullptr) return 0;
    return map_insert_at(map, &slot, key, key_length, value);
}

// The pool pointer is kept, so the emptied map can take new keys without another map_init.
void map_free(Map* map) {
    free_subtree(map->pool, map->root);
    map->root = nullptr;
    map->count = 0;
}

} // namespace lq
