// Named situations of the game for pictures and timings: a pose, the world
// state around it and the time, reached by real game frames. The renderer's
// shader comparison test and shot --bench draw the same list.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// A key held in game frames from..to (inclusive).
struct ShotKeySpan {
    Key key;
    int from, to;
};

// The scripted walk: stand at the spawn point, look down toward the pool,
// switch to the laser (its kick settles in about 11 frames) and hold fire.
constexpr int SHOT_WALK_FRAMES = 100;
constexpr int SHOT_WALK_STEP_MS = 17;
extern const ShotKeySpan shotWalkKeys[3];

// Sets the headless input of one game frame from the key spans.
void shot_keys_for_frame(const ShotKeySpan* spans, int count, int frame);

struct ShotSituation {
    const char* name;
    std::int32_t (*prepare)();  // fresh world, game frames; returns the elapsed ms to draw at
    float scale;                // scene scale to draw at (render_set_scene_scale); 1: full size
};

extern const ShotSituation shotSituations[];
extern const int shotSituationCount;

// The situation of that name, or null.
const ShotSituation* shot_find_situation(const char* name);
