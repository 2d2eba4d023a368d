// string_replace_pattern builds its result in one pass. These tests hold it to the rule it is
// defined by: every match is replaced in place, matching goes on right after the replacement,
// and the buffer grows by the String's size rule whenever a replaced text no longer fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

#include "foundation/pool_fixture.h"
#include "foundation/string.h"

namespace lq {
namespace {

int32_t grown(int64_t n) {
    int32_t size = 2;
    while (size <= n)
        size *= 2;
    return size;
}

// "%n": the number and the digits used; -1 ends the whole rewrite, 0 is no placeholder.
int32_t placeholder(const std::string& text, size_t at, int32_t* number) {
    auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    if (!digit(at)) return 0;
    int32_t n = text[at] - '0';
    int32_t used = 1;
    if (digit(at + 1)) {
        n = n * 10 + (text[at + 1] - '0');
        used = 2;
        if (digit(at + 2)) return -1;
    }
    if (n > 15) return -1;
    *number = n;
    return used;
}

struct Result {
    int32_t flag = 0;
    std::string text;
    int32_t buffer_size = 0;
};

// The rewrite as defined: replace each match in the text itself, buffer growth simulated.
Result rewrite_in_place(std::string text, int32_t buffer_size, const std::string& pattern,
                        const std::string& templ) {
    Result r;
    size_t start = 0;
    while (start < text.size()) {
        std::string captured[16];
        bool marked[16] = {};
        size_t i = 0;
        size_t s = start;
        bool matched = true;
        bool abort = false;
        while (i < pattern.size()) {
            if (pattern[i] != '%') {
                if (s < text.size() && text[s] == pattern[i]) {
                    ++i;
                    ++s;
                    continue;
                }
                matched = false;
                break;
            }
            int32_t n = 0;
            const int32_t used = placeholder(pattern, i + 1, &n);
            if (used <= 0) {
                abort = true;
                break;
            }
            i += 1 + static_cast<size_t>(used);
            const char terminator = i < pattern.size() ? pattern[i] : 0;
            const size_t from = s;
            while (s < text.size() && text[s] != terminator)
                ++s;
            if (s == text.size() && terminator != 0) {
                abort = true;
                break;
            }
            const std::string piece = text.substr(from, s - from);
            if (!marked[n]) {
                captured[n] = piece;
                marked[n] = true;
            } else if (captured[n] != piece && n != 0) {
                matched = false;
                break;
            }
        }
        if (abort) break;
        if (!matched || s == start) {
            ++start;
            continue;
        }
        std::string replacement;
        for (size_t t = 0; t < templ.size();) {
            if (templ[t] != '%') {
                replacement += templ[t++];
                continue;
            }
            int32_t n = 0;
            const int32_t used = placeholder(templ, t + 1, &n);
            if (used < 0) return {r.flag, text, buffer_size};
            t += 1 + static_cast<size_t>(used);
            if (used > 0 && marked[n]) replacement += captured[n];
        }
        // The String's own steps: cut at start, append the replacement, append the rest.
        const int64_t with_replacement = static_cast<int64_t>(start + replacement.size());
        if (with_replacement >= buffer_size) buffer_size = grown(with_replacement);
        text.replace(start, s - start, replacement);
        if (static_cast<int64_t>(text.size()) >= buffer_size) buffer_size = grown(text.size());
        r.flag = 1;
        start += replacement.size();
    }
    r.text = text;
    r.buffer_size = buffer_size;
    return r;
}

struct PatternTest : PooledTest {
    // Rewrites `text` in a String whose buffer is `initial` (0: string_init's) and checks it
    // against the in-place definition.
    void check(const std::string& text, const std::string& pattern, const std::string& templ,
               int32_t initial = 0) {
        String s{};
        ASSERT_EQ(initial == 0 ? string_init(&pool, &s) : string_init_size(&pool, &s, initial), 1);
        ASSERT_EQ(string_set(&s, text.c_str()), 1);
        const Result expected = rewrite_in_place(text, s.buffer_size, pattern, templ);
        const int32_t flag = string_replace_pattern(&s, pattern.c_str(), templ.c_str());
        EXPECT_EQ(flag, expected.flag) << text << " | " << pattern << " | " << templ;
        EXPECT_EQ(std::string(s.text), expected.text) << text << " | " << pattern;
        EXPECT_EQ(s.length, static_cast<int32_t>(expected.text.size()));
        EXPECT_EQ(s.buffer_size, expected.buffer_size) << text << " | " << pattern;
        string_free(&s);
    }
};

TEST_F(PatternTest, BufferFollowsTheLongestIntermediateText) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* templ;
        int32_t initial;
        int32_t buffer;
    };
    const std::string small = "[xxxxxxxx]....................";
    const std::string grows_then_shrinks = "[xxxxxxxx][][][][][][][][][][]";
    for (const Case& c : {
             // Shorter results keep the buffer they had.
             Case{"PUSH R1\nPOP R1\nRET\nRET\n", "PUSH %1\nPOP %1\n", "", 0, 32},
             // A result that outgrows the buffer takes the next power of two above it.
             Case{small.c_str(), "[%1]", "%1%1%1%1", 0, 64},
             // The first replacement grows the text to 36 bytes, the later ones shrink it to
             // 16: the buffer is the one the 36 bytes needed.
             Case{grows_then_shrinks.c_str(), "[%1]", "%1%1", 0, 64},
             // A recorded size that is no power of two is kept while the text fits it.
             Case{"a=1;b=2;", "%1=%2;", "%2", 20, 20},
             // Here the second replacement needs 30 bytes.
             Case{"a=1;b=2;", "%1=%2;", "%1%1%1%1%1%1%1%1%1%1%1%1%1%1%2", 20, 32},
         }) {
        check(c.text, c.pattern, c.templ, c.initial);
        String s{};
        ASSERT_EQ(c.initial == 0 ? string_init(&pool, &s) : string_init_size(&pool, &s, c.initial),
                  1);
        ASSERT_EQ(string_set(&s, c.text), 1);
        (void)string_replace_pattern(&s, c.pattern, c.templ);
        EXPECT_EQ(s.buffer_size, c.buffer) << c.text;
        string_free(&s);
    }
}

