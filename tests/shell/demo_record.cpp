// demo_record: records a scripted game of one row of the look table through
// the shell's loop and the real game frame, for the tests that replay it in
// shot and in the page:
//   demo_record NAME FILE [FRAMES]
// NAME: defaults, look-2.5-inverted, look-0.5 or controller. Prints the
// shell's line "recorded N frames to FILE (final state HASH)".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/shell/scripted_game.h"

namespace {

constexpr std::uint32_t kSeed = 20261214;
constexpr int kFrames = 300;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("usage: demo_record NAME FILE [FRAMES]\n", stderr);
        return 2;
    }
    const int frames = argc == 4 ? std::atoi(argv[3]) : kFrames;
    for (const ScriptedLook& look : SCRIPTED_LOOKS) {
        if (std::strcmp(look.name, argv[1]) != 0) continue;
        ShellOptions options;
        options.record = argv[2];
        return scripted_game_play(options, look, kSeed, frames).status;
    }
    std::fprintf(stderr, "demo_record: no look named '%s'\n", argv[1]);
    return 2;
}
