/*
 * Pushes window messages into a headless runtime, runs frames and compares the events the root
 * object hears, the frame's size and its pixels with what is expected. A message waits in the
 * input queue until headless_run_frame drains it, so several messages pushed before one frame are
 * handled in order within it. A resize changes both the frame's size and the presentation size,
 * and the ratio of the two maps later cursor positions back into the frame. frame_fit, which works
 * out such sizes, is also tested on its own.
 */
#include "gui/frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/input_queue.h"
#include "gui_fixture.h"

namespace lq::test {
namespace {

using Kinds = std::vector<EventKind>;

// Listens on root for any kind of event. The recorder is a member, so its probes last until after
// TearDown has destroyed the runtime that refers to them.
class Frame : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        recorder.listen(root, "root");
    }
    Recorder recorder;
};

TEST_F(Frame, AClickNeedsTheReleaseAtThePressPixel) {
    headless_click(headless, 10, 20);
    headless_left_up(headless, 10, 20); // the click used the press up: no second click
    headless_left_down(headless, 30, 40);
    // The last argument says that the left button is held, which makes this a drag rather than a
    // move.
    headless_move(headless, 31, 40, true);
    headless_left_up(headless, 31, 40);
    headless_run_frame(headless);
    // The click comes before the release that completes it. The second release at (10, 20) and the
    // one a pixel away from its press give CursorUp alone.
    EXPECT_EQ(recorder.kinds(),
              (Kinds{EventKind::CursorDown, EventKind::CursorClick, EventKind::CursorUp,
                     EventKind::CursorUp, EventKind::CursorDown, EventKind::CursorDrag,
                     EventKind::CursorUp}));
    EXPECT_EQ(recorder.heard[1].x, 10);
    EXPECT_EQ(recorder.heard[1].y, 20);
}

TEST_F(Frame, MessagesBecomeEventsWithTheirArguments) {
    headless_move(headless, 5, 6);
    (void)headless_push(headless, WindowMessage::RButtonDown, input_pack_point(1, 2), 0);
    (void)headless_push(headless, WindowMessage::RButtonUp, input_pack_point(1, 2), 0);
    (void)headless_push(headless, WindowMessage::MButtonDown, input_pack_point(1, 2), 0);
    (void)headless_push(headless, WindowMessage::MButtonUp, input_pack_point(1, 2), 0);
    headless_key(headless, 37);
    headless_type(headless, "a\b\r");
    headless_wheel(headless, 100, 200, -kWheelNotch);
    (void)headless_push(headless, WindowMessage::SetFocus, 0, 0);
    (void)headless_push(headless, WindowMessage::DropFiles, 0, 0);
    headless_run_frame(headless);

    // SetFocus and DropFiles leave no event here. The check is fatal because the indexes below
    // need all ten entries.
    ASSERT_EQ(recorder.kinds(),
              (Kinds{EventKind::CursorMove, EventKind::CursorRDown, EventKind::CursorRUp,
                     EventKind::CursorMDown, EventKind::CursorMUp, EventKind::KeyDown,
                     EventKind::TextInput, EventKind::TextInput, EventKind::TextInput,
                     EventKind::CursorWheel}));
    EXPECT_EQ(recorder.heard[0].x, 5);
    EXPECT_EQ(recorder.heard[0].y, 6);
    EXPECT_EQ(recorder.heard[5].key, 37u);
    // Control characters are typed text too.
    EXPECT_EQ(recorder.heard[6].text, "a");
    EXPECT_EQ(recorder.heard[7].text, "\b");
    EXPECT_EQ(recorder.heard[8].text, "\r");
    // The wheel's screen position comes back to the client pixel, two rows lower.
    EXPECT_EQ(recorder.heard[9].x, 100);
    EXPECT_EQ(recorder.heard[9].y, 202);
    EXPECT_EQ(recorder.heard[9].wheel, -120.0f);
}

