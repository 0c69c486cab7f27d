// The modulation matrix on patches built by name; expected values by hand.
#include "synth/modulation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/patch_builder.h"
#include "tests/support/unit_params.h"

namespace {

// Owns the byte map that patch_map_build returns; patch() looks up patch 0 inside those same bytes
// on every call, so a Built must stay alive, and its map unchanged, while a returned pointer is in
// use.
struct Built {
    std::vector<std::uint8_t> map;
    const Patch* patch() const { return patch_lookup(map.data(), 0); }
};

// Wraps one description into a one-program map, so patch 0 is always the patch under test.
Built build(const PatchDesc& desc) {
    return Built{patch_map_build({desc})};
}

// Sources: velocity 100, env1 80, env2 32, lfo1 16, lfo2 −8, note 60, cc1..cc7 = 10..70.
const std::uint8_t kControllers[8] = {0, 10, 20, 30, 40, 50, 60, 70};
// Field order follows the comment above: velocity, env1, env2, lfo1, lfo2, note, controllers.
// Source index 3 reads kControllers[3] = 30.
const ModSources kSources{100.0f, 80.0f, 32.0f, 16.0f, -8.0f, 60, kControllers};

TEST(Modulation, WorkedExampleOfTheFirstSongPatch) {
    // Channel volume byte 19, five entries as in the song's first patch.
    PatchDesc desc =
        patch_desc({{"volume", 19}, {"env1.volume", 0}, {"osc3.volume", 40}, {"polyphony", 1}});
    // Every entry uses amount 127. The expected values show the factor is (amount − 64) / 64, so
    // 127 gives 63/64 = 0.984375, 64 gives 0 and 0 gives −1.
    patch_mod(desc, "velocity", 127, "env1.volume");
    patch_mod(desc, "env2", 127, "osc1.transpose");
    patch_mod(desc, "lfo1", 127, "osc3.volume");
    // This entry reads controllers[7] from the local array below, which is 100, not kSources' 70:
    // 19 + 0.984375 · 100 = 117.4375.
    patch_mod(desc, "cc7", 127, "volume");
    patch_mod(desc, "env2", 127, "osc2.transpose");
    const Built b = build(desc);

    // Only cc7 is non-zero, so only the volume entry draws on controllers.
    const std::uint8_t controllers[8] = {0, 0, 0, 0, 0, 0, 0, 100};
    ModSources src = kSources;
    src.controllers = controllers;
    ChannelParams cp;
    mod_channel_params(b.patch(), src, &cp);
    EXPECT_EQ(values_of(cp)[PATCH_CHANNEL_VOLUME], 117.4375f);  // 19 + 0.984375 · 100
    EXPECT_EQ(values_of(cp)[PATCH_CHANNEL_CHORUS], 64.0f);      // untouched bytes pass through

    VoiceParams vp;
    mod_voice_params(b.patch(), src, &vp);
    EXPECT_EQ(values_of(vp)[PATCH_VOICE_ENV1 + 5], 98.4375f);  // 0 + 0.984375 · 100
    EXPECT_EQ(values_of(vp)[PATCH_VOICE_OSC1 + 2], 95.5f);     // 64 + 0.984375 · 32
    EXPECT_EQ(values_of(vp)[PATCH_VOICE_OSC2 + 2], 95.5f);
    EXPECT_EQ(values_of(vp)[PATCH_VOICE_OSC3 + 5], 55.75f);  // 40 + 0.984375 · 16
    EXPECT_EQ(values_of(vp)[PATCH_VOICE_PAN], 64.0f);
}

struct Case {
    const char* what;
    int base;  // value of the destination byte (osc1.volume)
    std::vector<ModEntry> entries;
    float expected;
};

TEST(Modulation, EntryCases) {
    // Every case modulates osc1.volume. The destination byte indexes the voice block directly.
    const std::uint8_t dst = PATCH_VOICE_OSC1 + 5;
    const Case cases[] = {
        {"no entries", 77, {}, 77.0f},
        {"amount 64 changes nothing", 77, {{kModVelocity, 64, dst}}, 77.0f},
        {"amount 0 subtracts the source", 110, {{kModVelocity, 0, dst}}, 10.0f},
        {"amount 96 adds half", 10, {{kModEnv2, 96, dst}}, 26.0f},
        {"clamped at 0", 10, {{kModVelocity, 0, dst}}, 0.0f},
        {"clamped at 128, not 127", 120, {{kModVelocity, 127, dst}}, 128.0f},
        {"two entries add", 40, {{kModEnv2, 96, dst}, {kModLfo1, 96, dst}}, 64.0f},
        // The first entry clamps at 0 before the second adds: 0 + 25, not −90 + 25.
        {"clamp between entries", 10, {{kModVelocity, 0, dst}, {5, 96, dst}}, 25.0f},
        {"negative LFO source", 50, {{kModLfo2, 127, dst}}, 50.0f - 7.875f},
        {"controller source", 0, {{3, 127, dst}}, 29.53125f},
        {"key of note 60", 0, {{kModKey, 96, dst}}, 12.0f},
        {"source 200 is the key", 0, {{200, 96, dst}}, 12.0f},
        {"destination 88 ignored", 77, {{kModVelocity, 127, 88}}, 77.0f},
        {"destination 255 ignored", 77, {{kModVelocity, 127, 255}}, 77.0f},
        {"other destination", 77, {{kModVelocity, 127, dst + 1}}, 77.0f},
    };
    // Each case gets a fresh patch, so entries from one case never leak into the next.
    for (const Case& c : cases) {
        PatchDesc desc = patch_desc({{"osc1.volume", c.base}});
        // The raw form stores source, amount and destination bytes unchecked, which lets cases use
        // sources such as 200 and destinations 88 and 255.
        for (const ModEntry& e : c.entries) patch_mod_raw(desc, e.source, e.amount, e.destination);
        const Built b = build(desc);
        VoiceParams vp;
        mod_voice_params(b.patch(), kSources, &vp);
        EXPECT_EQ(values_of(vp)[dst], c.expected) << c.what;
        // A clamp to zero must yield +0.0, not −0.0. The "clamped at 0" case (10 − 100) would
        // otherwise leave the sign bit set.
        EXPECT_FALSE(std::signbit(values_of(vp)[dst])) << c.what;
    }
}

// The key source is 2 · (note − 48): note 48 gives 0, note 60 gives 24 and note 0 gives −96.
TEST(Modulation, KeySourceIsRelativeToNote48) {
    PatchDesc desc = patch_desc({{"pan", 64}});
    patch_mod(desc, "key", 127, "pan");
    const Built b = build(desc);
    ModSources src = kSources;
    VoiceParams vp;
    src.note = 48;
    mod_voice_params(b.patch(), src, &vp);
    EXPECT_EQ(values_of(vp)[PATCH_VOICE_PAN], 64.0f);
    src.note = 60;
    mod_voice_params(b.patch(), src, &vp);
    EXPECT_EQ(values_of(vp)[PATCH_VOICE_PAN], 64.0f + 24.0f * 0.984375f);
    src.note = 0;
    mod_voice_params(b.patch(), src, &vp);
    EXPECT_EQ(values_of(vp)[PATCH_VOICE_PAN], 0.0f);  // 64 − 96 · 0.984375 clamps
}

// Velocity 100 at amount 96 adds 50. Destination 58 is in the voice block and 64 in the channel
// block, so each call applies only its own block's entries.
TEST(Modulation, VoiceAndChannelEntriesAreKeptApart) {
    PatchDesc desc = patch_desc({{"reverb_send", 10}, {"note_start", 1}});
    patch_mod(desc, "velocity", 96, "reverb_send");  // destination 64
    patch_mod(desc, "velocity", 96, "note_start");   // destination 58
    const Built b = build(desc);
    VoiceParams vp;
    ChannelParams cp;
    mod_voice_params(b.patch(), kSources, &vp);
    mod_channel_params(b.patch(), kSources, &cp);
    // note_start is voice byte 58, read here through PATCH_VOICE_KEY_SYNC: 1 + 50 = 51.
    EXPECT_EQ(values_of(vp)[PATCH_VOICE_KEY_SYNC], 51.0f);
    EXPECT_EQ(values_of(cp)[PATCH_CHANNEL_REVERB_SEND], 60.0f);
    EXPECT_EQ(values_of(cp)[PATCH_CHANNEL_VOLUME], 127.0f);
}

// mod_clamp keeps values in [0, 128], maps NaN to 0 and drops the sign of −0.0. Values inside the
// range, such as 127.75, pass through unchanged.
TEST(Modulation, ClampTurnsNegativeZeroIntoZero) {
    EXPECT_FALSE(std::signbit(mod_clamp(-0.0f)));
    EXPECT_EQ(mod_clamp(-3.0f), 0.0f);
    EXPECT_EQ(mod_clamp(128.5f), 128.0f);
    EXPECT_EQ(mod_clamp(127.75f), 127.75f);
    EXPECT_EQ(mod_clamp(std::nanf("")), 0.0f);
}

}  // namespace
