// The game's music wiring over the headless audio ring: game_music_start plays the
// song into the ring at the game's gain, the game's minute restart starts it
// again from its beginning, game_music_end releases the ring, and without a sound
// device everything still runs, silently.
#include "shell/game_music.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/sound_stream.h"
#include "game/hooks.h"
#include "music/embedded_song.h"
#include "music/player.h"
#include "platform/headless/headless_audio.h"
#include "tests/support/stream_service.h"

namespace {

constexpr std::uint32_t kStep = 3712;  // bytes per service (928 frames)

// The first samples of the song as the stream writes them at the given gain.
std::vector<std::int16_t> song_start(std::uint32_t frames, float gain = 0.2f) {
    auto player = std::make_unique<SongPlayer>();
    player->time_unit = 1000;
    player_open(player.get(), embedded_song, embedded_song_size, 44100);
    player_play(player.get(), 0);
    std::vector<float> f(2 * frames);
    render_callback(player.get(), f.data(), frames);
    std::vector<std::int16_t> out(2 * frames);
    convert_samples(out.data(), 4 * frames, f.data(), gain * 32768.0f);
    return out;
}

std::vector<std::int16_t> ring_span(std::uint32_t from, std::uint32_t bytes) {
    std::uint32_t size = 0;
    stream_lock();
    const std::int16_t* ring = headless_audio_ring(&size);
    std::vector<std::int16_t> out(ring + from / 2, ring + (from + bytes) / 2);
    stream_unlock();
    return out;
}

TEST(MusicWiring, SongPlaysAndTheMinuteRestartBeginsItAgain) {
    headless_audio_reset();
    game_music_start();
    const std::uint32_t span = 5 * kStep;
    for (std::uint32_t c = kStep; c <= span; c += kStep) stream_service_at(c);
    const std::vector<std::int16_t> expected = song_start(span / 4);
    EXPECT_EQ(ring_span(0, span), expected);

    game_call_music_restart_hook();  // what the game frame does at a whole minute
    for (std::uint32_t c = span + kStep; c <= 2 * span; c += kStep) stream_service_at(c);
    EXPECT_EQ(ring_span(span, span), expected);

    game_music_end();
    std::uint32_t size = 0;
    EXPECT_EQ(headless_audio_ring(&size), nullptr);
}

// The music volume setting scales the game's gain: half of 0.2, and 0, where
// the stream still runs and writes silence.
TEST(MusicWiring, VolumeScalesTheGain) {
    const std::uint32_t span = 3 * kStep;
    for (const float volume : {0.5f, 0.0f}) {
        headless_audio_reset();
        game_music_start(volume);
        for (std::uint32_t c = kStep; c <= span; c += kStep) stream_service_at(c);
        const float gain = volume == 0.5f ? 0.1f : 0.0f;
        EXPECT_EQ(ring_span(0, span), song_start(span / 4, gain)) << volume;
        if (volume == 0.0f) {
            for (const std::int16_t v : ring_span(0, span)) ASSERT_EQ(v, 0);
        }
        game_music_end();
        EXPECT_EQ(headless_audio_stats().creates, 1u);
    }
}

TEST(MusicWiring, WithoutASoundDeviceTheGameRunsSilent) {
    headless_audio_reset();
    headless_audio_set_available(false);
    game_music_start();
    game_call_music_restart_hook();
    game_music_restart();
    game_music_end();
    EXPECT_EQ(headless_audio_stats().creates, 0u);
}

}  // namespace
