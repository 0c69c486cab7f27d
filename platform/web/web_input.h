// What the page's glue tells the browser backend about input.
#pragma once

// A key of platform.h's Key list (by its number) went down or up; other
// numbers are ignored.
void web_input_key(int key, bool down);

// Mouse motion in pixels while the pointer is locked to the game.
void web_input_mouse(int dx, int dy);

// The game has the pointer and the page is in front; leaving releases every key.
void web_input_foreground(bool foreground);
