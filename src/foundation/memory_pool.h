// Memory pool: an allocator over one caller-given region.
//
// Every byte the engine uses comes from a pool. A pool keeps its bookkeeping inside its own
// region: blocks grow upward from the bottom, each with a 16-byte header (data address, address
// of the block's last byte), and the table of free ranges grows downward from the top, one 16-byte
// entry (first byte, last byte) per range. Every live block holds back 16 bytes of `free_size`
// so that freeing it can always add a table entry.
#pragma once

#include <cstdint>

namespace lq {

enum class PoolError : int32_t {
    OutOfMemory = 0,
};

using PoolErrorHandler = void (*)(void* user, PoolError kind);

struct MemoryPool {
    uint8_t* cursor; // first byte of the never-used area
    uint8_t* begin;  // first byte of the region
    uint8_t* end;    // last byte of the region
    uint32_t size;
    uint32_t free_size;
    int32_t alloc_count;
    uint32_t free_count;
    uint32_t max_free_size;
    uint32_t silent;
    uint32_t refused; // requests refused for want of space since creation
    PoolErrorHandler error_handler;
    void* error_user;
};

// The bytes of the region are not touched.
[[nodiscard]] MemoryPool pool_create(void* region, uint32_t size);

// Rounded up to 8 bytes; none for 0 bytes or when the pool is exhausted.
[[nodiscard]] void* pool_alloc(MemoryPool* pool, int32_t count);

// `data` must be a live block of this pool; none is ignored.
void pool_free(MemoryPool* pool, void* data);

// The program-wide stop for a broken precondition. Never returns.
using FatalHandler = void (*)(const char* reason);
[[noreturn]] void fatal_stop(const char* reason);

// The handler runs before the process ends (for example to show a message box); it may not
// return control to the failing operation: if it returns, the process aborts.
void fatal_set_handler(FatalHandler handler);

} // namespace lq
