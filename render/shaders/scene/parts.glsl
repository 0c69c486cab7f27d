#version 440
// Scene pass: ray-marches one signed distance field holding the whole world
// (arena, pool, balls, enemies, view models) for every pixel of the off-screen
// image and shades the hit; rays that escape show the sky.
// World units, y up; the arena floor's top face is at y = -0.25.
// The build joins this shader from its files by concern: this one (the
// interface and the world's parts), bounds.glsl, march.glsl and shading.glsl.

#define NR_LIGHTS 8
#define NR_BALLS 16
#define NR_ENEMIES 8
#define PROJECTILE_OFFSET 4  // balls from this index on are enemy shots
#define MIN_HIT_DIST 0.01
#define MAX_DIST 100.0  // rays farther than this from the origin escape
// Compared with the squared length: no square root per step.
#define MAX_DIST_SQUARED (MAX_DIST * MAX_DIST)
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

// Values that are the same at every step of every march of a pixel, worked
// out once in main (or on first use) instead of inside the distance functions.
vec3 eye;                    // fpar[1].xyz
vec3 gunX, gunY, gunZ;       // rows of the weapon frame's turn
vec3 gun2Y, gun2Z;           // rows y, z of the weapon frame turned by the spin
vec3 gunOffset, gun2Offset;  // the weapon frame's offset, and turned by the spin
vec3 rodX, rodY, rodZ;       // rows of the rod's frame
vec3 rodOffset;
float viewReach;    // gun and rod lie within this distance of the eye
bool laserOn;       // the laser gun is out and firing
vec3 flickerNoise;  // the three noise values of the light's flicker
vec3 enemyX[NR_ENEMIES], enemyY[NR_ENEMIES], enemyZ[NR_ENEMIES];  // rows of each enemy's turn
// Bounds on how near any ball or enemy can be (see bodyBound and bodiesWithin):
// a sphere around the enemy shots, and a sphere and a capsule around the
// player's shots and the enemies (those waiting to appear sit in a row).
vec3 shotCentre;
float shotReach;
vec3 bodyCentre;
float bodyReach;
vec3 rowStart, rowAlong;  // the capsule's axis: rowStart + h * rowAlong, h in 0..1
float rowScale;           // 1 / dot(rowAlong, rowAlong), 0 for a point
float rowReach;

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

    vec4 n0 =
        taylorInvsqrt(vec4(dot(g000, g000), dot(g100, g100), dot(g010, g010), dot(g110, g110)));
    g000 *= n0.x;
    g100 *= n0.y;
    g010 *= n0.z;
    g110 *= n0.w;
    vec4 n1 =
        taylorInvsqrt(vec4(dot(g001, g001), dot(g101, g101), dot(g011, g011), dot(g111, g111)));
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

// Rows of an orientation frame: a turn about y after which local +x points
// against d's horizontal heading, then a tilt by e's pitch in the local x-y
// plane. Local coordinates of q are (dot(X, q), dot(Y, q), dot(Z, q)).
void frameRows(vec3 d, vec3 e, out vec3 X, out vec3 Y, out vec3 Z) {
    vec2 ab = d.xz / length(d.xz);
    float phi = asin(normalize(e).y);
    float c = cos(phi);
    float s = sin(phi);
    X = vec3(-c * ab.x, -s, -c * ab.y);
    Y = vec3(-s * ab.x, c, -s * ab.y);
    Z = vec3(ab.y, 0.0, -ab.x);
}

// frameRows(i, i, ...) for a unit vector i, with the pitch's cosine from its
// sine (never negative within +-90 degrees) instead of asin, cos and sin.
void facingRows(vec3 i, out vec3 X, out vec3 Y, out vec3 Z) {
    vec2 ab = i.xz / length(i.xz);
    float c = sqrt(max(0.0, 1.0 - i.y * i.y));
    X = vec3(-c * ab.x, -i.y, -c * ab.y);
    Y = vec3(-i.y * ab.x, c, -i.y * ab.y);
    Z = vec3(ab.y, 0.0, -ab.x);
}

// ---- Arena -----------------------------------------------------------------

// Grid of tubes of radius 4.5 at height 6 above c.y: one family along x at
// every z that is a multiple of 10, one along z at every multiple of 10 in x.
float tubes(vec3 v, vec3 c) {
    v -= c;
    float alongX =
        sdCappedCylinder(vec3(v.y - 6.0, v.x, mod(v.z + 5.0, 10.0) - 5.0), vec2(4.5, 36.0));
    float alongZ =
        sdCappedCylinder(vec3(mod(v.x + 5.0, 10.0) - 5.0, v.z, v.y - 6.0), vec2(4.5, 36.0));
    return min(alongX, alongZ);
}

// The four jump pads at (+-19, 0, +-10).
float visuals(vec3 v) {
    return sdCappedCylinder(vec3(abs(v.x) - 19.0, v.y, abs(v.z) - 10.0), vec2(3.0, 1.0));
}

