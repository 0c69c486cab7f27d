// run_digest: the scripted 20,000-frame run, printing a 64-bit FNV-1a digest of
// the whole game state after every frame and the final state's raw bits. Two
// builds (Linux and Windows) that compute the same game print the same lines;
// the first differing line names the first frame that differs.
#include <cinttypes>
#include <cstdio>

#include "scripted_run.h"

namespace {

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
    const scripted::RunSummary run = scripted::scripted_run([](int frame) {
        std::printf("frame %d %016" PRIx64 "\n", frame, digest(scripted::state_bits()));
    });
    for (std::size_t i = 0; i < run.finalState.size(); ++i)
        std::printf("state %zu %08" PRIx32 "\n", i, run.finalState[i]);
    std::printf("failures %d max score %d resets %d fly frames %d\n", run.failures, run.maxScore,
                run.resets, run.flyFrames);
    return run.failures == 0 ? 0 : 1;
}
