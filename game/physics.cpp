#include "game/physics.h"

#include <algorithm>
#include <cmath>

#include "game/collision.h"
#include "game/world.h"

namespace {

constexpr Vec3 GRAVITY{0.0f, -60.0f, 0.0f};  // units/s^2
constexpr int MAX_CONTACTS = 16;             // contact sub-steps per body and frame
constexpr int MARCH_STEPS = 400;
constexpr float START_OFFSET = 0.01f;  // off the surface and ahead along the path
constexpr float LANDING_NORMAL_Y = 0.2f;
constexpr float GROUND_MARGIN = 0.05f;
constexpr float GROUND_FRICTION = 0.5f;  // velocity factor per grounded frame
constexpr float PAD_X = 19.0f, PAD_Z = 10.0f, PAD_RADIUS = 3.0f, PAD_TOP = 2.0f;
constexpr float PAD_LAUNCH_SPEED = 40.0f, PAD_LIFT = 1.0f;
constexpr float WALKER_SPEED_LIMIT = 7.0f;

// v reflected about n, with the part along n scaled by bounce.
Vec3 contact_response(Vec3 v, Vec3 n, float bounce) {
    v = v - n * (2.0f * vec_dot(v, n));
    return v + n * (-vec_dot(v, n) * (1.0f - bounce));
}

// Moves the body for h seconds, stopping at and responding to each contact.
// Returns whether a contact had an upward-facing normal.
bool move_with_contacts(Body& b, float h) {
    bool landed = false;
    float remaining = h;
    for (int k = 0; k < MAX_CONTACTS && remaining > 0.0f; ++k) {
        Vec3 dir = vec_normalize(b.velocity);
        Vec3 m = collision_normal(b.position);
        Vec3 start = b.position + m * START_OFFSET + dir * START_OFFSET;
        float reach = vec_length(b.velocity) * remaining;
        MarchResult r = march_sphere(start, dir, MARCH_STEPS, b.radius, reach);
        if (!r.hit || r.distance > reach) {
            b.position += b.velocity * remaining;
            break;
        }
        // A centre inside solid is first pushed out along the contact normal.
        float depth = collisionSDF(b.position);
        if (depth < 0.0f) b.position += r.normal * -depth;
        if (r.normal.y > LANDING_NORMAL_Y) landed = true;
        b.position += dir * r.distance;
        float speed = vec_length(b.velocity);
        if (speed == 0.0f) break;
        remaining -= r.distance / speed;
        b.velocity = contact_response(b.velocity, r.normal, b.bounce);
    }
    return landed;
}

bool over_jump_pad(Vec3 p) {
    float dx = std::fabs(p.x) - PAD_X;
    float dz = std::fabs(p.z) - PAD_Z;
    return std::sqrt(dx * dx + dz * dz) < PAD_RADIUS && p.y < PAD_TOP;
}

void walker_ground(Body& b) {
    float probe = collisionSDF(b.position - Vec3{0.0f, 0.5f * b.radius, 0.0f});
    b.grounded = probe < 0.5f * b.radius + GROUND_MARGIN;
    if (b.grounded) b.velocity = b.velocity * GROUND_FRICTION;
    if (over_jump_pad(b.position)) {
        b.velocity.y = PAD_LAUNCH_SPEED;
        b.grounded = false;
        b.position.y += PAD_LIFT;
    }
    // Above the limit the horizontal velocity becomes a unit vector.
    float horizontal = std::sqrt(b.velocity.x * b.velocity.x + b.velocity.z * b.velocity.z);
    if (horizontal > WALKER_SPEED_LIMIT) {
        b.velocity.x /= horizontal;
        b.velocity.z /= horizontal;
    }
}

void body_step(Body& b, float h) {
    if (b.gravity) b.velocity += GRAVITY * h;
    bool landed = move_with_contacts(b, h);
    if (b.walker) {
        walker_ground(b);
    } else {
        b.grounded = landed || collisionSDF(b.position) < b.radius + GROUND_MARGIN;
        if (b.grounded) b.velocity = b.velocity * GROUND_FRICTION;
    }
}

}  // namespace

void physics_step(float dt) {
    float h = std::min(dt, PHYSICS_MAX_STEP);
    for (Body& b : bodies) body_step(b, h);
}
