// The launcher's sound: 44,100 Hz, 16-bit stereo through an eight-voice mixer. No device is open
// while nothing plays: the first sound opens one and starts the mixer, which keeps the stream
// filled every 10 ms and closes the device again after a quiet while. On a machine without a
// sound device a sound is skipped, silently: the sound libraries' own error messages are kept
// off the terminal.
#pragma once

#include <cstdint>

namespace lq {

// At start-up: nothing is opened (the device waits for the first sound). Always 1.
int sdl_audio_start();

// Plays interleaved stereo samples (`frames` pairs), copied, on a free voice. 0 when the sound is
// skipped: no device can be opened (an attempt is made again only a few seconds after a failed
// one), every voice is busy, or there is nothing to play.
int sdl_audio_play(const int16_t* samples, int32_t frames);

// 1 while a device is open.
int sdl_audio_device_open();

// How long the mixer waits after the last sound before it closes the device, and how long a
// failed open keeps further sounds from trying again (tests shorten them).
void sdl_audio_set_delays(uint32_t quiet_close_ms, uint32_t retry_ms);

} // namespace lq
