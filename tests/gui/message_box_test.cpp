#include "gui/message_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/console.h"
#include "gui/push_button.h"
#include "gui_fixture.h"

namespace lq::test {
namespace {

constexpr uint32_t kBlack = 0xff000000;
constexpr uint32_t kWhite = 0xffffffff;
constexpr uint32_t kBackdrop = 0xffe0e0e0;

struct Answers {
    int ok = 0;
    int cancel = 0;
};

void count_ok(Object*, ObjectEvent e, void* user) {
    EXPECT_EQ(e.kind, EventKind::Execute);
    static_cast<Answers*>(user)->ok += 1;
}
void count_cancel(Object*, ObjectEvent, void* user) {
    static_cast<Answers*>(user)->cancel += 1;
}

// The launcher's arrangement: a console with a button under a message box.
class MessageBox : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        console = console_create(pool, root, 799, 599, nullptr);
        ASSERT_NE(console, nullptr);
        console_button = console_add_button(console, "make");
        box = msgbox_create(pool, root, nullptr);
        ASSERT_NE(box, nullptr);
        m = msgbox_of(box);
    }
    void open_fully() {
        headless_run_frame(headless, 200);
        headless_run_frame(headless, 40);
    }

    Object* console = nullptr;
    Object* console_button = nullptr;
    Object* box = nullptr;
    MsgBox* m = nullptr;
    Answers answers;
};

TEST_F(MessageBox, ButtonsSitAtTheirPlacesInsideTheFrame) {
    msgbox_ask(box, "sure?", count_ok, count_cancel, &answers);
    headless_run_frame(headless);
    ObjectRect ok = object_global_rect(m->ok);
    ObjectRect cancel = object_global_rect(m->cancel);
    EXPECT_EQ(ok.left, 600);
    EXPECT_EQ(ok.top, 450);
    EXPECT_EQ(cancel.left, 686); // 700 limited to 800 - 84 - 30
    EXPECT_EQ(cancel.top, 450);
}

TEST_F(MessageBox, TheBandOpensIn240Milliseconds) {
    msgbox_show(box, "hello");
    // 30 ms: a line 200 pixels wide across the middle.
    headless_run_frame(headless, 30);
    EXPECT_EQ(pixel(400, 300), kBlack);
    EXPECT_EQ(pixel(300, 300), kBlack);
    EXPECT_EQ(pixel(290, 300), kBackdrop);
    EXPECT_EQ(pixel(400, 310), kBackdrop);
    // 100 ms: a band 34 rows high.
    headless_run_frame(headless, 70);
    EXPECT_EQ(m->openness, 100);
    EXPECT_EQ(pixel(10, 300), kBlack);
    EXPECT_EQ(pixel(10, 283), kBlack);
    EXPECT_EQ(pixel(10, 281), kBackdrop);
    // 240 ms and beyond: the open band with its stripes and the text.
    headless_run_frame(headless, 200);
    EXPECT_EQ(m->openness, 240);
    EXPECT_EQ(pixel(10, 200), kBlack);
    EXPECT_EQ(pixel(10, 180), kBlack);
    EXPECT_EQ(pixel(10, 195), kBackdrop);
    EXPECT_EQ(pixel(10, 420), kBlack);
    int white = 0;
    for (int32_t x = 370; x < 430; ++x) {
        for (int32_t y = 290; y < 310; ++y)
            white += pixel(x, y) == kWhite;
    }
    EXPECT_GT(white, 0);
    keep_frame("message_box_open");
}

TEST_F(MessageBox, AFrameLongerThanTwoSecondsIsSkipped) {
    msgbox_show(box, "hello");
    headless_run_frame(headless, 2500);
    EXPECT_EQ(m->openness, 0);
    EXPECT_EQ(pixel(10, 100), kBlack); // the console shows: no backdrop either
    headless_run_frame(headless, 2000);
    EXPECT_EQ(m->openness, 240);
    EXPECT_EQ(pixel(10, 100), kBackdrop);
}

