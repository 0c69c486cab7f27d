// The song reader and the player on arbitrary song files: open, play, render
// in odd chunk sizes, seek, stop with a fade and render on, once at a low and
// once at a high sample rate.
//
// Input: 8 control bytes, then the song blob.
//   0     chunk size seed     1..2  seek time in ms (little-endian)
//   3     fade time, 4 ms units   4     frames before the seek, 16-frame units
//   5     frames after the seek, 16-frame units
//   6     low rate (index mod 4)  7     high rate (index mod 4)
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "music/player.h"

namespace {

SongPlayer g_player;  // megabytes: static
constexpr std::uint32_t kMaxChunk = 701;
float g_out[2 * kMaxChunk];

struct Control {
    std::uint32_t chunk_seed, seek_ms, fade_units, before, after, low, high;
};

// Renders frames in chunks of 1..kMaxChunk frames that vary from call to call,
// half of them added onto what the buffer holds, and checks each chunk.
void render(std::uint32_t frames, std::uint32_t& seed) {
    while (frames > 0) {
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t n = std::min(frames, 1 + (seed >> 16) % kMaxChunk);
        const bool accumulate = (seed >> 8) & 1;
        if (accumulate) std::memset(g_out, 0, sizeof g_out);
        player_render(&g_player, g_out, n, accumulate);
        fuzz_check_audio(g_out, 2 * std::size_t(n), "player_render");
        frames -= n;
    }
}

void run(const Control& c, const std::uint8_t* song, std::size_t size, std::uint32_t rate) {
    g_player.time_unit = 1000;
    const SongError error = player_open(&g_player, song, size, rate);
    if (error != SongError::kNone) {
        if (song_error_message(error) == nullptr) std::abort();
        return;
    }
    std::uint32_t seed = c.chunk_seed;
    const std::uint32_t scale = rate / 8000;  // the same span of time at every rate
    player_play(&g_player, 0);
    render(16 * c.before * scale, seed);
    player_play(&g_player, static_cast<std::int32_t>(c.seek_ms));
    render(16 * c.after * scale, seed);
    player_stop(&g_player, static_cast<std::int32_t>(4 * c.fade_units));
    // The fade ends within its length; then the player is stopped and silent.
    const std::uint32_t fade_frames = 4 * c.fade_units * rate / 1000 + 1;
    render(fade_frames + kMaxChunk, seed);
    if (g_player.state == PlayerState::kPlaying) {
        std::fprintf(stderr, "still playing %u frames after a fade of %u ms\n",
                     fade_frames + kMaxChunk, 4 * c.fade_units);
        std::abort();
    }
    player_close(&g_player);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    FuzzReader in{data, size};
    Control c{};
    c.chunk_seed = in.byte();
    c.seek_ms = in.u16();
    c.fade_units = in.byte();
    c.before = in.byte() % 64;
    c.after = in.byte() % 64;
    c.low = kFuzzLowRates[in.byte() % 4];
    c.high = kFuzzHighRates[in.byte() % 4];
    // The blob in a buffer of its own size, so reads past it are caught.
    const std::size_t song_size = in.left();
    auto* song = new std::uint8_t[song_size ? song_size : 1];
    if (song_size) std::memcpy(song, in.here(), song_size);
    run(c, song, song_size, c.low);
    run(c, song, song_size, c.high);
    delete[] song;
    return 0;
}
