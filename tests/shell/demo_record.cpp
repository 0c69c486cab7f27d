// demo_record: records one scripted game for every look of the table
// (tests/shell/scripted_game.h) through the shell's loop, the session and
// the real game frame, for the tests that replay them in shot and the page:
//   demo_record DIR [FRAMES]
// writes DIR/NAME.vdm of FRAMES frames (default 300) for each look and
// prints the shell's line for each, "recorded N frames to DIR/NAME.vdm
// (final state HASH)".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/shell/scripted_game.h"

namespace {

constexpr std::uint32_t kSeed = 20261214;
constexpr int kFrames = 300;
constexpr int kMaxFrames = 100000;

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc == 3 ? std::atoi(argv[2]) : kFrames;
    if (argc < 2 || argc > 3 || frames < 1 || frames > kMaxFrames) {
        std::fputs("usage: demo_record DIR [FRAMES]  (FRAMES from 1 to 100000)\n", stderr);
        return 2;
    }
    for (const ScriptedLook& look : SCRIPTED_LOOKS) {
        ShellOptions options;
        options.record = std::string(argv[1]) + "/" + look.name + ".vdm";
        const int status = scripted_game_play(options, look, kSeed, frames).status;
        if (status != 0) return status;
    }
    return 0;
}
