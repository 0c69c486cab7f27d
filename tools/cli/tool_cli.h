// Command-line parsing shared by the tools, over CLI11 (Debian libcli11-dev),
// so that every tool answers the same way: --help (or -h) prints the full
// help on stdout and exits 0; a bad command line prints "TOOL: reason", the
// usage line and a hint on stderr and exits 2. The game's own command line
// (shell/options) follows the same rules.
#pragma once

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <string>

#include "version/version.h"

constexpr int TOOL_EXIT_USAGE = 2;

// Prints a bad command line's reason, the usage line and the hint; returns
// TOOL_EXIT_USAGE.
inline int tool_cli_fail(const CLI::App& app, const char* usage_line, const std::string& reason) {
    const std::string& name = app.get_name();
    std::fprintf(stderr, "%s: %s\n%s\nTry '%s --help' for more.\n", name.c_str(), reason.c_str(),
                 usage_line, name.c_str());
    return TOOL_EXIT_USAGE;
}

// Parses argv[1 ... argc-1] into the options app holds, with --version
// printing "TOOL VERSION". Returns -1 when the tool should go on, otherwise
// the status to exit with (the text printed).
inline int tool_cli_parse(CLI::App& app, const char* usage_line, int argc,
                          const char* const* argv) {
    app.set_version_flag("--version", app.get_name() + " " + version_text(),
                         "Print the version and exit");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& v) {
        std::printf("%s\n", v.what());
        return 0;
    } catch (const CLI::ParseError& e) {
        return tool_cli_fail(app, usage_line, e.what());
    }
    return -1;
}

// A validator for a finite number in [low, high] (CLI11's own range check lets
// NaN through), named in its message as what.
inline CLI::Validator tool_cli_number(double low, double high, const std::string& what) {
    return CLI::Validator(
        [=](const std::string& text) -> std::string {
            double value = 0;
            if (CLI::detail::lexical_cast(text, value) && std::isfinite(value) && value >= low &&
                value <= high)
                return {};
            return "needs " + what + ", not '" + text + "'";
        },
        "", "number");
}
