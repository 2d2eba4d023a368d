#include "foundation/bytes.h"

#include "foundation/memory_pool.h"

namespace lq {

void mem_fill(void* dst, uint8_t byte, int64_t count) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (int64_t i = 0; i < count; ++i)
        d[i] = byte;
}

void mem_copy(void* dst, const void* src, int64_t count) {
    // The blocks never overlap (mem_move is for those), so whole words can go at a time: frames
    // of 1.9 MB and the font's 4.9 MB pass through here. A fixed-size __builtin_memcpy is one
    // unaligned load or store, not a library call.
    uint8_t* __restrict d = static_cast<uint8_t*>(dst);
    const uint8_t* __restrict s = static_cast<const uint8_t*>(src);
    int64_t i = 0;
    for (; i + 32 <= count; i += 32) {
        uint64_t w[4];
        __builtin_memcpy(w, s + i, 32);
        __builtin_memcpy(d + i, w, 32);
    }
    for (; i < count; ++i)
        d[i] = s[i];
}

void mem_move(void* dst, const void* src, int64_t count) {
    if (count <= 0 || dst == src) return;
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    if (d < s) {
        for (int64_t i = 0; i < count; ++i)
            d[i] = s[i];
    } else {
        // Copy from the back so that an overlapping source is read before it is overwritten.
        for (int64_t i = count - 1; i >= 0; --i)
            d[i] = s[i];
    }
}

int32_t mem_equal(const void* a, const void* b, int64_t count) {
    if (a == nullptr || b == nullptr) fatal_stop("mem_equal: none address");
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (int64_t i = 0; i < count; ++i) {
        if (x[i] != y[i]) return 0;
    }
    return 1;
}

void text_copy_max(char* dst, const char* src, int32_t size) {
    if (dst == nullptr || size <= 0) return;
    int32_t i = 0;
    if (src != nullptr) {
        for (; i < size - 1 && src[i] != 0; ++i)
            dst[i] = src[i];
    }
    dst[i] = 0;
}

void text_cat(char* dst, const char* src) {
    if (dst == nullptr || src == nullptr) fatal_stop("text_cat: none text");
    char* end = dst + text_length(dst);
    int32_t i = 0;
    for (; src[i] != 0; ++i)
        end[i] = src[i];
    end[i] = 0;
}

int32_t text_length(const char* text) {
    if (text == nullptr) fatal_stop("text_length: none text");
    int32_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

int32_t text_equal(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
    int32_t i = 0;
    for (; a[i] != 0; ++i) {
        if (a[i] != b[i]) return 0;
    }
    return b[i] == 0 ? 1 : 0;
}

const char* text_find(const char* haystack, const char* needle) {
    if (haystack == nullptr || needle == nullptr) return nullptr;
    if (needle[0] == 0) return haystack;
    for (const char* h = haystack; *h != 0; ++h) {
        int32_t i = 0;
        while (needle[i] != 0 && h[i] == needle[i])
            ++i;
        if (needle[i] == 0) return h;
    }
    return nullptr;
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
