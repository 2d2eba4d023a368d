// String: growable, zero-terminated 8-bit text in a pool buffer, and the "%1".."%8" formatter.
//
// Buffers grow to the smallest power of two above the needed length and never shrink. Texts are
// bytes: UTF-8 and GBK pass through unchanged.
#pragma once

#include <cstdint>

#include "foundation/memory_pool.h"

namespace lq {

struct String {
    char* text;       // none only after a failed growth or string_free
    MemoryPool* pool; // owner of `text`
    int32_t buffer_size;
    int32_t length;
};

enum class FormatKind : int32_t {
    Int = 0,
    Float = 1,
    Text = 2,
};

struct FormatArg {
    FormatKind kind = FormatKind::Int;
    union {
        int32_t i;
        float f;
        const char* text;
    } value = {0};
};

FormatArg fmt_int(int32_t value);
FormatArg fmt_float(float value);
FormatArg fmt_text(const char* text);

// Buffers hold a text of n bytes and its terminator in the smallest power of two above n (at
// least 2). 0 when no such buffer can be asked of a pool (sizes are signed 32-bit).
[[nodiscard]] int32_t string_buffer_size(int64_t n);

[[nodiscard]] int32_t string_init(MemoryPool* pool, String* string);
[[nodiscard]] int32_t string_init_size(MemoryPool* pool, String* string, int32_t size);
void string_free(String* string);
[[nodiscard]] int32_t string_set(String* string, const char* text);
[[nodiscard]] int32_t string_cat(String* string, const char* text);
[[nodiscard]] int32_t string_cat_char(String* string, char c);
[[nodiscard]] int32_t string_push_char(String* string, char c);
// Append at index `length` (which must be current, as for string_push_char): constant time per
// byte however long the text already is, for producers that build large texts piece by piece.
// The bytes may lie inside the String's own text.
[[nodiscard]] int32_t string_append(String* string, const char* text);
[[nodiscard]] int32_t string_append_bytes(String* string, const char* bytes, int32_t count);
void string_remove_front(String* string, int32_t count);
void string_remove_back(String* string, int32_t count);
[[nodiscard]] int32_t string_replace(String* string, const char* find, const char* replacement);
[[nodiscard]] int32_t string_replace_range(String* string, int32_t first, int32_t last,
                                           const char* text);
// 1 when at least one match of `pattern` was rewritten through `templ`. A "%n" captures up to the
// pattern byte after it; met again, it must capture the same text ("%0": any text).
[[nodiscard]] int32_t string_replace_pattern(String* string, const char* pattern,
                                             const char* templ);
[[nodiscard]] int32_t string_format(String* string, const char* format, const FormatArg& a1 = {},
                                    const FormatArg& a2 = {}, const FormatArg& a3 = {},
                                    const FormatArg& a4 = {}, const FormatArg& a5 = {},
                                    const FormatArg& a6 = {}, const FormatArg& a7 = {},
                                    const FormatArg& a8 = {});
void string_update_length(String* string);
// Appends the text format_text gives (for a buffer large enough), at `length` like
// string_append. An argument of an unknown kind ends the text before it.
[[nodiscard]] int32_t string_append_format(String* string, const char* format,
                                           const FormatArg& a1 = {}, const FormatArg& a2 = {},
                                           const FormatArg& a3 = {}, const FormatArg& a4 = {},
                                           const FormatArg& a5 = {}, const FormatArg& a6 = {},
                                           const FormatArg& a7 = {}, const FormatArg& a8 = {});

// With no buffer (or size 0) only counts; otherwise clears the whole buffer, writes the text and
// returns the bytes written. Missing arguments are fmt_int(0).
int32_t format_text(char* buffer, int32_t buffer_size, const char* format, const FormatArg& a1 = {},
                    const FormatArg& a2 = {}, const FormatArg& a3 = {}, const FormatArg& a4 = {},
                    const FormatArg& a5 = {}, const FormatArg& a6 = {}, const FormatArg& a7 = {},
                    const FormatArg& a8 = {});

} // namespace lq
