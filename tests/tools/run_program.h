// Runs a shell command line (a tool with its arguments and redirections) and
// returns its exit status and what it printed on the stream the command
// line leaves on stdout. Status -1: the command did not exit normally.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct ProgramResult {
    int status;
    std::string output;
};

// The text as one word of a shell command line, whatever it holds (a build
// folder's path may have spaces): single-quoted, each ' written as '\''.
inline std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline ProgramResult run_program(const std::string& command) {
    ProgramResult result{-1, {}};
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
