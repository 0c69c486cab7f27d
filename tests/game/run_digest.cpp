// run_digest: the scripted 20,000-frame run of the run test, printing a 64-bit
// FNV-1a digest of the whole game state after every frame and the final
// state's raw bits. Two builds (Linux and Windows) that compute the same game
// print the same lines; the first differing line names the first frame that
// differs.
#include <cinttypes>
#include <cstdio>

#include "tests/game/game_fixture.h"
#include "tests/game/game_state.h"
#include "tests/game/scripted_input.h"

namespace {

constexpr int kFrames = 20000;
constexpr std::uint32_t kSeed = 20261212;  // the run test's script

std::uint64_t digest(const std::vector<std::uint32_t>& bits) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint32_t word : bits) {
        for (int i = 0; i < 4; ++i) {
            h ^= (word >> (8 * i)) & 0xFFu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

}  // namespace

int main() {
    fresh_game_state();
    game_init();
    ScriptedInput script(kSeed);
    int failures = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        const std::int32_t elapsed = script.next_frame();
        intro_frame(elapsed, input_take_live());
        if (!game_state_sane()) ++failures;
        std::printf("frame %d %016" PRIx64 "\n", frame, digest(game_state_bits()));
    }
    const std::vector<std::uint32_t> state = game_state_bits();
    for (std::size_t i = 0; i < state.size(); ++i)
        std::printf("state %zu %08" PRIx32 "\n", i, state[i]);
    std::printf("frames outside the walls or not finite: %d\n", failures);
    return failures == 0 ? 0 : 1;
}
