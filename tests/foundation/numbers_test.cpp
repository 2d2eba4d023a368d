/*
 * Pins exact results of the conversions between numbers and text, and of the byte and text helpers
 * beneath them. Tables of cases are walked by a loop that streams the input into the failure
 * message, so a broken row can be found. The rows sit at the edges: range limits, cut digits, full
 * buffers and overlapping moves. The tests share no state and can run in any order.
 */
#include "foundation/numbers.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/bytes.h"

namespace lq {
namespace {

// Leading spaces are skipped but a tab is not, and reading stops at the first byte that is no
// digit. Too many digits wrap modulo 2^32: 4294967297 is 2^32 + 1 and gives 1.
TEST(NumberTexts, TextToInt) {
    struct Case {
        const char* text;
        int32_t value;
    };
    for (Case c : {Case{"  -12ab", -12}, Case{"+", 0}, Case{"", 0}, Case{"+77", 77},
                   Case{"2147483647", 2147483647}, Case{"-2147483648", INT32_MIN},
                   Case{"4294967297", 1}, Case{"\t5", 0}, Case{" - 5", 0}}) {
        EXPECT_EQ(text_to_int(c.text), c.value) << c.text;
    }
}

// Unlike in text_to_int, a leading space ends the number at once, yet one after the "e" is
// skipped, so "1e 2" is 100.
TEST(NumberTexts, TextToFloat) {
    struct Case {
        const char* text;
        float value;
    };
    for (Case c :
         {Case{"1.5e+3", 1500.0f}, Case{"-.5", -0.5f}, Case{"12x", 12.0f}, Case{"2.5E-2", 0.025f},
          Case{"1e 2", 100.0f}, Case{" 3", 0.0f}, Case{"0.1", 0.1f}, Case{"1e-60", 0.0f}}) {
        EXPECT_FLOAT_EQ(text_to_float(c.text), c.value) << c.text;
    }
    EXPECT_TRUE(__builtin_isinf(text_to_float("1e+999999999")));
}

// A leading "+" is refused here although text_to_int takes it. An exponent needs a lower-case "e"
// and a sign, so "1e-5" passes and "1e5" does not; is_float also needs a point.
TEST(NumberTexts, NumberForms) {
    struct Case {
        const char* text;
        int32_t number;
        int32_t is_float;
    };
    for (Case c : {Case{"1e5", 0, 0}, Case{"1e-5", 1, 0}, Case{"1E+5", 0, 0}, Case{".5.3", 1, 1},
                   Case{"-", 1, 0}, Case{"5", 1, 0}, Case{"5.", 1, 1}, Case{"1.2.3", 0, 0},
                   Case{"", 0, 0}, Case{"x1", 0, 0}, Case{"+1", 0, 0}, Case{"-1.25e+3", 1, 1},
                   Case{"1e", 0, 0}, Case{"12a", 0, 0}}) {
        EXPECT_EQ(text_is_number(c.text), c.number) << c.text;
        EXPECT_EQ(text_is_float(c.text), c.is_float) << c.text;
    }
}

TEST(NumberTexts, IntToText) {
    char buffer[16];
    EXPECT_EQ(int_to_text(INT32_MIN, buffer, sizeof buffer), 11);
    EXPECT_STREQ(buffer, "-2147483648");
    EXPECT_EQ(int_to_text(0, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "0");
    // The size counts the terminator: 123 needs four bytes, and with three the result is 0, not a
    // shortened length.
    EXPECT_EQ(int_to_text(123, buffer, 3), 0);
    EXPECT_EQ(int_to_text(123, buffer, 4), 3);
    EXPECT_STREQ(buffer, "123");
}

// Digits are cut toward zero, so -3.75 gives "-3.7". 0.005f is stored just below 0.005 and must
// give "0.004"; a product rounded to float would reach 5 and break that row. The sign has to
// survive a zero integer part, as in "-0.500".
TEST(NumberTexts, FloatToTextTruncates) {
    struct Case {
        float value;
        int32_t precision;
        const char* text;
    };
    for (Case c : {Case{1.0f, 0, "1"}, Case{2.675f, 2, "2.67"}, Case{0.5f, 3, "0.500"},
                   Case{-0.25f, 1, "-0.2"}, Case{-0.5f, 3, "-0.500"}, Case{0.005f, 3, "0.004"},
                   Case{0.0625f, 4, "0.0625"}, Case{-3.75f, 1, "-3.7"}, Case{-0.0f, 2, "0.00"},
                   Case{123456.0f, 3, "123456.000"}, Case{-2147483648.0f, 1, "-2147483648.0"}}) {
        char buffer[64];
        int32_t n = float_to_text(c.value, buffer, sizeof buffer, c.precision);
        EXPECT_STREQ(buffer, c.text) << c.value;
        EXPECT_EQ(n, static_cast<int32_t>(std::string(c.text).size())) << c.value;
    }
}

// The return value is 0 although the buffer holds "NaN", so it is no length here. 3e9 is beyond
// the int32_t range, and 0.5 with ten digits scales to 5000000000.
TEST(NumberTexts, FloatToTextNaN) {
    char buffer[16];
    for (float value : {__builtin_nanf(""), __builtin_inff(), 3e9f, -3e9f}) {
        EXPECT_EQ(float_to_text(value, buffer, sizeof buffer, 2), 0);
        EXPECT_STREQ(buffer, "NaN");
    }
    // The scaled fraction must fit 32 bits as well.
    EXPECT_EQ(float_to_text(0.5f, buffer, sizeof buffer, 10), 0);
    EXPECT_STREQ(buffer, "NaN");
}

TEST(NumberTexts, FloatToTextSmallBuffer) {
    char buffer[6];
    // No room for a fraction part: the integer part alone.
    EXPECT_EQ(float_to_text(1234.5f, buffer, sizeof buffer, 2), 4);
    EXPECT_STREQ(buffer, "1234");
    // The fraction is cut where the buffer ends.
    EXPECT_EQ(float_to_text(1.2345f, buffer, sizeof buffer, 4), 5);
    EXPECT_STREQ(buffer, "1.234");
}

TEST(Bytes, TextUtilities) {
    char text[32] = "abc";
    text_cat(text, "def");
    EXPECT_STREQ(text, "abcdef");
    EXPECT_EQ(text_length(text), 6);
    EXPECT_EQ(text_find(text, "cd"), text + 2);
    EXPECT_EQ(text_find(text, "dx"), nullptr);
    EXPECT_EQ(text_equal("ab", "ab"), 1);
    EXPECT_EQ(text_equal("ab", "abc"), 0);
    EXPECT_EQ(text_equal("abc", "ab"), 0);

    char small[4];
    text_copy_max(small, "abcdef", sizeof small);
    EXPECT_STREQ(small, "abc");

    mem_move(text + 1, text, 5); // overlapping, forwards
    EXPECT_STREQ(text, "aabcde");
    // The fifth byte moved is the terminator, which ends the text after "bcde".
    mem_move(text, text + 2, 5); // overlapping, backwards
    EXPECT_STREQ(text, "bcde");
    EXPECT_EQ(mem_equal("abc", "abd", 2), 1);
    EXPECT_EQ(mem_equal("abc", "abd", 3), 0);
    EXPECT_DEATH(text_length(nullptr), "none");
}

// Both ends are inclusive, swapped when reversed and clamped to the text. The result is last minus
// first after that, one less than the characters kept: 4 to 99 in "abcdef" becomes 4 to 5 and
// gives 1. An empty text gives 0 as well.
TEST(Bytes, KeepRange) {
    struct Case {
        const char* text;
        int32_t first, last;
        const char* kept;
        int32_t result;
    };
    for (Case c : {Case{"abcdef", 1, 3, "bcd", 2}, Case{"abcdef", 3, 1, "bcd", 2},
                   Case{"abcdef", -4, 1, "ab", 1}, Case{"abcdef", 4, 99, "ef", 1},
                   Case{"abc", 2, 2, "c", 0}, Case{"", 0, 3, "", 0}}) {
        char text[16];
        text_copy_max(text, c.text, sizeof text);
        EXPECT_EQ(text_keep_range(text, c.first, c.last), c.result) << c.text;
        EXPECT_STREQ(text, c.kept);
    }
}

} // namespace
} // namespace lq
