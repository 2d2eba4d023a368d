// A frozen copy of the optimiser and its rewrite routine before the site-indexed walks.
#include "peephole_reference.h"

#include <cstring>

#include "foundation/bytes.h"
#include "script/assembler/peephole.h"

namespace lq::test {

namespace {

int32_t grown_size(int64_t n) {
    if (n >= (int64_t{1} << 30)) return 0;
    int32_t size = 2;
    while (size <= n)
        size *= 2;
    return size;
}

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
int32_t reference_replace_pattern(String* string, const char* pattern, const char* templ) {
    if (string == nullptr || string->text == nullptr) fatal_stop("reference: none string");
    if (pattern == nullptr || templ == nullptr) fatal_stop("reference: none text");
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
                int32_t size = grown_size(subject_length);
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
    int32_t size = grown_size(longest);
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

void reference_peephole_optimise(String* text) {
    if (text == nullptr || text->text == nullptr) {
        return;
    }
    int64_t version = 0;
    int64_t unchanged_since[kPeepholeRuleCount];
    for (int64_t& v : unchanged_since)
        v = -1;
    int32_t changed = 1;
    while (changed) {
        changed = 0;
        for (int32_t r = 0; r < kPeepholeRuleCount; ++r) {
            if (unchanged_since[r] == version) continue;
            const PeepholeRule& rule = kPeepholeRules[r];
            if (reference_replace_pattern(text, rule.pattern, rule.replacement)) {
                changed = 1;
                ++version;
            } else {
                unchanged_since[r] = version;
            }
        }
    }
}

void reference_peephole_every_pass(String* text) {
    for (int32_t changed = 1; changed != 0;) {
        changed = 0;
        for (const PeepholeRule& rule : kPeepholeRules)
            changed |= reference_replace_pattern(text, rule.pattern, rule.replacement);
    }
}

} // namespace lq::test
