// Stepping through texts and frames: timing, holds, wrap, controllers and the
// transition weight between frames of different rank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "synth/speech/speech.h"

namespace {

struct Voice {
    SpeechSynth s;
    const char* texts[SPEECH_TEXT_SLOTS] = {};

    explicit Voice(std::vector<const char*> t) {
        speech_init(&s, 44100);
        for (size_t i = 0; i < t.size(); ++i) texts[i] = t[i];
        speech_set_texts(&s, texts);
    }
    int step() {
        speech_step(&s);
        return s.cur_frame;
    }
    // Frames of the next n blocks as (frame, number of blocks) runs.
    std::vector<std::pair<int, int>> runs(int n) {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < n; ++i) {
            const int f = step();
            if (!out.empty() && out.back().first == f) {
                ++out.back().second;
            } else {
                out.push_back({f, 1});
            }
        }
        return out;
    }
};

using Runs = std::vector<std::pair<int, int>>;

// Level of resonator 4 (fixed 3200 Hz formant, column A4) in the target set,
// recovered from its gain at 0 Hz: k0 / (1 - k1 - k2) = 2^((level - 70) / 6).
double target_a4(const SpeechSynth& s) {
    const SpeechTriple& k = s.target.res[4];
    const double g = k.k0 / (1.0 - k.k1 - k.k2);
    return 70.0 + 6.0 * std::log2(g);
}

TEST(SpeechStep, TextWithoutHoldsRunsFreelyAndWraps) {
    // "aa" is frame 4 (15 steps), "iy" frame 17 (7 steps); speed 3. After the
    // wrap the first step of the text's first frame lasts a single block.
    Voice v({"aaiy"});
    EXPECT_EQ(v.runs(45 + 21 + 43 + 21 + 1), (Runs{{4, 45}, {17, 21}, {4, 43}, {17, 21}, {4, 1}}));
}

TEST(SpeechStep, FrameLastsStepsTimesMultiplierTimesSpeed) {
    struct Case {
        const char* text;
        int speed_controller;  // controller 4 value, 0: keep speed 3
        int first_blocks;
    };
    const Case cases[] = {
        {"siy", 0, 12 * 3},     {"3siy", 0, 3 * 12 * 3}, {"0siy", 0, 12 * 3},
        {"aaiy", 68, 15 * 5},   {"aaiy", 64, 15},        {"aaiy", 63, 15},  // speed 0 taken as 1
        {"aaiy", 127, 15 * 64},
    };
    for (const Case& c : cases) {
        Voice v({c.text});
        if (c.speed_controller) speech_controller(&v.s, 4, c.speed_controller);
        const Runs r = v.runs(c.first_blocks + 1);
        ASSERT_EQ(r.size(), 2u) << c.text << " " << c.speed_controller;
        EXPECT_EQ(r[0].second, c.first_blocks) << c.text << " " << c.speed_controller;
        EXPECT_EQ(r[1].first, 17) << c.text;
    }
}

TEST(SpeechStep, RankRuleAndTransitionWeight) {
    // "aa" (frame 4, rank 2, A4 36) followed by "wh" (frame 63, 8 steps, A4 -16)
    // with frame 63's rank set per case. Gliding: A4 = -16 + 52 u, with
    // u = t^(2 / rank) and t = (23 - k) / 24 in block k of the frame.
    struct Case {
        int rank;
        bool glides;
        double exponent;
    };
    const Case cases[] = {{10, true, 0.2}, {6, true, 1.0 / 3.0}, {11, false, 0}, {20, false, 0}};
    for (const Case& c : cases) {
        Voice v({"aawh"});
        v.s.frames[63][speech_rank] = static_cast<int16_t>(c.rank);
        for (int i = 0; i < 45; ++i) ASSERT_EQ(v.step(), 4);
        for (int k = 0; k < 24; ++k) {
            ASSERT_EQ(v.step(), 63);
            const double t = (23 - k) / 24.0;
            const double u = c.glides ? std::pow(t, c.exponent) : 0.0;
            EXPECT_NEAR(target_a4(v.s), -16 + 52 * u, 2e-3) << "rank " << c.rank << " block " << k;
        }
    }
}

TEST(SpeechStep, UnchangedValueIsKeptForEveryWeight) {
    // Frame 4 and frame 63 share AV (62): the voicing gain stays 2^(-8/6).
    Voice v({"aawh"});
    for (int i = 0; i < 45 + 24; ++i) {
        v.step();
        if (i >= 45) {
            EXPECT_NEAR(v.s.target.voicing, std::exp2(-8.0 / 6.0), 1e-6);
        }
    }
}

