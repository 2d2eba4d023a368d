// Reference: guards the pool's free-table walks; may go once its cases are pinned as outputs.
// The pool as it was before its free-table walks were shortened, on the same MemoryPool
// record. The differential test in memory_pool_test.cpp holds the pool to it: same blocks, same
// table, same counters after every operation.
#pragma once

#include <cstdint>

#include "foundation/memory_pool.h"

namespace lq::reference {

// Exhaustion returns none whatever the handler, so the test can drive a pool to its limit.
[[nodiscard]] void* reference_pool_alloc(MemoryPool* pool, int32_t count);
void reference_pool_free(MemoryPool* pool, void* data);

} // namespace lq::reference
