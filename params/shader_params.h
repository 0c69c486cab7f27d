// The processor-side mirrors of everything the two fragment shaders read:
// the uniform array fpar (location 0 of both fragment programs) and the three
// std140 uniform blocks. The game writes them; draw_frame uploads them whole.
// They hold no GL state, so the game and its tests need no GL context.
#pragma once

#include <cstdint>

struct Vec4 {
    float x, y, z, w;
};

// One element of each block is two four-vectors (32 bytes in std140).
struct Light {
    Vec4 position;  // xyz: where it shines; w: flicker amplitude (dynamic light)
    Vec4 color;     // xyz: colour; w: intensity (the laser shows from 1 up)
};
struct Ball {
    Vec4 position;  // body position, radius
    Vec4 velocity;  // body velocity, radius
};
struct Enemy {
    Vec4 position;  // centre, state (the shader's size parameter)
    Vec4 other;     // reserved xyz, health
};

constexpr int NR_LIGHTS = 8;
constexpr int NR_BALLS = 16;
constexpr int NR_ENEMIES = 8;
// Lights 0 and 1 are the fixed fill lights; this one is the weapon's flash
// and the laser's spot, faded each frame.
constexpr int WEAPON_LIGHT = 2;
static_assert(WEAPON_LIGHT < NR_LIGHTS);

struct LightBlock {
    Light lights[NR_LIGHTS];
};
struct BallBlock {
    Ball balls[NR_BALLS];
};
struct EnemyBlock {
    Enemy enemies[NR_ENEMIES];
};

static_assert(sizeof(Vec4) == 16);
static_assert(sizeof(LightBlock) == 256);
static_assert(sizeof(BallBlock) == 512);
static_assert(sizeof(EnemyBlock) == 256);

// Off-screen image size, also written into fpar[0].y and fpar[0].z.
constexpr int RENDER_WIDTH = 1080;
constexpr int RENDER_HEIGHT = 720;

// fpar[0] = (time s, width, height, score); fpar[1] = (eye, pickupSizeA);
// fpar[2] = (view, pickupSizeB); fpar[3] = (weapon, spin, kick, energy).
extern Vec4 fpar[4];
extern LightBlock lightBlock;
extern BallBlock ballBlock;
extern EnemyBlock enemyBlock;

static_assert(sizeof(fpar) == 16 * sizeof(float));

// Writes the start values: everything zero except the render size, both
// pickup sizes and the weapon (1), and the two fixed fill lights.
void shader_params_init();
