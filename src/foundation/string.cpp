#include "foundation/string.h"

#include <cstring>

#include "foundation/bytes.h"
#include "foundation/numbers.h"

namespace lq {

int32_t string_buffer_size(int64_t n) {
    if (n >= (int64_t{1} << 30)) return 0;
    int32_t size = 2;
    while (size <= n)
        size *= 2;
    return size;
}

namespace {

void require_text(const String* string, const char* operation) {
    if (string == nullptr || string->text == nullptr) fatal_stop(operation);
}

// Appends `count` bytes at `length`. The bytes may lie inside the String's own text: they are
// copied before the old buffer is released.
int32_t append_bytes(String* string, const char* bytes, int32_t count) {
    int64_t n = static_cast<int64_t>(string->length) + count;
    if (n >= string->buffer_size || string->text == nullptr) {
        int32_t size = string_buffer_size(n);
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

int32_t string_append(String* string, const char* text) {
    require_text(string, "string_append: none string");
    if (text == nullptr) fatal_stop("string_append: none text");
    return append_bytes(string, text, text_length(text));
}

int32_t string_append_bytes(String* string, const char* bytes, int32_t count) {
    require_text(string, "string_append_bytes: none string");
    if (count <= 0) return 1;
    if (bytes == nullptr) fatal_stop("string_append_bytes: none bytes");
    return append_bytes(string, bytes, count);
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

// Captures are spans of the subject. A placeholder never captures a zero byte (meeting the end
// of the subject ends the whole rewrite first), so equal spans are equal texts.
struct Captures {
    int32_t first[kCaptureCount];
    int32_t length[kCaptureCount];
    int32_t marked[kCaptureCount];
};

void clear_marks(Captures* captures) {
    for (int32_t k = 0; k < kCaptureCount; ++k)
        captures->marked[k] = 0;
}

// One match attempt of `pattern` at `start`. On a match, *end is one past the last subject byte.
// Every literal byte of the pattern must stand, and a placeholder met again must capture the
// text of its first capture ("%0" excepted, which takes any text again): a match is never cut
// short, or a rule would rewrite half a line.
Attempt match_at(const char* subject, int32_t start, const char* pattern, Captures* captures,
                 int32_t* end) {
    int32_t i = 0;
    int32_t s = start;
    for (;;) {
        char pc = pattern[i];
        if (pc == 0) break;
        if (pc != '%') {
            if (subject[s] == pc) {
                ++i;
                ++s;
                continue;
            }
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
        int32_t length = s - from;
        if (captures->marked[n] == 0) {
            captures->first[n] = from;
            captures->length[n] = length;
            captures->marked[n] = 1;
        } else if ((captures->length[n] != length ||
                    mem_equal(subject + captures->first[n], subject + from, length) == 0) &&
                   n != 0) {
            return Attempt::Failed;
        }
    }
    *end = s;
    return Attempt::Matched;
}

// 0 when the template holds a placeholder number that ends the whole rewrite at its first use.
int32_t template_valid(const char* templ) {
    int32_t n = 0;
    for (int32_t i = 0; templ[i] != 0; ++i) {
        if (templ[i] == '%' && read_capture_number(templ + i + 1, &n) < 0) return 0;
    }
    return 1;
}

// Appends the replacement built from a valid template: bytes other than "%" are copied, "%n"
// inserts capture n (nothing when it was not captured), a "%" before a non-digit is dropped.
int32_t append_template(String* out, const char* templ, const char* subject,
                        const Captures* captures) {
    for (int32_t i = 0; templ[i] != 0;) {
        if (templ[i] != '%') {
            int32_t run = i;
            while (templ[run] != 0 && templ[run] != '%')
                ++run;
            if (append_bytes(out, templ + i, run - i) == 0) return 0;
            i = run;
            continue;
        }
        int32_t n = 0;
        int32_t used = read_capture_number(templ + i + 1, &n);
        i += 1 + (used > 0 ? used : 0);
        if (used > 0 && captures->marked[n] != 0 &&
            append_bytes(out, subject + captures->first[n], captures->length[n]) == 0) {
            return 0;
        }
    }
    return 1;
}

// The literal bytes a pattern begins with, up to its first placeholder: every match starts with
// them. Longer prefixes are cut (a shorter prefix only finds more places to try).
constexpr int32_t kPrefixMax = 63;

int32_t literal_prefix(const char* pattern, char* prefix) {
    int32_t n = 0;
    while (n < kPrefixMax && pattern[n] != 0 && pattern[n] != '%') {
        prefix[n] = pattern[n];
        ++n;
    }
    prefix[n] = 0;
    return n;
}

} // namespace

// The rewrite is one left-to-right pass that builds the result in a new buffer. It gives the
// text that replacing each match in place gives, because after a replacement matching goes on
// right after it, so every attempt reads only bytes that no replacement has touched. The String
// then ends with the buffer the in-place replacements would have left it: the old one when every
// intermediate text fitted it, else the smallest power of two above the longest of them.
int32_t string_replace_pattern(String* string, const char* pattern, const char* templ) {
    require_text(string, "string_replace_pattern: none string");
    if (pattern == nullptr || templ == nullptr) fatal_stop("string_replace_pattern: none text");
    if (pattern[0] == 0) return 0;
    string_update_length(string);

    const char* subject = string->text;
    const int32_t subject_length = string->length;
    const int32_t usable_template = template_valid(templ);
    // An attempt fails at once where the pattern's leading literal bytes do not stand: before
    // its first placeholder a mismatch cannot count as a match, and nothing can end the whole
    // rewrite. So attempts start only where the prefix is found.
    char prefix[kPrefixMax + 1];
    const int32_t prefix_length = literal_prefix(pattern, prefix);
    Captures captures;
    clear_marks(&captures);

    String out = {nullptr, string->pool, 0, 0};
    int32_t copied = 0;  // subject bytes before this index are already in `out`
    int64_t longest = 0; // the longest intermediate text of in-place replacements
    int32_t flag = 0;
    int32_t ok = 1;
    int32_t start = 0;
    while (start < subject_length) {
        if (prefix_length > 0) {
            const char* found = std::strstr(subject + start, prefix);
            if (found == nullptr) break;
            start = static_cast<int32_t>(found - subject);
        }
        int32_t end = start;
        Attempt attempt = match_at(subject, start, pattern, &captures, &end);
        if (attempt == Attempt::Abort) break;
        if (attempt == Attempt::Matched && end > start) {
            if (usable_template == 0) break;
            if (out.text == nullptr) {
                int32_t size = string_buffer_size(subject_length);
                out.text = size != 0 ? static_cast<char*>(pool_alloc(string->pool, size)) : nullptr;
                if (out.text == nullptr) {
                    ok = 0;
                    break;
                }
                out.text[0] = 0;
                out.buffer_size = size;
            }
            if (append_bytes(&out, subject + copied, start - copied) == 0 ||
                append_template(&out, templ, subject, &captures) == 0) {
                ok = 0;
                break;
            }
            copied = end;
            flag = 1;
            int64_t length = int64_t{out.length} + (subject_length - end);
            if (length > longest) longest = length;
            start = end;
        } else {
            ++start;
        }
        clear_marks(&captures);
    }
    if (ok != 0 && flag != 0) ok = append_bytes(&out, subject + copied, subject_length - copied);
    // Out of memory: the text stays as it was and nothing counts as rewritten.
    if (ok == 0 || flag == 0) {
        string_free(&out);
        return ok != 0 ? flag : 0;
    }

    if (longest < string->buffer_size) {
        mem_copy(string->text, out.text, out.length + 1);
        string->length = out.length;
        string_free(&out);
        return 1;
    }
    int32_t size = string_buffer_size(longest);
    if (size != out.buffer_size) {
        char* buffer = size != 0 ? static_cast<char*>(pool_alloc(string->pool, size)) : nullptr;
        if (buffer == nullptr) {
            string_free(&out);
            return 0;
        }
        mem_copy(buffer, out.text, out.length + 1);
        pool_free(string->pool, out.text);
        out.text = buffer;
        out.buffer_size = size;
    }
    if (string->buffer_size != 0) pool_free(string->pool, string->text);
    string->text = out.text;
    string->buffer_size = out.buffer_size;
    string->length = out.length;
    return 1;
}

namespace {

enum class Walk { Done, Stopped, BadKind };

// One walk over a format text. `literal(bytes, count)` receives each run of bytes copied as they
// are, `piece(text, count)` the text of each placeholder; either returns false to stop the walk.
template <typename Literal, typename Piece>
Walk walk_format(const char* format, const FormatArg* const args[8], Literal literal, Piece piece) {
    if (format == nullptr) fatal_stop("format_text: none format");
    auto starts_placeholder = [](const char* p) {
        return p[0] == '%' && p[1] >= '1' && p[1] <= '8';
    };
    int32_t precision = 3;
    char scratch[64];
    for (const char* p = format; *p != 0;) {
        if (!starts_placeholder(p)) {
            // Literal bytes; a "%" that starts no placeholder is one too.
            const char* run = p + 1;
            while (*run != 0 && !starts_placeholder(run))
                ++run;
            if (!literal(p, static_cast<int32_t>(run - p))) return Walk::Stopped;
            p = run;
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
            return Walk::BadKind;
        }
        if (!piece(text, text_length(text))) return Walk::Stopped;
    }
    return Walk::Done;
}

} // namespace

int32_t format_text(char* buffer, int32_t buffer_size, const char* format, const FormatArg& a1,
                    const FormatArg& a2, const FormatArg& a3, const FormatArg& a4,
                    const FormatArg& a5, const FormatArg& a6, const FormatArg& a7,
                    const FormatArg& a8) {
    const FormatArg* const args[8] = {&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8};
    int32_t count = 0;
    Walk walk = Walk::Done;
    if (buffer == nullptr || buffer_size <= 0) {
        auto add = [&count](const char*, int32_t n) {
            count += n;
            return true;
        };
        walk = walk_format(format, args, add, add);
    } else {
        mem_fill(buffer, 0, buffer_size);
        auto literal = [&](const char* bytes, int32_t n) {
            // The caller must size the buffer for the literal text.
            if (int64_t{count} + n >= buffer_size) fatal_stop("format_text: buffer too small");
            mem_copy(buffer + count, bytes, n);
            count += n;
            return true;
        };
        auto piece = [&](const char* text, int32_t n) {
            // A placeholder that does not fit ends the output before it.
            if (int64_t{count} + n >= buffer_size) return false;
            mem_copy(buffer + count, text, n);
            count += n;
            return true;
        };
        walk = walk_format(format, args, literal, piece);
    }
    return walk == Walk::BadKind ? 0 : count;
}

int32_t string_append_format(String* string, const char* format, const FormatArg& a1,
                             const FormatArg& a2, const FormatArg& a3, const FormatArg& a4,
                             const FormatArg& a5, const FormatArg& a6, const FormatArg& a7,
                             const FormatArg& a8) {
    require_text(string, "string_append_format: none string");
    const FormatArg* const args[8] = {&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8};
    int32_t ok = 1;
    auto append = [&](const char* bytes, int32_t n) {
        ok = append_bytes(string, bytes, n);
        return ok != 0;
    };
    (void)walk_format(format, args, append, append);
    return ok;
}

int32_t string_format(String* string, const char* format, const FormatArg& a1, const FormatArg& a2,
                      const FormatArg& a3, const FormatArg& a4, const FormatArg& a5,
                      const FormatArg& a6, const FormatArg& a7, const FormatArg& a8) {
    int32_t n = format_text(nullptr, 0, format, a1, a2, a3, a4, a5, a6, a7, a8);
    int32_t size = string_buffer_size(n);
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
