// The launcher's sound: 44,100 Hz, 16-bit stereo in a DirectSound ring of 28,224 bytes, refilled
// every 10 ms from an eight-voice mixer. No device is open while nothing plays: the first sound
// opens one, and the mixer closes it again after a quiet while. Without a device a sound is
// skipped.
#pragma once

#include <windows.h>

#include <cstdint>

namespace lq {

// At start-up: remembers the window the device will belong to; nothing is opened. Always 1.
int win32_audio_start(HWND window);

// Plays interleaved stereo samples (`frames` pairs), copied, on a free voice. 0 when the sound is
// skipped: no device can be opened (tried again only a few seconds after a failed attempt), every
// voice is busy, or there is nothing to play.
int win32_audio_play(const int16_t* samples, int32_t frames);

} // namespace lq