// The arena's pieces, each a distance of its own.
struct ArenaParts {
    float upper;    // upper vault: a slab from y = 18 to 25 hollowed by tubes at height 17
    float tubed;    // lower vault: a slab from y = 6 to 11 hollowed by the tubes
    float pillars;  // at every x and z that are odd multiples of 5
    float floor;    // floor slab from y = -1.25 to -0.25, and the rails at height 12
    float walls;
    float cut;  // central hall and the trench down to the pool
    float pads;
};

float upperVault(vec3 v) {
    return opSubtraction(tubes(v, vec3(0.0, 11.0, 0.0)),
                         sdBox(v - vec3(0.0, 21.5, 0.0), vec3(25.5, 3.5, 25.5)));
}

float lowerVault(vec3 v) {
    return opSubtraction(tubes(v, vec3(0.0)),
                         sdBox(v - vec3(0.0, 8.5, 0.0), vec3(36.0, 2.5, 36.0)));
}

float pillars(vec3 v) {
    return sdCappedCylinder(vec3(mod(v.x, 10.0) - 5.0, v.y, mod(v.z, 10.0) - 5.0), vec2(0.4, 22.0));
}

float floorAndRails(vec3 v) {
    return min(sdBox(v + vec3(0.0, 0.75, 0.0), vec3(40.0, 0.5, 40.0)),
               min(sdBox(vec3(v.x, v.y - 12.0, abs(v.z) - 5.0), vec3(25.0, 1.0, 0.25)),
                   sdBox(vec3(abs(v.x) - 25.0, v.y - 12.0, v.z), vec3(0.25, 1.0, 5.0))));
}

float arenaWalls(vec3 v) {
    return opSubtraction(sdBox(v, vec3(34.5, 40.0, 34.5)), sdBox(v, vec3(35.5, 18.0, 35.5)));
}

float hallCut(vec3 v) {
    return min(sdBox(v - vec3(0.0, 12.0, 0.0), vec3(24.5, 12.25, 14.5)),
               sdBox(v, vec3(15.0, 35.0, 4.0)));
}

ArenaParts arenaParts(vec3 v) {
    return ArenaParts(upperVault(v), lowerVault(v), pillars(v), floorAndRails(v), arenaWalls(v),
                      hallCut(v), visuals(v));
}

// The pieces joined: pillars melted into the lower vault, that into the upper
// one, floor, rails and walls added, the hall cut out, the pads added.
float arenaVaults(ArenaParts a) {
    return opSmoothUnion(a.upper, opSmoothUnion(a.tubed, a.pillars, 0.5), 0.5);
}

float arenaSolid(ArenaParts a) {
    return min(min(arenaVaults(a), a.floor), a.walls);
}

float arenaHollowed(ArenaParts a) {
    return opSubtraction(a.cut, arenaSolid(a));
}

float arenaFrom(ArenaParts a) {
    return min(arenaHollowed(a), a.pads);
}

float worldSDF1(vec3 v) {
    return arenaFrom(arenaParts(v));
}

// ---- Pool ------------------------------------------------------------------

// Within 4 of the vertical axis, where the blobs may reach.
bool nearPoolAxis(vec3 v) {
    return !(length(v.xz) > 4.0);
}

// The pool away from its axis: the plane, or the axis itself where nearer.
float poolOffAxis(vec3 v) {
    return min(length(v.xz), sdPlane(v, vec4(0.0, 1.0, 0.0, 1.0)));
}

// The plane y = -1 with four blobs melted into it near the vertical axis.
float worldSDF2(vec3 v) {
    float s = sdPlane(v, vec4(0.0, 1.0, 0.0, 1.0));
    float r = length(v.xz);
    if (r > 4.0) {
        return min(r, s);  // as poolOffAxis, with r worked out once
    }
    for (int k = 0; k < 4; k++) {
        s = opSmoothUnion(s, sphereSDF(v, waterpos[k] * vec3(1.0, 10.0, 1.0), 1.0), 0.5);
    }
    return s;
}

// ---- Balls and enemies -----------------------------------------------------

// One enemy centred at c with size parameter z; its face (local +x) turns to
// the camera. Eyeballs appear above z = 0.9, the mouth grows above z = 1.
// X, Y, Z are the rows of its turn (set in main, the same for every step).
float sdEnemy(vec3 v, vec3 c, float z, vec3 X, vec3 Y, vec3 Z) {
    vec3 u = v - c;
    vec3 q = vec3(dot(X, u), dot(Y, u), dot(Z, u));
    vec3 qm = vec3(q.x, q.y, abs(q.z));
    float r = sphereSDF(q, vec3(0.0), min(1.0, z));
    float E = sphereSDF(qm, vec3(0.6, 0.3, 0.4), 0.3);
    float M = sphereSDF(q, vec3(0.6, -0.3, 0.0), 0.4 + max(0.0, z - 1.0));
    r = opSmoothSubtraction(min(E, M), r, 0.1);
    return min(sphereSDF(qm, vec3(0.6, 0.3, 0.4), min(0.1, z - 0.9)), r);
}

