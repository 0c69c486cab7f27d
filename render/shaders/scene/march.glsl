// The scene shader's marches (joined after bounds.glsl): the view ray's
// march with the normal and material at its hit, and the soft shadows.
//
// The distance protocol all of them keep:
// - A step from a point is the world's distance there: the minimum over its
//   parts as the part functions give it (worldSDF, and shadowSDF for the
//   shadows), never a shortened or lengthened one, so the hit points, and
//   with them the normals and soft shadows, are those of the whole world.
// - A part is left out only where a bound proves it lies at least
//   beyond = rest + NORMAL_REACH away (rest: the nearest of the parts worked
//   out); it then reports beyond, which can be neither the minimum nor a
//   hit, so the minimum is unchanged (farParts, nearParts).
// - A march ends with a hit once the distance is below MIN_HIT_DIST, without
//   one once the point is farther than MAX_DIST from the origin, and keeps
//   hit when it runs out of steps. The normal and the material are taken
//   from the parts at the end point, with any stand-in worked out there.

// Normal at p from four samples on a tetrahedron around it.
vec3 calcWorldNormal(vec3 p) {
    const float eps = 0.0001;
    const vec3 e1 = vec3(1.0, -1.0, -1.0);
    const vec3 e2 = vec3(-1.0, -1.0, 1.0);
    const vec3 e3 = vec3(-1.0, 1.0, -1.0);
    const vec3 e4 = vec3(1.0, 1.0, 1.0);
    return normalize(e1 * worldParts(p + eps * e1).nearest + e2 * worldParts(p + eps * e2).nearest +
                     e3 * worldParts(p + eps * e3).nearest + e4 * worldParts(p + eps * e4).nearest);
}

// ---- March and materials ---------------------------------------------------

// One step of the march from point by the parts s measured there: false
// once the march ends at point (a hit, or escaped: then hit is cleared).
bool marchStep(Parts s, vec3 direction, inout vec3 point, inout bool hit) {
    if (s.nearest < MIN_HIT_DIST) {
        return false;
    }
    if (dot(point, point) > MAX_DIST_SQUARED) {
        hit = false;
        return false;
    }
    point += direction * s.nearest * SPEED_MULTIPLIER;
    return true;
}

raymarchResult worldMarch(vec3 origin, vec3 direction, int steps) {
    raymarchResult res;
    res.material = Material(vec3(1.0), 0.0, vec3(0.0));
    res.hit = true;
    vec3 point = origin;
    Parts s;
    bool measured = false;  // s holds the parts at point
    // Steps where only farParts is needed run in an inner loop of their own:
    // the software renderer works out every branch of a loop's body for all
    // pixels of a block, so the balls, enemies and guns cost only in the
    // steps of the outer loop, one per point that needs them.
    int i = 0;
    while (i < steps) {
        bool needsNear = false;
        while (i < steps) {
            s = farParts(point, needsNear);
            if (needsNear) {
                break;
            }
            measured = !marchStep(s, direction, point, res.hit);
            if (measured) {
                break;
            }
            i++;
        }
        if (!needsNear) {
            break;  // hit, escaped or out of steps
        }
        // Steps with the near parts, as long as the next point needs them.
        bool ended = false;
        while (true) {
            s = nearParts(point, s);
            measured = !marchStep(s, direction, point, res.hit);
            if (measured) {
                ended = true;
                break;
            }
            i++;
            if (i >= steps) {
                ended = true;
                break;
            }
            s = farParts(point, needsNear);
            if (!needsNear) {
                break;
            }
        }
        if (ended) {
            break;
        }
    }
    // Running out of steps keeps hit: the last point is shaded as a surface.
    res.position = point;
    if (!res.hit) {
        return res;
    }
    if (!measured) {
        s = worldParts(point);
    }
    if (min(s.gun, s.rod) < MIN_HIT_DIST) {
        s.gun = viewmodelSDFReflective(point);  // a stand-in may have served for them
        s.rod = rod(point);
    }
    res.normal = calcWorldNormal(point);

    // The enemies' own distance is known where below others + NORMAL_REACH;
    // above that it decides nothing unless the point lies inside another part.
    bool enemy = s.enemies < s.others + NORMAL_REACH ? s.enemies < MIN_HIT_DIST
                                                     : s.others + NORMAL_REACH < MIN_HIT_DIST &&
                                                           enemiesSDF(point, 1000.0) < MIN_HIT_DIST;
    if (s.pool < MIN_HIT_DIST) {
        res.material = Material(vec3(1.0, 0.1, 0.1), 0.8, vec3(0.0));  // pool
    } else if (s.gun < MIN_HIT_DIST) {
        res.material = Material(vec3(0.4, 0.5, 1.2), 0.6, vec3(0.0));  // gun
    } else if (s.laser < MIN_HIT_DIST) {
        res.material = Material(vec3(1.0), 0.0, vec3(3.0, 3.0, 5.0));
    } else if (min(s.pickups, s.rod) < MIN_HIT_DIST) {
        res.material = Material(vec3(0.2, 1.0, 0.7), 0.6, vec3(0.0, 0.3, 0.0));  // rod, pickups
    } else if (s.arena.pads < MIN_HIT_DIST) {
        res.material = Material(vec3(0.3, 1.0, 1.0), 0.0, vec3(0.0));  // jump pads
    } else if (enemy) {
        res.material = Material(vec3(1.0, 0.2, 0.2), 0.0, vec3(0.15, 0.0, 0.0));
    } else {
        res.material = Material(vec3(0.8), 0.2, vec3(0.0));  // arena, player shots
    }
    return res;
}

