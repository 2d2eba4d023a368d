#include "gui/progress_bar.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui_fixture.h"

namespace lq::test {
namespace {

constexpr uint32_t kGreen = 0xff00c000;
constexpr uint32_t kBlack = 0xff000000;
constexpr uint32_t kWhite = 0xffffffff;

// A 100 x 24 bar at (3, 0) in the console's colours, without its percentage text.
class Progress : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        object = progress_create(pool, root, 100);
        ASSERT_NE(object, nullptr);
        bar = progress_of(object);
        bar->background = kBlack;
        bar->bar_colour = kGreen;
    }
    uint32_t row(int32_t x) { return pixel(x, 12); }

    Object* object = nullptr;
    ProgressBar* bar = nullptr;
    const int32_t left = 3;
};

TEST_F(Progress, BarLengthFollowsTheValue) {
    struct Case {
        int32_t value;
        int32_t last_green; // last bar column, counted from left
    };
    for (const Case& c : {Case{50, 47}, Case{100, 97}, Case{250, 97}}) {
        SCOPED_TRACE(c.value);
        bar->value = c.value;
        headless_run_frame(headless);
        EXPECT_EQ(row(left + 1), kBlack); // gap inside the frame
        EXPECT_EQ(row(left + 2), kGreen);
        EXPECT_EQ(row(left + c.last_green), kGreen);
        EXPECT_EQ(row(left + c.last_green + 1), kBlack);
        EXPECT_EQ(row(left + 99), kGreen); // right edge of the frame
    }
    EXPECT_EQ(bar->value, 100); // clamped and stored back
}

TEST_F(Progress, ZeroShowsASliverOverTheLeftEdge) {
    bar->value = -5;
    headless_run_frame(headless);
    EXPECT_EQ(bar->value, 0);
    EXPECT_EQ(row(left - 1), kGreen);
    EXPECT_EQ(row(left + 2), kGreen);
    EXPECT_EQ(row(left + 3), kBlack);
    EXPECT_EQ(pixel(left - 1, 1), kWhite); // the sliver keeps the bar's inner rows
}

TEST_F(Progress, NarrowBarsDrawNothing) {
    object->width = 4;
    headless_run_frame(headless);
    EXPECT_EQ(pixel(left, 0), kWhite);
    EXPECT_EQ(pixel(left + 2, 12), kWhite);
}

// A maximum of 0 has nothing left to wait for: the bar, text included, looks exactly as a
// complete one.
TEST_F(Progress, MaximumZeroLooksComplete) {
    bar->text_colour = kWhite;
    bar->value = 100;
    headless_run_frame(headless);
    std::vector<uint32_t> complete;
    for (int32_t y = 0; y < 24; ++y) {
        for (int32_t x = 0; x < 110; ++x)
            complete.push_back(pixel(x, y));
    }
    bar->value = 7;
    bar->maximum = 0;
    headless_run_frame(headless);
    std::vector<uint32_t> open;
    for (int32_t y = 0; y < 24; ++y) {
        for (int32_t x = 0; x < 110; ++x)
            open.push_back(pixel(x, y));
    }
    EXPECT_EQ(open, complete);
    // And the percentage is written: white pixels appear on the bar.
    int white = 0;
    for (int32_t y = 2; y < 22; ++y) {
        for (int32_t x = left + 2; x < left + 98; ++x)
            white += pixel(x, y) == kWhite;
    }
    EXPECT_GT(white, 0);
}

} // namespace
} // namespace lq::test
