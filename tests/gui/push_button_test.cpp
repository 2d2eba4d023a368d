#include "gui/push_button.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui_fixture.h"

namespace lq::test {
namespace {

// A 100 x 40 button at (20, 20); (60, 40) is inside, (300, 300) outside.
class PushButton : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        button = button_create(pool, root, 20, 20, 100, 40, "go", nullptr);
        ASSERT_NE(button, nullptr);
        recorder.listen(button, "button", EventKind::Execute);
    }
    Object* button = nullptr;
    Recorder recorder;
};

struct Gesture {
    const char* name;
    std::function<void(Headless*)> input;
    size_t executes;
};

TEST_F(PushButton, ExecuteOnlyForAReleaseInsideWhilePressed) {
    const Gesture gestures[] = {
        {"click", [](Headless* h) { headless_click(h, 60, 40); }, 1},
        {"press, drag out, drag back, release",
         [](Headless* h) {
             headless_left_down(h, 60, 40);
             headless_move(h, 300, 300, true);
             headless_move(h, 61, 40, true);
             headless_left_up(h, 61, 40);
         },
         0},
        {"press outside, release inside",
         [](Headless* h) {
             headless_left_down(h, 300, 300);
             headless_move(h, 60, 40, true);
             headless_left_up(h, 60, 40);
         },
         0},
        {"press inside, release outside",
         [](Headless* h) {
             headless_left_down(h, 60, 40);
             headless_left_up(h, 300, 300);
         },
         0},
        {"press, move inside, release inside",
         [](Headless* h) {
             headless_left_down(h, 60, 40);
             headless_move(h, 70, 45, true);
             headless_left_up(h, 70, 45);
         },
         1},
    };
    for (const Gesture& g : gestures) {
        SCOPED_TRACE(g.name);
        recorder.heard.clear();
        button_of(button)->state = ButtonState::Normal;
        g.input(headless);
        headless_run_frame(headless);
        EXPECT_EQ(recorder.heard.size(), g.executes);
    }
}

TEST_F(PushButton, ExecuteCarriesTheReleasePosition) {
    headless_left_down(headless, 60, 40);
    headless_left_up(headless, 70, 45);
    headless_run_frame(headless);
    ASSERT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(recorder.heard[0].x, 70);
    EXPECT_EQ(recorder.heard[0].y, 45);
    EXPECT_EQ(button_of(button)->state, ButtonState::Hovered);
}

TEST_F(PushButton, EnterAndLeaveAreRaisedOnceEach) {
    Recorder crossings;
    crossings.listen(button, "enter", EventKind::CursorEnter);
    crossings.listen(button, "leave", EventKind::CursorLeave);
    headless_move(headless, 60, 40);
    headless_move(headless, 61, 40);
    headless_left_down(headless, 61, 40);
    EXPECT_EQ(button_of(button)->state, ButtonState::Normal); // nothing happens before a frame
    headless_run_frame(headless);
    EXPECT_EQ(button_of(button)->state, ButtonState::Pressed);
    headless_move(headless, 300, 300, true);
    headless_move(headless, 301, 300);
    headless_run_frame(headless);
    EXPECT_EQ(crossings.names(), (std::vector<std::string>{"enter", "leave"}));
    EXPECT_EQ(button_of(button)->state, ButtonState::Normal);
}

TEST_F(PushButton, OverlappingButtonsBothJudgeTheirOwnRectangle) {
    Object* top = button_create(pool, root, 100, 20, 100, 40, "top", nullptr);
    recorder.listen(top, "top", EventKind::Execute);
    headless_click(headless, 110, 40); // inside both
    headless_click(headless, 150, 40); // inside the top one only
    headless_run_frame(headless);
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"top", "button", "top"}));
}

TEST_F(PushButton, StatesPaintTheirFillOverTheBase) {
    Button* b = button_of(button);
    b->border = 0;
    b->fill = 0xff0000ff;
    b->hover_fill = 0x80ffffff;
    b->pressed_fill = 0xff00ff00;
    headless_run_frame(headless);
    EXPECT_EQ(pixel(25, 25), 0xff0000ffu);
    headless_move(headless, 25, 25);
    headless_run_frame(headless);
    EXPECT_EQ(pixel(25, 25), 0xff8080ffu); // half white over red
    headless_left_down(headless, 25, 25);
    headless_run_frame(headless);
    EXPECT_EQ(pixel(25, 25), 0xff00ff00u);

    // The rectangle's border sits on its outermost pixels.
    b->border = 1;
    headless_run_frame(headless);
    EXPECT_EQ(pixel(20, 20), b->border_colour);
    EXPECT_EQ(pixel(119, 59), b->border_colour);
    EXPECT_EQ(pixel(120, 60), 0xffffffffu);
}

} // namespace
} // namespace lq::test
