#version 440
// Scene pass: ray-marches one signed distance field holding the whole world
// (arena, pool, balls, enemies, view models) for every pixel of the off-screen
// image and shades the hit; rays that escape show the sky.
// World units, y up; the arena floor's top face is at y = -0.25.

#define NR_LIGHTS 8
#define NR_BALLS 16
#define NR_ENEMIES 8
#define PROJECTILE_OFFSET 4  // balls from this index on are enemy shots
#define MIN_HIT_DIST 0.01
#define MAX_DIST 100.0  // rays farther than this from the origin escape
#define SPEED_MULTIPLIER 1.0

struct Light {
    vec4 position;
    vec4 color;
};
struct Ball {
    vec4 position;  // xyz centre, w radius
    vec4 velocity;
};
struct Enemy {
    vec4 position;  // xyz centre, w size parameter (state)
    vec4 other;
};

// fpar[0] = (time s, width, height, score); fpar[1] = (eye, pickup A size);
// fpar[2] = (view, pickup B size); fpar[3] = (weapon, spin, kick, energy).
layout(location = 0) uniform vec4 fpar[4];

layout(std140, binding = 0) uniform LightBlock {
    Light lights[NR_LIGHTS];
};
layout(std140, binding = 1) uniform BallBlock {
    Ball balls[NR_BALLS];
};
layout(std140, binding = 2) uniform EnemyBlock {
    Enemy enemies[NR_ENEMIES];
};

in vec2 p;
layout(location = 0) out vec4 color;

#define TIME fpar[0].x
#define resolution fpar[0].yz

// position.xyz is the direction the sunlight travels; only color.xyz is read.
const Light sun = Light(vec4(-0.3, -0.8, 0.2, 1.0), vec4(1.0, 1.0, 0.9, -1.0) * 0.5);

struct Camera {
    vec3 position;
    vec3 forwards;
    vec3 left;  // points to the image's right
    vec3 up;
    vec3 rayDir;
};

struct Material {
    vec3 diffuseColor;
    float shininess;
    vec3 emission;
};

struct raymarchResult {
    vec3 position;
    vec3 normal;
    bool hit;
    Material material;
};

// Per-pixel values set once in main and read by the distance functions.
vec3 gunDir;       // aim direction with a slight sway
vec3 laserWoggle;  // wobble of the laser's far end
vec3 waterpos[4];  // the pool's four blobs (y scaled by 10 where used)

// ---- Noise: classic 3D Perlin gradient noise -------------------------------

vec4 permute(vec4 x) {
    return mod((x * 34.0 + 1.0) * x, 289.0);
}

vec4 taylorInvsqrt(vec4 r) {
    return 1.79284 - 0.853735 * r;
}

vec3 fade(vec3 t) {
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}

