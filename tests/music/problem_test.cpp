// The problem value: where it is shown, and the kind's text standing in for
// an empty one.
#include "music/problem.h"

#include <gtest/gtest.h>

namespace {

TEST(Problem, TheMessageShowsWhereOnlyWhenTheLineIsKnown) {
    Problem p;
    EXPECT_FALSE(problem_set(&p, ProblemKind::kSource, "expected a table", "a.toml", 3, 14));
    EXPECT_EQ(problem_message(p), "a.toml:3:14: expected a table");
    problem_set(&p, ProblemKind::kFile, "cannot open a.bin: No such file or directory", "a.bin");
    EXPECT_EQ(p.file, "a.bin");
    EXPECT_EQ(p.line, 0u);
    EXPECT_EQ(problem_message(p), "cannot open a.bin: No such file or directory");
    problem_set(&p, ProblemKind::kDevice, "");
    EXPECT_EQ(problem_message(p), "no sound device");
    EXPECT_TRUE(p.file.empty());
    EXPECT_STREQ(problem_kind_text(ProblemKind::kCount), "unknown problem");
}

}  // namespace
