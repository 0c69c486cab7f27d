// The program's entry on every backend: the command line, then the game.
#include <cstdio>
#include <string>

#include "shell/options.h"
#include "shell/shell.h"

int shell_main(int argc, const char* const* argv) {
    ShellOptions options;
    std::string text;
    switch (options_parse(argc, argv, &options, &text)) {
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
