// The scene shader's bounds (joined after parts.glsl): which parts of the
// world a point needs, from bounds around the balls, enemies and view models
// worked out once per pixel.

// ---- Normals and materials at a hit ----------------------------------------

// Several times the distance of the normal's samples from the hit point.
#define NORMAL_REACH 0.01

// The distances of every part of the world at one point.
struct Parts {
    ArenaParts arena;
    float pool;
    float pickups;
    float laser;
    float gun;
    float rod;
    float balls;   // the player's shots
    float others;  // the nearest of all parts above
    // Enemies and their shots where nearer than others + NORMAL_REACH, else
    // that sum: enemies farther away are not shaped.
    float enemies;
    float nearest;  // worldSDF
};

// The point on the capsule's axis nearest to v, as an offset from v.
vec3 rowOffset(vec3 v) {
    vec3 u = v - rowStart;
    return u - rowAlong * clamp(dot(u, rowAlong) * rowScale, 0.0, 1.0);
}

// Whether length(d) < limit, without a square root. (Written with all and
// any: && and || would branch, which costs the software renderer more than
// the tests they save.)
bool within(vec3 d, float limit) {
    return all(bvec2(limit > 0.0, dot(d, d) < limit * limit));
}

// False where no ball or enemy can lie nearer to v than limit.
bool bodiesWithin(vec3 v, float limit) {
    bool shots = within(v - shotCentre, limit + shotReach);
    bool others =
        all(bvec2(within(v - bodyCentre, limit + bodyReach), within(rowOffset(v), limit + rowReach)));
    return any(bvec2(shots, others));
}

// The parts of worldSDF at v that every point needs: the arena, the pool off
// its axis, the pickups and the laser. Where the bounds around the balls and
// enemies keep them all at least rest + NORMAL_REACH away (rest: the nearest
// of those parts), and the gun and rod, which lie within viewReach of the eye,
// are as far, none of them can be nearest or decide the material: that sum
// stands in for the player's shots, the gun and the rod, and the enemies are
// not shaped. Elsewhere, and near the pool's axis where its blobs may reach,
// needsNear is set, and nearParts finishes the parts.
Parts farParts(vec3 v, out bool needsNear) {
    Parts s;
    s.arena = arenaParts(v);
    s.pool = poolOffAxis(v);
    s.pickups = pickups(v);
    s.laser = sdLaser(v);
    float rest = min(min(arenaFrom(s.arena), s.pool), min(s.pickups, s.laser));
    float beyond = rest + NORMAL_REACH;
    needsNear = any(bvec3(bodiesWithin(v, beyond), within(v - eye, beyond + viewReach),
                          nearPoolAxis(v)));
    s.balls = beyond;
    s.gun = beyond;
    s.rod = beyond;
    s.others = rest;
    s.enemies = beyond;
    s.nearest = rest;
    return s;
}

// The parts at v from farParts' s, with the balls, enemies, gun and rod
// worked out wherever their bounds let them come near.
Parts nearParts(vec3 v, Parts s) {
    s.pool = worldSDF2(v);
    float rest = min(min(arenaFrom(s.arena), s.pool), min(s.pickups, s.laser));
    float beyond = rest + NORMAL_REACH;
    bool bodiesNear = bodiesWithin(v, beyond);
    s.balls = beyond;
    if (bodiesNear) {
        s.balls = playerShots(v, 1000.0);
    }
    rest = min(rest, s.balls);
    s.gun = rest + NORMAL_REACH;
    s.rod = s.gun;
    if (within(v - eye, s.gun + viewReach)) {
        s.gun = viewmodelSDFReflective(v);
        s.rod = rod(v);
    }
    s.others = min(rest, min(s.gun, s.rod));
    s.enemies = s.others + NORMAL_REACH;
    if (bodiesNear) {
        s.enemies = enemiesSDF(v, s.enemies);
    }
    s.nearest = min(s.others, s.enemies);
    return s;
}

// worldSDF by its parts; the march keeps those of its last point for the
// material there.
Parts worldParts(vec3 v) {
    bool needsNear;
    Parts s = farParts(v, needsNear);
    if (needsNear) {
        s = nearParts(v, s);
    }
    return s;
}

// The bounds of bodiesWithin. Each reaches past every centre it holds by
// that body's radius (2 for an enemy, whose far bound length - 2 lies below
// its shape). The spheres are centred on the box around their centres; the
// capsule's axis runs through that box along its longest side.
void bodyBound() {
    vec3 lo = balls[PROJECTILE_OFFSET].position.xyz;
    vec3 hi = lo;
    for (int k = PROJECTILE_OFFSET + 1; k < PROJECTILE_OFFSET + 4; k++) {
        lo = min(lo, balls[k].position.xyz);
        hi = max(hi, balls[k].position.xyz);
    }
    shotCentre = 0.5 * (lo + hi);
    shotReach = 0.0;
    for (int k = PROJECTILE_OFFSET; k < PROJECTILE_OFFSET + 4; k++) {
        shotReach =
            max(shotReach, length(balls[k].position.xyz - shotCentre) + balls[k].position.w);
    }

    lo = balls[1].position.xyz;
    hi = lo;
    for (int k = 2; k < PROJECTILE_OFFSET; k++) {
        lo = min(lo, balls[k].position.xyz);
        hi = max(hi, balls[k].position.xyz);
    }
    for (int k = 0; k < NR_ENEMIES; k++) {
        lo = min(lo, enemies[k].position.xyz);
        hi = max(hi, enemies[k].position.xyz);
    }
    bodyCentre = 0.5 * (lo + hi);
    vec3 size = hi - lo;
    vec3 axis = size.x >= max(size.y, size.z) ? vec3(1.0, 0.0, 0.0)
                : size.y >= size.z            ? vec3(0.0, 1.0, 0.0)
                                              : vec3(0.0, 0.0, 1.0);
    rowAlong = axis * dot(size, axis);
    rowStart = bodyCentre - 0.5 * rowAlong;
    float l2 = dot(rowAlong, rowAlong);
    rowScale = l2 > 0.0 ? 1.0 / l2 : 0.0;
    bodyReach = 0.5;
    rowReach = 0.5;
    for (int k = 1; k < PROJECTILE_OFFSET; k++) {
        vec3 c = balls[k].position.xyz;
        bodyReach = max(bodyReach, length(c - bodyCentre) + 0.5);
        rowReach = max(rowReach, length(rowOffset(c)) + 0.5);
    }
    for (int k = 0; k < NR_ENEMIES; k++) {
        vec3 c = enemies[k].position.xyz;
        bodyReach = max(bodyReach, length(c - bodyCentre) + 2.0);
        rowReach = max(rowReach, length(rowOffset(c)) + 2.0);
    }
}