TEST(SpeechStep, NoteAndReleaseHolds) {
    Voice v({"!aa_iy"});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v.step(), SPEECH_SILENCE_FRAME);
    EXPECT_TRUE(v.s.note_hold);
    speech_note_off(&v.s);  // a note off does not end a note hold
    EXPECT_EQ(v.step(), SPEECH_SILENCE_FRAME);
    speech_note_on(&v.s);
    for (int i = 0; i < 45; ++i) EXPECT_EQ(v.step(), 4);
    SpeechCoefs held = v.s.target;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v.step(), 4);
    EXPECT_TRUE(v.s.release_hold);
    EXPECT_EQ(std::memcmp(&held, &v.s.target, sizeof held), 0);  // target kept while held
    speech_note_on(&v.s);
    EXPECT_EQ(v.step(), 4);
    speech_note_off(&v.s);
    EXPECT_EQ(v.step(), 17);
}

TEST(SpeechStep, TextSelectRestartsWithSilentRestOfFrame) {
    Voice v({"aaiy", "iy"});
    SpeechCoefs silence = v.s.current;  // silence set right after initialisation
    for (int i = 0; i < 10; ++i) ASSERT_EQ(v.step(), 4);
    speech_controller(&v.s, 4, 0);
    for (int i = 0; i < 35; ++i) {
        ASSERT_EQ(v.step(), SPEECH_SILENCE_FRAME) << i;
        EXPECT_EQ(v.s.prev_frame, SPEECH_SILENCE_FRAME);
        EXPECT_EQ(std::memcmp(&silence, &v.s.target, sizeof silence), 0);
    }
    EXPECT_EQ(v.step(), 4);
    EXPECT_EQ(v.s.text_cursor, v.texts[0] + 2);

    speech_controller(&v.s, 4, 1);  // another text
    v.runs(44);
    EXPECT_EQ(v.step(), 17);
    EXPECT_EQ(v.s.text_start, v.texts[1]);
}

TEST(SpeechStep, TextSelectKeepsHolds) {
    Voice v({"aa_iy"});
    for (int i = 0; i < 46; ++i) v.step();
    ASSERT_TRUE(v.s.release_hold);
    speech_controller(&v.s, 4, 0);
    EXPECT_TRUE(v.s.release_hold);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v.step(), SPEECH_SILENCE_FRAME);
    speech_note_off(&v.s);
    EXPECT_EQ(v.step(), 4);
    EXPECT_EQ(v.s.text_cursor, v.texts[0] + 2);
}

TEST(SpeechStep, NullSlotFallsBackToEmptyText) {
    Voice v({"aa"});
    speech_controller(&v.s, 4, 7);
    ASSERT_NE(v.s.text_cursor, nullptr);
    EXPECT_EQ(*v.s.text_cursor, '\0');
    for (int i = 0; i < 200; ++i) ASSERT_EQ(v.step(), SPEECH_SILENCE_FRAME);
}

TEST(SpeechStep, WithoutTextsNothingSteps) {
    Voice v({});
    EXPECT_EQ(v.s.text_cursor, nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(v.step(), SPEECH_SILENCE_FRAME);
    SpeechSynth fresh;
    speech_init(&fresh, 44100);  // no slots yet: the empty text
    ASSERT_NE(fresh.text_cursor, nullptr);
    EXPECT_EQ(*fresh.text_cursor, '\0');
}

TEST(SpeechStep, SpeedRaisedWithinFrameKeepsWeightInRange) {
    // The frame started at speed 1; at speed 64 its position would exceed 1.
    // The A4 level must stay between the two frames' values (-16 and 36).
    Voice v({"aawh"});
    speech_controller(&v.s, 4, 64);
    for (int i = 0; i < 15; ++i) ASSERT_EQ(v.step(), 4);
    ASSERT_EQ(v.step(), 63);
    speech_controller(&v.s, 4, 127);
    for (int i = 0; i < 8; ++i) {
        v.step();
        const double a4 = target_a4(v.s);
        EXPECT_GE(a4, -16.01);
        EXPECT_LE(a4, 36.01);
    }
}

TEST(SpeechStep, AnyByteStringStaysWithinItsText) {
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 200; ++trial) {
        const size_t len = rng() % 12;
        // Exact-size heap copy: a read past the NUL shows under the sanitizers.
        std::vector<char> text(len + 1, '\0');
        for (size_t i = 0; i < len; ++i) {
            const char alphabet[] = "!_0123456789aAsShHdD \x80\xff\x01";
            text[i] = (rng() % 3 == 0) ? static_cast<char>(1 + rng() % 255)
                                       : alphabet[rng() % (sizeof alphabet - 1)];
        }
        Voice v({text.data()});
        speech_controller(&v.s, 4, 64);  // speed 1
        for (int i = 0; i < 400; ++i) {
            if (rng() % 4 == 0) speech_note_on(&v.s);
            if (rng() % 4 == 0) speech_note_off(&v.s);
            const int f = v.step();
            ASSERT_GE(f, 0);
            ASSERT_LT(f, SPEECH_FRAME_COUNT);
            ASSERT_GE(v.s.text_cursor, text.data());
            ASSERT_LE(v.s.text_cursor, text.data() + len);
        }
    }
}

}  // namespace
