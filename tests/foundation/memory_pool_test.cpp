/*
 * Exercises the memory pool on local regions and checks both the blocks it hands out and its
 * bookkeeping. Live blocks grow upwards from begin to cursor, and the table of freed ranges grows
 * downwards from end, 16 bytes an entry. The tests first pin down single steps with exact byte
 * counts, then run random mixes of pool_alloc and pool_free. The last of these runs the reference
 * pool alongside and compares the two after each step.
 */
#include "foundation/memory_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "pool_reference.h"

namespace lq {
namespace {

constexpr uint32_t kSize = 4096;

// Each test gets a new pool over its own region. The region is declared first because pool is
// built on it, and the pool keeps pointers into it.
struct PoolFixture : ::testing::Test {
    alignas(16) uint8_t region[kSize];
    MemoryPool pool = pool_create(region, kSize);
};

TEST_F(PoolFixture, FreshPoolAccounting) {
    EXPECT_EQ(pool.begin, region);
    // end is the last byte of the region, not one past it, so the code below that needs the
    // boundary writes end + 1.
    EXPECT_EQ(pool.end, region + kSize - 1);
    EXPECT_EQ(pool.free_size, kSize);
    void* p = pool_alloc(&pool, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(p), region + 16);
    // One byte costs 40: it is rounded up to 8, gets 16 bytes in front of it, and a further 16 are
    // held back for the table entry its free may need. The cursor moves by the first two only, 24
    // bytes.
    EXPECT_EQ(pool.free_size, kSize - 40);
    EXPECT_EQ(pool.cursor, region + 24);
    EXPECT_EQ(pool.alloc_count, 1);
}

// A region of any size or start works: blocks and the free table at its end stay on 8-byte
// boundaries through alloc, free (which writes table entries) and alloc again.
TEST(PoolAlignment, OddSizesAndStartsKeepBlocksAndTableAligned) {
    struct Case {
        uint32_t offset;
        uint32_t size;
    };
    // With offset 3 and size 1028, the first aligned start is at 8 and the last aligned boundary
    // at 1024, so the pool has to give up bytes at both ends.
    for (Case c : {Case{0, 1028}, Case{0, 1029}, Case{0, 1031}, Case{3, 1028}, Case{5, 1031}}) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", size " << c.size);
        alignas(16) uint8_t region[1100];
        MemoryPool pool = pool_create(region + c.offset, c.size);
        EXPECT_GE(pool.begin, region + c.offset);
        EXPECT_LE(pool.end, region + c.offset + c.size - 1);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.begin) % 8, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.end + 1) % 8, 0u);
        std::vector<void*> blocks;
        for (int n : {5, 40, 13, 7, 64})
            blocks.push_back(pool_alloc(&pool, n));
        // Blocks 1 and 3 have a live block between them, so their ranges cannot merge and the
        // table must hold two entries.
        pool_free(&pool, blocks[1]);
        pool_free(&pool, blocks[3]);
        EXPECT_EQ(pool.free_count, 2u);
        // 33 rounds up to 40 and 3 to 8, the same as the sizes freed, so both ranges fit their new
        // blocks without a remainder.
        blocks[1] = pool_alloc(&pool, 33);
        blocks[3] = pool_alloc(&pool, 3);
        for (void* block : blocks) {
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        }
        for (void* block : blocks)
            pool_free(&pool, block);
        // Compared with pool.size and not c.size, since aligning the region may have cost some
        // bytes.
        EXPECT_EQ(pool.free_size, pool.size);
    }
}

TEST_F(PoolFixture, ZeroBytesIsNoneWithoutHandler) {
    int calls = 0;
    pool.error_user = &calls;
    // The handler captures nothing and reaches the counter through error_user, which the pool
    // passes back as its first argument.
    pool.error_handler = [](void* user, PoolError) { ++*static_cast<int*>(user); };
    EXPECT_EQ(pool_alloc(&pool, 0), nullptr);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(pool.alloc_count, 0);
}

TEST_F(PoolFixture, ReverseOrderFreeReturnsEveryByte) {
    std::vector<void*> blocks;
    for (int n : {8, 24, 3, 100, 64})
        blocks.push_back(pool_alloc(&pool, n));
    // Freeing from the top down lets each block simply lower the cursor, so no range ever enters
    // the table.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        pool_free(&pool, *it);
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
    // c is the topmost block, so its bytes go back to the cursor. The range of b then touches the
    // cursor and goes with them, which leaves only the 48 bytes that a costs: 16 of data, 16 in
    // front and 16 in reserve.
    pool_free(&pool, c);
    EXPECT_EQ(pool.free_count, 0u);
    EXPECT_EQ(pool.cursor, static_cast<uint8_t*>(a) + 16);
    EXPECT_EQ(pool.free_size, kSize - 48);
}