TEST_F(PatternTest, AgreesWithInPlaceReplacementOnRandomTexts) {
    // Pieces of assembly lines, so that the peephole rules and patterns cut from the text match
    // often; "%" and digits reach the placeholder rules of patterns and templates.
    const char* pieces[] = {"PUSH ", "POP ", "MOV ", "R1", "R2",  ",", "\n", ";", "0",
                            "1",     "JMP ", "L1",   ":",  "RET", "x", "%",  "=", " "};
    const char* rules[][2] = {{"PUSH %1\nPOP %1\n", ""},
                              {"JMP %1\n%1:\n", "%1:\n"},
                              {"PUSH %1\nPOP %2\n", "MOV %2,%1\n"},
                              {"MOV R%1,%2\nMOV %3,R%1\n", "MOV %3,%2\n"},
                              {"RET\nRET\n", "RET\n"},
                              {"%1=%2;", "%2%%1|"},
                              {"MOV %0,%0\n", "<%0>"},
                              {"x%1", "%12%1%1%1"},
                              {"x%16", "y"},
                              {",%1", "%99"}};
    std::mt19937 random(7);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    for (int32_t round = 0; round < 20000; ++round) {
        std::string text;
        for (size_t n = pick(40); n > 0; --n)
            text += pieces[pick(std::size(pieces))];
        std::string pattern;
        std::string templ;
        if (pick(2) == 0 || text.size() < 4) {
            const auto& rule = rules[pick(std::size(rules))];
            pattern = rule[0];
            templ = rule[1];
        } else {
            // A piece of the text with placeholders in place of some of its bytes.
            const size_t from = pick(text.size() - 2);
            const std::string cut =
                text.substr(from, 1 + pick(std::min<size_t>(24, text.size() - from - 1)));
            for (size_t k = 0; k < cut.size(); ++k) {
                if (pick(5) == 0) {
                    pattern += '%';
                    pattern += static_cast<char>('0' + pick(4));
                    while (k + 1 < cut.size() && pick(2) == 0)
                        ++k;
                } else if (cut[k] != '%') {
                    pattern += cut[k];
                }
            }
            templ = pick(2) == 0 ? "<%1|%2|%0>" : "%3%3%3%3%3%3 and more text";
        }
        if (pattern.empty()) continue;
        check(text, pattern, templ, pick(3) == 0 ? static_cast<int32_t>(pick(60)) : 0);
        if (HasFailure()) break;
    }
}

} // namespace
} // namespace lq