float cnoise(vec3 P) {
    vec3 i0 = mod(floor(P), 289.0);
    vec3 i1 = mod(floor(P) + 1.0, 289.0);
    vec3 f0 = fract(P);
    vec3 f1 = f0 - 1.0;

    vec4 ix = vec4(i0.x, i1.x, i0.x, i1.x);
    vec4 iy = vec4(i0.y, i0.y, i1.y, i1.y);
    vec4 h = permute(permute(ix) + iy);
    vec4 h0 = permute(h + i0.z);
    vec4 h1 = permute(h + i1.z);

    // Gradients on an octahedron, one per corner of the near (0) and far (1)
    // z layer; component order (x0 y0), (x1 y0), (x0 y1), (x1 y1).
    vec4 gx0 = h0 / 7.0;
    vec4 gy0 = fract(floor(gx0) / 7.0) - 0.5;
    gx0 = fract(gx0);
    vec4 gz0 = 0.5 - abs(gx0) - abs(gy0);
    vec4 s0 = step(gz0, vec4(0.0));
    gx0 -= s0 * 0.5;
    gy0 -= s0 * (step(0.0, gy0) - 0.5);

    vec4 gx1 = h1 / 7.0;
    vec4 gy1 = fract(floor(gx1) / 7.0) - 0.5;
    gx1 = fract(gx1);
    vec4 gz1 = 0.5 - abs(gx1) - abs(gy1);
    vec4 s1 = step(gz1, vec4(0.0));
    gx1 -= s1 * 0.5;
    gy1 -= s1 * (step(0.0, gy1) - 0.5);

    vec3 g000 = vec3(gx0.x, gy0.x, gz0.x);
    vec3 g100 = vec3(gx0.y, gy0.y, gz0.y);
    vec3 g010 = vec3(gx0.z, gy0.z, gz0.z);
    vec3 g110 = vec3(gx0.w, gy0.w, gz0.w);
    vec3 g001 = vec3(gx1.x, gy1.x, gz1.x);
    vec3 g101 = vec3(gx1.y, gy1.y, gz1.y);
    vec3 g011 = vec3(gx1.z, gy1.z, gz1.z);
    vec3 g111 = vec3(gx1.w, gy1.w, gz1.w);

    vec4 n0 = taylorInvsqrt(vec4(dot(g000, g000), dot(g100, g100), dot(g010, g010), dot(g110, g110)));
    g000 *= n0.x;
    g100 *= n0.y;
    g010 *= n0.z;
    g110 *= n0.w;
    vec4 n1 = taylorInvsqrt(vec4(dot(g001, g001), dot(g101, g101), dot(g011, g011), dot(g111, g111)));
    g001 *= n1.x;
    g101 *= n1.y;
    g011 *= n1.z;
    g111 *= n1.w;

    float v000 = dot(g000, f0);
    float v100 = dot(g100, vec3(f1.x, f0.y, f0.z));
    float v010 = dot(g010, vec3(f0.x, f1.y, f0.z));
    float v110 = dot(g110, vec3(f1.x, f1.y, f0.z));
    float v001 = dot(g001, vec3(f0.x, f0.y, f1.z));
    float v101 = dot(g101, vec3(f1.x, f0.y, f1.z));
    float v011 = dot(g011, vec3(f0.x, f1.y, f1.z));
    float v111 = dot(g111, f1);

    vec3 w = fade(f0);
    vec4 nz = mix(vec4(v000, v100, v010, v110), vec4(v001, v101, v011, v111), w.z);
    vec2 nyz = mix(nz.xy, nz.zw, w.y);
    return 2.2 * mix(nyz.x, nyz.y, w.x);
}

// ---- Primitives ------------------------------------------------------------

float sphereSDF(vec3 p, vec3 c, float r) {
    return length(p - c) - r;
}

float sdPlane(vec3 p, vec4 n) {
    return dot(p, n.xyz) + n.w;
}

// Segment from the origin up to height h along y.
float sdVerticalCapsule(vec3 p, float h, float r) {
    p.y -= clamp(p.y, 0.0, h);
    return length(p) - r;
}

float sdCapsule(vec3 p, vec3 a, vec3 b, float r) {
    vec3 pa = p - a;
    vec3 ba = b - a;
    float t = clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
    return length(pa - ba * t) - r;
}

float sdBox(vec3 p, vec3 b) {
    vec3 q = abs(p) - b;
    return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0);
}

// rh = (radius, half-height); the axis is y.
float sdCappedCylinder(vec3 p, vec2 rh) {
    vec2 d = vec2(length(p.xz) - rh.x, abs(p.y) - rh.y);
    return min(max(d.x, d.y), 0.0) + length(max(d, 0.0));
}

// ---- Operators -------------------------------------------------------------

float opSmoothUnion(float a, float b, float k) {
    float t = clamp(0.5 + 0.5 * (b - a) / k, 0.0, 1.0);
    return mix(b, a, t) - k * t * (1.0 - t);
}

// b with a cut out.
float opSubtraction(float a, float b) {
    return max(-a, b);
}

float opSmoothSubtraction(float a, float b, float k) {
    float t = clamp(0.5 - 0.5 * (b + a) / k, 0.0, 1.0);
    return mix(b, -a, t) + k * t * (1.0 - t);
}

// ---- Orientation frames ----------------------------------------------------

// Turn about y so that local +x points against d's horizontal heading.
vec3 pointatY(vec3 q, vec3 d) {
    vec2 ab = d.xz / length(d.xz);
    return vec3(-ab.x * q.x - ab.y * q.z, q.y, ab.y * q.x - ab.x * q.z);
}

// Tilt by d's pitch in the local x-y plane.
vec3 pointatX(vec3 q, vec3 d) {
    float phi = asin(normalize(d).y);
    float c = cos(phi);
    float s = sin(phi);
    return vec3(c * q.x - s * q.y, s * q.x + c * q.y, q.z);
}

vec3 rotateX(vec3 q, float a) {
    float c = cos(a);
    float s = sin(a);
    return vec3(q.x, c * q.y - s * q.z, s * q.y + c * q.z);
}

