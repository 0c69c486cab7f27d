// The arena as a signed distance function for physics and aim, and a sphere
// tracer through it. Distances in world units, negative inside solid.
#pragma once

#include "game/vector.h"

// Distance primitives (q is the point in the primitive's frame).
float sdBox(Vec3 q, Vec3 b);
// Cylinder along q.y with radius r and half-height h.
float sdCappedCylinder(Vec3 q, float r, float h);
float opSmoothUnion(float a, float b, float k);
// b with a carved out.
float opSubtraction(float a, float b);
// x - 10 floor(x / 10): the repeat of the vault and pillar grids.
float mod10(float x);

// Signed distance to the arena: vaults, pillars, floor slab, rails, thick
// outer walls, the hall and trench cut-outs, closed below by the plane y = -2.
float collisionSDF(Vec3 p);

// Unit surface normal of collisionSDF at p (tetrahedral differences).
Vec3 collision_normal(Vec3 p);

struct MarchResult {
    Vec3 position;   // where the march stopped
    Vec3 normal;     // collision_normal there
    bool hit;        // stopped at a surface or ran out of steps
    float distance;  // sum of the steps taken, the last one included
};

// Traces a sphere of the given radius from origin along the unit direction for
// at most maxSteps steps; it misses when it leaves 100 units around the world
// origin or its distance passes limit. Started inside solid it steps backwards
// to the surface, and the distance becomes negative.
MarchResult march_sphere(Vec3 origin, Vec3 direction, int maxSteps, float radius, float limit);
