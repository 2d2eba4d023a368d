#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <cstdint>
#include <thread>

#include "platform/platform.h"

namespace lq {

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kMixerVoices = 8;
// The ring the stream is kept filled to: 160 ms of stereo 16-bit samples.
constexpr uint32_t kRingBytes = 28224;
constexpr int kRefillMs = 10;
// While every voice is silent the ring's 160 ms cover a longer pause: an idle launcher should not
// wake a hundred times a second to queue silence.
constexpr int kSilentRefillMs = 100;
constexpr int kFramesPerRefill = kRate * kRefillMs / 1000;

struct Voice {
    const int16_t* samples; // none: the voice is silent
    int32_t length;
    int32_t position;
};

Voice g_voices[kMixerVoices];

// Mixes every playing voice into one block of interleaved stereo samples.
void mix(int16_t* out, int frames) {
    for (int i = 0; i < frames * kChannels; ++i) {
        int32_t sum = 0;
        for (Voice& voice : g_voices) {
            if (voice.samples == nullptr) continue;
            sum += voice.samples[voice.position];
            if (++voice.position >= voice.length) voice.samples = nullptr;
        }
        out[i] = static_cast<int16_t>(sum > 32767 ? 32767 : (sum < -32768 ? -32768 : sum));
    }
}

bool any_voice_playing() {
    for (const Voice& voice : g_voices) {
        if (voice.samples != nullptr) return true;
    }
    return false;
}

void refill(SDL_AudioDeviceID device) {
    int16_t block[kFramesPerRefill * kChannels];
    static const int16_t silence[kFramesPerRefill * kChannels] = {};
    for (;;) {
        while (SDL_GetQueuedAudioSize(device) < kRingBytes) {
            // Mixing eight silent voices sample by sample gives the same zeros.
            const bool playing = any_voice_playing();
            if (playing) mix(block, kFramesPerRefill);
            if (SDL_QueueAudio(device, playing ? block : silence, sizeof block) != 0) return;
        }
        platform_sleep_ms(any_voice_playing() ? kRefillMs : kSilentRefillMs);
    }
}

} // namespace

int sdl_audio_start() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec wanted{};
    wanted.freq = kRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = kChannels;
    wanted.samples = 1024;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device == 0) return 0;
    SDL_PauseAudioDevice(device, 0);
    std::thread(refill, device).detach();
    return 1;
}

} // namespace lq