// Balls 4..7 and the enemies. An enemy farther than 3 is its bounding
// sphere; the near ones are gathered and shaped in one loop, which the
// software renderer runs as often as the block's pixel with the most needs
// (once, masked, when none has one), not once per enemy. An
// enemy's shape lies within 1 of its centre, so one whose d - 1 is not below
// m (the smallest distance so far) cannot change the result and is skipped.
float enemiesSDF(vec3 v, float m) {
    for (int k = PROJECTILE_OFFSET; k < PROJECTILE_OFFSET + 4; k++) {
        m = min(m, sphereSDF(v, balls[k].position.xyz, balls[k].position.w));
    }
    uint near = 0u;
    for (int k = 0; k < NR_ENEMIES; k++) {
        float d = length(v - enemies[k].position.xyz);
        if (d > 3.0) {
            m = min(m, d - 2.0);  // bounding sphere while far away
        } else if (d - 1.0 < m) {
            near |= 1u << k;
        }
    }
    while (near != 0u) {
        int k = findLSB(near);
        near &= near - 1u;
        m = min(m, sdEnemy(v, enemies[k].position.xyz, enemies[k].position.w, enemyX[k], enemyY[k],
                           enemyZ[k]));
    }
    return m;
}

// The player's shots, balls 1..3.
float playerShots(vec3 v, float m) {
    for (int k = 1; k < PROJECTILE_OFFSET; k++) {
        m = min(m, sphereSDF(v, balls[k].position.xyz, 0.5));
    }
    return m;
}

float worldSDF3(vec3 v, float m) {
    return enemiesSDF(v, playerShots(v, m));
}

// ---- View models -----------------------------------------------------------

// Weapon frame: 0.6 ahead, 0.4 below and 0.35 to the right of the eye,
// following the swaying aim and tilted up by the kick.
vec3 weaponFrame(vec3 v) {
    vec3 u = v - eye;
    return vec3(dot(gunX, u), dot(gunY, u), dot(gunZ, u)) + gunOffset;
}

// Ball gun: two touching barrels along local x.
float sdGun1(vec3 v) {
    vec3 q = weaponFrame(v);
    return sdCappedCylinder(vec3(q.y, q.x, abs(q.z) - 0.1), vec2(0.1, 0.5));
}

// Laser gun: a spinning disc merged with a barrel, and two thin prongs.
float sdGun2(vec3 v) {
    vec3 u = v - eye;
    vec3 q = vec3(dot(gunX, u), dot(gun2Y, u), dot(gun2Z, u)) + gun2Offset;
    float d = opSmoothUnion(sdCappedCylinder(vec3(q.y, q.x, q.z), vec2(0.15, 0.05)),
                            sdCappedCylinder(vec3(q.y, q.x - 0.3, q.z), vec2(0.1, 0.3)), 0.1);
    d = min(d, sdVerticalCapsule(vec3(q.y + 0.15, q.x + 0.2, q.z), 0.2, 0.025));
    d = min(d, sdVerticalCapsule(vec3(q.y - 0.15, q.x + 0.2, q.z), 0.2, 0.025));
    return d;
}

// The beam, 15 units ahead of the laser gun; only while the laser fires.
float sdLaser(vec3 v) {
    if (!laserOn) {
        return 100.0;
    }
    vec3 q = weaponFrame(v);
    return sdCapsule(q, vec3(0.5, 0.0, 0.0), vec3(-15.0, 0.0, 0.0) + 0.2 * laserWoggle, 0.03);
}

// The two energy pickups.
float pickups(vec3 v) {
    return min(sphereSDF(v, vec3(20.0, 1.5, 0.0), fpar[1].w),
               sphereSDF(v, vec3(-20.0, 1.5, 0.0), 0.4 * fpar[2].w));
}

// The energy rod across the view (length 0.8 at full energy).
float rod(vec3 v) {
    vec3 u = v - eye;
    vec3 q = vec3(dot(rodX, u), dot(rodY, u), dot(rodZ, u)) + rodOffset;
    return sdCappedCylinder(vec3(q.x, q.z, q.y), vec2(0.007, 0.4 * fpar[3].w));
}

float sdZentrel(vec3 v) {
    return min(pickups(v), rod(v));
}

float viewmodelSDFReflective(vec3 v) {
    return fpar[3].x > 0.5 ? sdGun1(v) : sdGun2(v);
}

// ---- Whole world -----------------------------------------------------------

// Only the arena and the pool cast shadows.
float shadowSDF(vec3 v) {
    return min(worldSDF1(v), worldSDF2(v));
}

