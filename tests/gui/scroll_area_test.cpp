#include "gui/scroll_area.h"

#include <gtest/gtest.h>

#include "gui/console.h"
#include "gui/picture_element.h"
#include "gui/scroll_bar.h"
#include "gui_fixture.h"

namespace lq::test {
namespace {

class ConsoleScroll : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        console = console_create(pool, root, 799, 599, nullptr);
        ASSERT_NE(console, nullptr);
        area = scroll_area_of(console_of(console)->content);
    }
    void print_lines(int n) {
        for (int i = 0; i < n; ++i)
            console_print(console, "text");
    }
    ScrollBar* vbar() { return scroll_bar_of(area->vbar); }

    Object* console = nullptr;
    ScrollArea* area = nullptr;
};

TEST_F(ConsoleScroll, ShortContentShowsNoBarAndStaysAtTheTop) {
    print_lines(3);
    headless_run_frame(headless);
    EXPECT_FALSE(area->vbar->visible);
    EXPECT_FALSE(area->hbar->visible);
    EXPECT_EQ(area->content->y, 0);
}

TEST_F(ConsoleScroll, AppendsFollowTheEndOnlyWhileTheViewIsThere) {
    print_lines(60); // 10 + 60 * 17 = 1030 pixels
    headless_run_frame(headless);
    ASSERT_TRUE(area->vbar->visible);
    EXPECT_EQ(area->content->y, -(1030 - 599));
    EXPECT_EQ(vbar()->value, 1030 - 599);
    EXPECT_EQ(vbar()->maximum, 1030 - 599);

    // Scrolled up by the user, appends and a replaced last line leave the view where it is.
    headless_wheel(headless, 400, 300, 120);
    headless_run_frame(headless);
    const float scrolled = area->content->y;
    EXPECT_EQ(scrolled, -(1030 - 599 - 3 * 17));
    console_print(console, "newest");
    console_print_last(console, "changed");
    headless_run_frame(headless);
    EXPECT_EQ(area->content->y, scrolled);
    EXPECT_EQ(vbar()->maximum, 1047 - 599);

    // End follows the end again, and so do the appends after it.
    headless_key(headless, kKeyEnd);
    headless_run_frame(headless);
    EXPECT_EQ(area->content->y, -(1047 - 599));
    console_print(console, "after");
    headless_run_frame(headless);
    EXPECT_EQ(area->content->y, -(1064 - 599));

    // Scrolling back down to the end by hand follows too.
    headless_wheel(headless, 400, 300, 120);
    headless_wheel(headless, 400, 300, -240);
    headless_run_frame(headless);
    console_print(console, "followed");
    headless_run_frame(headless);
    EXPECT_EQ(area->content->y, -(1081 - 599));
}

TEST_F(ConsoleScroll, WheelAndKeysMoveTheViewByTheirStepsAndClamp) {
    print_lines(200); // 10 + 200 * 17 = 3410 pixels, the end at 2811
    headless_run_frame(headless);
    const int32_t end = 3410 - 599;
    struct Step {
        const char* what;
        int32_t wheel; // 0: a key instead
        uint32_t key;
        int32_t offset; // the view's offset afterwards
    };
    const Step steps[] = {
        {"a notch up: three lines", 120, 0, end - 51},
        {"two notches down: clamped at the end", -240, 0, end},
        {"page up", 0, kKeyPageUp, end - 599},
        {"page up again", 0, kKeyPageUp, end - 2 * 599},
        {"home", 0, kKeyHome, 0},
        {"a notch up at the top stays", 120, 0, 0},
        {"page up at the top stays", 0, kKeyPageUp, 0},
        {"page down", 0, kKeyPageDown, 599},
        {"end", 0, kKeyEnd, end},
        {"page down at the end stays", 0, kKeyPageDown, end},
    };
    for (const Step& step : steps) {
        if (step.wheel != 0) {
            headless_wheel(headless, 400, 300, step.wheel);
        } else {
            headless_key(headless, step.key);
        }
        headless_run_frame(headless);
        EXPECT_EQ(scroll_area_offset(console_of(console)->content), step.offset) << step.what;
        EXPECT_EQ(area->content->y, -step.offset) << step.what;
    }
}

