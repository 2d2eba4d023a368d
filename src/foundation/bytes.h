// Byte and text utilities over the language's own byte routines (memcpy and friends), with the
// checks and the argument conventions the engine relies on.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/memory_pool.h"

namespace lq {

// Inline, so that a copy of a known small size becomes a few moves where it is used.
inline void mem_fill(void* dst, uint8_t byte, int64_t count) {
    if (count > 0) std::memset(dst, byte, static_cast<size_t>(count));
}

// For ranges that do not overlap; overlapping ones are copied front to back, byte by byte, as
// callers have always seen them copied.
inline void mem_copy(void* dst, const void* src, int64_t count) {
    if (count <= 0) return;
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    if (d + count <= s || s + count <= d) {
        std::memcpy(d, s, static_cast<size_t>(count));
        return;
    }
    for (int64_t i = 0; i < count; ++i)
        d[i] = s[i];
}

// Overlap-safe; count <= 0 does nothing.
inline void mem_move(void* dst, const void* src, int64_t count) {
    if (count > 0 && dst != src) std::memmove(dst, src, static_cast<size_t>(count));
}

inline int32_t mem_equal(const void* a, const void* b, int64_t count) {
    if (a == nullptr || b == nullptr) fatal_stop("mem_equal: none address");
    return count <= 0 || std::memcmp(a, b, static_cast<size_t>(count)) == 0 ? 1 : 0;
}

// Copies at most size - 1 bytes and always terminates.
void text_copy_max(char* dst, const char* src, int32_t size);
void text_cat(char* dst, const char* src);
inline int32_t text_length(const char* text) {
    if (text == nullptr) fatal_stop("text_length: none text");
    return static_cast<int32_t>(std::strlen(text));
}

inline int32_t text_equal(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
    // Most comparisons of names and keywords differ at the first byte.
    if (a[0] != b[0]) return 0;
    return std::strcmp(a, b) == 0 ? 1 : 0;
}
// Position of the first occurrence, or none.
const char* text_find(const char* haystack, const char* needle);
// Keeps bytes min(first,last)..max(first,last) (clamped) at the front; returns their distance.
int32_t text_keep_range(char* text, int32_t first, int32_t last);
// How many of the `count` bytes at `bytes` equal `byte`, eight at a time.
inline int32_t mem_count_byte(const void* bytes, int32_t count, uint8_t byte) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kLow = 0x7f7f7f7f7f7f7f7full;
    const auto* p = static_cast<const uint8_t*>(bytes);
    int32_t found = 0;
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word = 0;
        mem_copy(&word, p + i, 8);
        const uint64_t x = word ^ (kOnes * byte);
        // Bit 0 of each byte that is zero in x, exactly (no borrow into the next byte), summed
        // into the top byte by the multiplication.
        const uint64_t zero = (~(((x & kLow) + kLow) | x | kLow)) >> 7;
        found += static_cast<int32_t>((zero * kOnes) >> 56);
    }
    for (; i < count; ++i)
        found += p[i] == byte;
    return found;
}

} // namespace lq
