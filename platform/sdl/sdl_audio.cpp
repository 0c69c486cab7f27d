// SDL2 audio ring: an SDL audio device at 44100 Hz, 16-bit stereo, whose
// callback plays the ring from the play cursor and advances it. The ring lives
// in memory, so it is never lost; a device that goes away (unplugged, its
// sound server gone) makes every cursor query fail.
#include <SDL2/SDL.h>

#ifdef VAULTED_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"

struct AudioRing {
    SDL_AudioDeviceID device = 0;
    std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    std::atomic<std::uint32_t> cursor{0};  // next byte the device takes
};

namespace {

constexpr int SAMPLE_RATE = 44100;
constexpr Uint16 DEVICE_FRAMES = 512;  // about 11.6 ms per device callback

// Runs on SDL's audio thread: copies len bytes from the cursor onwards,
// wrapping at the ring's end, then moves the cursor past them.
void play_from_ring(void* userdata, Uint8* stream, int len) {
    auto* ring = static_cast<AudioRing*>(userdata);
    std::uint32_t cursor = ring->cursor.load(std::memory_order_acquire);
    auto remaining = static_cast<std::uint32_t>(len);
    while (remaining > 0) {
        const std::uint32_t run = remaining < ring->size - cursor ? remaining : ring->size - cursor;
        std::memcpy(stream, ring->bytes + cursor, run);
        stream += run;
        remaining -= run;
        cursor = (cursor + run) % ring->size;
    }
    ring->cursor.store(cursor, std::memory_order_release);
}

bool g_driver_messages = false;

bool driver_messages_wanted() {
    if (g_driver_messages) return true;
    const char* debug = std::getenv("VAULTED_DEBUG_AUDIO");
    return debug && std::strcmp(debug, "1") == 0;
}

#ifdef VAULTED_HAVE_ALSA
// ALSA prints its errors (no card, no configuration for a device name) on
// stderr before SDL tries the next driver. SDL loads the same libasound.so.2
// that this program links, so the handler set here catches them.
void alsa_message(const char* file, int line, const char* function, int err, const char* format,
                  ...) {
    if (!driver_messages_wanted()) return;
    std::fprintf(stderr, "ALSA %s:%d (%s): ", file, line, function);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    if (err != 0) std::fprintf(stderr, ": %s", snd_strerror(err));
    std::fputc('\n', stderr);
}
#endif

void route_driver_messages() {
#ifdef VAULTED_HAVE_ALSA
    snd_lib_error_set_handler(alsa_message);
#endif
}

}  // namespace

void audio_show_driver_messages(bool shown) {
    g_driver_messages = shown;
}

AudioRing* audio_ring_create(std::uint32_t bytes, void* /*window*/) {
    if (bytes == 0 || bytes % 4 != 0) return nullptr;
    route_driver_messages();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    auto* ring = new (std::nothrow) AudioRing;
    std::uint8_t* memory = new (std::nothrow) std::uint8_t[bytes];
    if (!ring || !memory) {
        delete ring;
        delete[] memory;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::memset(memory, 0, bytes);
    ring->bytes = memory;
    ring->size = bytes;

    SDL_AudioSpec want{};
    want.freq = SAMPLE_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = DEVICE_FRAMES;
    want.callback = play_from_ring;
    want.userdata = ring;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts if the hardware wants another format.
    ring->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (ring->device == 0) {
        delete[] ring->bytes;
        delete ring;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return ring;
}

void audio_ring_destroy(AudioRing* ring) {
    if (!ring) return;
    SDL_CloseAudioDevice(ring->device);  // waits for a running callback
    delete[] ring->bytes;
    delete ring;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

AudioStatus audio_ring_play(AudioRing* ring) {
    SDL_PauseAudioDevice(ring->device, 0);
    return AudioStatus::ok;
}

AudioStatus audio_ring_play_cursor(AudioRing* ring, std::uint32_t* cursor) {
    // SDL stops a removed device but keeps calling back into the void, so
    // the cursor would go on moving as if it played.
    if (SDL_GetAudioDeviceStatus(ring->device) == SDL_AUDIO_STOPPED) return AudioStatus::failed;
    *cursor = ring->cursor.load(std::memory_order_acquire);
    return AudioStatus::ok;
}

AudioStatus audio_ring_lock(AudioRing* ring, std::uint32_t offset, std::uint32_t bytes,
                            void** region1, std::uint32_t* bytes1, void** region2,
                            std::uint32_t* bytes2) {
    *region1 = *region2 = nullptr;
    *bytes1 = *bytes2 = 0;
    if (offset >= ring->size || bytes > ring->size) return AudioStatus::failed;
    const std::uint32_t first = bytes < ring->size - offset ? bytes : ring->size - offset;
    *region1 = ring->bytes + offset;
    *bytes1 = first;
    if (first < bytes) {
        *region2 = ring->bytes;
        *bytes2 = bytes - first;
    }
    return AudioStatus::ok;
}

// The stream writes only the span the cursor has already left. Taking the
// device's lock once orders those writes before the callback's later reads.
AudioStatus audio_ring_unlock(AudioRing* ring, void*, std::uint32_t, void*, std::uint32_t) {
    SDL_LockAudioDevice(ring->device);
    SDL_UnlockAudioDevice(ring->device);
    return AudioStatus::ok;
}

AudioStatus audio_ring_restore(AudioRing*) {
    return AudioStatus::ok;
}