// ---- Arena -----------------------------------------------------------------

// Grid of tubes of radius 4.5 at height 6 above c.y: one family along x at
// every z that is a multiple of 10, one along z at every multiple of 10 in x.
float tubes(vec3 v, vec3 c) {
    v -= c;
    float alongX = sdCappedCylinder(vec3(v.y - 6.0, v.x, mod(v.z + 5.0, 10.0) - 5.0), vec2(4.5, 36.0));
    float alongZ = sdCappedCylinder(vec3(mod(v.x + 5.0, 10.0) - 5.0, v.z, v.y - 6.0), vec2(4.5, 36.0));
    return min(alongX, alongZ);
}

// The four jump pads at (+-19, 0, +-10).
float visuals(vec3 v) {
    return sdCappedCylinder(vec3(abs(v.x) - 19.0, v.y, abs(v.z) - 10.0), vec2(3.0, 1.0));
}

float worldSDF1(vec3 v) {
    float m = sdBox(v, vec3(35.5, 18.0, 35.5));
    float i = sdBox(v, vec3(34.5, 40.0, 34.5));

    // Lower vault: a slab from y = 6 to 11 hollowed by the tubes.
    float y = opSubtraction(tubes(v, vec3(0.0)), sdBox(v - vec3(0.0, 8.5, 0.0), vec3(36.0, 2.5, 36.0)));
    // Pillars at every x and z that are odd multiples of 5.
    float x = sdCappedCylinder(vec3(mod(v.x, 10.0) - 5.0, v.y, mod(v.z, 10.0) - 5.0), vec2(0.4, 22.0));
    y = opSmoothUnion(y, x, 0.5);

    // Upper vault: a slab from y = 18 to 25 hollowed by tubes at height 17.
    float l = opSubtraction(tubes(v, vec3(0.0, 11.0, 0.0)),
                            sdBox(v - vec3(0.0, 21.5, 0.0), vec3(25.5, 3.5, 25.5)));
    float w = opSmoothUnion(l, y, 0.5);

    // Floor slab from y = -1.25 to -0.25.
    w = min(w, sdBox(v + vec3(0.0, 0.75, 0.0), vec3(40.0, 0.5, 40.0)));
    // Rails at height 12.
    w = min(w, min(sdBox(vec3(v.x, v.y - 12.0, abs(v.z) - 5.0), vec3(25.0, 1.0, 0.25)),
                   sdBox(vec3(abs(v.x) - 25.0, v.y - 12.0, v.z), vec3(0.25, 1.0, 5.0))));

    float walls = opSubtraction(i, m);

    // Central hall and the trench down to the pool.
    float cut = min(sdBox(v - vec3(0.0, 12.0, 0.0), vec3(24.5, 12.25, 14.5)), sdBox(v, vec3(15.0, 35.0, 4.0)));
    float r = opSubtraction(cut, min(w, walls));

    return min(r, visuals(v));
}

// ---- Pool ------------------------------------------------------------------

// The plane y = -1 with four blobs melted into it near the vertical axis.
float worldSDF2(vec3 v) {
    float s = sdPlane(v, vec4(0.0, 1.0, 0.0, 1.0));
    float r = length(v.xz);
    if (r > 4.0) {
        return min(r, s);
    }
    for (int k = 0; k < 4; k++) {
        s = opSmoothUnion(s, sphereSDF(v, waterpos[k] * vec3(1.0, 10.0, 1.0), 1.0), 0.5);
    }
    return s;
}

// ---- Balls and enemies -----------------------------------------------------

// One enemy centred at c with size parameter z; its face (local +x) turns to
// the camera. Eyeballs appear above z = 0.9, the mouth grows above z = 1.
float sdEnemy(vec3 v, vec3 c, float z) {
    vec3 i = normalize(c - fpar[1].xyz);
    vec3 q = pointatX(pointatY(v - c, i), i);
    vec3 qm = vec3(q.x, q.y, abs(q.z));
    float r = sphereSDF(q, vec3(0.0), min(1.0, z));
    float E = sphereSDF(qm, vec3(0.6, 0.3, 0.4), 0.3);
    float M = sphereSDF(q, vec3(0.6, -0.3, 0.0), 0.4 + max(0.0, z - 1.0));
    r = opSmoothSubtraction(min(E, M), r, 0.1);
    return min(sphereSDF(qm, vec3(0.6, 0.3, 0.4), min(0.1, z - 0.9)), r);
}

