#include "game/camera.h"

#include <algorithm>
#include <cmath>

#include "game/world.h"

namespace {

constexpr Vec3 UP{0.0f, 1.0f, 0.0f};
constexpr float TURN_RATE = 0.01f;

float move_scale(float amount) {
    return viewCamera.speed * amount * viewCamera.timeScale;
}

}  // namespace

Vec3 camera_direction() {
    viewCamera.pitch = std::clamp(viewCamera.pitch, -PITCH_LIMIT, PITCH_LIMIT);
    float cp = std::cos(viewCamera.pitch);
    return Vec3{cp * std::cos(viewCamera.yaw), std::sin(viewCamera.pitch),
                cp * std::sin(viewCamera.yaw)};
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
