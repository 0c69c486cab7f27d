// The adaptive scale's controller fed tables of measured scene pass times:
// where it settles, how fast, and that it never swings back and forth.
#include "render/scale_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

constexpr float kFrameMs = 1000.0f / 60.0f;  // budget 12.5 ms, aim 10 ms

struct ScaleRun {
    std::vector<float> scales;  // after each sample
    std::vector<int> changes;   // sample indices where the scale changed
};

// cost(i): what the pass takes at scale 1 in sample i; the controller sees
// cost x scale^2 for the scale the frame was drawn at, two samples late.
ScaleRun run(float start, int samples, const std::function<float(int)>& cost) {
    ScaleControl c;
    scale_control_init(c, start, kFrameMs);
    std::vector<float> drawn = {scale_control_scale(c), scale_control_scale(c)};
    ScaleRun r;
    for (int i = 0; i < samples; ++i) {
        const float s = drawn[drawn.size() - 2];
        if (scale_control_update(c, cost(i) * s * s, s)) r.changes.push_back(i);
        drawn.push_back(scale_control_scale(c));
        r.scales.push_back(scale_control_scale(c));
    }
    return r;
}

// A uniform number in [-1, 1] from a fixed sequence.
float noise(int i) {
    std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return static_cast<float>(x % 20001u) / 10000.0f - 1.0f;
}

void expect_no_swinging(const ScaleRun& r, const char* what) {
    for (std::size_t k = 1; k < r.changes.size(); ++k) {
        EXPECT_GE(r.changes[k] - r.changes[k - 1], SCALE_CONTROL_DOWN_WAIT) << what;
    }
    // Back to a scale it just left: only after the long wait for going up.
    for (std::size_t k = 2; k < r.changes.size(); ++k) {
        const float before = r.scales[r.changes[k - 2]];
        const float now = r.scales[r.changes[k]];
        if (std::fabs(before - now) < 1e-4f) {
            EXPECT_GE(r.changes[k] - r.changes[k - 1], SCALE_CONTROL_UP_WAIT) << what;
        }
    }
}

// Settling points worked out by hand: the highest of 0.25, 0.30 ... 1 with
// cost x s^2 <= 10 ms (0.8 of the 12.5 ms budget), or 1 when already within
// the budget and no higher level exists.
TEST(ScaleControl, SettlesWhereThePassFitsTheFrame) {
    struct Case {
        const char* what;
        float start, cost;
        int samples;
        float settled;
        int by_sample;  // the settled scale is reached by then
    };
    const Case cases[] = {
        // 30 s^2 <= 10: s <= 0.577.
        {"too slow", 1.0f, 30.0f, 200, 0.55f, SCALE_CONTROL_DOWN_WAIT + 2},
        // 14 s^2 <= 10: s <= 0.845; at 0.85 it would take 10.1 ms.
        {"a little slow", 1.0f, 14.0f, 400, 0.80f, 12},
        // Even 0.25 takes 25 ms: as low as it goes.
        {"hopeless", 1.0f, 400.0f, 100, 0.25f, 12},
        // 4 ms at full size: up one step per wait, 15 steps from 0.25.
        {"too fast", 0.25f, 4.0f, 1000, 1.0f, 15 * SCALE_CONTROL_UP_WAIT + 2},
        // 8 ms at full size is within the budget: stays at 1.
        {"fits", 1.0f, 8.0f, 300, 1.0f, 0},
    };
    for (const Case& c : cases) {
        const ScaleRun r = run(c.start, c.samples, [&](int) { return c.cost; });
        EXPECT_NEAR(r.scales.back(), c.settled, 1e-4f) << c.what;
        for (int i = c.by_sample; i < c.samples; ++i) {
            ASSERT_NEAR(r.scales[i], c.settled, 1e-4f) << c.what << " sample " << i;
        }
        expect_no_swinging(r, c.what);
    }
}

// +-40 % noise on every sample around 30 ms: it settles near 0.55 and stays.
TEST(ScaleControl, NoiseDoesNotMakeItSwing) {
    const ScaleRun r = run(1.0f, 3000, [](int i) { return 30.0f * (1.0f + 0.4f * noise(i)); });
    expect_no_swinging(r, "noisy");
    for (int i = 200; i < 3000; ++i) {
        ASSERT_GE(r.scales[i], 0.5f - 1e-4f) << i;
        ASSERT_LE(r.scales[i], 0.6f + 1e-4f) << i;
    }
    int late_changes = 0;
    for (int i : r.changes) late_changes += i >= 200;
    EXPECT_LE(late_changes, 2);
}

// A heavy scene appears after a light one: down within a few dozen frames,
// to 0.55 or 0.6 (the estimate still rising when it first goes down; both
// are within the budget: 30 x 0.6^2 = 10.8 ms).
// A single spike, a frame that stalled, changes nothing.
TEST(ScaleControl, StepsAndSpikes) {
    const ScaleRun step = run(1.0f, 600, [](int i) { return i < 300 ? 4.0f : 30.0f; });
    EXPECT_NEAR(step.scales[299], 1.0f, 1e-4f);
    EXPECT_LE(step.scales[300 + 30], 0.6f + 1e-4f);
    EXPECT_GE(step.scales.back(), 0.55f - 1e-4f);
    EXPECT_LE(step.scales.back(), 0.6f + 1e-4f);
    expect_no_swinging(step, "step");

    const ScaleRun spike = run(1.0f, 300, [](int i) { return i == 100 ? 500.0f : 4.0f; });
    EXPECT_TRUE(spike.changes.empty());

    // Nor do the slow first frames of a run (shaders being built).
    const ScaleRun start = run(1.0f, 300, [](int i) { return i < 2 ? 5000.0f : 8.0f; });
    EXPECT_TRUE(start.changes.empty());
}

TEST(ScaleControl, UnusableSamplesAreIgnored) {
    ScaleControl c;
    scale_control_init(c, 0.6f, kFrameMs);
    EXPECT_NEAR(scale_control_scale(c), 0.6f, 1e-6f);
    for (int i = 0; i < 100; ++i) {
        for (float bad : {0.0f, -1.0f, NAN, INFINITY}) {
            EXPECT_FALSE(scale_control_update(c, bad, 0.6f));
            EXPECT_FALSE(scale_control_update(c, 5.0f, bad));
        }
    }
    EXPECT_NEAR(scale_control_scale(c), 0.6f, 1e-6f);
    EXPECT_LT(c.cost_ms, 0.0f);

    // Start scales off the grid round to the nearest level.
    scale_control_init(c, 0.62f, kFrameMs);
    EXPECT_NEAR(scale_control_scale(c), 0.6f, 1e-6f);
    scale_control_init(c, NAN, kFrameMs);
    EXPECT_NEAR(scale_control_scale(c), 1.0f, 1e-6f);
}

}  // namespace
