// shot --demo on demos the game recorded (demo_record: the shell's loop and
// the session on scripted input) with every look of the table, and on the
// demos of versions 1 and 2 kept from before the session: each replays to
// the end its file holds. Needs a display (shot opens a window).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/run_program.h"

#if defined(SHOT_PATH) && defined(DEMO_RECORD_PATH)

namespace {

struct Recorded {
    std::string path, hash;
};

// The demos demo_record writes into dir, as its lines name them.
std::vector<Recorded> record_table(const std::string& dir) {
    const ProgramResult r =
        run_program(shell_quote(DEMO_RECORD_PATH) + " " + shell_quote(dir) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    // Each line: "recorded N frames to PATH (final state HASH)".
    std::vector<Recorded> demos;
    std::istringstream lines(r.output);
    const std::string to = " frames to ", state = " (final state ";
    for (std::string line; std::getline(lines, line);) {
        const auto path = line.find(to), hash = line.rfind(state);
        if (line.rfind("recorded ", 0) != 0 || path == std::string::npos ||
            hash == std::string::npos || hash < path || line.size() != hash + state.size() + 17) {
            continue;
        }
        demos.push_back({line.substr(path + to.size(), hash - path - to.size()),
                         line.substr(hash + state.size(), 16)});
    }
    return demos;
}

TEST(ShotDemo, EveryLookAndEarlierVersionReplaysToItsEnd) {
    std::vector<Recorded> demos = record_table(::testing::TempDir());
    ASSERT_EQ(demos.size(), 4u);
    demos.push_back({std::string(VAULTED_DEMOS_DIR) + "/v1_keyboard.vdm", "760720402675f01b"});
    demos.push_back(
        {std::string(VAULTED_DEMOS_DIR) + "/v2_controller_look.vdm", "3e11418ead135a79"});
    for (const Recorded& d : demos) {
        const ProgramResult r = run_program(shell_quote(SHOT_PATH) + " --demo " +
                                            shell_quote(d.path) + " --save none --scale 0.25 2>&1");
        EXPECT_EQ(r.status, 0) << d.path << "\n" << r.output;
        EXPECT_NE(r.output.find("frames of " + d.path +
                                ": the final state matches the recording (" + d.hash + ")"),
                  std::string::npos)
            << r.output;
    }
}

}  // namespace

#endif
