#include "game/collision.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float SURFACE_TOLERANCE = 0.0005f;
constexpr float ESCAPE_RADIUS = 100.0f;
constexpr float NORMAL_OFFSET = 0.0001f;

float length2(float a, float b) {
    return std::sqrt(a * a + b * b);
}

Vec3 vec_abs(Vec3 v) {
    return Vec3{std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

Vec3 vec_max0(Vec3 v) {
    return Vec3{std::max(v.x, 0.0f), std::max(v.y, 0.0f), std::max(v.z, 0.0f)};
}

// Two families of horizontal cylinders (radius 4.5, half-length 36) with axes at
// height 6 of the local frame: one along x repeated every 10 in z, one along z
// repeated every 10 in x.
float vault_cylinders(Vec3 q) {
    float alongX = sdCappedCylinder(Vec3{q.y - 6.0f, q.x, mod10(q.z + 5.0f) - 5.0f}, 4.5f, 36.0f);
    float alongZ = sdCappedCylinder(Vec3{mod10(q.x + 5.0f) - 5.0f, q.z, q.y - 6.0f}, 4.5f, 36.0f);
    return std::min(alongX, alongZ);
}

}  // namespace

float sdBox(Vec3 q, Vec3 b) {
    Vec3 u = vec_abs(q) - b;
    return vec_length(vec_max0(u)) + std::min(std::max(u.x, std::max(u.y, u.z)), 0.0f);
}

float sdCappedCylinder(Vec3 q, float r, float h) {
    float ux = length2(q.x, q.z) - r;
    float uy = std::fabs(q.y) - h;
    return std::min(std::max(ux, uy), 0.0f) + length2(std::max(ux, 0.0f), std::max(uy, 0.0f));
}

float opSmoothUnion(float a, float b, float k) {
    float m = std::clamp(0.5f + 0.5f * (b - a) / k, 0.0f, 1.0f);
    return b + (a - b) * m - k * m * (1.0f - m);
}

float opSubtraction(float a, float b) {
    return std::max(-a, b);
}

float mod10(float x) {
    return x - 10.0f * std::floor(x / 10.0f);
}

float collisionSDF(Vec3 p) {
    const float x = p.x, y = p.y, z = p.z;
    const float plane = y + 2.0f;  // closes the trench below

    // The central hall and the trench are carved out of everything else:
    // result = min(max(-cutouts, solid), plane), solid being the union of the
    // terms below. Where the carving alone decides, the rest is not needed.
    float cutouts =
        std::min(sdBox(p - Vec3{0.0f, 12.0f, 0.0f}, {24.5f, 12.25f, 14.5f}), sdBox(p, {15, 35, 4}));
    float carved = -cutouts;
    if (carved >= plane) return plane;

    // Floor slab with its top at y = -0.25.
    float solid = sdBox(p + Vec3{0.0f, 0.75f, 0.0f}, {40, 0.5f, 40});
    // Rails at height 12.
    solid = std::min(solid, sdBox(Vec3{x, y - 12.0f, std::fabs(z) - 5.0f}, {25, 1, 0.25f}));
    solid = std::min(solid, sdBox(Vec3{std::fabs(x) - 25.0f, y - 12.0f, z}, {0.25f, 1, 5}));
    // Outer walls, much thicker than drawn so nothing slips through.
    solid = std::min(solid, opSubtraction(sdBox(p, {34.5f, 40, 34.5f}), sdBox(p, {40, 18, 40})));
    if (solid <= carved) return std::min(carved, plane);

    // Lower vault: the cylinders carved out of a slab 6 ... 11 high.
    float a = opSubtraction(vault_cylinders(p), sdBox(p - Vec3{0.0f, 8.5f, 0.0f}, {36, 2.5f, 36}));
    // Pillars: radius 0.4 on the grid x, z = 5 (mod 10).
    float pillars = sdCappedCylinder(Vec3{mod10(x) - 5.0f, y, mod10(z) - 5.0f}, 0.4f, 22.0f);
    float lower = opSmoothUnion(a, pillars, 0.5f);
    // Upper vault, 11 units higher, over a narrower slab.
    Vec3 q = p - Vec3{0.0f, 11.0f, 0.0f};
    float upper =
        opSubtraction(vault_cylinders(q), sdBox(q - Vec3{0.0f, 10.5f, 0.0f}, {25.5f, 3.5f, 25.5f}));
    solid = std::min(solid, opSmoothUnion(upper, lower, 0.5f));

    return std::min(opSubtraction(cutouts, solid), plane);
}

Vec3 collision_normal(Vec3 p) {
    constexpr Vec3 k1{1, -1, -1}, k2{-1, -1, 1}, k3{-1, 1, -1}, k4{1, 1, 1};
    constexpr float e = NORMAL_OFFSET;
    Vec3 n = k1 * collisionSDF(p + k1 * e) + k2 * collisionSDF(p + k2 * e) +
             k3 * collisionSDF(p + k3 * e) + k4 * collisionSDF(p + k4 * e);
    return vec_normalize(n);
}

MarchResult march_sphere(Vec3 origin, Vec3 direction, int maxSteps, float radius, float limit) {
    bool hit = true;
    float t = 0.0f;
    Vec3 p = origin;
    for (int i = 0; i < maxSteps; ++i) {
        float s = collisionSDF(p) - radius;
        if (std::fabs(s) < SURFACE_TOLERANCE) break;
        if (vec_length(p) > ESCAPE_RADIUS) {
            hit = false;
            break;
        }
        t += s;
        if (t > limit) {
            hit = false;
            break;
        }
        p += direction * s;
    }
    return MarchResult{p, collision_normal(p), hit, t};
}