// ---- Soft shadows ----------------------------------------------------------

// One step of the soft-shadow estimate; a step whose estimate is not finite
// (negative root, or zero distance travelled) leaves the minimum unchanged.
float shadowStep(float res, float k, float h, float prevH, float t) {
    float y = h * h / (2.0 * prevH);
    float d2 = h * h - y * y;
    float den = max(0.0, t - y);
    if (d2 >= 0.0 && den > 0.0) {
        res = min(res, k * sqrt(d2) / den);
    }
    return res;
}

// The shadow marches end early once their result can no longer show: when
// res times the light's largest weight on the colour (weight) has fallen below
// half a step of the 8-bit image (the march could only lower it further, to
// 0 at worst), and, towards the sun, once the point has risen above
// everything that casts a shadow (the arena's roof ends at y = 25).
#define UNSEEN (0.5 / 255.0)
#define ABOVE_ALL 30.0

// One step of the sun's shadow march at distance h from point: false once
// the march is over, with res its result.
bool sunShadowStep(float h, float k, float weight, vec3 direction, inout vec3 point,
                   inout float res, inout float t, inout float prevH) {
    res = shadowStep(res, k, h, prevH, t);
    if (h < MIN_HIT_DIST) {
        res = 0.0;
        return false;
    }
    if (dot(point, point) > MAX_DIST_SQUARED || point.y > ABOVE_ALL || res * weight < UNSEEN) {
        return false;
    }
    point += direction * h;
    t += h;
    prevH = h;
    return true;
}

// Soft shadow along a direction (towards the sun; not normalised, pointing up).
float worldShadow(vec3 point, vec3 direction, float k, int steps, float weight) {
    point += direction * (MIN_HIT_DIST * 30.0);
    float res = 1.0;
    float t = 0.0;
    float prevH = 1e20;
    // Steps off the pool's axis run in a loop of their own, without its blobs
    // (the software renderer would work them out at every step otherwise).
    int i = 0;
    while (i < steps) {
        bool atAxis = false;
        while (i < steps) {
            atAxis = nearPoolAxis(point);
            if (atAxis) {
                break;
            }
            float h = min(worldSDF1(point), poolOffAxis(point));
            if (!sunShadowStep(h, k, weight, direction, point, res, t, prevH)) {
                return res;
            }
            i++;
        }
        if (!atAxis) {
            break;
        }
        while (i < steps && nearPoolAxis(point)) {
            float h = shadowSDF(point);
            if (!sunShadowStep(h, k, weight, direction, point, res, t, prevH)) {
                return res;
            }
            i++;
        }
    }
    return res;
}

// Soft shadow towards the dynamic light; s is the vector from the light to
// the point, and the march ends once it has covered that distance.
float pointShadow(vec3 point, vec3 s, float k, int steps, float weight) {
    vec3 m = -normalize(s);
    float dist = length(s);
    point += m * (MIN_HIT_DIST * 30.0);
    float res = 1.0;
    float t = 0.0;
    float prevH = 1e20;
    for (int i = 0; i < steps; i++) {
        float h = shadowSDF(point);
        res = shadowStep(res, k, h, prevH, t);
        if (h < MIN_HIT_DIST) {
            return 0.0;
        }
        if (t > dist || res * weight < UNSEEN) {
            break;
        }
        point += m * h;
        t += h;
        prevH = h;
    }
    return res;
}

