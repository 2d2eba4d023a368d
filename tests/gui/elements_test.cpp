#include <gtest/gtest.h>

#include <string>

#include "gui/picture_element.h"
#include "gui/text_element.h"
#include "gui_fixture.h"

namespace lq::test {
namespace {

using Elements = GuiTest;

TEST_F(Elements, TextHeightFollowsLineFeedsAndWrapping) {
    // Built-in font, 100 wide: the first line is indented by 5, lines are 17 apart and wrap once
    // the pen passes 100 - 16.
    struct Case {
        std::string text;
        float height;
    };
    const Case cases[] = {
        {"", 17}, // one empty line; 16 is only the height before the first measure
        {"one line", 17},
        {"two\nlines", 34},
        {"\r\r", 17},
        {std::string(10, 'x'), 34}, // the pen ends at 85: wraps after the tenth
        {std::string(9, 'x'), 17},
        {std::string(10 + 11 + 4, 'x'), 51},
    };
    Object* text = text_create(pool, root, 100, nullptr);
    ASSERT_NE(text, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(text_set(text, c.text.c_str()));
        text_measure(text);
        EXPECT_EQ(text->height, c.height);
    }
    // Drawing measures the same way.
    text->height = 0;
    headless_run_frame(headless);
    EXPECT_EQ(text->height, 51);
}

TEST_F(Elements, AWordThatDoesNotFitStartsTheNextLine) {
    // 100 wide: the first line holds 9 cells after its indent. "-o build" breaks before "build"
    // (which would cross the edge), not inside it.
    Object* text = text_create(pool, root, 100, nullptr);
    text_of(text)->colour = 0xff0000ff;
    ASSERT_TRUE(text_set(text, "\x80\x80 \x80\x80\x80\x80\x80\x80\x80"));
    headless_run_frame(headless);
    EXPECT_EQ(text->height, 34);
    EXPECT_EQ(pixel(5, 5), 0xff0000ffu);  // the first word
    EXPECT_EQ(pixel(30, 5), 0xffffffffu); // nothing after it on the first line
    EXPECT_EQ(pixel(0, 22), 0xff0000ffu); // the long word starts the second line
    EXPECT_EQ(pixel(55, 22), 0xff0000ffu);
}

TEST_F(Elements, TextIsDrawnInItsColourFromTheIndentedPen) {
    Object* text = text_create(pool, root, 200, nullptr);
    text_of(text)->colour = 0xff0000ff;
    ASSERT_TRUE(text_set(text, "\x80")); // the built-in font's solid block
    headless_run_frame(headless);
    EXPECT_EQ(pixel(4, 5), 0xffffffffu);
    EXPECT_EQ(pixel(5, 5), 0xff0000ffu);
    EXPECT_EQ(pixel(12, 15), 0xff0000ffu);
}

TEST_F(Elements, APictureIsClippedToItsRectangle) {
    Surface red = {};
    ASSERT_TRUE(surface_create(pool, 50, 50, &red));
    fill_rect_opaque(&red, 0, 0, 49, 49, 0xff0000ff);
    Object* picture = picture_create(pool, root, 20, 20, &red);
    picture->x = 10;
    picture->y = 10;
    for (TextAlign align : {TextAlign::LeftTop, TextAlign::Center, TextAlign::RightBottom}) {
        SCOPED_TRACE(static_cast<int>(align));
        picture_of(picture)->align = align;
        headless_run_frame(headless);
        EXPECT_EQ(pixel(10, 10), 0xff0000ffu);
        EXPECT_EQ(pixel(29, 29), 0xff0000ffu);
        EXPECT_EQ(pixel(30, 20), 0xffffffffu);
        EXPECT_EQ(pixel(20, 9), 0xffffffffu);
    }
    // The frame's own clip rectangle is back to the whole frame.
    const Surface* frame = headless_frame(headless);
    EXPECT_EQ(frame->clip_left, 0);
    EXPECT_EQ(frame->clip_bottom, 599);
}

} // namespace
} // namespace lq::test
