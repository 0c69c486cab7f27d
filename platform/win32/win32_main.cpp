// Entry point of the game on Windows: the same options as on the desktop
// backends, read from the C runtime's copy of the command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/options.h"
#include "shell/shell.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    ShellOptions options;
    std::string text;
    switch (options_parse(__argc, __argv, &options, &text)) {
        case OptionsAction::exit_ok:
            std::fputs(text.c_str(), stdout);
            return 0;
        case OptionsAction::exit_usage:
            std::fputs(text.c_str(), stderr);
            return 2;
        case OptionsAction::run:
            break;
    }
    return shell_run(options);
}
