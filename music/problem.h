// One shape for what went wrong while loading, compiling or playing a song:
// a kind (the list below, each with its default text), where (file, line,
// column when known) and the text for users. Callers map the kind to their
// own codes (the C library's status, a tool's exit status), each in one
// table; nothing decides a kind by reading the text.
#pragma once

#include <cstdint>
#include <string>

// Every kind of problem once: its name and the default text.
#define PROBLEM_KINDS(X)                           \
    X(kNone, "no error")                           \
    X(kArgument, "invalid argument")               \
    X(kRate, "unsupported sample rate")            \
    X(kSong, "malformed song")                     \
    X(kSource, "song source does not compile")     \
    X(kMidi, "malformed MIDI file")                \
    X(kFile, "file cannot be read")                \
    X(kWrite, "file cannot be written")            \
    X(kMemory, "out of memory")                    \
    X(kFull, "MIDI queue full")                    \
    X(kOrder, "MIDI message out of order")         \
    X(kDevice, "no sound device")                  \
    X(kUnavailable, "not available in this build") \
    X(kMeasure, "the output could not be measured")

enum class ProblemKind : std::uint32_t {
#define PROBLEM_KIND_NAME(name, text) name,
    PROBLEM_KINDS(PROBLEM_KIND_NAME)
#undef PROBLEM_KIND_NAME
        kCount
};

struct Problem {
    ProblemKind kind = ProblemKind::kNone;
    std::string file;          // the file it is about; empty when none
    std::uint32_t line = 0;    // 1-based; 0 when unknown
    std::uint32_t column = 0;  // 1-based; 0 when unknown
    std::string text;          // what is wrong, for users
};

// The default text of a kind ("unknown problem" outside the list).
const char* problem_kind_text(ProblemKind kind);

// Sets *problem (when not null) to kind with text (the kind's default text
// when empty) about file at line and column; returns false, so that a failing
// function can end with `return problem_set(...)`.
bool problem_set(Problem* problem, ProblemKind kind, std::string text, std::string file = {},
                 std::uint32_t line = 0, std::uint32_t column = 0);

// The message users see: "file:line:column: text" when the line is known (as
// compilers write it, for editors to jump to), otherwise the text alone, which
// then names its file in its own words ("cannot open song.bin: ...").
std::string problem_message(const Problem& problem);