TEST_F(ConsoleScroll, TheWheelOutsideTheAreaAndKeysWhileTypingDoNothing) {
    Object* small = console_create(pool, root, 300, 200, nullptr);
    ASSERT_NE(small, nullptr);
    for (int i = 0; i < 40; ++i)
        console_print(small, "text");
    Object* small_area = console_of(small)->content;
    headless_run_frame(headless);
    const int32_t end = scroll_area_offset(small_area);
    headless_wheel(headless, 500, 400, 120);
    headless_run_frame(headless);
    EXPECT_EQ(scroll_area_offset(small_area), end);

    // The input line being edited keeps Home and End for itself.
    console_begin_input(small);
    headless_run_frame(headless);
    const int32_t with_input = scroll_area_offset(small_area);
    headless_key(headless, kKeyHome);
    headless_run_frame(headless);
    EXPECT_EQ(scroll_area_offset(small_area), with_input);
}

TEST_F(ConsoleScroll, DraggingTheThumbPastEitherEndGivesTheRangeEnds) {
    print_lines(60);
    headless_run_frame(headless);
    const float thumb_top = vbar()->thumb_y;
    const int32_t x = 791;
    const int32_t y = static_cast<int32_t>(thumb_top) + vbar()->thumb_length / 2;
    headless_left_down(headless, x, y);
    headless_move(headless, x, 2, true);
    headless_run_frame(headless);
    EXPECT_TRUE(area->vbar->focused); // the bar keeps the cursor while dragging
    EXPECT_EQ(vbar()->value, 0);
    EXPECT_EQ(area->content->y, 0);

    headless_move(headless, 20, 3000, true); // far below and beside the bar
    headless_run_frame(headless);
    EXPECT_EQ(vbar()->value, vbar()->maximum);
    EXPECT_EQ(area->content->y, -vbar()->maximum);
    EXPECT_EQ(vbar()->thumb_y, 599 - vbar()->thumb_length);

    headless_left_up(headless, 20, 3000);
    headless_run_frame(headless);
    EXPECT_FALSE(area->vbar->focus_path);
    EXPECT_FALSE(root->focus_path);
}

TEST_F(ConsoleScroll, APressOnTheTrackPagesTowardThePress) {
    print_lines(60);
    headless_run_frame(headless);
    int32_t before = vbar()->value;
    headless_click(headless, 791, 5); // above the thumb, which sits at the bottom
    headless_run_frame(headless);
    int32_t page = (vbar()->maximum - vbar()->minimum) * vbar()->thumb_length / 599;
    EXPECT_EQ(vbar()->value, before - page);
    EXPECT_EQ(area->content->y, -(before - page));
}

TEST_F(ConsoleScroll, TranslucentBordersAreBlendedOnceInTheCorners) {
    print_lines(60);
    area->background = 0xffffffff;
    area->border_colour = 0x80000000;
    vbar()->frame_colour = 0x80000000;
    headless_run_frame(headless);
    EXPECT_EQ(pixel(0, 0), pixel(400, 0)); // the area's border
    EXPECT_EQ(pixel(0, 598), pixel(400, 598));
    EXPECT_EQ(pixel(783, 0), pixel(783, 300)); // the bar's frame, drawn over its own track
    EXPECT_EQ(pixel(798, 598), pixel(798, 300));
}

TEST(ScrollAreaCreate, RefusesViewsOf24PixelsOrLess) {
    Headless* h = headless_create();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(scroll_area_create(&h->runtime.app_pool, nullptr, 24, 100), nullptr);
    EXPECT_EQ(scroll_area_create(&h->runtime.app_pool, nullptr, 100, 24), nullptr);
    EXPECT_NE(scroll_area_create(&h->runtime.app_pool, nullptr, 25, 25), nullptr);
    headless_destroy(h);
}

// A red picture larger than a 100 x 100 view at (200, 100): the view clips it.
TEST_F(ConsoleScroll, TheViewClipsItsContent) {
    Surface red = {};
    ASSERT_TRUE(surface_create(pool, 300, 300, &red));
    fill_rect_opaque(&red, 0, 0, 299, 299, 0xff0000ff);
    console->visible = 0;
    Object* view = scroll_area_create(pool, root, 100, 100);
    ASSERT_NE(view, nullptr);
    view->x = 200;
    view->y = 100;
    scroll_area_of(view)->background = 0xffff0000;
    Object* picture = picture_create(pool, view, 300, 300, &red);
    picture_of(picture)->align = TextAlign::LeftTop;
    picture->x = 40;
    picture->y = 40;
    headless_run_frame(headless);
    keep_frame("scroll_area_clip");
    EXPECT_EQ(pixel(200, 100), 0xff000000u); // border
    EXPECT_EQ(pixel(220, 120), 0xffff0000u); // background
    EXPECT_EQ(pixel(250, 150), 0xff0000ffu); // picture
    EXPECT_EQ(pixel(300, 150), 0xffffffffu); // beyond the view: the frame's own white
    EXPECT_EQ(pixel(250, 200), 0xffffffffu);
}

} // namespace
} // namespace lq::test
