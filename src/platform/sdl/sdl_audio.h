// The launcher's audio stream: 44,100 Hz, 16-bit stereo, refilled every 10 ms from an
// eight-channel mixer. Nothing ever starts a sound, so the stream carries silence; on a machine
// without an audio device the launcher runs without it.
#pragma once

namespace lq {

// 1 when a device was opened and the refill thread runs.
int sdl_audio_start();

} // namespace lq
