/*
 * Builds a console in a headless runtime, prints, adds and clears elements, and checks their
 * stacking, numbering and scrolling as well as the input line and the buttons. Input goes in
 * through the headless calls and takes effect when headless_run_frame runs, so a test runs a frame
 * before it looks at pixels or recorded events. An element has two numbers: its index, which
 * starts at the oldest one still held, and its id, which keeps growing when elements are dropped
 * or cleared.
 */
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
    // 10 + 17 = 27; the spacer takes 16, so the button starts at 43, and its 48 put the input line
    // at 91.
    EXPECT_EQ(spacer->y, 27);
    EXPECT_EQ(button->y, 43);
    EXPECT_EQ(c->input->y, 91);
    EXPECT_EQ(console_last_id(console), 3);
    EXPECT_EQ(button->width, 639);
}

TEST_F(ConsoleTest, TheOldestElementGoesBeyond5000AndTheRestMoveUp) {
    Object* tall = console_print(console, "two\nlines");
    EXPECT_EQ(tall->height, 34);
    Object* second = console_print(console, "line 2");
    // Starts at 3 so that the numbers in the text match the ids and the console holds exactly 5000
    // elements.
    for (int i = 3; i <= 5000; ++i)
        console_print(console, ("line " + std::to_string(i)).c_str());
    // Taking off the area's top and the scroll offset leaves the position in the content: 10 + 34
    // = 44.
    EXPECT_EQ(object_global_rect(second).top - object_global_rect(c->content).top -
                  scroll_area_of(c->content)->content->y,
              44);
    console_print(console, "line 5001");
    EXPECT_EQ(console_count(console), 5000);
    EXPECT_EQ(console_element(console, 0), second);
    EXPECT_EQ(text_at(4999), "line 5001");
    EXPECT_EQ(console_last_id(console), 5001);
    // Everything moved up by the dropped line's height: the oldest starts 10 pixels down again,
    // the view still ends with the newest line.
    headless_run_frame(headless);
    Object* area = c->content;
    float scroll = scroll_area_of(area)->content->y;
    EXPECT_EQ(object_global_rect(second).top - scroll, 10);
    ObjectRect newest = object_global_rect(console_element(console, 4999));
    // The content ends at 10 + 5000 * 17 = 85010, and the scroll offset brings that to the area's
    // bottom edge.
    EXPECT_EQ(newest.top + newest.height, 10 + 4999 * 17 + 17 + scroll);
    EXPECT_EQ(newest.top + newest.height, area->height) << "at the end";

    // Many more lines go through the same 5,000 places.
    for (int i = 5002; i <= 20000; ++i)
        console_print(console, ("line " + std::to_string(i)).c_str());
    EXPECT_EQ(console_count(console), 5000);
    // 20000 - 5000 + 1 = 15001 is the oldest line left.
    EXPECT_EQ(text_at(0), "line 15001");
    EXPECT_EQ(
        object_global_rect(console_element(console, 0)).top - scroll_area_of(area)->content->y, 10);
}

TEST_F(ConsoleTest, AFullPoolDropsTheOldestLinesToMakeRoom) {
    // 3000 lines of over 2000 characters need more than 6,000,000 bytes, which the 4,194,304 here
    // cannot hold.
    static uint8_t region[1 << 22];
    MemoryPool small = pool_create(region, sizeof region);
    // With silent set, a failed allocation returns null instead of ending the program, so the
    // console can react to it.
    small.silent = 1;
    Object* tight = console_create(&small, root, 799, 599, nullptr);
    ASSERT_NE(tight, nullptr);
    const std::string long_line(2000, 'x');
    for (int i = 0; i < 3000; ++i)
        ASSERT_NE(console_print(tight, (std::to_string(i) + long_line).c_str()), nullptr) << i;
    int32_t kept = console_count(tight);
    EXPECT_LT(kept, 3000);
    EXPECT_GT(kept, 100);
    EXPECT_EQ(text_of(console_element(tight, kept - 1))->text.text, "2999" + long_line);
    // The console lives in the local pool but hangs under root, so it has to go before this
    // function returns and the fixture tears root down.
    object_delete(tight);
}

