/*
 * Exercises the pool-backed String, the placeholder formatter and the byte counter through their
 * visible results: text, length, buffer size and return flag. The String tests share a fixture
 * that gives each of them a fresh pool and an initialised String, then frees it before the pool is
 * checked for leftover blocks. The formatter tests run the same arguments through a fixed buffer,
 * a measuring call and an append to a String, which have to agree. Calls expected to be fatal run
 * as death tests, matched by their message.
 */
#include "foundation/string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/bytes.h"
#include "foundation/pool_fixture.h"

namespace lq {
namespace {

// Holds one initialised String per test. A test that makes further Strings from the pool must free
// them itself, or the block count at the end fails.
struct StringTest : PooledTest {
    String s{};
    void SetUp() override { ASSERT_EQ(string_init(&pool, &s), 1); }
    // The String goes first: the base check expects no blocks in the pool, and the buffer of s
    // would still count as one.
    void TearDown() override {
        string_free(&s);
        PooledTest::TearDown();
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the test runs on
    // with whatever s holds.
    void set(const char* text) { ASSERT_EQ(string_set(&s, text), 1); }
};

TEST_F(StringTest, GrowthToPowersOfTwo) {
    EXPECT_EQ(s.buffer_size, 16);
    // Fifteen characters and the terminator fill the 16 bytes exactly; the sixteenth character is
    // the one that forces the step to 32.
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(string_push_char(&s, 'a'), 1);
    EXPECT_EQ(s.buffer_size, 16);
    ASSERT_EQ(string_cat_char(&s, 'b'), 1);
    EXPECT_EQ(s.buffer_size, 32);
    EXPECT_EQ(s.length, 16);
    EXPECT_STREQ(s.text, "aaaaaaaaaaaaaaab");

    struct Case {
        int length;
        int buffer;
    };
    // The buffer is the smallest power of two above the length, since the terminator needs a byte
    // too: 31 still fits 32, while 32 needs 64.
    for (Case c : {Case{16, 32}, Case{31, 32}, Case{32, 64}, Case{100, 128}}) {
        String t{};
        ASSERT_EQ(string_init(&pool, &t), 1);
        std::string text(c.length, 'x');
        ASSERT_EQ(string_set(&t, text.c_str()), 1);
        EXPECT_EQ(t.buffer_size, c.buffer) << c.length;
        EXPECT_EQ(t.length, c.length);
        EXPECT_EQ(text, t.text);
        string_free(&t);
    }
}

// The requested size is recorded as given, not rounded up to a power of two. Freeing resets the
// text pointer and the size.
TEST_F(StringTest, InitSizeRecordsTheRequestedSize) {
    String t{};
    ASSERT_EQ(string_init_size(&pool, &t, 100), 1);
    EXPECT_EQ(t.buffer_size, 100);
    EXPECT_EQ(t.length, 0);
    EXPECT_STREQ(t.text, "");
    string_free(&t);
    EXPECT_EQ(t.text, nullptr);
    EXPECT_EQ(t.buffer_size, 0);
}

TEST_F(StringTest, CatAndSetAcceptTheirOwnText) {
    set("abcdefghij");
    // Twenty characters outgrow the 16 bytes, so the source lies in the buffer being replaced and
    // has to stay readable until it is copied.
    ASSERT_EQ(string_cat(&s, s.text), 1); // grows while reading its own buffer
    EXPECT_STREQ(s.text, "abcdefghijabcdefghij");
    // The source starts where the terminator of the shortened text will go, so writing that
    // terminator before the copy would lose the first character.
    ASSERT_EQ(string_set(&s, s.text + 10), 1);
    EXPECT_STREQ(s.text, "abcdefghij");
    EXPECT_EQ(s.length, 10);
}

// The back is cut from what the front removal left: "abcd" becomes "bcd", then "bc". A count above
// the length empties the text instead of failing.
TEST_F(StringTest, RemoveFrontAndBack) {
    struct Case {
        const char* text;
        int front;
        int back;
        const char* result;
    };
    for (Case c : {Case{"abc", 0, 2, "a"}, Case{"abc", 5, 0, ""}, Case{"abc", 1, 0, "bc"},
                   Case{"abc", 0, 3, ""}, Case{"abcd", 1, 1, "bc"}, Case{"abc", 0, 0, "abc"}}) {
        set(c.text);
        string_remove_front(&s, c.front);
        string_remove_back(&s, c.back);
        EXPECT_STREQ(s.text, c.result) << c.text << " " << c.front << " " << c.back;
        EXPECT_EQ(s.length, static_cast<int>(std::string(c.result).size()));
    }
}

// The scan goes on after each replacement and does not look at inserted text, so "z" to "zz" ends
// and "aaa" gives "ba". The result is 1 even when nothing was found; an empty search text gives 0
// and changes nothing.
TEST_F(StringTest, ReplaceScansWithoutOverlap) {
    struct Case {
        const char* text;
        const char* find;
        const char* replacement;
        const char* result;
    };
    for (Case c : {Case{"aXa", "a", "bb", "bbXbb"}, Case{"aaa", "aa", "b", "ba"},
                   Case{"ab", "abc", "x", "ab"}, Case{"a.b.c", ".", "", "abc"},
                   Case{"xyz", "z", "zz", "xyzz"}}) {
        set(c.text);
        EXPECT_EQ(string_replace(&s, c.find, c.replacement), 1);
        EXPECT_STREQ(s.text, c.result) << c.text;
        EXPECT_EQ(s.length, static_cast<int>(std::string(c.result).size()));
    }
    set("abc");
    EXPECT_EQ(string_replace(&s, "", "x"), 0);
    EXPECT_STREQ(s.text, "abc");
}

// Both ends are inclusive: 0 to 4 covers the five letters of "hello", and 8 to 8 replaces the
// single "d".
TEST_F(StringTest, ReplaceRange) {
    set("hello world");
    ASSERT_EQ(string_replace_range(&s, 0, 4, "bye"), 1);
    EXPECT_STREQ(s.text, "bye world");
    ASSERT_EQ(string_replace_range(&s, 8, 8, "d!"), 1);
    EXPECT_STREQ(s.text, "bye world!");
    EXPECT_EQ(s.length, 10);
}

// In "abc" the last valid index is 2, so 3 is fatal, and so is a reversed range, which
// text_keep_range would swap. The death happens in a child process, so s stays intact here for
// both checks and for TearDown.
TEST_F(StringTest, ReplaceRangeOutsideTheTextIsFatal) {
    set("abc");
    EXPECT_DEATH((void)string_replace_range(&s, 1, 3, "x"), "bad range");
    EXPECT_DEATH((void)string_replace_range(&s, 2, 1, "x"), "bad range");
}

// A placeholder captures up to the pattern byte that follows it, and a repeated number must meet
// the same text again. In "x=1;y=2;" the first match captures x and 1 and writes "1x|", then
// matching goes on at "y" and writes "2y|". The flag tells whether anything was replaced.
TEST_F(StringTest, ReplacePatternRewritesPeepholeRules) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* templ;
        int flag;
        const char* result;
    };
    for (Case c : {
             Case{"PUSH R1\nPOP R1\n", "PUSH %1\nPOP %1\n", "", 1, ""},
             Case{"PUSH R1\nPOP R2\n", "PUSH %1\nPOP %1\n", "", 0, "PUSH R1\nPOP R2\n"},
             Case{"A\nPUSH R1\nPOP R2\nB\n", "PUSH %1\nPOP %2\n", "MOV %2,%1\n", 1,
                  "A\nMOV R2,R1\nB\n"},
             Case{"JMP L1\nL1:\n", "JMP %1\n%1:\n", "%1:\n", 1, "L1:\n"},
             Case{"JMP L1\nL2:\n", "JMP %1\n%1:\n", "%1:\n", 0, "JMP L1\nL2:\n"},
             // Every occurrence is rewritten; the template's "%" before a non-digit is dropped.
             Case{"x=1;y=2;", "%1=%2;", "%2%%1|", 1, "1x|2y|"},
             // A trailing placeholder takes the rest of the subject.
             Case{"key: some value", "key: %1", "[%1]", 1, "[some value]"},
             // A capture that runs into the end of the subject ends the rewrite.
             Case{"PUSH R1", "PUSH %1\n", "", 0, "PUSH R1"},
             // Two-digit placeholders.
             Case{"a-b", "%12-%15", "%15%12", 1, "ba"},
         }) {
        set(c.text);
        EXPECT_EQ(string_replace_pattern(&s, c.pattern, c.templ), c.flag) << c.pattern;
        EXPECT_STREQ(s.text, c.result) << c.pattern;
        EXPECT_EQ(s.length, static_cast<int>(std::string(c.result).size()));
    }
}

// Placeholder numbers end at 15 and have at most two digits. In a pattern, a "%" that breaks this
// or has no digit after it stops the rewrite with flag 0, whereas a template just drops a "%"
// before a non-digit.
TEST_F(StringTest, ReplacePatternStopsAtBadPlaceholders) {
    for (const char* pattern : {"%16 x", "%123 x", "%a"}) {
        set("abc x");
        EXPECT_EQ(string_replace_pattern(&s, pattern, "y"), 0) << pattern;
        EXPECT_STREQ(s.text, "abc x");
    }
}

TEST_F(StringTest, RepeatedCaptureDoesNotCutTheMatchShort) {
    // A placeholder met again with its text still needs the rest of the pattern: no half-line
    // rewrite (the optimiser's "MOV R1,%1\nMOV %1,R1\n" once turned the second line below into
    // "LOCAL[1]"). "%0" takes any text again.
    struct Case {
        const char* text;
        const char* pattern;
        const char* templ;
        const char* result; // none: unchanged
    };
    for (const Case& c : {
             Case{"mov a,a;x", "mov %1,%1;y", "<%1>", nullptr},
             Case{"MOV R1,R2\nMOV R2,LOCAL[1]\n", "MOV R1,%1\nMOV %1,R1\n", "<%1>", nullptr},
             Case{"MOV R1,R2\nMOV R2,R1\n", "MOV R1,%1\nMOV %1,R1\n", "<%1>", "<R2>"},
             Case{"mov a,b;y", "mov %0,%0;y", "<%0>", "<a>"},
             Case{"mov a,b;x", "mov %0,%0;y", "<%0>", nullptr},
         }) {
        set(c.text);
        EXPECT_EQ(string_replace_pattern(&s, c.pattern, c.templ), c.result != nullptr ? 1 : 0)
            << c.text;
        EXPECT_STREQ(s.text, c.result != nullptr ? c.result : c.text) << c.text;
    }
}

TEST_F(StringTest, FormatReplacesTheContent) {
    set("old content that is long");
    ASSERT_EQ(string_format(&s, "%1 + %2 = %3", fmt_int(2), fmt_float(0.5f), fmt_text("x")), 1);
    EXPECT_STREQ(s.text, "2 + 0.500 = x");
    EXPECT_EQ(s.length, 13);
    // The old 24 characters had needed 32 bytes; 16 shows that the buffer is sized for the new
    // text and not kept from the old one.
    EXPECT_EQ(s.buffer_size, 16);
    // An argument may be the String's own text.
    ASSERT_EQ(string_format(&s, "[%1]", fmt_text(s.text)), 1);
    EXPECT_STREQ(s.text, "[2 + 0.500 = x]");
}

// A precision stays in force for later placeholders, even of other arguments: after "%1.2", "%2"
// prints 2.25, while the default of three digits would give 2.250. A point without a digit after
// it is plain text, "%9" and "%0" are copied as they stand, and an argument left out prints as 0.
TEST(FormatText, Placeholders) {
    struct Case {
        const char* format;
        FormatArg a1, a2, a3;
        const char* result;
    };
    const Case cases[] = {
        {"x=%1.2, y=%2, s=%3", fmt_float(1.5f), fmt_float(2.25f), fmt_text("ab"),
         "x=1.50, y=2.25, s=ab"},
        {"%1%", fmt_int(-42), {}, {}, "-42%"},
        {"%9%0%", fmt_int(1), {}, {}, "%9%0%"},
        {"%1.x", fmt_int(7), {}, {}, "7.x"},
        {"%1", fmt_float(-0.5f), {}, {}, "-0.500"},
        {"%1.2", fmt_float(2.675f), {}, {}, "2.67"},
        {"%1.0|%1", fmt_float(3.99f), {}, {}, "3|3"},
        {"%3%2%1%4", fmt_int(1), fmt_int(2), fmt_int(3), "3210"},
        {"%1.9", fmt_float(1e30f), {}, {}, "NaN"},
        {"100%", {}, {}, {}, "100%"},
    };
    // These tests do not use the pool fixture, so the pool is built here. It works inside the
    // bytes of region, which must therefore outlive it and not be resized.
    std::vector<uint8_t> region(1 << 16);
    MemoryPool pool = pool_create(region.data(), static_cast<uint32_t>(region.size()));
    for (const Case& c : cases) {
        char buffer[64];
        int32_t n = format_text(buffer, sizeof buffer, c.format, c.a1, c.a2, c.a3);
        EXPECT_STREQ(buffer, c.result) << c.format;
        EXPECT_EQ(n, static_cast<int32_t>(std::string(c.result).size())) << c.format;
        // With no buffer and size 0 the call only measures, and must report the same length as the
        // real write.
        EXPECT_EQ(format_text(nullptr, 0, c.format, c.a1, c.a2, c.a3), n) << c.format;
        // Appending gives the same text after what is there.
        String text;
        ASSERT_TRUE(string_init(&pool, &text));
        ASSERT_TRUE(string_set(&text, "> "));
        ASSERT_TRUE(string_append_format(&text, c.format, c.a1, c.a2, c.a3));
        EXPECT_EQ(std::string(text.text), std::string("> ") + c.result) << c.format;
        EXPECT_EQ(text.length, n + 2) << c.format;
        string_free(&text);
    }
}

// "ab" and six characters need nine bytes with the terminator, so the placeholder is left out
// whole, and the "cd" after it is dropped too although it would fit. Five characters fill the
// eight bytes exactly.
TEST(FormatText, PlaceholderThatDoesNotFitEndsTheOutput) {
    char buffer[8];
    EXPECT_EQ(format_text(buffer, sizeof buffer, "ab%1cd", fmt_text("123456")), 2);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(format_text(buffer, sizeof buffer, "ab%1", fmt_text("12345")), 7);
    EXPECT_STREQ(buffer, "ab12345");
}

// An unknown kind gives 0 even though "ab" came before it. Literal text that does not fit is
// fatal, unlike a placeholder in the same position, and so is a null text argument.
TEST(FormatText, BadKindGivesZeroAndLiteralOverflowIsFatal) {
    FormatArg bad;
    bad.kind = static_cast<FormatKind>(7);
    char buffer[8];
    EXPECT_EQ(format_text(buffer, sizeof buffer, "ab%1", bad), 0);
    EXPECT_DEATH(format_text(buffer, 4, "abcd"), "buffer too small");
    EXPECT_DEATH(format_text(buffer, 8, "%1", fmt_text(nullptr)), "none text");
}

// The eight-at-a-time count must be exact for every byte value (bytes with the high bit set and
// neighbours of the counted byte are where such counts go wrong), offset and tail length.
TEST(ByteCount, MatchesABytewiseCount) {
    std::vector<uint8_t> bytes(96);
    uint32_t seed = 12345;
    for (int round = 0; round < 40; ++round) {
        for (uint8_t& b : bytes) {
            // The fixed seed makes each run see the same bytes. The top byte is taken because the
            // low bits of such a generator repeat after short periods.
            seed = seed * 1103515245u + 12345u;
            const uint8_t pick = static_cast<uint8_t>(seed >> 24);
            // Mostly the counted byte, its neighbours and high bytes.
            const uint8_t near[] = {'\n', '\n' + 1, '\n' - 1, 0x8a, 0xff, 0x80, 0};
            b = pick < 160 ? near[pick % 7] : pick;
        }
        for (const uint8_t target : {uint8_t{'\n'}, uint8_t{0x8a}, uint8_t{0xff}, uint8_t{0}}) {
            for (int32_t from = 0; from < 9; ++from) {
                // Steps of 5 run through every remainder modulo 8 (0, 5, 2, 7, 4, 1, 6, 3), so
                // each tail length is met, and the nine start offsets cover each alignment.
                for (int32_t count = 0; from + count <= 96; count += 5) {
                    int32_t expected = 0;
                    for (int32_t i = from; i < from + count; ++i)
                        expected += bytes[i] == target;
                    ASSERT_EQ(mem_count_byte(bytes.data() + from, count, target), expected)
                        << "round " << round << " from " << from << " count " << count;
                }
            }
        }
    }
}

} // namespace
} // namespace lq
