// Entry point of the game on Windows: the arguments are ignored, the result is
// always 0 (the shell reports its own failures in a message box).
#include <windows.h>

#include "shell/shell.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return shell_run();
}
