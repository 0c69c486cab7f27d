// Pieces of the Win32 window backend that the other Win32 pieces and the
// backend's tests reach beyond platform.h.
#pragma once

#include <windows.h>

// The window procedure of the game window's class.
LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The game window, or null while none is open.
HWND win32_window_handle();

// The client size the window was opened with (its centre is where mouse
// look puts the cursor back).
int win32_client_width();
int win32_client_height();

// The pixel format requested for the window's device context.
const PIXELFORMATDESCRIPTOR& win32_pixel_format();
