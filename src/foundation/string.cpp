#include "foundation/string.h"

#include "foundation/bytes.h"
#include "foundation/numbers.h"

namespace lq {

namespace {

// Buffers hold a text of n bytes and its terminator in the smallest power of two above n
// (at least 2). 0 when no such buffer can be asked of a pool (sizes are signed 32-bit).
int32_t grown_size(int64_t n) {
    if (n >= (int64_t{1} << 30)) return 0;
    int32_t size = 2;
    while (size <= n)
        size *= 2;
    return size;
}

void require_text(const String* string, const char* operation) {
    if (string == nullptr || string->text == nullptr) fatal_stop(operation);
}

// Appends `count` bytes at `length`. The bytes may lie inside the String's own text: they are
// copied before the old buffer is released.
int32_t append_bytes(String* string, const char* bytes, int32_t count) {
    int64_t n = static_cast<int64_t>(string->length) + count;
    if (n >= string->buffer_size || string->text == nullptr) {
        int32_t size = grown_size(n);
        if (size == 0 || string->pool == nullptr) return 0;
        char* buffer = static_cast<char*>(pool_alloc(string->pool, size));
        if (buffer == nullptr) return 0;
        if (string->text != nullptr) mem_copy(buffer, string->text, string->length);
        mem_copy(buffer + string->length, bytes, count);
        buffer[n] = 0;
        if (string->text != nullptr && string->buffer_size != 0) {
            pool_free(string->pool, string->text);
        }
        string->text = buffer;
        string->buffer_size = size;
    } else {
        mem_move(string->text + string->length, bytes, count);
        string->text[n] = 0;
    }
    string->length = static_cast<int32_t>(n);
    return 1;
}

void truncate(String* string, int32_t length) {
    string->text[length] = 0;
    string->length = length;
}

// A temporary copy of the content, from the String's own pool.
int32_t copy_of(const String* string, String* copy) {
    copy->text = nullptr;
    copy->pool = string->pool;
    copy->buffer_size = 0;
    copy->length = 0;
    return append_bytes(copy, string->text, string->length);
}

} // namespace

FormatArg fmt_int(int32_t value) {
    FormatArg arg;
    arg.kind = FormatKind::Int;
    arg.value.i = value;
    return arg;
}

FormatArg fmt_float(float value) {
    FormatArg arg;
    arg.kind = FormatKind::Float;
    arg.value.f = value;
    return arg;
}

FormatArg fmt_text(const char* text) {
    FormatArg arg;
    arg.kind = FormatKind::Text;
    arg.value.text = text;
    return arg;
}

int32_t string_init(MemoryPool* pool, String* string) {
    string->pool = pool;
    string->length = 0;
    string->text = static_cast<char*>(pool_alloc(pool, 16));
    if (string->text == nullptr) {
        string->buffer_size = 0;
        return 0;
    }
    mem_fill(string->text, 0, 16);
    string->buffer_size = 16;
    return 1;
}

int32_t string_init_size(MemoryPool* pool, String* string, int32_t size) {
    int32_t bytes = 16;
    while (bytes < size && bytes < (1 << 30))
        bytes *= 2;
    string->pool = pool;
    string->length = 0;
    string->text = static_cast<char*>(pool_alloc(pool, bytes));
    if (string->text == nullptr) {
        string->buffer_size = 0;
        return 0;
    }
    mem_fill(string->text, 0, bytes);
    // The recorded size is the one asked for; a request of 0 or less would read as "not owned"
    // and leak the buffer, so it records the buffer itself.
    string->buffer_size = size > 0 ? size : bytes;
    return 1;
}

void string_free(String* string) {
    if (string->text != nullptr && string->buffer_size != 0) pool_free(string->pool, string->text);
    string->text = nullptr;
    string->buffer_size = 0;
    string->length = 0;
}

int32_t string_set(String* string, const char* text) {
    if (text == nullptr) fatal_stop("string_set: none text");
    int32_t n = text_length(text);
    if (string->text != nullptr && n < string->buffer_size) {
        mem_move(string->text, text, n);
        truncate(string, n);
        return 1;
    }
    // The source may be the String's own text: append_bytes copies before it frees.
    int32_t old_length = string->length;
    string->length = 0;
    if (append_bytes(string, text, n) == 0) {
        string->length = old_length;
        return 0;
    }
    return 1;
}

int32_t string_cat(String* string, const char* text) {
    require_text(string, "string_cat: none string");
    if (text == nullptr) fatal_stop("string_cat: none text");
    string->length = text_length(string->text);
    return append_bytes(string, text, text_length(text));
}

int32_t string_cat_char(String* string, char c) {
    require_text(string, "string_cat_char: none string");
    string->length = text_length(string->text);
    return append_bytes(string, &c, 1);
}

int32_t string_push_char(String* string, char c) {
    require_text(string, "string_push_char: none string");
    return append_bytes(string, &c, 1);
}

void string_remove_front(String* string, int32_t count) {
    require_text(string, "string_remove_front: none string");
    if (count <= 0) return;
    int32_t n = text_length(string->text);
    if (count >= n) {
        truncate(string, 0);
        return;
    }
    mem_move(string->text, string->text + count, n - count);
    truncate(string, n - count);
}

void string_remove_back(String* string, int32_t count) {
    require_text(string, "string_remove_back: none string");
    if (count <= 0) return;
    int32_t n = text_length(string->text);
    truncate(string, count >= n ? 0 : n - count);
}

int32_t string_replace(String* string, const char* find, const char* replacement) {
    require_text(string, "string_replace: none string");
    if (find == nullptr || replacement == nullptr) fatal_stop("string_replace: none text");
    string_update_length(string);
    int32_t find_length = text_length(find);
    if (string->length == 0 || find_length == 0) return 0;
    int32_t replacement_length = text_length(replacement);

    String source;
    if (copy_of(string, &source) == 0) return 0;
    truncate(string, 0);
    int32_t result = 1;
    int32_t o = 0;
    while (result != 0) {
        if (source.length - o < find_length) {
            result = append_bytes(string, source.text + o, source.length - o);
            break;
        }
        if (mem_equal(source.text + o, find, find_length) != 0) {
            result = append_bytes(string, replacement, replacement_length);
            o += find_length;
        } else {
            result = append_bytes(string, source.text + o, 1);
            o += 1;
        }
    }
    string_free(&source);
    return result;
}

int32_t string_replace_range(String* string, int32_t first, int32_t last, const char* text) {
    require_text(string, "string_replace_range: none string");
    if (text == nullptr) fatal_stop("string_replace_range: none text");
    string_update_length(string);
    if (first < 0 || first > last || last >= string->length) {
        fatal_stop("string_replace_range: bad range");
    }
    String source;
    if (copy_of(string, &source) == 0) return 0;
    truncate(string, first);
    int32_t result = append_bytes(string, text, text_length(text));
    if (result != 0) {
        result = append_bytes(string, source.text + last + 1, source.length - last - 1);
    }
    string_free(&source);
    return result;
}

namespace {

constexpr int32_t kCaptureCount = 16;

// Reads a placeholder number of one or two digits at `p`. Returns the number of digits read, 0
// when `p` is not a digit, and -1 for a third digit or a number above 15 (which end the whole
// rewrite).
int32_t read_capture_number(const char* p, int32_t* number) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(p[0])) return 0;
    int32_t n = p[0] - '0';
    int32_t used = 1;
    if (digit(p[1])) {
        n = n * 10 + (p[1] - '0');
        used = 2;
        if (digit(p[2])) return -1;
    }
    if (n >= kCaptureCount) return -1;
    *number = n;
    return used;
}

