// A pool over a static region for the foundation tests; checks that every block comes back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/memory_pool.h"

namespace lq {

struct PooledTest : ::testing::Test {
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 20);
    MemoryPool pool = pool_create(region.data(), static_cast<uint32_t>(region.size()));

    // Each test frees what it allocated: a leak in an operation shows up here.
    void TearDown() override { EXPECT_EQ(pool.alloc_count, 0) << "blocks left in the pool"; }
};

} // namespace lq
