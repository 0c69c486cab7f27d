// Entry point of the game on Windows: the same options as on the desktop
// backends, read from the C runtime's copy of the command line.
#include <windows.h>

#include <cstdlib>

#include "shell/shell.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return shell_main(__argc, __argv);
}
