// The sound device opens at the first sound and closes after a quiet while; without a device a
// sound is skipped and nothing reaches the terminal.
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace lq {
namespace {

bool wait_until_closed(int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!sdl_audio_device_open()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// One process, several drivers: each case picks its driver before the first sound.
TEST(SdlAudio, OpensAtTheFirstSoundClosesWhenQuietAndSkipsWithoutADevice) {
    sdl_audio_set_delays(50, 0);
    std::vector<int16_t> beep(2 * 441, 1000); // 10 ms

    EXPECT_EQ(sdl_audio_start(), 1);
    EXPECT_EQ(sdl_audio_device_open(), 0) << "nothing plays yet";
    EXPECT_EQ(sdl_audio_play(beep.data(), 0), 0);

    // A device that takes anything: open while the sounds play. Eight voices at once; a ninth
    // sound is skipped, not queued.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<int16_t> long_sound(2 * 44100, 10); // 1 s
    int played = 0;
    for (int i = 0; i < 9; ++i)
        played += sdl_audio_play(long_sound.data(), 44100);
    EXPECT_EQ(played, 8);
    EXPECT_EQ(sdl_audio_device_open(), 1);
    // Closed once they are over and the quiet while has passed.
    EXPECT_TRUE(wait_until_closed(10));

    // No device at all (ALSA without a card, as on a build server, or no driver that works):
    // the sound is skipped and neither SDL nor ALSA says a word on stderr or stdout.
    for (const char* driver : {"alsa", "no-such-driver"}) {
        SCOPED_TRACE(driver);
        setenv("SDL_AUDIODRIVER", driver, 1);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int result = sdl_audio_play(beep.data(), 441);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "");
        EXPECT_EQ(out, "");
        // A machine with a sound card plays it; then the device closes again.
        if (result == 1) {
            EXPECT_TRUE(wait_until_closed(10));
        } else {
            EXPECT_EQ(sdl_audio_device_open(), 0);
        }
    }
    unsetenv("SDL_AUDIODRIVER");
}

} // namespace
} // namespace lq
