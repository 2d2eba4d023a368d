#include "platform/win32/audio.h"

// The wave format types first: dsound.h uses them without including them.
#include <mmsystem.h>

#include <dsound.h>

#include <cstdint>
#include <vector>

namespace lq {

namespace {

constexpr DWORD kRate = 44100;
constexpr WORD kChannels = 2;
constexpr WORD kBytesPerFrame = kChannels * 2;
constexpr int kMixerVoices = 8;
// 160 ms of stereo 16-bit samples.
constexpr DWORD kRingBytes = 28224;
constexpr DWORD kRefillMs = 10;

struct Voice {
    std::vector<int16_t> samples; // empty: the voice is free
    size_t position;
};

struct Stream {
    IDirectSound* device;
    IDirectSoundBuffer* ring;
    DWORD write_offset; // where the next mixed bytes go
};

// Shared by the callers of win32_audio_play and the mixer thread, under g_lock.
SRWLOCK g_lock = SRWLOCK_INIT;
Voice g_voices[kMixerVoices];
Stream g_stream;
HWND g_window = nullptr;
bool g_mixer_running = false;
bool g_failed = false;
DWORD g_failed_at = 0;
constexpr DWORD kQuietCloseMs = 3000;
constexpr DWORD kRetryMs = 5000;

// Mixes every playing voice into `count` interleaved 16-bit samples.
void mix(int16_t* out, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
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

// Fills the part of the ring the play cursor has left behind since the last pass.
void refill(Stream* stream) {
    DWORD play = 0;
    DWORD write = 0;
    if (FAILED(stream->ring->GetCurrentPosition(&play, &write))) return;
    DWORD free_bytes = (play + kRingBytes - stream->write_offset) % kRingBytes;
    free_bytes -= free_bytes % kBytesPerFrame;
    if (free_bytes == 0) return;
    void* first = nullptr;
    void* second = nullptr;
    DWORD first_bytes = 0;
    DWORD second_bytes = 0;
    HRESULT locked = stream->ring->Lock(stream->write_offset, free_bytes, &first, &first_bytes,
                                        &second, &second_bytes, 0);
    if (locked == DSERR_BUFFERLOST) {
        stream->ring->Restore();
        return;
    }
    if (FAILED(locked)) return;
    mix(static_cast<int16_t*>(first), first_bytes / 2);
    if (second != nullptr) mix(static_cast<int16_t*>(second), second_bytes / 2);
    stream->ring->Unlock(first, first_bytes, second, second_bytes);
    stream->write_offset = (stream->write_offset + first_bytes + second_bytes) % kRingBytes;
}

bool any_voice_playing() {
    for (const Voice& voice : g_voices) {
        if (!voice.samples.empty()) return true;
    }
    return false;
}

void close_stream(Stream* stream) {
    if (stream->ring != nullptr) {
        stream->ring->Stop();
        stream->ring->Release();
    }
    if (stream->device != nullptr) stream->device->Release();
    stream->ring = nullptr;
    stream->device = nullptr;
}

// The mixer: refills the ring every 10 ms while the device is open; once every voice is done
// and the ring has played out, it waits the quiet while, closes the device and ends.
DWORD WINAPI refill_thread(void* user) {
    auto* stream = static_cast<Stream*>(user);
    DWORD quiet_since = GetTickCount();
    for (;;) {
        AcquireSRWLockExclusive(&g_lock);
        const bool playing = any_voice_playing();
        refill(stream);
        const DWORD now = GetTickCount();
        // The ring holds 160 ms of what was mixed: the quiet while starts after it.
        if (playing) {
            quiet_since = now;
        } else if (now - quiet_since >= kQuietCloseMs + 160) {
            close_stream(stream);
            g_mixer_running = false;
            ReleaseSRWLockExclusive(&g_lock);
            return 0;
        }
        ReleaseSRWLockExclusive(&g_lock);
        Sleep(kRefillMs);
    }
}

// Opens the device and starts the ring and the mixer, under g_lock; false when there is none.
bool open_stream(Stream& stream) {
    if (FAILED(DirectSoundCreate(nullptr, &stream.device, nullptr))) {
        stream.device = nullptr;
        return false;
    }
    if (FAILED(stream.device->SetCooperativeLevel(
            g_window != nullptr ? g_window : GetDesktopWindow(), DSSCL_PRIORITY))) {
        close_stream(&stream);
        return false;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = kChannels;
    format.nSamplesPerSec = kRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = kBytesPerFrame;
    format.nAvgBytesPerSec = kRate * kBytesPerFrame;
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    description.dwBufferBytes = kRingBytes;
    description.lpwfxFormat = &format;
    if (FAILED(stream.device->CreateSoundBuffer(&description, &stream.ring, nullptr))) {
        stream.ring = nullptr;
        close_stream(&stream);
        return false;
    }
    // The whole ring starts mixed, then the refill keeps just behind the play cursor.
    stream.write_offset = 0;
    void* first = nullptr;
    DWORD first_bytes = 0;
    if (SUCCEEDED(stream.ring->Lock(0, kRingBytes, &first, &first_bytes, nullptr, nullptr, 0))) {
        mix(static_cast<int16_t*>(first), first_bytes / 2);
        stream.ring->Unlock(first, first_bytes, nullptr, 0);
    }
    if (FAILED(stream.ring->Play(0, 0, DSBPLAY_LOOPING))) {
        close_stream(&stream);
        return false;
    }
    HANDLE thread = CreateThread(nullptr, 0, refill_thread, &stream, 0, nullptr);
    if (thread == nullptr) {
        close_stream(&stream);
        return false;
    }
    CloseHandle(thread);
    g_mixer_running = true;
    return true;
}

} // namespace

int win32_audio_start(HWND window) {
    AcquireSRWLockExclusive(&g_lock);
    g_window = window;
    ReleaseSRWLockExclusive(&g_lock);
    return 1;
}

int win32_audio_play(const int16_t* samples, int32_t frames) {
    if (samples == nullptr || frames <= 0) return 0;
    AcquireSRWLockExclusive(&g_lock);
    int result = 0;
    Voice* free_voice = nullptr;
    for (Voice& voice : g_voices) {
        if (voice.samples.empty()) {
            free_voice = &voice;
            break;
        }
    }
    // The samples go in first: the ring is mixed from them as the device opens.
    if (free_voice != nullptr && !(g_failed && GetTickCount() - g_failed_at < kRetryMs)) {
        free_voice->samples.assign(samples, samples + static_cast<size_t>(frames) * kChannels);
        free_voice->position = 0;
        result = 1;
        if (!g_mixer_running) {
            g_failed = !open_stream(g_stream);
            g_failed_at = GetTickCount();
            if (g_failed) {
                free_voice->samples.clear();
                result = 0;
            }
        }
    }
    ReleaseSRWLockExclusive(&g_lock);
    return result;
}

} // namespace lq
