#include "gui/console.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/push_button.h"
#include "gui/scroll_area.h"
#include "gui/text_element.h"
#include "gui/text_input.h"
#include "gui_fixture.h"

namespace lq::test {
namespace {

// The launcher's console: 799 x 599 with the built-in font (17-pixel text lines).
class ConsoleTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        console = console_create(pool, root, 799, 599, nullptr);
        ASSERT_NE(console, nullptr);
        c = console_of(console);
    }
    std::string text_at(int32_t index) {
        return text_of(console_element(console, index))->text.text;
    }
    Object* console = nullptr;
    Console* c = nullptr;
};

TEST_F(ConsoleTest, ElementsStackFromTenPixelsDown) {
    Object* first = console_print(console, "one");
    Object* spacer = console_newline(console);
    Object* button = console_add_button(console, "go");
    EXPECT_EQ(first->y, 10);
    EXPECT_EQ(first->height, 17);
    EXPECT_EQ(spacer->y, 27);
    EXPECT_EQ(button->y, 43);
    EXPECT_EQ(c->input->y, 91);
    EXPECT_EQ(console_last_id(console), 3);
    EXPECT_EQ(button->width, 639);
}

TEST_F(ConsoleTest, TheOldestElementGoesBeyond128AndTheRestMoveUp) {
    Object* tall = console_print(console, "two\nlines");
    EXPECT_EQ(tall->height, 34);
    Object* second = console_print(console, "line 2");
    for (int i = 3; i <= 128; ++i)
        console_print(console, ("line " + std::to_string(i)).c_str());
    EXPECT_EQ(second->y, 44);
    console_print(console, "line 129");
    EXPECT_EQ(console_count(console), 128);
    EXPECT_EQ(console_element(console, 0), second);
    EXPECT_EQ(second->y, 10);
    EXPECT_EQ(text_at(127), "line 129");
    EXPECT_EQ(console_last_id(console), 129);
}

TEST_F(ConsoleTest, PrintLastChangesTheNewestTextLine) {
    // On an empty console it appends.
    ASSERT_NE(console_print_last(console, "first"), nullptr);
    EXPECT_EQ(console_count(console), 1);
    console_add_button(console, "newer button");
    c->colour = 0xff0000ff;
    Object* changed = console_print_last(console, "replaced");
    EXPECT_EQ(changed, console_element(console, 0));
    EXPECT_EQ(text_at(0), "replaced");
    EXPECT_EQ(text_of(changed)->colour, 0xff0000ffu);
    EXPECT_STREQ(button_of(console_element(console, 1))->caption, "newer button");
    EXPECT_EQ(console_count(console), 2);

    console_clear(console);
    console_add_button(console, "only a button");
    EXPECT_EQ(console_print_last(console, "x"), nullptr);
}

TEST_F(ConsoleTest, ClearKeepsCountingIds) {
    console_print(console, "a");
    console_print(console, "b");
    console_clear(console);
    EXPECT_EQ(console_count(console), 0);
    EXPECT_EQ(console_last_id(console), -1);
    console_print(console, "c");
    EXPECT_EQ(console_last_id(console), 3);
}

TEST_F(ConsoleTest, EnterSubmitsTheInputLineOnlyWhileItIsShown) {
    Recorder recorder;
    recorder.listen(console, "console", EventKind::Execute);
    console_print(console, "prompt");
    headless_type(headless, "no");
    headless_key(headless, 13);
    headless_run_frame(headless);
    EXPECT_TRUE(recorder.heard.empty());

    console_begin_input(console);
    EXPECT_TRUE(c->input->visible);
    headless_type(headless, "make\r");
    headless_key(headless, 13);
    headless_run_frame(headless);
    ASSERT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(recorder.heard[0].text, "make");
    EXPECT_FALSE(c->input->visible);
    EXPECT_FALSE(c->input_active);
    EXPECT_STREQ(text_input_of(c->input)->text.text, "");
}

TEST_F(ConsoleTest, APressedButtonDarkensItsFillThroughTheTranslucentPressedFill) {
    console_add_button(console, "go"); // at (0, 10), 639 x 48
    headless_run_frame(headless);
    EXPECT_EQ(pixel(40, 34), 0xffffc584u);
    headless_move(headless, 40, 34);
    headless_run_frame(headless);
    EXPECT_EQ(pixel(40, 34), 0xffffe0a8u);
    headless_left_down(headless, 40, 34);
    headless_run_frame(headless);
    // 0x40000000 over the base fill: each channel * 192 >> 8.
    EXPECT_EQ(pixel(40, 34), 0xffbf9363u);
    keep_frame("console_pressed_button");
}

TEST_F(ConsoleTest, ButtonsInsideReactToCursorEventsTranslatedIntoTheArea) {
    console_print(console, "x");
    Object* button = console_add_button(console, "go"); // at (0, 27) in the content
    Recorder recorder;
    recorder.listen(button, "button", EventKind::Execute);
    // Move the console away from the origin: the inner tree sees positions relative to it.
    console->x = 50;
    console->y = 40;
    headless_click(headless, 60, 40 + 27 + 5);
    headless_run_frame(headless);
    ASSERT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(recorder.heard[0].x, 10);
    EXPECT_EQ(recorder.heard[0].y, 32);
}

} // namespace
} // namespace lq::test
