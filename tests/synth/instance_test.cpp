// Two synthesizers in one process at different sample rates, used in turn
// block by block, must not meet: each gives exactly what it gives alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "synth/synth.h"
#include "tests/support/patch_builder.h"
#include "tests/support/synth_scenes.h"
#include "tests/synth/synth_harness.h"

namespace {

// Every rate-dependent unit: oscillators with noise, both filter kinds, voice
// and channel distortion, chorus, compressor, bass boost, reverb, master delay
// and cut, and the speech voice on channel 15.
std::vector<PatchDesc> scene_patches() {
    std::vector<PatchDesc> patches;
    for (int c = 0; c < 4; ++c) {
        PatchDesc p = stress_patch(c);
        patch_set(p, "boost", 40 + 20 * c);
        patches.push_back(p);
    }
    return patches;
}

GlobalParams scene_globals() {
    return globals_build({{"reverb.time", 50},
                          {"reverb.damping", 70},
                          {"reverb.volume", 60},
                          {"delay.amount", 90},
                          {"delay.left", 40},
                          {"delay.right", 50},
                          {"delay.feedback", 90},
                          {"delay.rate", 60},
                          {"delay.depth", 20},
                          {"low_cut", 10},
                          {"high_cut", 110},
                          {"comp.mode", 2},
                          {"comp.threshold", 60},
                          {"comp.ratio", 60}});
}

const char* const kTexts[SPEECH_TEXT_SLOTS] = {"!hEH!lOW wER_ld "};

void start(SynthHarness& h, std::uint32_t rate) {
    h.init(scene_patches(), scene_globals(), rate);
    synth_set_texts(h.synth.get(), kTexts);
    for (int c = 0; c < 4; ++c) h.send({0xC0 + c, c, 0x90 + c, 40 + 5 * c, 100, 52 + 7 * c, 90});
    h.send({0xCF, 0, 0x9F, 57, 100});
}

// Chunk lengths that cut blocks at every place (128 and 140 frames long).
const std::uint32_t kChunks[] = {1, 127, 300, 64, 513, 140, 77};
constexpr int kRounds = 40;

// Renders every instance in turn, chunk by chunk, with a note change half way;
// returns each one's output.
std::vector<std::vector<float>> render_in_turn(const std::vector<std::uint32_t>& rates) {
    std::vector<SynthHarness> synths(rates.size());
    for (std::size_t i = 0; i < rates.size(); ++i) start(synths[i], rates[i]);
    std::vector<std::vector<float>> out(rates.size());
    for (int r = 0; r < kRounds; ++r) {
        for (std::size_t i = 0; i < rates.size(); ++i) {
            const std::vector<float> chunk = synths[i].render(kChunks[r % 7]);
            out[i].insert(out[i].end(), chunk.begin(), chunk.end());
            if (r == kRounds / 2) synths[i].send({0x80, 40, 0, 0x9F, 60, 90});
        }
    }
    return out;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(Instances, TwoRatesInterleavedEachSoundAsAlone) {
    const std::vector<float> alone_a = render_in_turn({44100})[0];
    const std::vector<float> alone_b = render_in_turn({48000})[0];
    ASSERT_FALSE(same_bits(alone_a, alone_b));
    // Both orders of creation: the later instance must not change the earlier.
    const auto ab = render_in_turn({44100, 48000});
    EXPECT_TRUE(same_bits(ab[0], alone_a));
    EXPECT_TRUE(same_bits(ab[1], alone_b));
    const auto ba = render_in_turn({48000, 44100});
    EXPECT_TRUE(same_bits(ba[0], alone_b));
    EXPECT_TRUE(same_bits(ba[1], alone_a));
}

}  // namespace
