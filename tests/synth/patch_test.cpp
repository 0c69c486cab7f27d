// Patch map layout, lookup and validation, through the test builder.
#include "synth/patch.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/patch_builder.h"

namespace {

// Patch a has two 3-byte entries, so it takes 90 + 6 = 96 bytes. Patch b has none and takes the
// bare 90 bytes: 88 parameters, then polyphony at byte 88 and the entry count at byte 89.
TEST(PatchMap, BuilderWritesTheStoredLayout) {
    PatchDesc a = patch_desc({{"osc1.mode", 3}, {"volume", 19}, {"polyphony", 1}});
    patch_mod(a, "cc7", 127, "volume");
    patch_mod(a, "velocity", 127, "env1.volume");
    PatchDesc b = patch_desc({{"comp.gain", 99}});
    const std::vector<std::uint8_t> map = patch_map_build({a, b});

    // Two offsets (8 bytes), then a 96-byte patch and a 90-byte patch.
    ASSERT_EQ(map.size(), 8u + 96u + 90u);
    // The first offset, 8, is also the size of the offset table: two 4-byte entries.
    EXPECT_EQ(patch_count(map.data()), 2u);
    const Patch* pa = patch_lookup(map.data(), 0);
    const Patch* pb = patch_lookup(map.data(), 1);
    // Offsets count from the start of the map. Patch b starts right after patch a, at 8 + 96 =
    // 104.
    ASSERT_EQ(reinterpret_cast<const std::uint8_t*>(pa), map.data() + 8);
    ASSERT_EQ(reinterpret_cast<const std::uint8_t*>(pb), map.data() + 104);
    // An index past the count, or a null map, gives nullptr instead of a pointer.
    EXPECT_EQ(patch_lookup(map.data(), 2), nullptr);
    EXPECT_EQ(patch_lookup(nullptr, 0), nullptr);

    // Voice parameters fill patch bytes 0 to 58. Channel parameters start at byte 59, so
    // channel[i] is byte 59 + i.
    EXPECT_EQ(pa->voice[2], 3);     // osc1 mode is byte 2
    EXPECT_EQ(pa->channel[0], 19);  // channel volume is byte 59
    EXPECT_EQ(map[8 + 59], 19);
    EXPECT_EQ(pa->polyphony, 1);
    // Entries keep the order in which they were added, so the cc7 entry comes first.
    EXPECT_EQ(pa->mod_count, 2);
    EXPECT_EQ(patch_size(pa), 96u);
    const ModEntry* m = patch_mods(pa);
    // Source 7 is cc7 and source 0 is velocity. Destinations use the 0 to 87 parameter index, so
    // 59 is channel volume.
    EXPECT_EQ(m[0].source, 7);
    EXPECT_EQ(m[0].amount, 127);
    EXPECT_EQ(m[0].destination, 59);
    EXPECT_EQ(m[1].source, 0);
    EXPECT_EQ(m[1].destination, 37);     // envelope 1 volume
    // Channel index 28 is patch byte 59 + 28 = 87, which is why the raw check reads map[104 + 87].
    EXPECT_EQ(pb->channel[20 + 8], 99);  // compressor output gain is channel parameter 28
    EXPECT_EQ(map[104 + 87], 99);

    // On success the check is also given a message buffer and its size. The failing cases below
    // show what it writes there.
    char message[128];
    EXPECT_TRUE(patch_map_check(map.data(), static_cast<std::uint32_t>(map.size()), message,
                                sizeof message));
}

TEST(PatchMap, ParameterNamesCoverEveryIndexOnce) {
    // The names are listed in index order, 0 to 87: voice names up to note_start (58), channel
    // names from volume (59).
    const char* names[] = {"pan",
                           "transpose",
                           "osc1.mode",
                           "osc1.ring",
                           "osc1.transpose",
                           "osc1.detune",
                           "osc1.colour",
                           "osc1.volume",
                           "osc2.mode",
                           "osc2.ring",
                           "osc2.transpose",
                           "osc2.detune",
                           "osc2.colour",
                           "osc2.volume",
                           "osc3.mode",
                           "osc3.ring",
                           "osc3.transpose",
                           "osc3.detune",
                           "osc3.colour",
                           "osc3.volume",
                           "filter1.mode",
                           "filter1.cutoff",
                           "filter1.resonance",
                           "filter2.mode",
                           "filter2.cutoff",
                           "filter2.resonance",
                           "routing",
                           "balance",
                           "dist.mode",
                           "dist.gain",
                           "dist.a",
                           "dist.b",
                           "env1.attack",
                           "env1.decay",
                           "env1.sustain",
                           "env1.sustain_rate",
                           "env1.release",
                           "env1.volume",
                           "env2.attack",
                           "env2.decay",
                           "env2.sustain",
                           "env2.sustain_rate",
                           "env2.release",
                           "env2.volume",
                           "lfo1.shape",
                           "lfo1.key_sync",
                           "lfo1.one_shot",
                           "lfo1.rate",
                           "lfo1.phase",
                           "lfo1.polarity",
                           "lfo1.amplitude",
                           "lfo2.shape",
                           "lfo2.key_sync",
                           "lfo2.one_shot",
                           "lfo2.rate",
                           "lfo2.phase",
                           "lfo2.polarity",
                           "lfo2.amplitude",
                           "note_start",
                           "volume",
                           "aux_a_receive",
                           "aux_b_receive",
                           "aux_a_send",
                           "aux_b_send",
                           "reverb_send",
                           "delay_send",
                           "fx_order",
                           "boost",
                           "channel_dist.mode",
                           "channel_dist.gain",
                           "channel_dist.a",
                           "channel_dist.b",
                           "chorus.amount",
                           "chorus.feedback",
                           "chorus.left",
                           "chorus.right",
                           "chorus.rate",
                           "chorus.depth",
                           "chorus.phase",
                           "comp.mode",
                           "comp.stereo",
                           "comp.auto_gain",
                           "comp.lookahead",
                           "comp.threshold",
                           "comp.ratio",
                           "comp.attack",
                           "comp.release",
                           "comp.gain"};
    // Stops before the loop if a name is added or dropped without the count changing, since the
    // loop walks exactly 88 indexes.
    ASSERT_EQ(sizeof names / sizeof names[0], 88u);
    for (std::uint32_t i = 0; i < 88; ++i) EXPECT_EQ(patch_param_index(names[i]), i) << names[i];
#if defined(__cpp_exceptions)  // the wasm32 build has none: the helper aborts there
    EXPECT_THROW(patch_param_index("osc4.mode"), std::invalid_argument);
#endif
}

// Global names map to their own indexes: reverb.volume 3, delay.phase 10, low_cut 11, high_cut 12,
// comp.gain 21. Names not given take the builder's defaults.
TEST(PatchMap, GlobalsBuilderLayout) {
    const GlobalParams g = globals_build(
        {{"reverb.volume", 63}, {"delay.phase", 10}, {"low_cut", 5}, {"comp.gain", 70}});
    EXPECT_EQ(g.v[3], 63);
    EXPECT_EQ(g.v[10], 10);
    EXPECT_EQ(g.v[11], 5);
    EXPECT_EQ(g.v[12], 127);  // high cut off by default
    EXPECT_EQ(g.v[21], 70);
#if defined(__cpp_exceptions)
    // reverb.size is not a global name, so the builder refuses it.
    EXPECT_THROW(globals_build({{"reverb.size", 1}}), std::invalid_argument);
#endif
}

// Each case corrupts a valid two-program map in one way. expected is a substring that the check's
// message must contain.
struct BadMap {
    const char* what;
    void (*spoil)(std::vector<std::uint8_t>& map);
    const char* expected;  // part of the message
};

TEST(PatchMap, CheckRejectsMalformedMaps) {
    // Program 0 carries one entry (93 bytes), so program 1's offset is 8 + 93 = 101, stored
    // little-endian in bytes 4 to 7.
    const BadMap cases[] = {
        {"empty map", [](std::vector<std::uint8_t>& m) { m.resize(2); }, "too short"},
        {"table not whole", [](std::vector<std::uint8_t>& m) { m[0] = 6; }, "multiple of 4"},
        {"zero table", [](std::vector<std::uint8_t>& m) { m[0] = 0; }, "multiple of 4"},
        {"offset past end",
         [](std::vector<std::uint8_t>& m) {
             // Setting both low bytes raises program 1's offset to at least 0xFFFF, far past the
             // end of the map.
             m[4] = 0xFF;
             m[5] = 0xFF;
         },
         "program 1: patch offset"},
        {"offset into table", [](std::vector<std::uint8_t>& m) { m[4] = 4; }, "program 1"},
        {"patch cut short", [](std::vector<std::uint8_t>& m) { m.resize(m.size() - 1); },
         "program 1"},
        {"entries past end", [](std::vector<std::uint8_t>& m) { m[8 + 89] = 200; },
         "program 0: 200 modulation entries"},
        {"parameter above 127", [](std::vector<std::uint8_t>& m) { m[8 + 21] = 128; },
         "parameter 21 is 128"},
        {"polyphony 0", [](std::vector<std::uint8_t>& m) { m[8 + 88] = 0; }, "polyphony 0"},
        {"polyphony 65", [](std::vector<std::uint8_t>& m) { m[8 + 88] = 65; }, "polyphony 65"},
    };
    PatchDesc a = patch_desc();
    patch_mod(a, "key", 64, "pan");
    for (const BadMap& c : cases) {
        // The map is rebuilt for each case, so one spoil never hides or triggers another.
        std::vector<std::uint8_t> map = patch_map_build({a, patch_desc()});
        c.spoil(map);
        // Starts empty, so strstr reads a terminated string even if the check writes nothing.
        char message[128] = "";
        EXPECT_FALSE(patch_map_check(map.data(), static_cast<std::uint32_t>(map.size()), message,
                                     sizeof message))
            << c.what;
        EXPECT_NE(std::strstr(message, c.expected), nullptr) << c.what << ": " << message;
    }
    // Modulation bytes are free: sources above 12 act as the key, destinations 88+
    // are ignored, amounts scale.
    PatchDesc free_bytes = patch_desc();
    // Out-of-range source, amount and destination bytes still pass the check, as the comment above
    // states.
    patch_mod_raw(free_bytes, 200, 255, 250);
    const std::vector<std::uint8_t> ok = patch_map_build({free_bytes});
    // On success the check accepts a null message buffer of size 0.
    EXPECT_TRUE(patch_map_check(ok.data(), static_cast<std::uint32_t>(ok.size()), nullptr, 0));

    // Global values above 127 fail, with a message naming the index and the value.
    GlobalParams g = globals_build();
    char message[128] = "";
    EXPECT_TRUE(global_params_check(g.v, message, sizeof message));
    g.v[12] = 200;
    EXPECT_FALSE(global_params_check(g.v, message, sizeof message));
    // For globals the whole message is fixed, so it is compared exactly.
    EXPECT_STREQ(message, "global parameter 12 is 200, above 127");
}

}  // namespace