TEST_F(ConsoleTest, TextGivesEveryTextLineInOrder) {
    console_print(console, "first");
    console_add_button(console, "not text");
    console_newline(console);
    console_print(console, "\xE2\x80\x98second\xE2\x80\x99");
    console_add_progress(console);
    console_print(console, "");
    String text = {};
    ASSERT_TRUE(string_init(pool, &text));
    ASSERT_TRUE(console_text(console, &text));
    EXPECT_STREQ(text.text, "first\n\xE2\x80\x98second\xE2\x80\x99\n\n");
    // The length is in bytes: 6 for the first line, 13 for the second with its three-byte quotes,
    // and 1 for the empty one.
    EXPECT_EQ(text.length, 20);
    console_clear(console);
    ASSERT_TRUE(console_text(console, &text));
    EXPECT_STREQ(text.text, "");
    string_free(&text);
}

TEST_F(ConsoleTest, PrintLastChangesTheNewestTextLine) {
    // On an empty console it appends.
    ASSERT_NE(console_print_last(console, "first"), nullptr);
    EXPECT_EQ(console_count(console), 1);
    console_add_button(console, "newer button");
    // A replaced line takes the console's colour at the time of the change.
    c->colour = 0xff0000ff;
    Object* changed = console_print_last(console, "replaced");
    EXPECT_EQ(changed, console_element(console, 0));
    EXPECT_EQ(text_at(0), "replaced");
    EXPECT_EQ(text_of(changed)->colour, 0xff0000ffu);
    EXPECT_STREQ(button_of(console_element(console, 1))->caption, "newer button");
    EXPECT_EQ(console_count(console), 2);

    // Unlike an empty console, one that holds elements but no text line gets nothing appended.
    console_clear(console);
    console_add_button(console, "only a button");
    EXPECT_EQ(console_print_last(console, "x"), nullptr);
}

TEST_F(ConsoleTest, ClearKeepsCountingIds) {
    console_print(console, "a");
    console_print(console, "b");
    console_clear(console);
    EXPECT_EQ(console_count(console), 0);
    // -1 stands for an empty console; a and b had ids 1 and 2, so c gets 3.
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
    // Neither the typed carriage return nor the earlier "no" may show up in the submitted text.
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
    // The pressed fill lies over the normal colour, not the hover one: 255, 197 and 132 become
    // 191, 147 and 99.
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
    // (60, 72) less the console's (50, 40) is (10, 32); relative to the button itself y would be
    // 5.
    EXPECT_EQ(recorder.heard[0].x, 10);
    EXPECT_EQ(recorder.heard[0].y, 32);
}

TEST_F(ConsoleTest, OnlyTheElementsNearTheViewAreInTheTreeAndScrollingBringsTheOthers) {
    Object* button = console_add_button(console, "go"); // at (0, 10)
    Recorder recorder;
    recorder.listen(button, "button", EventKind::Execute);
    // With the button that makes 3001 elements, under the limit of 5000, so the button is kept
    // while scrolled out of view.
    for (int i = 0; i < 3000; ++i)
        console_print(console, "\x80\x80\x80"); // solid blocks: ink in the first columns
    headless_run_frame(headless);
    int32_t children = 0;
    for (Object* o = c->list->first_child; o; o = o->next)
        ++children;
    EXPECT_LT(children, 50) << "the walks of a frame pass over the view, not the scrollback";
    EXPECT_EQ(c->list->first_child, console_element(console, c->shown_first));

    // At the top again the button is drawn and hears its click; the lines still draw below.
    headless_key(headless, kKeyHome);
    headless_run_frame(headless);
    headless_run_frame(headless);
    EXPECT_EQ(pixel(40, 34), 0xffffc584u);
    headless_click(headless, 40, 34);
    headless_run_frame(headless);
    EXPECT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(pixel(8, 58 + 8), 0xff00ff00u);
    // Dropping and clearing elements outside the window leaves the tree whole.
    for (int i = 0; i < 3000; ++i)
        console_print(console, "more");
    // 3001 + 3000 elements are 1001 too many, so the button has been dropped by now.
    headless_run_frame(headless);
    console_clear(console);
    headless_run_frame(headless);
    EXPECT_EQ(c->list->first_child, nullptr);
}

} // namespace
} // namespace lq::test
