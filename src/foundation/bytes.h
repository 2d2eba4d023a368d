// Byte and text utilities over the language's own byte routines (memcpy and friends), with the
// checks and the argument conventions the engine relies on.
#pragma once

#include <cstdint>

namespace lq {

void mem_fill(void* dst, uint8_t byte, int64_t count);
void mem_copy(void* dst, const void* src, int64_t count);  // no overlap
void mem_move(void* dst, const void* src, int64_t count);  // overlap-safe; count <= 0 does nothing
int32_t mem_equal(const void* a, const void* b, int64_t count);
// Copies at most size - 1 bytes and always terminates.
void text_copy_max(char* dst, const char* src, int32_t size);
void text_cat(char* dst, const char* src);
int32_t text_length(const char* text);
int32_t text_equal(const char* a, const char* b);
// Position of the first occurrence, or none.
const char* text_find(const char* haystack, const char* needle);
// Keeps bytes min(first,last)..max(first,last) (clamped) at the front; returns their distance.
int32_t text_keep_range(char* text, int32_t first, int32_t last);

}  // namespace lq
