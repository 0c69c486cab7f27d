// Chooses the scene image's scale from the measured GPU time of the scene
// pass, so that a frame fits the display's refresh interval: down at once
// (in as many steps as needed) when the pass is too slow, up one step at a
// time after a longer wait when there is room. No GL here.
#pragma once

#include <cstdint>

constexpr float SCALE_CONTROL_MIN = 0.25f;
constexpr float SCALE_CONTROL_MAX = 1.0f;
constexpr float SCALE_CONTROL_STEP = 0.05f;
constexpr int SCALE_CONTROL_LEVELS = 16;  // 0.25, 0.30, ... 1.0
// Share of the frame interval the scene pass may take (the post pass, the
// game and the swap need the rest).
constexpr float SCALE_CONTROL_SCENE_SHARE = 0.75f;
// After a change the next estimate must put the pass under this share of the
// budget: with the rise to over the whole budget needed to go down again, a
// measurement must be 25 % off before the scale can swing back.
constexpr float SCALE_CONTROL_AIM = 0.8f;
// Samples to wait after a change before the next one, down and up.
constexpr int SCALE_CONTROL_DOWN_WAIT = 8;
constexpr int SCALE_CONTROL_UP_WAIT = 45;
constexpr int SCALE_CONTROL_WINDOW = 5;  // median window against single spikes

struct ScaleControl {
    float budget_ms;  // scene pass time to stay under
    int level;        // current scale = MIN + level x STEP
    float cost_ms;    // smoothed time the pass would take at scale 1; < 0 unknown
    float peak_ms;    // highest cost_ms since the last change
    int since_change;
    float window[SCALE_CONTROL_WINDOW];
    int window_count;
    int window_next;
};

// frame_ms: the frame interval to hold (1000 / refresh rate). The start scale
// is rounded to the nearest level.
void scale_control_init(ScaleControl& control, float start_scale, float frame_ms);

// The scale of the control's current level.
float scale_control_scale(const ScaleControl& control);

// One measured scene pass: gpu_ms for an image drawn at drawn_scale (the
// measurement arrives a frame or two late, maybe from before a change).
// Returns true when the scale changed; read it with scale_control_scale.
// Samples that are not a positive finite time are ignored.
bool scale_control_update(ScaleControl& control, float gpu_ms, float drawn_scale);
