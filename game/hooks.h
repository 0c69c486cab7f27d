// The two places where a game frame reaches code outside the game: the draw at
// its end, and the music restart when the elapsed time crosses a whole minute.
// The renderer and the audio code fill them in; a null hook does nothing.
#pragma once

#include <cstdint>

using GameDrawFn = void (*)(std::int32_t elapsed);
// Must stop the song and play it again from 0 inside one stream lock.
using GameMusicRestartFn = void (*)();

void game_set_draw_hook(GameDrawFn fn);
void game_set_music_restart_hook(GameMusicRestartFn fn);

// Calls the hook if one is set.
void game_call_draw_hook(std::int32_t elapsed);
void game_call_music_restart_hook();
