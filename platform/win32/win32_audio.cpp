// DirectSound audio ring: the device in priority mode on the sound-focus
// window, the primary buffer set to the stream's format, and a looping
// secondary buffer that is the ring itself.
// windows.h first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <dsound.h>
#include <mmsystem.h>
// clang-format on

#include "platform/platform.h"

struct AudioRing {
    IDirectSound* device;
    IDirectSoundBuffer* primary;
    IDirectSoundBuffer* secondary;
};

namespace {

// 16-bit stereo PCM at 44100 Hz.
constexpr WAVEFORMATEX kFormat = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

// DSERR_BUFFERLOST is the only error told apart.
AudioStatus status_of(HRESULT result) {
    if (result == DSERR_BUFFERLOST) return AudioStatus::lost;
    return SUCCEEDED(result) ? AudioStatus::ok : AudioStatus::failed;
}

// The description without the 3D algorithm identifier (DSBUFFERDESC1).
DSBUFFERDESC buffer_description(DWORD flags, DWORD bytes, WAVEFORMATEX* format) {
    DSBUFFERDESC description = {};
    description.dwSize = sizeof(DSBUFFERDESC1);
    description.dwFlags = flags;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = format;
    return description;
}

AudioRing g_ring;  // one ring per process, as the stream has one

void release_ring() {
    if (g_ring.secondary) {
        g_ring.secondary->Stop();
        g_ring.secondary->Release();
    }
    if (g_ring.primary) g_ring.primary->Release();
    if (g_ring.device) g_ring.device->Release();
    g_ring = AudioRing{};
}

}  // namespace

// A null window stands for the window in the foreground now: normally the
// game window, just opened.
// DirectSound prints nothing of its own.
void audio_show_driver_messages(bool) {}

AudioRing* audio_ring_create(std::uint32_t bytes, void* window) {
    if (bytes == 0 || bytes % 4 != 0 || g_ring.device) return nullptr;
    const HWND focus = window ? static_cast<HWND>(window) : GetForegroundWindow();
    if (FAILED(DirectSoundCreate(nullptr, &g_ring.device, nullptr)) || !g_ring.device) {
        release_ring();
        return nullptr;
    }
    if (FAILED(g_ring.device->SetCooperativeLevel(focus, DSSCL_PRIORITY))) {
        release_ring();
        return nullptr;
    }
    DSBUFFERDESC primary = buffer_description(DSBCAPS_PRIMARYBUFFER, 0, nullptr);
    WAVEFORMATEX format = kFormat;
    DSBUFFERDESC secondary =
        buffer_description(DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS, bytes, &format);
    if (FAILED(g_ring.device->CreateSoundBuffer(&primary, &g_ring.primary, nullptr)) ||
        FAILED(g_ring.device->CreateSoundBuffer(&secondary, &g_ring.secondary, nullptr))) {
        release_ring();
        return nullptr;
    }
    // The device may keep its own format; the secondary buffer's is what counts.
    g_ring.primary->SetFormat(&format);
    return &g_ring;
}

void audio_ring_destroy(AudioRing* ring) {
    if (ring == &g_ring) release_ring();
}

AudioStatus audio_ring_play(AudioRing* ring) {
    return status_of(ring->secondary->Play(0, 0, DSBPLAY_LOOPING));
}

AudioStatus audio_ring_play_cursor(AudioRing* ring, std::uint32_t* cursor) {
    DWORD play = 0;
    const HRESULT result = ring->secondary->GetCurrentPosition(&play, nullptr);
    if (SUCCEEDED(result)) *cursor = play;
    return status_of(result);
}

AudioStatus audio_ring_lock(AudioRing* ring, std::uint32_t offset, std::uint32_t bytes,
                            void** region1, std::uint32_t* bytes1, void** region2,
                            std::uint32_t* bytes2) {
    DWORD length1 = 0;
    DWORD length2 = 0;
    *region1 = *region2 = nullptr;
    const HRESULT result =
        ring->secondary->Lock(offset, bytes, region1, &length1, region2, &length2, 0);
    if (FAILED(result)) *region1 = *region2 = nullptr;
    *bytes1 = *region1 ? length1 : 0;
    *bytes2 = *region2 ? length2 : 0;
    return status_of(result);
}

AudioStatus audio_ring_unlock(AudioRing* ring, void* region1, std::uint32_t bytes1, void* region2,
                              std::uint32_t bytes2) {
    return status_of(ring->secondary->Unlock(region1, bytes1, region2, bytes2));
}

AudioStatus audio_ring_restore(AudioRing* ring) {
    return status_of(ring->secondary->Restore());
}
