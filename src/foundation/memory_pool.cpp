#include "foundation/memory_pool.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/bytes.h"

namespace lq {

namespace {

// A block header and a free-table entry share one shape: two 64-bit addresses.
struct Range {
    uint8_t* first;
    uint8_t* last;
};

constexpr uint32_t kEntryBytes = 16;

// Entry 0 is the last 16 bytes of the region; entry i ends at `end` - 16 * i.
Range* entry_at(MemoryPool* pool, uint32_t index) {
    return reinterpret_cast<Range*>(pool->end + 1 - kEntryBytes * (index + 1));
}

uint32_t range_size(const Range* range) {
    return static_cast<uint32_t>(range->last - range->first + 1);
}

// Removing an entry moves every later one a place toward `end`, so the table stays contiguous.
// The later entries lie below entry `index` in memory: one move shifts them all up by 16 bytes.
void remove_entry(MemoryPool* pool, uint32_t index) {
    uint32_t later = pool->free_count - index - 1;
    Range* lowest = entry_at(pool, pool->free_count - 1);
    mem_move(lowest + 1, lowest, static_cast<int64_t>(later) * kEntryBytes);
    --pool->free_count;
    if (pool->free_count == 0) pool->max_free_size = 0;
}

void recompute_max_free(MemoryPool* pool) {
    uint32_t largest = 0;
    const Range* entry = entry_at(pool, 0);
    for (uint32_t i = 0; i < pool->free_count; ++i, --entry) {
        uint32_t s = range_size(entry);
        if (s > largest) largest = s;
    }
    pool->max_free_size = largest;
}

// A range of `size` bytes left the table or shrank: only when it was the largest can the
// largest now be smaller.
void range_shrank(MemoryPool* pool, uint32_t size) {
    if (size == pool->max_free_size) recompute_max_free(pool);
}

// A range grew to (or was added with) `size` bytes and no other range shrank.
void range_grew(MemoryPool* pool, uint32_t size) {
    if (size > pool->max_free_size) pool->max_free_size = size;
}

void* write_header(uint8_t* first, uint8_t* last) {
    Range* header = reinterpret_cast<Range*>(first);
    header->first = first + kEntryBytes;
    header->last = last;
    return first + kEntryBytes;
}

// First fit over the free table. Returns none when no entry serves the request, or when a split
// is needed but the pool has no reserve left for it (later entries are then not tried).
void* alloc_from_table(MemoryPool* pool, uint32_t need) {
    if (pool->free_count == 0 || pool->max_free_size < need) return nullptr;
    Range* entry = entry_at(pool, 0);
    for (uint32_t i = 0; i < pool->free_count; ++i, --entry) {
        uint32_t s = range_size(entry);
        if (s < need) continue;
        if (s <= need + kEntryBytes) {
            // Whole range: the entry's 16 bytes become the block's reserve.
            Range taken = *entry;
            remove_entry(pool, i);
            range_shrank(pool, s);
            return write_header(taken.first, taken.last);
        }
        if (pool->free_size < kEntryBytes) return nullptr;
        uint8_t* first = entry->first;
        entry->first = first + need;
        pool->free_size -= kEntryBytes;
        range_shrank(pool, s);
        return write_header(first, first + need - 1);
    }
    return nullptr;
}

// The entries that end just below `h` and start just above `l`; -1 for none. Free ranges are
// never adjacent, so each is unique and the walk stops once both are found (above a topmost
// block lies the never-used area, which no range touches).
struct Neighbours {
    int64_t below;
    int64_t above;
};

Neighbours find_neighbours(MemoryPool* pool, const uint8_t* h, const uint8_t* l, bool topmost) {
    Neighbours found{-1, -1};
    uint32_t missing = topmost ? 1 : 2;
    const uint8_t* below_last = h - 1;
    const uint8_t* above_first = l + 1;
    const Range* entry = entry_at(pool, 0);
    const uint32_t count = pool->free_count;
    for (uint32_t i = 0; i < count; ++i, --entry) {
        if (entry->last == below_last) {
            found.below = i;
            if (--missing == 0) break;
        } else if (entry->first == above_first) {
            found.above = i;
            if (--missing == 0) break;
        }
    }
    return found;
}

void default_fatal(const char* reason) {
    std::fprintf(stderr, "fatal: %s\n", reason);
}

FatalHandler g_fatal_handler = default_fatal;

} // namespace

MemoryPool pool_create(void* region, uint32_t size) {
    MemoryPool pool{};
    // Blocks grow from the start and the free table from the end, both in steps of 8 bytes, so
    // both ends of the usable region must lie on 8-byte boundaries: the bytes outside them are
    // left unused.
    const uintptr_t start = reinterpret_cast<uintptr_t>(region);
    const uint32_t skipped = static_cast<uint32_t>((8 - (start & 7)) & 7);
    size = size > skipped ? (size - skipped) & ~7u : 0;
    region = static_cast<uint8_t*>(region) + skipped;
    pool.cursor = static_cast<uint8_t*>(region);
    pool.begin = pool.cursor;
    pool.end = pool.begin + size - 1;
    pool.size = size;
    pool.free_size = size;
    return pool;
}

void* pool_alloc(MemoryPool* pool, int32_t count) {
    if (count <= 0) return nullptr;
    uint32_t n = (static_cast<uint32_t>(count) + 7u) & ~7u;
    if (n < static_cast<uint32_t>(count)) n = 0xFFFFFFF8u; // a request near 4 GiB cannot fit
    void* data = alloc_from_table(pool, n + kEntryBytes);
    if (data == nullptr) {
        // 64-bit sum: a request near the 32-bit limit must fail, not wrap into success.
        if (static_cast<uint64_t>(pool->free_size) < static_cast<uint64_t>(n) + 32) {
            ++pool->refused;
            if (pool->silent != 0) return nullptr;
            if (pool->error_handler != nullptr) {
                pool->error_handler(pool->error_user, PoolError::OutOfMemory);
                return nullptr;
            }
            fatal_stop("memory pool exhausted");
        }
        uint8_t* first = pool->cursor;
        data = write_header(first, first + kEntryBytes + n - 1);
        pool->cursor += n + kEntryBytes;
        pool->free_size -= n + 2 * kEntryBytes;
    }
    ++pool->alloc_count;
    return data;
}

void pool_free(MemoryPool* pool, void* data) {
    if (data == nullptr) return;
    --pool->alloc_count;
    const Range* header = reinterpret_cast<const Range*>(static_cast<uint8_t*>(data) - kEntryBytes);
    uint8_t* h = header->first - kEntryBytes;
    uint8_t* l = header->last;
    uint32_t block_size = static_cast<uint32_t>(l - h + 1);

    if (l + 1 == pool->cursor) {
        // The topmost block goes back to the never-used area, together with a free range
        // directly below it.
        Neighbours near = find_neighbours(pool, h, l, true);
        if (near.below >= 0) {
            Range* entry = entry_at(pool, static_cast<uint32_t>(near.below));
            uint32_t s = range_size(entry);
            pool->cursor = entry->first;
            pool->free_size += block_size + kEntryBytes + s + kEntryBytes;
            remove_entry(pool, static_cast<uint32_t>(near.below));
            range_shrank(pool, s);
            return;
        }
        pool->cursor = h;
        pool->free_size += block_size + kEntryBytes;
        return;
    }

    // Merge [h, l] with free neighbours. Between two ranges, the one later in the table takes
    // the whole span and the earlier one is removed, as a walk in index order leaves them.
    Neighbours near = find_neighbours(pool, h, l, false);
    Range* merged = nullptr;
    if (near.below >= 0 && near.above >= 0) {
        Range* below = entry_at(pool, static_cast<uint32_t>(near.below));
        Range* above = entry_at(pool, static_cast<uint32_t>(near.above));
        Range span{below->first, above->last};
        uint32_t earlier = static_cast<uint32_t>(near.below < near.above ? near.below : near.above);
        uint32_t later = static_cast<uint32_t>(near.below < near.above ? near.above : near.below);
        pool->free_size += 2 * kEntryBytes;
        remove_entry(pool, earlier);
        merged = entry_at(pool, later - 1);
        *merged = span;
    } else if (near.below >= 0) {
        merged = entry_at(pool, static_cast<uint32_t>(near.below));
        merged->last = l;
        pool->free_size += kEntryBytes;
    } else if (near.above >= 0) {
        merged = entry_at(pool, static_cast<uint32_t>(near.above));
        merged->first = h;
        pool->free_size += kEntryBytes;
    } else {
        merged = entry_at(pool, pool->free_count);
        *merged = Range{h, l};
        ++pool->free_count;
    }
    range_grew(pool, range_size(merged));
}

void fatal_set_handler(FatalHandler handler) {
    g_fatal_handler = handler != nullptr ? handler : default_fatal;
}

void fatal_stop(const char* reason) {
    g_fatal_handler(reason != nullptr ? reason : "fatal error");
    std::abort();
}

} // namespace lq
