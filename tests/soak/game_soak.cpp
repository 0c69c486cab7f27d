// gamesoak: a million frames of pseudo-random player input (keys held and
// flipped, mouse motion, focus changes, uneven frame times), run twice:
//   - after every frame every body and enemy is finite and the player is
//     inside the walls;
//   - the music restart is asked for exactly once per whole minute of game
//     time;
//   - the second run repeats the first bit for bit (a hash of the whole state
//     after every frame).
//
//   gamesoak [--frames N] [--seed S]
// Exit status: 0 clean, 1 a fault, 2 usage.
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/frame.h"
#include "game/hooks.h"
#include "game/world.h"
#include "platform/headless/headless.h"
#include "tests/game/game_state.h"
#include "tests/game/scripted_input.h"
#include "tools/cli/tool_cli.h"

namespace {

long g_restarts = 0;

void count_restart() {
    ++g_restarts;
}

struct Run {
    long bad_frames = 0;
    long first_bad = -1;
    long restarts = 0;
    long expected_restarts = 0;
    int max_score = 0;
    long resets = 0;
    long fly_frames = 0;
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a over every frame's state
    std::vector<std::uint32_t> final_state;
    double cpu = 0;
};

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

Run run(long frames, std::uint32_t seed) {
    world_reset_defaults();
    headless_input_reset();
    game_set_draw_hook(nullptr);
    game_set_music_restart_hook(count_restart);
    g_restarts = 0;
    game_init();
    ScriptedInput script(seed);
    Run r;
    const double start = cpu_seconds();
    std::int32_t first_elapsed = -1, elapsed = 0;
    for (long frame = 0; frame < frames; ++frame) {
        const std::int32_t score_before = score;
        elapsed = script.next_frame();
        if (first_elapsed < 0) first_elapsed = elapsed;
        intro_frame(elapsed, input_take_live());
        if (score < score_before) ++r.resets;
        if (score > r.max_score) r.max_score = score;
        r.fly_frames += flyMode;
        if (!game_state_sane()) {
            if (r.bad_frames == 0) r.first_bad = frame;
            ++r.bad_frames;
        }
        for (std::uint32_t word : game_state_bits()) {
            for (int b = 0; b < 4; ++b) {
                r.hash ^= (word >> (8 * b)) & 0xFFu;
                r.hash *= 1099511628211ull;
            }
        }
    }
    r.cpu = cpu_seconds() - start;
    r.final_state = game_state_bits();
    r.restarts = g_restarts;
    r.expected_restarts = elapsed / 60000 - first_elapsed / 60000;
    game_set_music_restart_hook(nullptr);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    long frames = 1000000;
    std::uint32_t seed = 20261213;
    CLI::App app{
        "gamesoak: runs the game on scripted random input for many frames, twice, and "
        "checks the world stays sound and the replay identical.",
        "gamesoak"};
    // Elapsed time grows by at most 50 ms a frame and must stay a positive int32.
    app.add_option("--frames", frames, "frames to run, 1 to 40000000 (default 1000000)")
        ->type_name("N")
        ->check(tool_cli_number(1, 40000000, "1 to 40000000 frames"));
    app.add_option("--seed", seed, "seed of the scripted input")->type_name("S");
    app.footer("Exit status: 0 clean, 1 a fault, 2 usage.");
    if (const int status =
            tool_cli_parse(app, "usage: gamesoak [--frames N] [--seed S]", argc, argv);
        status >= 0)
        return status;
    const time_t wall = time(nullptr);
    const Run a = run(frames, seed);
    const Run b = run(frames, seed);
    std::printf(
        "gamesoak: %ld frames (%.1f h of game time), seed %u: %ld kills at most in a life, "
        "%ld resets, %ld frames in flight; %.1f s processor per run, %ld s wall\n",
        frames, double(prevTime) / 3.6e6, seed, long(a.max_score), a.resets, a.fly_frames, a.cpu,
        long(time(nullptr) - wall));
    bool ok = true;
    if (a.bad_frames > 0) {
        std::printf("  FAULT: %ld frames not finite or outside the walls, the first at frame %ld\n",
                    a.bad_frames, a.first_bad);
        ok = false;
    }
    if (a.restarts != a.expected_restarts) {
        std::printf("  FAULT: %ld music restarts for %ld whole minutes\n", a.restarts,
                    a.expected_restarts);
        ok = false;
    }
    if (a.hash != b.hash || a.final_state != b.final_state) {
        std::printf("  FAULT: the replay differs from the first run\n");
        ok = false;
    }
    if (ok) {
        std::printf(
            "  every frame finite with the player inside the walls; %ld music restarts, "
            "one per minute; the replay identical (state hash %016llx)\n",
            a.restarts, static_cast<unsigned long long>(a.hash));
    }
    return ok ? 0 : 1;
}
