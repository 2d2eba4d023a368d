#include "gui/text_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gui_fixture.h"

namespace lq::test {
namespace {

// A 100 x 21 field at (0, 0) with the built-in font: 8 pixels per character, first character
// at (3, 3).
class TextInputTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        field = text_input_create(pool, root, 100, 21, nullptr);
        ASSERT_NE(field, nullptr);
        line = text_input_of(field);
        text_input_begin(field);
    }
    std::string text() const { return line->text.text; }
    void type(const char* text) {
        headless_type(headless, text);
        headless_run_frame(headless);
    }

    Object* field = nullptr;
    InputLine* line = nullptr;
};

TEST_F(TextInputTest, TypingAndEditingKeys) {
    struct Case {
        const char* typed;
        const char* text;
        int32_t cursor;
    };
    const Case cases[] = {
        {"abc", "abc", 3},
        // The percent sign and the apostrophe share their codes with the Left and Right keys,
        // but typed they are text.
        {"100% 'x'", "100% 'x'", 8},
        {"\bab\b\b\b", "", 0}, // Backspace at the start does nothing
        {"ab\tc", "abc ", 3},  // Tab: a space after the cursor
        {"ab\r", "ab", 2},     // Enter is not inserted
        {"a\x1b"
         "b\x03",
         "ab", 2}, // Escape and Ctrl+C are keys, not text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        text_input_clear(field);
        type(c.typed);
        EXPECT_EQ(text(), c.text);
        EXPECT_EQ(line->cursor, c.cursor);
    }
}

TEST_F(TextInputTest, CursorKeysAndPastedLineBreaks) {
    type("abc");
    headless_key(headless, 37);
    headless_key(headless, 37);
    headless_key(headless, 39);
    headless_key(headless, 13); // a key the field leaves to its owner
    headless_run_frame(headless);
    EXPECT_EQ(line->cursor, 2);
    // Inside a text, a carriage return becomes a line feed; at its end it is dropped.
    text_input_clear(field);
    text_input_insert(field, "a\rb\n");
    EXPECT_EQ(text(), "a\nb");
}

TEST_F(TextInputTest, StepsFollowTheFontsCodePage) {
    // Two glyph blocks of one code page: 'a' and the two-byte character B0 A1.
    auto block = [](uint32_t code_page, uint32_t character) {
        std::vector<uint8_t> b(33, 0);
        uint32_t words[8] = {0x4D46514Cu, code_page, character, 0, 1, 9, 1, 1};
        std::memcpy(b.data(), words, 32);
        b[32] = 255;
        return b;
    };
    for (uint32_t code_page : {0u, 1u}) {
        SCOPED_TRACE(code_page);
        std::vector<uint8_t> file = block(code_page, 'a');
        std::vector<uint8_t> wide = block(code_page, code_page == 0 ? 0xA1B0 : 0xA9C3);
        file.insert(file.end(), wide.begin(), wide.end());
        FontModule font;
        font_init(pool, &font);
        ASSERT_TRUE(font_load(&font, file.data(), static_cast<int32_t>(file.size())));
        Object* f = text_input_create(pool, nullptr, 200, 30, &font);
        text_input_begin(f);
        InputLine* l = text_input_of(f);
        const char* two_bytes = code_page == 0 ? "\xb0\xa1" : "\xc3\xa9";
        text_input_insert(f, (std::string("a") + two_bytes + two_bytes).c_str());
        text_input_move(f, -1);
        EXPECT_EQ(l->cursor, 3);
        text_input_insert(f, "\b");
        EXPECT_EQ(std::string(l->text.text), std::string("a") + two_bytes);
        EXPECT_EQ(l->cursor, 1);
        text_input_move(f, 1);
        text_input_move(f, 1);
        EXPECT_EQ(l->cursor, 3);
        object_delete(f);
        font_free(&font);
    }
}

// The field's text cannot grow past its first 16-byte buffer: what does not fit is dropped, and
// the cursor and a following Backspace stay on the text that is there.
TEST(TextInputFullPool, BytesThatDoNotFitAreDroppedAndTheCursorStaysOnTheText) {
    std::vector<uint8_t> region(1 << 16);
    MemoryPool small = pool_create(region.data(), static_cast<uint32_t>(region.size()));
    Object* field = text_input_create(&small, nullptr, 20, 10, nullptr);
    ASSERT_NE(field, nullptr);
    InputLine* line = text_input_of(field);
    text_input_begin(field);
    small.silent = 1;
    for (int32_t size = 1 << 12; size >= 8; size /= 2) {
        while (pool_alloc(&small, size)) {
        }
    }
    text_input_insert(field, (std::string(40, 'x') + "\b").c_str());
    EXPECT_EQ(std::string(line->text.text), std::string(14, 'x'));
    EXPECT_EQ(line->cursor, 14);
}

TEST_F(TextInputTest, WideTextScrollsToKeepTheCursorInside) {
    type("0123456789abcdefghij"); // cursor at 3 + 160
    EXPECT_EQ(line->scroll_x, 163 - 100 + 8);
    headless_run_frame(headless);
    // The last character is drawn just before the cursor, 8 pixels inside the right edge.
    int inked = 0;
    for (int32_t y = 3; y < 19; ++y) {
        for (int32_t x = 84; x < 92; ++x)
            inked += pixel(x, y) == line->text_colour;
    }
    EXPECT_GT(inked, 0);
    text_input_clear(field);
    EXPECT_EQ(line->scroll_x, 0);
}

TEST_F(TextInputTest, ClickingPlacesTheCursorOrStopsEditing) {
    type("abcdef");
    headless_click(headless, 3 + 8 * 2 + 5, 10); // right half of 'c'
    headless_run_frame(headless);
    EXPECT_EQ(line->cursor, 3);
    headless_click(headless, 90, 10); // beyond the text
    headless_run_frame(headless);
    EXPECT_EQ(line->cursor, 6);
    headless_click(headless, 300, 300);
    headless_run_frame(headless);
    EXPECT_FALSE(line->editing);
    type("x");
    EXPECT_EQ(text(), "abcdef");
}

TEST_F(TextInputTest, TheCursorBlinksEvery200Milliseconds) {
    line->text_colour = 0xff0000ff;
    struct Frame {
        uint32_t elapsed;
        bool shown;
    };
    for (const Frame& f :
         {Frame{100, false}, Frame{100, true}, Frame{199, true}, Frame{1, false}}) {
        headless_run_frame(headless, f.elapsed);
        EXPECT_EQ(pixel(3, 5) == 0xff0000ffu, f.shown) << line->blink_time;
        EXPECT_EQ(pixel(4, 17) == 0xff0000ffu, f.shown);
    }
    EXPECT_EQ(pixel(5, 5), line->background);
    line->editing = 0;
    headless_run_frame(headless, 200);
    EXPECT_EQ(pixel(3, 5), line->background);
}

TEST_F(TextInputTest, TheBorderShowsWhereTheMouseIs) {
    headless_run_frame(headless);
    EXPECT_EQ(pixel(0, 0), line->border_colour);
    headless_move(headless, 50, 10);
    headless_run_frame(headless);
    EXPECT_EQ(pixel(0, 0), line->hover_border_colour);
    // A translucent border (the console's) is blended once in every pixel, corners included.
    line->hover_border_colour = 0xc0000000;
    headless_run_frame(headless);
    EXPECT_EQ(pixel(0, 0), pixel(50, 0));
    EXPECT_EQ(pixel(99, 20), pixel(99, 10));
    EXPECT_NE(pixel(0, 0), line->background);
}

} // namespace
} // namespace lq::test