TEST_F(Frame, AResizeMakesTheFrameTheClientSizeOverTheScale) {
    headless_resize(headless, 1200, 800);
    headless_move(headless, 400, 300); // same frame: old factors (1:1 still)
    headless_run_frame(headless);
    ASSERT_EQ(recorder.kinds(), (Kinds{EventKind::WindowResize, EventKind::CursorMove}));
    EXPECT_EQ(recorder.heard[0].x, 1200);
    EXPECT_EQ(recorder.heard[0].y, 800);
    EXPECT_EQ(headless->runtime.surface_width, 1200);
    EXPECT_EQ(headless->runtime.surface_height, 800);
    EXPECT_EQ(headless->runtime.frame.width, 1200);
    EXPECT_EQ(headless->presentation_width, 1200);
    EXPECT_EQ(headless->presentation_height, 800);

    // At scale 2 the frame is half the client size and positions come back halved, evenly.
    headless->runtime.scale = 2;
    // 1601 / 2 = 800.5 goes up to 801, and 801 * 2 = 1602 keeps the factor at exactly 2 in both
    // directions.
    headless_resize(headless, 1601, 1200);
    headless_run_frame(headless);
    EXPECT_EQ(headless->runtime.surface_width, 801); // rounded up: the picture covers the area
    EXPECT_EQ(headless->runtime.surface_height, 600);
    EXPECT_EQ(headless->presentation_width, 1602);
    EXPECT_EQ(headless->presentation_height, 1200);
    recorder.heard.clear();
    headless_move(headless, 400, 300);
    headless_wheel(headless, 400, 300, kWheelNotch);
    headless_run_frame(headless);
    ASSERT_EQ(recorder.heard.size(), 2u);
    EXPECT_EQ(recorder.heard[0].x, 200);
    EXPECT_EQ(recorder.heard[0].y, 150);
    EXPECT_EQ(recorder.heard[1].x, 200);
    // The wheel's two extra rows are client pixels: (300 + 2) / 2 = 151.
    EXPECT_EQ(recorder.heard[1].y, 151);
    EXPECT_EQ(headless_frame(headless)->width, 801);
}

TEST(FrameFit, ClampsScaleAndSizeAndNeverStretchesUnevenly) {
    struct Case {
        int32_t width, height;
        float scale;
        FrameFit fit; // all zero: a frame near the largest, covering the client area
    };
    const Case cases[] = {
        {800, 600, 1, {800, 600, 800, 600}},
        {1200, 800, 2, {600, 400, 1200, 800}},
        {1200, 800, 0, {1200, 800, 1200, 800}},     // scale 0 counts as 1
        {1200, 800, -3, {1200, 800, 1200, 800}},    // and so does a negative one
        {3000, 2000, 1000, {750, 500, 3000, 2000}}, // 1000 is clamped to 4
        {800, 600, 4, {320, 240, 800, 600}},        // 4 gives way to the smallest frame
        {1, 1, 1, {320, 200, 320, 200}},            // the smallest frame, its top-left shown
        {0, -5, 2, {320, 200, 320, 200}},           // nonsense sizes count as 1 x 1
        {2560, 1600, 1, {}},                        // past 4,000,000 pixels: a larger factor
        {65535, 65535, 1, {}},                      // the largest a message can carry
        {1, 65535, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.scale);
        FrameFit fit = frame_fit(c.width, c.height, c.scale);
        // Widened first, since a frame as large as a 65535 x 65535 client area would overflow 32
        // bits.
        const int64_t pixels = static_cast<int64_t>(fit.surface_width) * fit.surface_height;
        EXPECT_LE(pixels, kMaxFramePixels);
        EXPECT_GE(fit.surface_width, kMinFrameWidth);
        EXPECT_GE(fit.surface_height, kMinFrameHeight);
        // One factor for both directions, to the pixel.
        const double fx = static_cast<double>(fit.presentation_width) / fit.surface_width;
        const double fy = static_cast<double>(fit.presentation_height) / fit.surface_height;
        // Rounding to whole pixels may shift a factor by up to one pixel over the frame's side, so
        // the smallest height sets the tolerance.
        EXPECT_NEAR(fx, fy, 1.0 / kMinFrameHeight);
        if (c.fit.surface_width == 0) {
            // Over 90 % of the limit must be used: 2560 x 1600 is 4,096,000 pixels, so a slightly
            // larger factor is enough and a much smaller frame would be wrong.
            EXPECT_GT(pixels, kMaxFramePixels * 9 / 10);
            EXPECT_GE(fit.presentation_width, c.width);
            EXPECT_GE(fit.presentation_height, c.height);
            continue;
        }
        EXPECT_EQ(fit.surface_width, c.fit.surface_width);
        EXPECT_EQ(fit.surface_height, c.fit.surface_height);
        EXPECT_EQ(fit.presentation_width, c.fit.presentation_width);
        EXPECT_EQ(fit.presentation_height, c.fit.presentation_height);
    }
}

