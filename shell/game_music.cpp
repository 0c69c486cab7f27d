#include "shell/game_music.h"

#include <cstdio>

#include "audio/sound_stream.h"
#include "game/hooks.h"
#include "music/embedded_song.h"
#include "music/player.h"
#include "platform/platform.h"

namespace {

constexpr std::uint32_t kSampleRate = 44100;
constexpr std::uint32_t kMillisecondsPerSecond = 1000;

// The one player; it holds its synthesizer by value (a few megabytes).
SongPlayer g_player;

}  // namespace

void game_music_start(float volume, bool driver_messages) {
    audio_show_driver_messages(driver_messages);
    g_player.time_unit = kMillisecondsPerSecond;
    player_open(&g_player, embedded_song, embedded_song_size, kSampleRate);
    // Without a device the game runs silent, saying so once. No window is
    // named for the sound focus: the Win32 ring then takes the window in the
    // foreground, the game window just opened.
    if (!stream_start(render_callback, &g_player, nullptr)) {
        std::fprintf(stderr, "vaulted: no sound device could be opened; playing without music\n");
    }
    stream_set_volume(STREAM_GAME_GAIN * volume);
    stream_lock();
    player_play(&g_player, 0);
    stream_unlock();
    game_set_music_restart_hook(game_music_restart);
}

void game_music_end() {
    stream_stop();
    player_close(&g_player);
}

void game_music_abandon() {
    stream_stop();
}

void game_music_restart() {
    stream_lock();
    player_stop(&g_player, 0);
    player_play(&g_player, 0);
    stream_unlock();
}
