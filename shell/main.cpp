// Entry point of the game on desktop backends.
#include <cstdio>

#include "shell/options.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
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
