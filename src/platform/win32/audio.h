// The launcher's audio stream: 44,100 Hz, 16-bit stereo in a DirectSound ring of 28,224 bytes,
// refilled every 10 ms from an eight-channel mixer. Nothing ever starts a sound, so the stream
// carries silence; on a machine without an audio device the launcher runs without it.
#pragma once

#include <windows.h>

namespace lq {

// 1 when a device was opened and the refill thread runs.
int win32_audio_start(HWND window);

} // namespace lq
