/*
 * Tests how command output is cut into console lines, first from text placed by hand and then from
 * a real command processor. The hand-fed tests append to the context's pending text and call
 * cmd_print_lines once per frame; the others open a processor, write commands to it and poll until
 * the lines have come. Both ways end in the recorder, whose lines each test compares. The context
 * must be initialised over the pool before a test body runs and freed after it.
 */
#include "app/command_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_console.h"

namespace lq {
namespace {

struct CommandOutput : ::testing::Test {
    alignas(16) static inline uint8_t region[1 << 20];
    MemoryPool pool = pool_create(region, sizeof region);
    test::RecordingConsole recorder;
    HostContext context{};

    void SetUp() override {
        ASSERT_TRUE(host_context_init(&context, &pool, nullptr, recorder.console()));
    }
    void TearDown() override { host_context_free(&context); }

    // One frame in which `data` arrived.
    void frame(const std::string& data) {
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(string_cat(&context.cmd.pending, data.c_str()));
        cmd_print_lines(&context, data.empty() ? 0 : 1);
    }
};

TEST_F(CommandOutput, CrLfAndBlankLinesPrintNoEmptyLines) {
    frame("a\r\nb\r\n");
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"a", "b"}));
    frame("\r\n\r\nc\n\n\nd\n");
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(CommandOutput, APartialLineWaitsForAQuietFrame) {
    frame("$ ");
    EXPECT_TRUE(recorder.lines.empty());
    frame(""); // nothing new arrives
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"$ "}));
    frame("continued\n");
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"$ ", "continued"}));
}

TEST_F(CommandOutput, LongLinesArePrintedInPiecesWithoutLoss) {
    std::string line(20000, 'x');
    // The 20000 characters split into 8191, 8191 and 3618. The 'y' at index 8191 shows that no
    // character is dropped or repeated at the first cut.
    line[8191] = 'y'; // first byte of the second piece
    frame(line + "\n");
    ASSERT_EQ(recorder.lines.size(), 3u);
    EXPECT_EQ(recorder.lines[0], std::string(8191, 'x'));
    EXPECT_EQ(recorder.lines[1], "y" + std::string(8190, 'x'));
    EXPECT_EQ(recorder.lines[2], std::string(20000 - 2 * 8191, 'x'));
}

TEST_F(CommandOutput, RealProcessorOutputReachesTheConsole) {
    ASSERT_EQ(cmd_is_done(&context), 1); // none started yet
    ASSERT_EQ(cmd_open(&context), 1);
    EXPECT_EQ(recorder.clears, 1);
    EXPECT_EQ(cmd_is_done(&context), 0);
    cmd_write_text(&context, "echo one; echo two\n");
    for (int i = 0; i < 200 && recorder.lines.size() < 2; ++i) {
        cmd_poll_output(&context);
        platform_sleep_ms(10);
    }
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"one", "two"}));

    // A second processor: the console is cleared again and only the new one is connected.
    ASSERT_EQ(cmd_open(&context), 1);
    EXPECT_EQ(recorder.clears, 2);
    cmd_write_text(&context, "echo three\nexit\n");
    for (int i = 0; i < 300 && !cmd_is_done(&context); ++i) {
        cmd_poll_output(&context);
        platform_sleep_ms(10);
    }
    // Output may arrive between the last poll in the loop and the processor's end, so one more
    // poll collects it.
    cmd_poll_output(&context);
    EXPECT_EQ(cmd_is_done(&context), 1);
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"three"}));
    cmd_write_text(&context, "echo ignored\n"); // nothing happens after the end
}

TEST_F(CommandOutput, AProcessorThatNeverPausesIsReadOverSeveralFrames) {
    ASSERT_EQ(cmd_open(&context), 1);
    cmd_write_text(&context, "yes abc | head -n 200000; exit\n");
    platform_sleep_ms(300);
    // Every line is "abc" and a newline, four bytes, so the bytes one frame may read, divided by
    // four, bound the lines it can print.
    cmd_poll_output(&context);
    // One frame takes at most its share of reads ...
    EXPECT_LE(recorder.lines.size(),
              static_cast<size_t>(kCommandReadsPerFrame * kCommandReadSize / 4));
    // ... and the frames after it take the rest, none of it lost.
    for (int i = 0; i < 2000 && recorder.lines.size() < 200000; ++i) {
        cmd_poll_output(&context);
        platform_sleep_ms(1);
    }
    ASSERT_EQ(recorder.lines.size(), 200000u);
    for (const std::string& line : recorder.lines)
        ASSERT_EQ(line, "abc");
}

} // namespace
} // namespace lq
