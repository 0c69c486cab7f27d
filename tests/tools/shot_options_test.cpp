// Runs the shot program on command lines it must refuse before it opens a
// window, so no display is needed: each prints its reason, the usage line and
// a hint on stderr and exits 2; --help prints on stdout and exits 0.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/tools/run_program.h"

#ifdef SHOT_PATH

namespace {

using Result = ProgramResult;

// Runs shot with args; output is what it printed on the stream kept (the
// other one is dropped).
Result run(const std::string& args, bool keep_stdout) {
    const std::string command =
        shell_quote(SHOT_PATH) + " " + args + (keep_stdout ? " 2>/dev/null" : " 2>&1 >/dev/null");
    return run_program(command);
}

std::string temp_path(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/shot_options_test_" +
           std::to_string(::getpid()) + "_" + name;
}

TEST(ShotOptions, HelpGoesToStdoutWithStatus0) {
    const Result r = run("--help", true);
    EXPECT_EQ(r.status, 0);
    for (const char* text : {"Usage: shot", "--key NAME@A-B", "--bench", "Exit status"}) {
        EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
    }
}

TEST(ShotOptions, BadCommandLinesExitWith2AndSayWhy) {
    const struct {
        const char* args;
        const char* reason;
    } cases[] = {
        {"--no-such-option", "--no-such-option"},
        {"--frames 0", "--frames"},
        {"--fps 241", "--fps"},
        {"--video-width 15", "--video-width"},
        {"--scale nan", "--scale"},
        {"--scale 0.2", "--scale"},
        {"--weapon 2", "--weapon"},
        {"--step -1", "--step"},
        {"--video clip.avi", ".mp4 or a .gif"},
        {"--prefix a/b", "--prefix"},
        {"--only no_such_situation", "unknown situation 'no_such_situation'"},
        {"--out /tmp --fly 1,2,3,4", "--fly needs 5 numbers"},
        {"--out /tmp --enemy 1,2,x", "bad --enemy"},
        {"--out /tmp --key q@0-1", "unknown key 'q'"},
        {"--out /tmp --key w", "NAME@A-B"},
        {"--out /tmp --key w@3-1", "bad frame range '3-1'"},
        {"--out /tmp --mouse 5@0-1", "--mouse needs 2 numbers"},
        {"--out /tmp --enemy 0,0,0 --enemy 0,0,0 --enemy 0,0,0 --enemy 0,0,0 --enemy 0,0,0 "
         "--enemy 0,0,0 --enemy 0,0,0 --enemy 0,0,0 --enemy 0,0,0",
         "at most 8 enemies"},
        {"--out /tmp --frames 2 --save 2", "--save frame 2 not run"},
        {"--frames 2", "--out DIR is needed"},
        // A negative number is a value, not an option: the parse gets as far
        // as the missing folder.
        {"--mouse -5,3@0-1 --start -100", "--out DIR is needed"},
        {"--demo x.dem --key w@0-1", "--demo replays recorded frames"},
        {"--bench --walk", "--bench draws its own situations"},
        {"--bench --enemy 0,0,0", "--bench draws its own situations"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args, false);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
        EXPECT_EQ(r.output.rfind("shot: ", 0), 0u) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.reason), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find("\nusage: shot "), std::string::npos) << c.args;
        EXPECT_NE(r.output.find("Try 'shot --help'"), std::string::npos) << c.args;
    }
}

// A demo is read while the command line is checked: a missing file is 1, a
// file that is no demo 2, both before any window opens.
TEST(ShotOptions, UnreadableDemosStopBeforeTheWindow) {
    const std::string missing = temp_path("missing.dem");
    const Result gone = run("--demo " + missing, false);
    EXPECT_EQ(gone.status, 1) << gone.output;
    EXPECT_NE(gone.output.find(missing), std::string::npos) << gone.output;

    const std::string junk = temp_path("junk.dem");
    std::ofstream(junk, std::ios::binary) << "not a demo at all";
    const Result bad = run("--demo " + junk, false);
    EXPECT_EQ(bad.status, 2) << bad.output;
    EXPECT_EQ(bad.output.find("usage:"), std::string::npos) << bad.output;
    std::remove(junk.c_str());
}

}  // namespace

#endif
