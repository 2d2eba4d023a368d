#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace lq {

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kMixerVoices = 8;
// The stream is kept filled to 160 ms of stereo 16-bit samples while a sound plays.
constexpr uint32_t kRingBytes = 28224;
constexpr uint32_t kRefillMs = 10;
constexpr int kFramesPerRefill = kRate * static_cast<int>(kRefillMs) / 1000;

struct Voice {
    std::vector<int16_t> samples; // empty: the voice is free
    size_t position;
};

// Everything below is shared by the callers of sdl_audio_play and the mixer thread.
std::mutex g_lock;
Voice g_voices[kMixerVoices];
SDL_AudioDeviceID g_device = 0;
bool g_mixer_running = false;
bool g_failed = false;
uint32_t g_failed_at = 0;
uint32_t g_quiet_close_ms = 3000;
uint32_t g_retry_ms = 5000;

// ALSA prints every failed look-up of its configuration on stderr (eight lines for one device
// that is not there); its error handler is process-wide, so the library is loaded here first
// (SDL later gets the same copy) and given a handler that drops the messages.
void quiet_alsa_handler(const char*, int, const char*, int, const char*, ...) {}

void quiet_sound_libraries() {
    static bool done = false;
    if (done) return;
    done = true;
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (alsa == nullptr) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set_handler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler != nullptr) (void)set_handler(quiet_alsa_handler);
    // The library stays loaded: the handler must outlive SDL's use of it.
}

bool any_voice_playing() {
    for (const Voice& voice : g_voices) {
        if (!voice.samples.empty()) return true;
    }
    return false;
}

// Mixes every playing voice into one block of interleaved stereo samples.
void mix(int16_t* out, int frames) {
    for (int i = 0; i < frames * kChannels; ++i) {
        int32_t sum = 0;
        for (Voice& voice : g_voices) {
            if (voice.samples.empty()) continue;
            sum += voice.samples[voice.position];
            if (++voice.position >= voice.samples.size()) {
                voice.samples.clear();
                voice.samples.shrink_to_fit();
            }
        }
        out[i] = static_cast<int16_t>(sum > 32767 ? 32767 : (sum < -32768 ? -32768 : sum));
    }
}

// Opens the device under g_lock; false when there is none.
bool open_device() {
    quiet_sound_libraries();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec wanted{};
    wanted.freq = kRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = kChannels;
    wanted.samples = 1024;
    g_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (g_device == 0) {
        // No driver could open a device: the subsystem is left as if never started, so that a
        // later attempt looks again (a device plugged in meanwhile).
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(g_device, 0);
    return true;
}

// The mixer: keeps the stream filled while a voice plays; once every voice is done and the
// stream has played out, it waits the quiet while, closes the device and ends.
void mixer() {
    int16_t block[kFramesPerRefill * kChannels];
    uint32_t quiet_since = platform_clock_ms();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            const bool playing = any_voice_playing();
            while (any_voice_playing() && SDL_GetQueuedAudioSize(g_device) < kRingBytes) {
                mix(block, kFramesPerRefill);
                if (SDL_QueueAudio(g_device, block, sizeof block) != 0) break;
            }
            const uint32_t now = platform_clock_ms();
            if (playing || SDL_GetQueuedAudioSize(g_device) > 0) {
                quiet_since = now;
            } else if (now - quiet_since >= g_quiet_close_ms) {
                // The whole subsystem goes: its driver's threads and connections too, and the
                // next sound looks for a device afresh.
                SDL_CloseAudioDevice(g_device);
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                g_device = 0;
                g_mixer_running = false;
                return;
            }
        }
        platform_sleep_ms(kRefillMs);
    }
}

} // namespace

int sdl_audio_start() {
    return 1;
}

int sdl_audio_play(const int16_t* samples, int32_t frames) {
    if (samples == nullptr || frames <= 0) return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    Voice* free_voice = nullptr;
    for (Voice& voice : g_voices) {
        if (voice.samples.empty()) {
            free_voice = &voice;
            break;
        }
    }
    if (free_voice == nullptr) return 0;
    if (g_device == 0) {
        if (g_failed && platform_clock_ms() - g_failed_at < g_retry_ms) return 0;
        if (!open_device()) {
            g_failed = true;
            g_failed_at = platform_clock_ms();
            return 0;
        }
        g_failed = false;
    }
    free_voice->samples.assign(samples, samples + static_cast<size_t>(frames) * kChannels);
    free_voice->position = 0;
    if (!g_mixer_running) {
        g_mixer_running = true;
        std::thread(mixer).detach();
    }
    return 1;
}

int sdl_audio_device_open() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_device != 0 ? 1 : 0;
}

void sdl_audio_set_delays(uint32_t quiet_close_ms, uint32_t retry_ms) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_quiet_close_ms = quiet_close_ms;
    g_retry_ms = retry_ms;
}

} // namespace lq
