// A decoder asks its pool quietly: an image too large for the pool is the decoder's own failure,
// reported by its 0 result, not a reason to run the pool's error handler (which may stop the
// program). The pool's own setting is restored when the guard goes out of scope.
#pragma once

#include <cstdint>

#include "foundation/memory_pool.h"

namespace lq {

struct QuietPool {
    MemoryPool* pool;
    uint32_t saved;

    explicit QuietPool(MemoryPool* p) : pool(p), saved(p != nullptr ? p->silent : 0) {
        if (pool != nullptr) pool->silent = 1;
    }
    ~QuietPool() {
        if (pool != nullptr) pool->silent = saved;
    }
    QuietPool(const QuietPool&) = delete;
    QuietPool& operator=(const QuietPool&) = delete;
};

// A block of `count` bytes, or none when the count does not fit a pool request.
inline void* quiet_alloc(MemoryPool* pool, int64_t count) {
    if (count <= 0 || count > INT32_MAX) return nullptr;
    QuietPool quiet(pool);
    return pool_alloc(pool, static_cast<int32_t>(count));
}

} // namespace lq
