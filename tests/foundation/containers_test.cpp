/*
 * Checks the pool-backed containers (Vector, List, MemoryBuffer, Map) and the murmur3 hash. The
 * container tests run on a fixture that supplies `pool`, which each container is given at init;
 * the hash test needs no pool. Besides return values the tests read the structures' own fields, so
 * growth steps, links and node colours are fixed as exact behaviour. Two recursive helpers judge
 * the shape of the map's tree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/list.h"
#include "foundation/map.h"
#include "foundation/memory_buffer.h"
#include "foundation/pool_fixture.h"
#include "foundation/vector.h"

namespace lq {
namespace {

using ContainersTest = PooledTest;

TEST_F(ContainersTest, VectorDoublesItsCapacity) {
    Vector v;
    vector_init(&pool, &v, 4, 0);
    EXPECT_EQ(v.data, nullptr);
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 9; ++i) {
        ASSERT_EQ(vector_push(&v, &i), 1);
        capacities.push_back(v.capacity);
    }
    // The first push makes room for two elements, and a push into a full vector doubles it: pushes
    // 3, 5 and 9 raise the capacity to 4, 8 and 16.
    EXPECT_EQ(capacities, (std::vector<int32_t>{2, 2, 4, 4, 8, 8, 8, 8, 16}));
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(*static_cast<int32_t*>(vector_at(&v, i)), i);
    vector_free(&v);

    // A starting capacity is taken as given, so eight elements fit without growth and the ninth
    // doubles it to 16.
    vector_init(&pool, &v, 4, 8);
    for (int32_t i = 0; i < 8; ++i)
        ASSERT_EQ(vector_push(&v, &i), 1);
    EXPECT_EQ(v.capacity, 8);
    int32_t ninth = 8;
    ASSERT_EQ(vector_push(&v, &ninth), 1);
    EXPECT_EQ(v.capacity, 16);
    EXPECT_EQ(v.count, 9);
    vector_free(&v);
    EXPECT_EQ(v.count, 0);
}

// Elements of 2^19 bytes make growth expensive: the second push needs at least 2 * 2^19 = 1048576
// bytes, which the pool is expected to refuse. The failed push must leave the old block, its count
// and its content in place.
TEST_F(ContainersTest, VectorKeepsItsElementsWhenThePoolFails) {
    Vector v;
    vector_init(&pool, &v, 1 << 19, 1);
    char element[1 << 19] = {'a'};
    ASSERT_EQ(vector_push(&v, element), 1);
    pool.silent = 1;
    EXPECT_EQ(vector_push(&v, element), 0);
    EXPECT_NE(v.data, nullptr);
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(static_cast<char*>(vector_at(&v, 0))[0], 'a');
    vector_free(&v);
}

TEST_F(ContainersTest, ListOwnsCopies) {
    List list;
    list_init(&pool, &list);
    EXPECT_EQ(list_at(&list, 0), nullptr);
    list_clear(&list);
    EXPECT_EQ(pool.alloc_count, 0);

    // The sizes passed include the terminator, 4 for "one". Changing the source array afterwards
    // shows that the list holds its own bytes.
    char word[] = "one";
    char* copy = static_cast<char*>(list_push(&list, word, 4));
    ASSERT_NE(copy, nullptr);
    word[0] = 'X';
    EXPECT_STREQ(copy, "one");
    ASSERT_NE(list_push(&list, "two", 4), nullptr);
    ASSERT_NE(list_push(&list, "three", 6), nullptr);
    EXPECT_EQ(list.count, 3);
    EXPECT_STREQ(static_cast<char*>(list_at(&list, 2)->data), "three");
    EXPECT_EQ(list_at(&list, 2), list.tail);
    // Walking back from the third element to the head checks the prev links, which list_at alone
    // would not show to be right.
    EXPECT_EQ(list.tail->prev->prev, list.head);
    EXPECT_EQ(list_at(&list, 3), nullptr);
    EXPECT_EQ(list_at(&list, -1), nullptr);
    list_clear(&list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
}

// Growth picks the power of two above the size needed, not equal to it: 1 byte gives 2, 4 bytes
// give 8, 9 bytes give 16. A buffer that becomes exactly full does not grow until the next byte.
TEST_F(ContainersTest, MemoryBufferGrowsToPowersOfTwo) {
    MemoryBuffer b;
    membuf_init(&pool, &b);
    ASSERT_EQ(membuf_append(&b, "a", 1), 1);
    EXPECT_EQ(b.alloc_size, 2);
    // A nonzero mark is planted so that the zero checked below proves the append reset it.
    b.cursor_mark = 5;
    ASSERT_EQ(membuf_append(&b, "bcd", 3), 1);
    EXPECT_EQ(b.alloc_size, 8);
    EXPECT_EQ(b.used_size, 4);
    EXPECT_EQ(b.cursor_mark, 0);
    EXPECT_EQ(std::memcmp(b.data, "abcd", 4), 0);
    ASSERT_EQ(membuf_append(&b, "efgh", 4), 1);
    EXPECT_EQ(b.alloc_size, 8); // exactly full
    ASSERT_EQ(membuf_append(&b, "i", 1), 1);
    EXPECT_EQ(b.alloc_size, 16);
    EXPECT_EQ(membuf_append(&b, nullptr, 0), 1);

    // Unlike an append, a resize takes the size literally, without rounding, and empties the
    // buffer; size 0 gives the block up.
    ASSERT_EQ(membuf_resize(&b, 100), 1);
    EXPECT_EQ(b.alloc_size, 100);
    EXPECT_EQ(b.used_size, 0);
    ASSERT_EQ(membuf_resize(&b, 0), 1);
    EXPECT_EQ(b.data, nullptr);
    membuf_free(&b);
}

TEST(Murmur3, SingleBlockKeys) {
    struct Case {
        uint32_t key;
        uint32_t hash;
    };
    // Computed from the formula of the single-block case, independently of the code.
    for (Case c : {Case{0, 0x2f135838u}, Case{1, 0x98227fbbu}, Case{0x41, 0x4a19c1b7u},
                   Case{0x4E2D, 0x86ac16b5u}, Case{0xFFFFFFFFu, 0xb53b5cd7u}}) {
        // The key is laid out low byte first by hand, so 0x4E2D becomes 2D 4E 00 00 whatever the
        // byte order of the host.
        uint8_t bytes[4] = {uint8_t(c.key), uint8_t(c.key >> 8), uint8_t(c.key >> 16),
                            uint8_t(c.key >> 24)};
        EXPECT_EQ(murmur3_32(bytes, 4, kMapHashSeed), c.hash) << c.key;
    }
    // Published vectors of the general function (tails and several blocks).
    EXPECT_EQ(murmur3_32("", 0, 0), 0u);
    EXPECT_EQ(murmur3_32("", 0, 1), 0x514E28B7u);
    EXPECT_EQ(murmur3_32("hello", 5, 0), 0x248BFA47u);
    const char* fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(murmur3_32(fox, 43, 0), 0x2E4FF723u);
}

// Black height of a subtree, or -1 when a red node has a red child or the heights differ.
int black_height(const MapNode* node) {
    // A missing child counts as one black level, so a lone black node has height 2. Colour 0 is
    // red and 1 is black.
    if (node == nullptr) return 1;
    if (node->colour == 0) {
        if ((node->left && node->left->colour == 0) || (node->right && node->right->colour == 0))
            return -1;
    }
    // A child whose parent link does not point back also yields -1, so a positive height vouches
    // for the links too.
    if (node->left && node->left->parent != node) return -1;
    if (node->right && node->right->parent != node) return -1;
    int l = black_height(node->left);
    int r = black_height(node->right);
    if (l < 0 || r < 0 || l != r) return -1;
    return l + (node->colour == 1 ? 1 : 0);
}

int max_depth(const MapNode* node) {
    return node == nullptr ? 0 : 1 + std::max(max_depth(node->left), max_depth(node->right));
}

TEST_F(ContainersTest, MapStaysBalancedOverOrderedInserts) {
    Map map;
    map_init(&pool, &map);
    std::vector<int> values(1001);
    for (uint32_t code = 1; code <= 1000; ++code) {
        ASSERT_EQ(map_insert(&map, &code, 4, &values[code]), 1) << code;
    }
    EXPECT_EQ(map.count, 1000);
    EXPECT_EQ(map.root->colour, 1);
    EXPECT_EQ(map.root->parent, nullptr);
    int bh = black_height(map.root);
    ASSERT_GT(bh, 0);
    // With no red node under a red one, at least every other node on a path is black, which bounds
    // the longest path by twice the black height.
    EXPECT_LE(max_depth(map.root), 2 * bh);
    for (uint32_t code = 1; code <= 1000; ++code) {
        MapNode* node = map_find(&map, &code, 4);
        ASSERT_NE(node, nullptr) << code;
        EXPECT_EQ(node->value, &values[code]);
    }
    uint32_t missing = 1001;
    EXPECT_EQ(map_find(&map, &missing, 4), nullptr);

    // Ordered by hash: an in-order walk never decreases.
    std::vector<uint32_t> hashes;
    // A lambda held in an auto variable cannot name itself in its own body, so it receives itself
    // as the first argument.
    auto walk = [&](auto&& self, const MapNode* n) -> void {
        if (!n) return;
        self(self, n->left);
        hashes.push_back(n->hash);
        self(self, n->right);
    };
    walk(walk, map.root);
    EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
    map_free(&map);
    EXPECT_EQ(map.root, nullptr);
}

TEST_F(ContainersTest, MapKeepsTheFirstValue) {
    Map map;
    map_init(&pool, &map);
    int first = 1, second = 2;
    ASSERT_EQ(map_insert(&map, "key", 3, &first), 1);
    EXPECT_EQ(map_insert(&map, "key", 3, &second), 0);
    EXPECT_EQ(map.count, 1);
    EXPECT_EQ(map_find(&map, "key", 3)->value, &first);
    // Keys differ by length and bytes, not only by prefix.
    ASSERT_EQ(map_insert(&map, "ke", 2, &second), 1);
    EXPECT_EQ(map_find(&map, "ke", 2)->value, &second);
    EXPECT_EQ(map_find(&map, "k", 1), nullptr);
    char long_key[65] = {};
    EXPECT_EQ(map_insert(&map, long_key, 65, &first), 0);
    map_free(&map);
}

} // namespace
} // namespace lq
