// The tools' exit status for each kind of problem, in one table, and the one
// way a tool reports a problem on stderr.
#pragma once

#include <cstdio>
#include <string>

#include "music/problem.h"
#include "tools/cli/tool_cli.h"

// 0 done, 1 the system failed us (a file that cannot be read or written, no
// sound device, a measurement that failed), 2 the input or the command line
// is wrong (or asks for what this build lacks).
constexpr int tool_exit_status(ProblemKind kind) {
    switch (kind) {
        case ProblemKind::kNone:
            return 0;
        case ProblemKind::kFile:
        case ProblemKind::kWrite:
        case ProblemKind::kMemory:
        case ProblemKind::kDevice:
        case ProblemKind::kMeasure:
            return 1;
        case ProblemKind::kArgument:
        case ProblemKind::kRate:
        case ProblemKind::kSong:
        case ProblemKind::kSource:
        case ProblemKind::kMidi:
        case ProblemKind::kFull:
        case ProblemKind::kOrder:
        case ProblemKind::kUnavailable:
        case ProblemKind::kCount:
            break;
    }
    return 2;
}
static_assert(tool_exit_status(ProblemKind::kArgument) == TOOL_EXIT_USAGE);

// Prints the problem on stderr, after "TOOL: " unless it starts with its own
// file:line:column, and returns the exit status of its kind.
inline int tool_report(const char* tool, const Problem& problem) {
    const std::string message = problem_message(problem);
    if (problem.line > 0)
        std::fprintf(stderr, "%s\n", message.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    return tool_exit_status(problem.kind);
}