TEST_F(PoolFixture, FreeBetweenTwoRangesLeavesOneEntry) {
    void* a = pool_alloc(&pool, 16);
    void* b = pool_alloc(&pool, 16);
    void* c = pool_alloc(&pool, 16);
    // Keeps c from being the topmost block; otherwise freeing c would lower the cursor instead of
    // adding a range.
    void* guard = pool_alloc(&pool, 16);
    pool_free(&pool, a);
    pool_free(&pool, c);
    EXPECT_EQ(pool.free_count, 2u);
    uint32_t before = pool.free_size;
    pool_free(&pool, b);
    EXPECT_EQ(pool.free_count, 1u);
    // The gain is 16 bytes for the reserve of b and 16 for the table entry that the merge saves.
    // The 32 bytes of the block itself do not count in free_size; they show up in max_free_size,
    // where three blocks of 32 make 96.
    EXPECT_EQ(pool.free_size, before + 32);
    EXPECT_EQ(pool.max_free_size, 96u);
    (void)guard;
}

TEST_F(PoolFixture, WholeRangeVersusSplit) {
    void* a = pool_alloc(&pool, 48); // block of 64 bytes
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
    // Silent mode turns off the handler call, not the failure: the result is still null.
    pool.silent = 1;
    EXPECT_EQ(pool_alloc(&pool, kSize), nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pool.free_size, kSize);
}

TEST_F(PoolFixture, SplitNeedsReserve) {
    void* a = pool_alloc(&pool, 256);
    // After a, 3808 bytes are free. Asking for 32 fewer leaves exactly room for the 16 bytes in
    // front and the 16 in reserve, so free_size drops to 0.
    void* rest = pool_alloc(&pool, static_cast<int32_t>(pool.free_size - 32));
    ASSERT_NE(rest, nullptr);
    pool_free(&pool, a);
    pool.silent = 1;
    ASSERT_LT(pool.free_size, 16u);
    // The range of a has 272 bytes and would be split, so its table entry stays and the new block
    // needs a reserve of its own. There are no 16 bytes left for that, and the request fails in
    // spite of the large range.
    EXPECT_EQ(pool_alloc(&pool, 8), nullptr);
}

// Bytes between `cursor` and the lowest byte of the free table, less the reserve of every live
// block: the invariant that lets a free never fail.
uint32_t expected_free_size(const MemoryPool& pool) {
    const uint8_t* table_low = pool.end + 1 - 16 * pool.free_count;
    // For one live block of 1 byte in 4096, this gives 4096 - 24 - 16 = 4056, the value in
    // FreshPoolAccounting. Freed ranges below the cursor are not part of it.
    return static_cast<uint32_t>(table_low - pool.cursor) - 16 * pool.alloc_count;
}

TEST_F(PoolFixture, AccountingHoldsThroughAnyAllocFreeOrder) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 gen(seed);
        struct Block {
            uint8_t* data;
            int32_t size;
        };
        std::vector<Block> live;
        for (int step = 0; step < 400; ++step) {
            // About two steps in three allocate, so the pool fills up and requests begin to fail
            // within a run.
            bool allocate = live.empty() || gen() % 3 != 0;
            if (allocate) {
                int32_t n = 1 + static_cast<int32_t>(gen() % 120);
                pool.silent = 1;
                auto* data = static_cast<uint8_t*>(pool_alloc(&pool, n));
                // A full pool is an expected outcome here; the step is skipped, and later frees
                // make room again.
                if (data == nullptr) continue;
                // Blocks never overlap one another or the free table.
                for (const Block& b : live) {
                    ASSERT_TRUE(data + n <= b.data || b.data + b.size <= data) << step;
                }
                ASSERT_LE(data + n, pool.end + 1 - 16 * pool.free_count);
                // Writes the block to its last byte, so that any bookkeeping it overlapped would
                // be damaged and show up in the checks that follow.
                std::fill(data, data + n, static_cast<uint8_t>(step));
                live.push_back({data, n});
            } else {
                size_t i = gen() % live.size();
                pool_free(&pool, live[i].data);
                live.erase(live.begin() + static_cast<long>(i));
            }
            ASSERT_EQ(pool.free_size, expected_free_size(pool))
                << "seed " << seed << " step " << step;
            ASSERT_EQ(pool.alloc_count, static_cast<int32_t>(live.size()));
        }
        // Whatever the order, freeing everything gives back the fresh pool.
        std::shuffle(live.begin(), live.end(), gen);
        for (const Block& b : live)
            pool_free(&pool, b.data);
        EXPECT_EQ(pool.cursor, pool.begin) << seed;
        EXPECT_EQ(pool.free_count, 0u) << seed;
        EXPECT_EQ(pool.free_size, kSize) << seed;
        EXPECT_EQ(pool.max_free_size, 0u) << seed;
    }
}

