/*
 * Keeps the two hook pointers in file-local storage; each setter replaces the stored pointer, and
 * each caller skips a null one.
 */
#include "game/hooks.h"

namespace {

GameDrawFn g_draw = nullptr;
GameMusicRestartFn g_musicRestart = nullptr;

}  // namespace

void game_set_draw_hook(GameDrawFn fn) {
    g_draw = fn;
}

void game_set_music_restart_hook(GameMusicRestartFn fn) {
    g_musicRestart = fn;
}

void game_call_draw_hook(std::int32_t elapsed) {
    if (g_draw) g_draw(elapsed);
}

void game_call_music_restart_hook() {
    if (g_musicRestart) g_musicRestart();
}
