/*
 * Defines the shared shader-parameter mirrors and resets them: every field is zeroed first, then
 * the few non-zero start values are written on top.
 */
#include "params/shader_params.h"

Vec4 fpar[4];
LightBlock lightBlock;
BallBlock ballBlock;
EnemyBlock enemyBlock;

void shader_params_init() {
    for (Vec4& v : fpar) v = Vec4{0, 0, 0, 0};
    lightBlock = LightBlock{};
    ballBlock = BallBlock{};
    enemyBlock = EnemyBlock{};

    fpar[0].y = static_cast<float>(RENDER_WIDTH);
    fpar[0].z = static_cast<float>(RENDER_HEIGHT);
    fpar[1].w = 1.0f;  // pickupSizeA
    fpar[2].w = 1.0f;  // pickupSizeB
    fpar[3].x = 1.0f;  // weapon: the ball gun

    // The two fill lights sit at mirrored x, and the w of each vector stays zero.
    lightBlock.lights[0] = Light{{24.0f, 14.0f, 0.0f, 0.0f}, {1.0f, 0.95f, 0.5f, 0.0f}};
    lightBlock.lights[1] = Light{{-24.0f, 14.0f, 0.0f, 0.0f}, {0.8f, 0.95f, 0.95f, 0.0f}};
}
