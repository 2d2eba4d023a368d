#include "foundation/memory_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace lq {
namespace {

constexpr uint32_t kSize = 4096;

struct PoolFixture : ::testing::Test {
    alignas(16) uint8_t region[kSize];
    MemoryPool pool = pool_create(region, kSize);
};

TEST_F(PoolFixture, FreshPoolAccounting) {
    EXPECT_EQ(pool.begin, region);
    EXPECT_EQ(pool.end, region + kSize - 1);
    EXPECT_EQ(pool.free_size, kSize);
    void* p = pool_alloc(&pool, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(p), region + 16);
    EXPECT_EQ(pool.free_size, kSize - 40);
    EXPECT_EQ(pool.cursor, region + 24);
    EXPECT_EQ(pool.alloc_count, 1);
}

TEST_F(PoolFixture, ZeroBytesIsNoneWithoutHandler) {
    int calls = 0;
    pool.error_user = &calls;
    pool.error_handler = [](void* user, PoolError) { ++*static_cast<int*>(user); };
    EXPECT_EQ(pool_alloc(&pool, 0), nullptr);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(pool.alloc_count, 0);
}

TEST_F(PoolFixture, ReverseOrderFreeReturnsEveryByte) {
    std::vector<void*> blocks;
    for (int n : {8, 24, 3, 100, 64}) blocks.push_back(pool_alloc(&pool, n));
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) pool_free(&pool, *it);
    EXPECT_EQ(pool.cursor, pool.begin);
    EXPECT_EQ(pool.free_count, 0u);
    EXPECT_EQ(pool.free_size, kSize);
    EXPECT_EQ(pool.alloc_count, 0);
}

TEST_F(PoolFixture, TopmostFreeSwallowsRangeBelow) {
    void* a = pool_alloc(&pool, 16);
    void* b = pool_alloc(&pool, 16);
    void* c = pool_alloc(&pool, 16);
    pool_free(&pool, b);
    EXPECT_EQ(pool.free_count, 1u);
    EXPECT_EQ(pool.max_free_size, 32u);
    pool_free(&pool, c);
    EXPECT_EQ(pool.free_count, 0u);
    EXPECT_EQ(pool.cursor, static_cast<uint8_t*>(a) + 16);
    EXPECT_EQ(pool.free_size, kSize - 48);
}

TEST_F(PoolFixture, FreeBetweenTwoRangesLeavesOneEntry) {
    void* a = pool_alloc(&pool, 16);
    void* b = pool_alloc(&pool, 16);
    void* c = pool_alloc(&pool, 16);
    void* guard = pool_alloc(&pool, 16);
    pool_free(&pool, a);
    pool_free(&pool, c);
    EXPECT_EQ(pool.free_count, 2u);
    uint32_t before = pool.free_size;
    pool_free(&pool, b);
    EXPECT_EQ(pool.free_count, 1u);
    EXPECT_EQ(pool.free_size, before + 32);
    EXPECT_EQ(pool.max_free_size, 96u);
    (void)guard;
}

TEST_F(PoolFixture, WholeRangeVersusSplit) {
    void* a = pool_alloc(&pool, 48);  // block of 64 bytes
    void* guard = pool_alloc(&pool, 8);
    pool_free(&pool, a);
    // need = 40 + 16 = 56; 64 <= 56 + 16, so the whole range is handed out.
    void* whole = pool_alloc(&pool, 40);
    EXPECT_EQ(whole, a);
    EXPECT_EQ(pool.free_count, 0u);
    pool_free(&pool, whole);
    // need = 8 + 16 = 24; 64 > 40, so the range is split and the rest stays at index 0.
    void* split = pool_alloc(&pool, 8);
    EXPECT_EQ(split, a);
    EXPECT_EQ(pool.free_count, 1u);
    EXPECT_EQ(pool.max_free_size, 40u);
    (void)guard;
}

TEST_F(PoolFixture, FailureWithHandlerAndSilent) {
    int calls = 0;
    pool.error_user = &calls;
    pool.error_handler = [](void* user, PoolError kind) {
        EXPECT_EQ(kind, PoolError::OutOfMemory);
        ++*static_cast<int*>(user);
    };
    EXPECT_EQ(pool_alloc(&pool, kSize), nullptr);
    EXPECT_EQ(calls, 1);
    pool.silent = 1;
    EXPECT_EQ(pool_alloc(&pool, kSize), nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pool.free_size, kSize);
}

TEST_F(PoolFixture, SplitNeedsReserve) {
    void* a = pool_alloc(&pool, 256);
    void* rest = pool_alloc(&pool, static_cast<int32_t>(pool.free_size - 32));
    ASSERT_NE(rest, nullptr);
    pool_free(&pool, a);
    pool.silent = 1;
    ASSERT_LT(pool.free_size, 16u);
    EXPECT_EQ(pool_alloc(&pool, 8), nullptr);
}

TEST(PoolDeathTest, FailureWithoutHandlerIsFatal) {
    alignas(16) static uint8_t region[256];
    MemoryPool pool = pool_create(region, sizeof region);
    EXPECT_DEATH((void)pool_alloc(&pool, 1024), "memory pool exhausted");
}

}  // namespace
}  // namespace lq
