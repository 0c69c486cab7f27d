// The program's entry on every backend: the command line, then the game.
#include <cstdio>
#include <string>

#include "shell/options.h"
#include "shell/settings.h"
#include "shell/shell.h"

// Maps the command line to an action: print and exit, write the default settings file and exit, or
// read the settings, lay the command-line overrides over them and return shell_run's exit code.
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
    const std::string path = settings_default_path();
    if (options.write_settings) {
        Problem problem;
        // An empty path means no configuration folder was found; writing then fails with exit code
        // 1.
        if (path.empty()) {
            std::fputs("vaulted: no configuration folder (set HOME or XDG_CONFIG_HOME)\n", stderr);
            return 1;
        }
        if (!settings_write_defaults(path, &problem)) {
            std::fprintf(stderr, "vaulted: %s\n", problem_message(problem).c_str());
            return 1;
        }
        std::printf("wrote the default settings to %s\n", path.c_str());
        return 0;
    }
    Settings settings;
    std::string messages;
    // Without a path the Settings defaults stand; read problems are only printed on stderr and do
    // not stop the game.
    if (!path.empty()) settings_read(path, &settings, &messages);
    std::fputs(messages.c_str(), stderr);
    // Runs after the read so the command line's choices win over the file's.
    settings_apply_options(options, &settings);
    return shell_run(options, settings);
}
