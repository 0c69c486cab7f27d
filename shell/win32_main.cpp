// Entry point of the game on Windows: the same options as on the desktop
// backends, taken from the wide command line as UTF-8, with the console of a
// command prompt that started the game for the text the options print.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/win32_args.h"
#include "platform/win32/win32_console.h"
#include "shell/shell.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    win32_console_attach();
    const std::vector<std::string> args = win32_utf8_args();
    if (args.empty()) return shell_main(__argc, __argv);
    std::vector<const char*> argv;
    argv.reserve(args.size());
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    return shell_main(static_cast<int>(argv.size()), argv.data());
}
