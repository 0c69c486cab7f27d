#include "game/camera.h"

#include <algorithm>
#include <cmath>

#include "game/world.h"

namespace {

constexpr Vec3 UP{0.0f, 1.0f, 0.0f};
constexpr float TURN_RATE = 0.01f;

// Sine and cosine worked out in double and rounded once: the float functions
// of the C runtimes (glibc, msvcrt) differ in the last bit for about one
// argument in eighty, which a long game run amplifies. Rounding an accurate
// double gives every system the same float.
float same_sin(float x) {
    return static_cast<float>(std::sin(static_cast<double>(x)));
}

float same_cos(float x) {
    return static_cast<float>(std::cos(static_cast<double>(x)));
}

float move_scale(float amount) {
    return viewCamera.speed * amount * viewCamera.timeScale;
}

}  // namespace

Vec3 camera_direction() {
    viewCamera.pitch = std::clamp(viewCamera.pitch, -PITCH_LIMIT, PITCH_LIMIT);
    float cp = same_cos(viewCamera.pitch);
    return Vec3{cp * same_cos(viewCamera.yaw), same_sin(viewCamera.pitch),
                cp * same_sin(viewCamera.yaw)};
}

void camera_turn_yaw(float amount) {
    viewCamera.yaw += amount * TURN_RATE * viewCamera.timeScale;
}

void camera_turn_pitch(float amount) {
    viewCamera.pitch += amount * TURN_RATE * viewCamera.timeScale;
}

void camera_move_forward(float amount) {
    viewCamera.position += camera_direction() * move_scale(amount);
}

void camera_strafe(float amount) {
    viewCamera.position += vec_normalize(vec_cross(camera_direction(), UP)) * move_scale(amount);
}

void camera_move_up(float amount) {
    viewCamera.position.y += move_scale(amount);
}
