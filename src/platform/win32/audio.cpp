#include "platform/win32/audio.h"

// The wave format types first: dsound.h uses them without including them.
#include <mmsystem.h>

#include <dsound.h>

#include <cstdint>

namespace lq {

namespace {

constexpr DWORD kRate = 44100;
constexpr WORD kChannels = 2;
constexpr WORD kBytesPerFrame = kChannels * 2;
constexpr int kMixerVoices = 8;
// 160 ms of stereo 16-bit samples.
constexpr DWORD kRingBytes = 28224;
constexpr DWORD kRefillMs = 10;
// While every voice is silent the ring's 160 ms cover a longer pause: an idle launcher should not
// wake a hundred times a second to write silence.
constexpr DWORD kSilentRefillMs = 100;

struct Voice {
    const int16_t* samples; // none: the voice is silent
    int32_t length;
    int32_t position;
};

struct Stream {
    IDirectSound* device;
    IDirectSoundBuffer* ring;
    DWORD write_offset; // where the next mixed bytes go
};

Voice g_voices[kMixerVoices];
Stream g_stream;

// Mixes every playing voice into `count` interleaved 16-bit samples.
void mix(int16_t* out, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        int32_t sum = 0;
        for (Voice& voice : g_voices) {
            if (voice.samples == nullptr) continue;
            sum += voice.samples[voice.position];
            if (++voice.position >= voice.length) voice.samples = nullptr;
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
        if (voice.samples != nullptr) return true;
    }
    return false;
}

DWORD WINAPI refill_thread(void* user) {
    auto* stream = static_cast<Stream*>(user);
    for (;;) {
        refill(stream);
        Sleep(any_voice_playing() ? kRefillMs : kSilentRefillMs);
    }
}

} // namespace

int win32_audio_start(HWND window) {
    Stream& stream = g_stream;
    if (FAILED(DirectSoundCreate(nullptr, &stream.device, nullptr))) return 0;
    if (FAILED(stream.device->SetCooperativeLevel(window, DSSCL_PRIORITY))) {
        stream.device->Release();
        return 0;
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
        stream.device->Release();
        return 0;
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
        stream.ring->Release();
        stream.device->Release();
        return 0;
    }
    HANDLE thread = CreateThread(nullptr, 0, refill_thread, &stream, 0, nullptr);
    if (thread == nullptr) {
        stream.ring->Release();
        stream.device->Release();
        return 0;
    }
    CloseHandle(thread);
    return 1;
}

} // namespace lq
