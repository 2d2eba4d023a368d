#include "foundation/bytes.h"

#include <cstring>

#include "foundation/memory_pool.h"

namespace lq {

void mem_fill(void* dst, uint8_t byte, int64_t count) {
    if (count > 0) std::memset(dst, byte, static_cast<size_t>(count));
}

void mem_copy(void* dst, const void* src, int64_t count) {
    if (count <= 0) return;
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    if (d + count <= s || s + count <= d) {
        std::memcpy(d, s, static_cast<size_t>(count));
        return;
    }
    // Overlapping ranges keep the forward byte order callers have always seen.
    for (int64_t i = 0; i < count; ++i)
        d[i] = s[i];
}

void mem_move(void* dst, const void* src, int64_t count) {
    if (count <= 0 || dst == src) return;
    std::memmove(dst, src, static_cast<size_t>(count));
}

int32_t mem_equal(const void* a, const void* b, int64_t count) {
    if (a == nullptr || b == nullptr) fatal_stop("mem_equal: none address");
    if (count <= 0) return 1;
    return std::memcmp(a, b, static_cast<size_t>(count)) == 0 ? 1 : 0;
}

void text_copy_max(char* dst, const char* src, int32_t size) {
    if (dst == nullptr || size <= 0) return;
    size_t n = 0;
    if (src != nullptr) {
        const size_t most = static_cast<size_t>(size) - 1;
        const void* end = std::memchr(src, 0, most);
        n = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - src) : most;
    }
    if (n > 0) std::memmove(dst, src, n);
    dst[n] = 0;
}

void text_cat(char* dst, const char* src) {
    if (dst == nullptr || src == nullptr) fatal_stop("text_cat: none text");
    char* end = dst + text_length(dst);
    std::memmove(end, src, std::strlen(src) + 1);
}

int32_t text_length(const char* text) {
    if (text == nullptr) fatal_stop("text_length: none text");
    return static_cast<int32_t>(std::strlen(text));
}

int32_t text_equal(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
    return std::strcmp(a, b) == 0 ? 1 : 0;
}

const char* text_find(const char* haystack, const char* needle) {
    if (haystack == nullptr || needle == nullptr) return nullptr;
    return std::strstr(haystack, needle);
}

int32_t text_keep_range(char* text, int32_t first, int32_t last) {
    if (text == nullptr) fatal_stop("text_keep_range: none text");
    int32_t n = text_length(text);
    if (n == 0) return 0;
    int32_t p = first < last ? first : last;
    int32_t q = first < last ? last : first;
    if (p < 0) p = 0;
    if (p > n - 1) p = n - 1;
    if (q < 0) q = 0;
    if (q > n - 1) q = n - 1;
    mem_move(text, text + p, q - p + 1);
    text[q - p + 1] = 0;
    return q - p;
}

} // namespace lq
