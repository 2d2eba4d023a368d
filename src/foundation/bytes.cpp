/*
 * Bounded copying, joining, searching and trimming of zero-terminated text, in the caller's own
 * buffers and without allocation. A null argument is tolerated by the copy and the search but
 * stops the program in the other two.
 */
#include "foundation/bytes.h"

#include <cstring>

#include "foundation/memory_pool.h"

namespace lq {

// The search for the terminator stops after size - 1 bytes, so `src` may be unterminated beyond
// that. A null `src` gives an empty text.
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

// `dst` must have room for both texts and the terminator; no size is checked here.
void text_cat(char* dst, const char* src) {
    if (dst == nullptr || src == nullptr) fatal_stop("text_cat: none text");
    char* end = dst + text_length(dst);
    std::memmove(end, src, std::strlen(src) + 1);
}

const char* text_find(const char* haystack, const char* needle) {
    if (haystack == nullptr || needle == nullptr) return nullptr;
    return std::strstr(haystack, needle);
}

// For "hello" with first 3 and last 1, p = 1 and q = 3: "ell" stays and the result is 2, one less
// than the new length.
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