TEST_F(MessageBox, OkEnterAndCancelAnswer) {
    struct Case {
        const char* name;
        bool ask;
        void (*answer)(Headless*);
        int ok;
        int cancel;
    };
    const Case cases[] = {
        {"OK", true, [](Headless* h) { headless_click(h, 610, 460); }, 1, 0},
        {"Enter", true, [](Headless* h) { headless_key(h, 13); }, 1, 0},
        {"Escape", true, [](Headless* h) { headless_key(h, 27); }, 0, 1},
        {"plain box, Escape", false, [](Headless* h) { headless_key(h, 27); }, 0, 0},
        {"Cancel", true, [](Headless* h) { headless_click(h, 700, 460); }, 0, 1},
        {"plain box, OK", false, [](Headless* h) { headless_click(h, 610, 460); }, 0, 0},
        {"plain box, Cancel is hidden", false, [](Headless* h) { headless_click(h, 700, 460); }, 0,
         0},
        // The keyboard's focus: Tab goes to OK, then Cancel, then OK again.
        {"Tab, Tab, Enter", true,
         [](Headless* h) {
             headless_key(h, 9);
             headless_key(h, 9);
             headless_key(h, 13);
         },
         0, 1},
        {"Tab, Space", true,
         [](Headless* h) {
             headless_key(h, 9);
             headless_key(h, 32);
         },
         1, 0},
        {"Shift+Tab, Space", true,
         [](Headless* h) {
             headless_key(h, 9, kModifierShift);
             headless_key(h, 32);
         },
         0, 1},
        {"Tab three times, Enter", true,
         [](Headless* h) {
             for (int i = 0; i < 3; ++i)
                 headless_key(h, 9);
             headless_key(h, 13);
         },
         1, 0},
        // Space without a focus answers nothing; the Enter after it answers OK.
        {"Space alone", true, [](Headless* h) { headless_key(h, 32); }, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers = {};
        if (c.ask) {
            msgbox_ask(box, "sure?", count_ok, count_cancel, &answers);
        } else {
            msgbox_show(box, "note");
        }
        open_fully();
        c.answer(headless);
        // Enter after the answer is not heard by a closing box (and closes the plain box whose
        // hidden Cancel heard nothing).
        headless_key(headless, 13);
        headless_run_frame(headless, 16);
        EXPECT_EQ(answers.ok, c.ok);
        EXPECT_EQ(answers.cancel, c.cancel);
        EXPECT_EQ(m->closing, 1);
        EXPECT_FALSE(root->focus_path);
        // The closing animation runs backwards and hides the box.
        headless_run_frame(headless, 200);
        headless_run_frame(headless, 100);
        EXPECT_FALSE(box->visible);
    }
}

TEST_F(MessageBox, EscapeOnAPlainBoxAnswersOk) {
    msgbox_show(box, "note");
    m->on_ok = count_ok;
    m->user = &answers;
    open_fully();
    headless_key(headless, 27);
    headless_run_frame(headless, 16);
    EXPECT_EQ(answers.ok, 1);
    EXPECT_EQ(m->closing, 1);
}

// Rows and columns where the band holds the text's white ink.
struct Ink {
    int left = 10000;
    int right = -1;
    std::vector<int> rows;
};

Ink ink_in(const Surface* frame, int top, int bottom) {
    Ink ink;
    for (int y = top; y <= bottom; ++y) {
        bool any = false;
        for (int x = 0; x < frame->width; ++x) {
            if (frame->pixels[y * frame->width + x] != kWhite) continue;
            any = true;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
        }
        if (any) ink.rows.push_back(y);
    }
    return ink;
}

int line_count(const std::vector<int>& rows) {
    int lines = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        lines += i == 0 || rows[i] != rows[i - 1] + 1;
    return lines;
}

TEST_F(MessageBox, ALongTextWrapsInsideTheBoxLineByLineCentred) {
    std::string text;
    while (text.size() < 240)
        text += "folder ";
    msgbox_show(box, text.c_str());
    open_fully();
    Ink ink = ink_in(headless_frame(headless), 200, 400);
    EXPECT_GE(ink.left, 40);
    EXPECT_LE(ink.right, 760);
    EXPECT_EQ(line_count(ink.rows), 3);
    // Centred: the margins left and right of the widest line are equal within a cell.
    EXPECT_NEAR(ink.left, 799 - ink.right, 8);
}

TEST_F(MessageBox, TheBandGrowsWithTheLines) {
    msgbox_show(box, "1\n2\n3\n4\n5\n6\n7\n8\n9");
    open_fully();
    // Nine lines 19 apart and the margins: 251 pixels instead of 200.
    EXPECT_EQ(pixel(5, (600 - 251) / 2), kBlack);
    EXPECT_NE(pixel(5, (600 - 251) / 2 - 1), kBlack);
    Ink ink = ink_in(headless_frame(headless), 0, 599);
    EXPECT_EQ(line_count(ink.rows), 9);
    EXPECT_LT(ink.rows.back(), (600 + 251) / 2);
}

TEST_F(MessageBox, WhileOpenNothingBeneathHearsInput) {
    Recorder recorder;
    recorder.listen(console_button, "console button", EventKind::Execute);
    recorder.listen(root, "root");
    recorder.listen(m->ok, "ok", EventKind::CursorDown);
    msgbox_show(box, "note");
    open_fully();
    headless_click(headless, 40, 30); // on the console button
    headless_run_frame(headless);
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"ok"}));
    EXPECT_EQ(button_of(console_button)->state, ButtonState::Normal);

    // Once the box is answered the console hears again.
    headless_click(headless, 610, 460);
    headless_run_frame(headless);
    recorder.heard.clear();
    headless_click(headless, 40, 30);
    headless_run_frame(headless);
    std::vector<std::string> names = recorder.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "console button"), 1);
}

TEST_F(MessageBox, ShowingAgainWhileClosingRestartsTheAnimation) {
    msgbox_show(box, std::string(300, 'x').c_str());
    EXPECT_EQ(std::string(m->text).size(), 255u);
    open_fully();
    msgbox_close(box);
    headless_run_frame(headless, 100);
    EXPECT_EQ(m->openness, 140);
    msgbox_show(box, "again");
    EXPECT_EQ(m->openness, 0);
    EXPECT_EQ(m->closing, 0);
    EXPECT_TRUE(box->focused);
}

} // namespace
} // namespace lq::test
