/*
 * Maps each ProblemKind to its default text and builds or formats Problem records. The text table
 * comes from the same PROBLEM_KINDS list as the enum, so the two stay in step.
 */
#include "music/problem.h"

#include <iterator>
#include <utility>

namespace {

constexpr const char* kKindTexts[] = {
#define PROBLEM_KIND_TEXT(name, text) text,
    PROBLEM_KINDS(PROBLEM_KIND_TEXT)
#undef PROBLEM_KIND_TEXT
};
// Fails the build if the table and kCount ever differ, so every index below kCount has a text.
static_assert(std::size(kKindTexts) == std::size_t(ProblemKind::kCount));

}  // namespace

const char* problem_kind_text(ProblemKind kind) {
    const auto index = std::size_t(kind);
    return index < std::size(kKindTexts) ? kKindTexts[index] : "unknown problem";
}

bool problem_set(Problem* problem, ProblemKind kind, std::string text, std::string file,
                 std::uint32_t line, std::uint32_t column) {
    if (!problem) return false;
    problem->kind = kind;
    problem->file = std::move(file);
    problem->line = line;
    problem->column = column;
    // An empty text falls back to the kind's default; for example, kFull gives "MIDI queue full".
    problem->text = text.empty() ? std::string(problem_kind_text(kind)) : std::move(text);
    return false;
}

std::string problem_message(const Problem& problem) {
    if (problem.line == 0) return problem.text;
    return problem.file + ":" + std::to_string(problem.line) + ":" +
           std::to_string(problem.column) + ": " + problem.text;
}