TEST_F(Frame, TinyAndHugeWindowsGetAFrameWithinBounds) {
    for (auto [w, h] :
         {std::pair{1, 1}, std::pair{65535, 65535}, std::pair{1, 65535}, std::pair{800, 600}}) {
        headless_resize(headless, w, h);
        headless_move(headless, w - 1, h - 1);
        headless_run_frame(headless);
        const Runtime& rt = headless->runtime;
        EXPECT_EQ(rt.frame.width, rt.surface_width);
        EXPECT_EQ(rt.frame.height, rt.surface_height);
        EXPECT_LE(static_cast<int64_t>(rt.surface_width) * rt.surface_height, kMaxFramePixels);
    }
    EXPECT_EQ(headless->runtime.surface_width, 800);
}

TEST_F(Frame, AResizeWithoutRoomForANewFrameStops) {
    MemoryPool* base = &headless->runtime.base_pool;
    // While silent is set, a failed allocation returns null, which ends the loop. No block of
    // 65,536 bytes is left then, and a 1024 x 768 frame needs 3,145,728.
    base->silent = 1;
    while (pool_alloc(base, 1 << 16)) {
    }
    // Back to the setting under which a failed allocation ends the program.
    base->silent = 0;
    headless_resize(headless, 1024, 768);
    // Runs in a child process, so the resize stays queued here; the empty pattern accepts whatever
    // the child prints.
    EXPECT_DEATH(headless_run_frame(headless), "");
}

TEST_F(Frame, MinimisingIsIgnored) {
    headless_resize(headless, 0, 0);
    // One zero side is enough for a size to be ignored.
    headless_resize(headless, 640, 0);
    headless_move(headless, 400, 300);
    headless_run_frame(headless);
    // A second frame shows that the ignored sizes have no delayed effect: positions still map 1:1.
    headless_move(headless, 400, 300);
    headless_run_frame(headless);
    EXPECT_EQ(recorder.kinds(), (Kinds{EventKind::CursorMove, EventKind::CursorMove}));
    EXPECT_EQ(recorder.heard[1].x, 400);
    EXPECT_EQ(headless->presentation_resizes, 0);
}

TEST_F(Frame, AFullQueueDropsFurtherMessages) {
    for (int i = 0; i < kInputQueueSlots; ++i) {
        ASSERT_TRUE(headless_push(headless, WindowMessage::KeyDown, 0, i));
    }
    // All 64 slots are in use; the new message is refused and the oldest stays, so the last key
    // heard is 63.
    EXPECT_FALSE(headless_push(headless, WindowMessage::KeyDown, 0, 99));
    headless_run_frame(headless);
    ASSERT_EQ(recorder.heard.size(), 64u);
    EXPECT_EQ(recorder.heard.back().key, 63u);
    // Drained slots take messages again, wrapping around the end.
    EXPECT_TRUE(headless_push(headless, WindowMessage::KeyDown, 0, 7));
    // Message number 0 is refused although there is room.
    EXPECT_FALSE(input_queue_push(&headless->queue, 0u, 0, 0));
}

TEST_F(Frame, EveryFrameIsClearedToTheBackground) {
    headless->frame.background = 0xff112233;
    headless_run_frame(headless);
    EXPECT_EQ(pixel(0, 0), 0xff112233u);
    EXPECT_EQ(pixel(799, 599), 0xff112233u);
    // frame_publish writes the whole frame, so the buffer needs 800 * 600 pixels.
    std::vector<uint32_t> copy(800 * 600);
    frame_publish(&headless->frame, copy.data());
    EXPECT_EQ(copy[800 * 600 - 1], 0xff112233u);
}

} // namespace
} // namespace lq::test