enum class Attempt { Failed, Matched, Abort };

struct Captures {
    String text[kCaptureCount];
    int32_t marked[kCaptureCount];
};

// One match attempt of `pattern` at `start`. On a match, *end is one past the last subject byte.
Attempt match_at(const char* subject, int32_t start, const char* pattern, Captures* captures,
                 String* scratch, int32_t* end) {
    int32_t i = 0;
    int32_t s = start;
    bool met_earlier = false;
    for (;;) {
        char pc = pattern[i];
        if (pc == 0) break;
        if (pc != '%') {
            if (subject[s] == pc) {
                ++i;
                ++s;
                continue;
            }
            // A rule whose placeholder already matched an earlier capture counts as matched up
            // to here.
            if (met_earlier) break;
            return Attempt::Failed;
        }
        int32_t n = 0;
        int32_t used = read_capture_number(pattern + i + 1, &n);
        if (used <= 0) return Attempt::Abort;
        i += 1 + used;
        char terminator = pattern[i];
        int32_t from = s;
        while (subject[s] != terminator) {
            if (subject[s] == 0) return Attempt::Abort;
            ++s;
        }
        truncate(scratch, 0);
        if (append_bytes(scratch, subject + from, s - from) == 0) return Attempt::Abort;
        if (captures->marked[n] == 0) {
            if (string_set(&captures->text[n], scratch->text) == 0) return Attempt::Abort;
            captures->marked[n] = 1;
        } else if (text_equal(captures->text[n].text, scratch->text) != 0 || n == 0) {
            met_earlier = true;
        } else {
            return Attempt::Failed;
        }
    }
    *end = s;
    return Attempt::Matched;
}

// Builds the replacement text from the template; 0 ends the whole rewrite.
int32_t expand_template(const char* templ, const Captures* captures, String* out) {
    truncate(out, 0);
    for (int32_t i = 0; templ[i] != 0;) {
        if (templ[i] != '%') {
            if (append_bytes(out, templ + i, 1) == 0) return 0;
            ++i;
            continue;
        }
        int32_t n = 0;
        int32_t used = read_capture_number(templ + i + 1, &n);
        if (used < 0) return 0;
        if (used == 0) {
            ++i; // a "%" before a non-digit is dropped
            continue;
        }
        i += 1 + used;
        if (captures->marked[n] != 0) {
            const String& capture = captures->text[n];
            if (append_bytes(out, capture.text, capture.length) == 0) return 0;
        }
    }
    return 1;
}

} // namespace

