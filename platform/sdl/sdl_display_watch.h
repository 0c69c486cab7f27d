// Notices the window system's connection breaking (the X server or the Wayland
// compositor gone) and ends the process cleanly instead of letting the display
// library call exit() under running threads. Part of the SDL window piece.
#pragma once

#include <SDL2/SDL.h>

// Watches the connection behind the window: Xlib's I/O error handler, and a
// thread waiting for the connection's socket to hang up (so a loss is noticed
// at once even while the main thread is busy drawing). Does nothing for a
// window system it does not know.
void display_watch_start(SDL_Window* window);

// Stops watching; call before the window and its connection are closed.
void display_watch_stop();