float enemiesSDF(vec3 v) {
    float m = 1000.0;
    for (int k = PROJECTILE_OFFSET; k < PROJECTILE_OFFSET + 4; k++) {
        m = min(m, sphereSDF(v, balls[k].position.xyz, balls[k].position.w));
    }
    for (int k = 0; k < NR_ENEMIES; k++) {
        vec3 c = enemies[k].position.xyz;
        float d = length(v - c);
        if (d > 3.0) {
            m = min(m, d - 2.0);  // bounding sphere while far away
        } else {
            m = min(m, sdEnemy(v, c, enemies[k].position.w));
        }
    }
    return m;
}

float worldSDF3(vec3 v) {
    float m = 1000.0;
    for (int k = 1; k < PROJECTILE_OFFSET; k++) {
        m = min(m, sphereSDF(v, balls[k].position.xyz, 0.5));
    }
    return min(m, enemiesSDF(v));
}

// ---- View models -----------------------------------------------------------

// Weapon frame: 0.6 ahead, 0.4 below and 0.35 to the right of the eye,
// following the swaying aim and tilted up by the kick.
vec3 weaponFrame(vec3 v) {
    vec3 q = pointatY(v - fpar[1].xyz, gunDir);
    q = pointatX(q, gunDir + vec3(0.0, fpar[3].z, 0.0));
    return q + vec3(0.6, 0.4, 0.35);
}

// Ball gun: two touching barrels along local x.
float sdGun1(vec3 v) {
    vec3 q = weaponFrame(v);
    return sdCappedCylinder(vec3(q.y, q.x, abs(q.z) - 0.1), vec2(0.1, 0.5));
}

// Laser gun: a spinning disc merged with a barrel, and two thin prongs.
float sdGun2(vec3 v) {
    vec3 q = rotateX(weaponFrame(v), fpar[3].y);
    float d = opSmoothUnion(sdCappedCylinder(vec3(q.y, q.x, q.z), vec2(0.15, 0.05)),
                            sdCappedCylinder(vec3(q.y, q.x - 0.3, q.z), vec2(0.1, 0.3)), 0.1);
    d = min(d, sdVerticalCapsule(vec3(q.y + 0.15, q.x + 0.2, q.z), 0.2, 0.025));
    d = min(d, sdVerticalCapsule(vec3(q.y - 0.15, q.x + 0.2, q.z), 0.2, 0.025));
    return d;
}

// The beam, 15 units ahead of the laser gun; only while the laser fires.
float sdLaser(vec3 v) {
    if (fpar[3].x > 0.5 || lights[2].color.w < 1.0) {
        return 100.0;
    }
    vec3 q = weaponFrame(v);
    return sdCapsule(q, vec3(0.5, 0.0, 0.0), vec3(-15.0, 0.0, 0.0) + 0.2 * laserWoggle, 0.03);
}

// The two energy pickups and the energy rod across the view (length 0.8 at
// full energy).
float sdZentrel(vec3 v) {
    float r = min(sphereSDF(v, vec3(20.0, 1.5, 0.0), fpar[1].w), sphereSDF(v, vec3(-20.0, 1.5, 0.0), 0.4 * fpar[2].w));
    float e = fpar[3].w;
    vec3 q = pointatX(pointatY(v - fpar[1].xyz, fpar[2].xyz), fpar[2].xyz);
    q += vec3(0.5, -0.35, -0.4 * (1.0 - e));
    float rod = sdCappedCylinder(vec3(q.x, q.z, q.y), vec2(0.007, 0.4 * e));
    return min(r, rod);
}

float viewmodelSDFReflective(vec3 v) {
    return fpar[3].x > 0.5 ? sdGun1(v) : sdGun2(v);
}

float viewmodelSDF(vec3 v) {
    return min(viewmodelSDFReflective(v), min(sdZentrel(v), sdLaser(v)));
}

// ---- Whole world -----------------------------------------------------------

float worldSDF(vec3 v) {
    return min(min(worldSDF1(v), viewmodelSDF(v)), min(worldSDF2(v), worldSDF3(v)));
}

// Only the arena and the pool cast shadows.
float shadowSDF(vec3 v) {
    return min(worldSDF1(v), worldSDF2(v));
}