int32_t string_replace_pattern(String* string, const char* pattern, const char* templ) {
    require_text(string, "string_replace_pattern: none string");
    if (pattern == nullptr || templ == nullptr) fatal_stop("string_replace_pattern: none text");
    if (pattern[0] == 0) return 0;
    string_update_length(string);

    Captures captures;
    String scratch;
    String replacement;
    bool ready = string_init(string->pool, &scratch) != 0;
    if (string_init(string->pool, &replacement) == 0) ready = false;
    for (int32_t k = 0; k < kCaptureCount; ++k) {
        captures.marked[k] = 0;
        if (string_init(string->pool, &captures.text[k]) == 0) ready = false;
    }

    int32_t flag = 0;
    int32_t start = 0;
    while (ready && string->text[start] != 0) {
        int32_t end = start;
        Attempt attempt = match_at(string->text, start, pattern, &captures, &scratch, &end);
        if (attempt == Attempt::Abort) break;
        if (attempt == Attempt::Matched && end > start) {
            if (expand_template(templ, &captures, &replacement) == 0) break;
            if (string_replace_range(string, start, end - 1, replacement.text) == 0) break;
            flag = 1;
            start += replacement.length;
        } else {
            ++start;
        }
        for (int32_t k = 0; k < kCaptureCount; ++k)
            captures.marked[k] = 0;
    }

    for (int32_t k = 0; k < kCaptureCount; ++k)
        string_free(&captures.text[k]);
    string_free(&replacement);
    string_free(&scratch);
    return flag;
}

int32_t format_text(char* buffer, int32_t buffer_size, const char* format, const FormatArg& a1,
                    const FormatArg& a2, const FormatArg& a3, const FormatArg& a4,
                    const FormatArg& a5, const FormatArg& a6, const FormatArg& a7,
                    const FormatArg& a8) {
    if (format == nullptr) fatal_stop("format_text: none format");
    const FormatArg* const args[8] = {&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8};
    bool counting = buffer == nullptr || buffer_size <= 0;
    if (!counting) mem_fill(buffer, 0, buffer_size);

    int32_t count = 0;
    int32_t precision = 3;
    char scratch[64];
    for (const char* p = format; *p != 0;) {
        if (p[0] != '%' || p[1] < '1' || p[1] > '8') {
            // Literal byte; a "%" that starts no placeholder is one too.
            if (!counting) {
                if (count + 1 >= buffer_size) fatal_stop("format_text: buffer too small");
                buffer[count] = *p;
            }
            ++count;
            ++p;
            continue;
        }
        const FormatArg& arg = *args[p[1] - '1'];
        p += 2;
        // ".d" after the placeholder sets the float precision for the rest of the format.
        if (p[0] == '.' && p[1] >= '0' && p[1] <= '9') {
            precision = p[1] - '0';
            p += 2;
        }
        const char* text = scratch;
        switch (arg.kind) {
        case FormatKind::Int:
            int_to_text(arg.value.i, scratch, sizeof scratch);
            break;
        case FormatKind::Float:
            float_to_text(arg.value.f, scratch, sizeof scratch, precision);
            break;
        case FormatKind::Text:
            if (arg.value.text == nullptr) fatal_stop("format_text: none text argument");
            text = arg.value.text;
            break;
        default:
            return 0;
        }
        int32_t length = text_length(text);
        if (!counting) {
            // A placeholder that does not fit ends the output before it.
            if (static_cast<int64_t>(count) + length >= buffer_size) return count;
            mem_copy(buffer + count, text, length);
        }
        count += length;
    }
    return count;
}

int32_t string_format(String* string, const char* format, const FormatArg& a1, const FormatArg& a2,
                      const FormatArg& a3, const FormatArg& a4, const FormatArg& a5,
                      const FormatArg& a6, const FormatArg& a7, const FormatArg& a8) {
    int32_t n = format_text(nullptr, 0, format, a1, a2, a3, a4, a5, a6, a7, a8);
    int32_t size = grown_size(n);
    if (size == 0 || string->pool == nullptr) return 0;
    char* buffer = static_cast<char*>(pool_alloc(string->pool, size));
    if (buffer == nullptr) return 0;
    // The arguments may point into the old text, so it is released only after the writing pass.
    int32_t length = format_text(buffer, size, format, a1, a2, a3, a4, a5, a6, a7, a8);
    if (string->text != nullptr && string->buffer_size != 0) pool_free(string->pool, string->text);
    string->text = buffer;
    string->buffer_size = size;
    string->length = length;
    return 1;
}

void string_update_length(String* string) {
    string->length = string->text != nullptr ? text_length(string->text) : 0;
}

} // namespace lq