// The pool against its former self: the same operations on two regions must leave the same
// blocks, table entries (in order) and counters, as offsets into each region. Small regions and
// sizes from 1 byte to a sixth of the region reach exhaustion, splits, whole-range takes and
// merges on either side in every table order.
TEST(PoolDifferential, SameBlocksTableAndCountersAsBefore) {
    constexpr uint32_t kRegion = 6144;
    struct Side {
        // The pool points into this array, so a Side must stay where it was created; the test
        // holds both through unique_ptr and never copies them.
        alignas(16) uint8_t region[kRegion];
        MemoryPool pool;
        std::vector<uint8_t*> live;
        int64_t offset(const void* p) const {
            return p == nullptr ? -1 : static_cast<const uint8_t*>(p) - region;
        }
    };
    // A failed ASSERT in here leaves the lambda, not the test, so the loop over the steps goes on.
    auto expect_same = [](const Side& a, const Side& b, uint32_t seed, int step) {
        ASSERT_EQ(a.offset(a.pool.cursor), b.offset(b.pool.cursor)) << seed << " " << step;
        ASSERT_EQ(a.pool.free_size, b.pool.free_size) << seed << " " << step;
        ASSERT_EQ(a.pool.alloc_count, b.pool.alloc_count) << seed << " " << step;
        ASSERT_EQ(a.pool.free_count, b.pool.free_count) << seed << " " << step;
        ASSERT_EQ(a.pool.max_free_size, b.pool.max_free_size) << seed << " " << step;
        for (uint32_t i = 0; i < a.pool.free_count; ++i) {
            // Entry i is a pair of pointers in the 16 bytes that end 16 * i below the top of the
            // region. Both are compared as offsets, because the two regions lie at different
            // addresses.
            const auto* ea = reinterpret_cast<uint8_t* const*>(a.pool.end + 1 - 16 * (i + 1));
            const auto* eb = reinterpret_cast<uint8_t* const*>(b.pool.end + 1 - 16 * (i + 1));
            ASSERT_EQ(a.offset(ea[0]), b.offset(eb[0])) << seed << " " << step << " entry " << i;
            ASSERT_EQ(a.offset(ea[1]), b.offset(eb[1])) << seed << " " << step << " entry " << i;
        }
    };
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 gen(seed);
        auto ours = std::make_unique<Side>();
        auto before = std::make_unique<Side>();
        for (Side* side : {ours.get(), before.get()}) {
            // Both pools come from pool_create; only allocating and freeing differ between the
            // sides.
            side->pool = pool_create(side->region, kRegion);
            side->pool.silent = 1;
        }
        // Gives 2, 3 or 4, so a run frees in about a half, a third or a quarter of its steps, and
        // the pools range from nearly empty to exhausted.
        const uint32_t free_odds = 2 + seed % 3; // how often a step frees rather than allocates
        for (int step = 0; step < 3000; ++step) {
            if (ours->live.empty() || gen() % free_odds != 0) {
                // Drawn once and used for both sides. A quarter of the requests go up to 1024
                // bytes, the others up to 64.
                const int32_t n = gen() % 4 == 0 ? 1 + static_cast<int32_t>(gen() % 1024)
                                                 : 1 + static_cast<int32_t>(gen() % 64);
                auto* a = static_cast<uint8_t*>(pool_alloc(&ours->pool, n));
                auto* b = static_cast<uint8_t*>(reference::reference_pool_alloc(&before->pool, n));
                ASSERT_EQ(ours->offset(a), before->offset(b)) << seed << " " << step;
                if (a != nullptr) {
                    ours->live.push_back(a);
                    before->live.push_back(b);
                }
            } else {
                const size_t i = gen() % ours->live.size();
                pool_free(&ours->pool, ours->live[i]);
                reference::reference_pool_free(&before->pool, before->live[i]);
                for (Side* side : {ours.get(), before.get()}) {
                    // Fills the gap with the last block instead of shifting the list. Both sides
                    // do the same, so index i keeps naming matching blocks.
                    side->live[i] = side->live.back();
                    side->live.pop_back();
                }
            }
            expect_same(*ours, *before, seed, step);
        }
    }
}

TEST(PoolDeathTest, FailureWithoutHandlerIsFatal) {
    alignas(16) static uint8_t region[256];
    // Neither a handler nor silent mode is set on this pool, and only then does a failed request
    // end the process.
    MemoryPool pool = pool_create(region, sizeof region);
    EXPECT_DEATH((void)pool_alloc(&pool, 1024), "memory pool exhausted");
}

} // namespace
} // namespace lq