vec3 calcWorldNormal(vec3 p) {
    const float eps = 0.0001;
    const vec3 e1 = vec3(1.0, -1.0, -1.0);
    const vec3 e2 = vec3(-1.0, -1.0, 1.0);
    const vec3 e3 = vec3(-1.0, 1.0, -1.0);
    const vec3 e4 = vec3(1.0, 1.0, 1.0);
    return normalize(e1 * worldSDF(p + eps * e1) + e2 * worldSDF(p + eps * e2) + e3 * worldSDF(p + eps * e3) +
                     e4 * worldSDF(p + eps * e4));
}

// ---- March and materials ---------------------------------------------------

raymarchResult worldMarch(vec3 origin, vec3 direction, int steps) {
    raymarchResult res;
    res.material = Material(vec3(1.0), 0.0, vec3(0.0));
    res.hit = true;
    vec3 point = origin;
    for (int i = 0; i < steps; i++) {
        float d = worldSDF(point);
        if (d < MIN_HIT_DIST) {
            break;
        }
        if (length(point) > MAX_DIST) {
            res.hit = false;
            break;
        }
        point += direction * d * SPEED_MULTIPLIER;
    }
    // Running out of steps keeps hit: the last point is shaded as a surface.
    res.position = point;
    res.normal = calcWorldNormal(point);

    if (worldSDF2(point) < MIN_HIT_DIST) {
        res.material = Material(vec3(1.0, 0.1, 0.1), 0.8, vec3(0.0));  // pool
    } else if (viewmodelSDFReflective(point) < MIN_HIT_DIST) {
        res.material = Material(vec3(0.4, 0.5, 1.2), 0.6, vec3(0.0));  // gun
    } else if (sdLaser(point) < MIN_HIT_DIST) {
        res.material = Material(vec3(1.0), 0.0, vec3(3.0, 3.0, 5.0));
    } else if (sdZentrel(point) < MIN_HIT_DIST) {
        res.material = Material(vec3(0.2, 1.0, 0.7), 0.6, vec3(0.0, 0.3, 0.0));  // rod, pickups
    } else if (visuals(point) < MIN_HIT_DIST) {
        res.material = Material(vec3(0.3, 1.0, 1.0), 0.0, vec3(0.0));  // jump pads
    } else if (enemiesSDF(point) < MIN_HIT_DIST) {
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

// Soft shadow along a direction (towards the sun; not normalised).
float worldShadow(vec3 point, vec3 direction, float k, int steps) {
    point += direction * (MIN_HIT_DIST * 30.0);
    float res = 1.0;
    float t = 0.0;
    float prevH = 1e20;
    for (int i = 0; i < steps; i++) {
        float h = shadowSDF(point);
        res = shadowStep(res, k, h, prevH, t);
        if (h < MIN_HIT_DIST) {
            return 0.0;
        }
        if (length(point) > MAX_DIST) {
            break;
        }
        point += direction * h;
        t += h;
        prevH = h;
    }
    return res;
}

// Soft shadow towards the dynamic light; s is the vector from the light to
// the point, and the march ends once it has covered that distance.
float pointShadow(vec3 point, vec3 s, float k, int steps) {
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
        if (t > dist) {
            break;
        }
        point += m * h;
        t += h;
        prevH = h;
    }
    return res;
}

// ---- Sky and lights --------------------------------------------------------

vec3 skyColor(vec3 d) {
    float s = abs(d.y);
    vec3 q = d * vec3(2.0, 6.0, 2.0);
    float n = max(0.0, cnoise(q + 0.1 * TIME) + 0.2 * cnoise(5.0 * q + 0.1 * TIME));
    return mix(vec3(0.4, 0.5, 1.0), vec3(0.5, 0.5, 1.0), s) + n * s;
}

// The flickering muzzle light, lights[2]; on only above a flicker of 0.1.
vec3 dynamicLight(vec3 position, vec3 N, int steps) {
    float n1 = cnoise(vec3(TIME * 100.0));
    float n2 = cnoise(vec3(TIME * 100.0 * 200.0));
    float n3 = cnoise(vec3(TIME * 100.0 + 100.0));
    float flicker = lights[2].position.w;
    vec3 j = flicker * vec3(0.3 * n1, 0.3 * n2, 0.3 * n3);
    vec3 s = position - lights[2].position.xyz + j;
    float L = length(s);
    if (flicker > 0.1 && L < 50.0) {
        return lights[2].color.w * lights[2].color.xyz * max(0.0, dot(N, -s / pow(L, 1.3))) * (1.0 + flicker * n1) *
               pointShadow(position, s, 60.0, steps);
    }
    return vec3(0.0);
}

// ---- Shading ---------------------------------------------------------------

// Reflected ray: one bounce, no fill lights, no further reflection.
vec3 render2(vec3 o, vec3 d) {
    raymarchResult r = worldMarch(o, d, 50);
    if (!r.hit) {
        return skyColor(d);
    }
    vec3 N = r.normal;
    vec3 col = r.material.diffuseColor * 0.17 *
               (max(0.0, dot(N, vec3(0.0, 0.7, 0.7))) + max(0.0, dot(N, vec3(0.0, -0.7, 0.7))) +
                max(0.0, dot(N, vec3(0.4, 0.3, -0.7)))) *
               vec3(0.7, 0.5, 1.0);
    col += dynamicLight(r.position, N, 50);
    col += sun.color.xyz * max(0.0, dot(-normalize(sun.position.xyz), N)) *
           worldShadow(r.position, -sun.position.xyz, 200.0, 50);
    return col + r.material.emission;
}

vec3 render(vec3 o, vec3 d) {
    raymarchResult r = worldMarch(o, d, 100);
    if (!r.hit) {
        return skyColor(d);
    }
    vec3 N = r.normal;
    vec3 pos = r.position;
    Material mat = r.material;

    // Tinted three-direction ambient.
    vec3 col = mat.diffuseColor * 0.17 *
               (max(0.0, 1.3 * dot(N, vec3(0.0, 0.7, 0.2))) + max(0.0, dot(N, vec3(0.0, -0.7, 0.7))) +
                max(0.0, dot(N, vec3(0.4, 0.3, -0.7)))) *
               vec3(0.7, 0.5, 1.0);

    col += sun.color.xyz * max(0.0, dot(-normalize(sun.position.xyz), N)) *
           worldShadow(pos, -sun.position.xyz, 40.0, 100);

    // The two fixed fill lights: no shadow, no falloff, range 50.
    for (int k = 0; k < 2; k++) {
        vec3 s = pos - lights[k].position.xyz;
        float L = length(s);
        if (L > 50.0) {
            continue;
        }
        col += 0.1 * lights[k].color.xyz * max(0.0, dot(N, -s / L));
    }

    col += dynamicLight(pos, N, 100);

    if (mat.shininess > 0.5) {
        // Rippled normal for a living reflection.
        vec3 Nr = normalize(N + vec3(0.08 * cnoise(vec3(pos.x * 0.5, pos.z * 0.5, TIME * 0.4)) +
                                         0.03 * cnoise(vec3(pos.x * 2.0, pos.z * 2.0, TIME)),
                                     0.0, 0.0));
        vec3 x = render2(pos + 0.01 * Nr, reflect(d, Nr)) * 0.8 * vec3(0.7, 0.9, 1.0) *
                 (1.1 - dot(Nr, normalize(o - pos))) * mat.shininess;
        col = mix(col, x, mat.shininess);
    }
    return col + mat.emission;
}

Camera getCam() {
    Camera cam;
    cam.position = fpar[1].xyz;
    cam.forwards = normalize(fpar[2].xyz);
    cam.left = normalize(cross(cam.forwards, vec3(0.0, 1.0, 0.0)));
    cam.up = normalize(cross(cam.left, cam.forwards));
    vec2 f = (2.0 * gl_FragCoord.xy / resolution - 1.0) * 0.8;
    float a = resolution.x / resolution.y;
    vec3 imagePoint = cam.position + cam.forwards + f.x * a * cam.left + f.y * cam.up;
    cam.rayDir = normalize(imagePoint - cam.position);
    return cam;
}

void main() {
    gunDir = normalize(fpar[2].xyz + 0.01 * sin(vec3(TIME * 0.2, TIME * 2.709, TIME * 3.41)));
    laserWoggle = vec3(0.3 * cnoise(vec3(TIME * 100.0)), 0.3 * cnoise(vec3(TIME * 100.0 * 200.0)),
                       cnoise(vec3(TIME * 100.0 + 100.0)));
    for (int k = 0; k < 4; k++) {
        waterpos[k] = vec3(cnoise(vec3(float(k), TIME * 0.4, 0.0)), cnoise(vec3(float(k), TIME * 0.4, 10.0)),
                           cnoise(vec3(float(k), TIME * 0.4, 20.0)));
    }
    Camera cam = getCam();
    color = vec4(render(cam.position, cam.rayDir), 1.0);
}
