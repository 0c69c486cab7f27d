// The scene shader's shading (joined after march.glsl): the sky, the sun and
// the dynamic lights, the view ray and its reflection, and main.

// ---- Sky and lights --------------------------------------------------------

vec3 skyColor(vec3 d) {
    float s = abs(d.y);
    vec3 q = d * vec3(2.0, 6.0, 2.0);
    float n = max(0.0, cnoise(q + 0.1 * TIME) + 0.2 * cnoise(5.0 * q + 0.1 * TIME));
    return mix(vec3(0.4, 0.5, 1.0), vec3(0.5, 0.5, 1.0), s) + n * s;
}

// A reflection reaches the image at most 0.8 x 0.8 x 0.8 x 2.1 of its colour
// (the pool's shininess twice, the tint, and 1.1 - dot(N, view)).
#define REFLECTED_WEIGHT 1.1

// The flickering muzzle light, lights[2]; on only above a flicker of 0.1.
// The shadow march is skipped where the light cannot reach the surface.
// scale: the largest weight of this colour in the image.
vec3 dynamicLight(vec3 position, vec3 N, int steps, float scale) {
    float flicker = lights[2].position.w;
    if (flicker <= 0.1) {
        return vec3(0.0);
    }
    vec3 j = flicker * (0.3 * flickerNoise);
    vec3 s = position - lights[2].position.xyz + j;
    float L = length(s);
    float facing = max(0.0, dot(N, -s / pow(L, 1.3)));
    if (L < 50.0 && facing > 0.0) {
        vec3 light =
            lights[2].color.w * lights[2].color.xyz * facing * (1.0 + flicker * flickerNoise.x);
        float weight = scale * max(abs(light.x), max(abs(light.y), abs(light.z)));
        return light * pointShadow(position, s, 60.0, steps, weight);
    }
    return vec3(0.0);
}

// Sunlight on a surface with normal N; no shadow march where the sun cannot reach.
vec3 sunLight(vec3 position, vec3 N, float k, int steps, float scale) {
    float facing = max(0.0, dot(-normalize(sun.position.xyz), N));
    if (facing > 0.0) {
        vec3 light = sun.color.xyz * facing;
        return light * worldShadow(position, -sun.position.xyz, k, steps, scale * light.x);
    }
    return vec3(0.0);
}

// ---- Shading ---------------------------------------------------------------

// One march for the view ray and, where it meets a shiny surface, one for
// the reflected ray, in the same loop: pixels that see no reflection leave it
// after the first pass. The reflected ray gets no fill lights and no further
// reflection, its own ambient directions and softer sun shadows.
vec3 render(vec3 o, vec3 d) {
    vec3 sum = vec3(0.0);
    vec3 weight = vec3(1.0);  // share of this pass's colour in the pixel
    bool primary = true;
    for (int pass = 0; pass < 2; pass++) {
        int steps = primary ? 100 : 50;
        raymarchResult r = worldMarch(o, d, steps);
        if (!r.hit) {
            sum += weight * skyColor(d);
            break;
        }
        vec3 N = r.normal;
        vec3 pos = r.position;
        Material mat = r.material;

        // Tinted three-direction ambient.
        float up = primary ? max(0.0, 1.3 * dot(N, vec3(0.0, 0.7, 0.2)))
                           : max(0.0, dot(N, vec3(0.0, 0.7, 0.7)));
        vec3 col =
            mat.diffuseColor * 0.17 *
            (up + max(0.0, dot(N, vec3(0.0, -0.7, 0.7))) + max(0.0, dot(N, vec3(0.4, 0.3, -0.7)))) *
            vec3(0.7, 0.5, 1.0);

        float scale = primary ? 1.0 : REFLECTED_WEIGHT;
        col += sunLight(pos, N, primary ? 40.0 : 200.0, steps, scale);

        // The two fixed fill lights: no shadow, no falloff, range 50.
        for (int k = 0; k < 2; k++) {
            vec3 s = pos - lights[k].position.xyz;
            float L = length(s);
            if (!primary || L > 50.0) {
                continue;
            }
            col += 0.1 * lights[k].color.xyz * max(0.0, dot(N, -s / L));
        }

        col += dynamicLight(pos, N, steps, scale);

        if (!primary || mat.shininess <= 0.5) {
            sum += weight * (col + mat.emission);
            break;
        }
        // Rippled normal for a living reflection.
        vec3 Nr = normalize(N + vec3(0.08 * cnoise(vec3(pos.x * 0.5, pos.z * 0.5, TIME * 0.4)) +
                                         0.03 * cnoise(vec3(pos.x * 2.0, pos.z * 2.0, TIME)),
                                     0.0, 0.0));
        sum += weight * (col * (1.0 - mat.shininess) + mat.emission);
        weight *= 0.8 * vec3(0.7, 0.9, 1.0) * (1.1 - dot(Nr, normalize(o - pos))) * mat.shininess *
                  mat.shininess;
        o = pos + 0.01 * Nr;
        d = reflect(d, Nr);
        primary = false;
    }
    return sum;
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
    eye = fpar[1].xyz;
    gunDir = normalize(fpar[2].xyz + 0.01 * sin(vec3(TIME * 0.2, TIME * 2.709, TIME * 3.41)));
    frameRows(gunDir, gunDir + vec3(0.0, fpar[3].z, 0.0), gunX, gunY, gunZ);
    gunOffset = vec3(0.6, 0.4, 0.35);
    // The laser gun's spin about local x, folded into the frame.
    float cs = cos(fpar[3].y);
    float sn = sin(fpar[3].y);
    gun2Y = cs * gunY - sn * gunZ;
    gun2Z = sn * gunY + cs * gunZ;
    gun2Offset =
        vec3(gunOffset.x, cs * gunOffset.y - sn * gunOffset.z, sn * gunOffset.y + cs * gunOffset.z);
    frameRows(fpar[2].xyz, fpar[2].xyz, rodX, rodY, rodZ);
    rodOffset = vec3(0.5, -0.35, -0.4 * (1.0 - fpar[3].w));
    // Gun shapes reach 0.65 from their frame's origin, the rod half its length.
    viewReach = max(length(gunOffset) + 0.7, length(rodOffset) + 0.4 * abs(fpar[3].w) + 0.01);

    // Each enemy faces the camera: its frame looks along camera to centre.
    for (int k = 0; k < NR_ENEMIES; k++) {
        facingRows(normalize(enemies[k].position.xyz - eye), enemyX[k], enemyY[k], enemyZ[k]);
    }

    bodyBound();
    laserOn = !(fpar[3].x > 0.5 || lights[2].color.w < 1.0);
    flickerNoise = vec3(cnoise(vec3(TIME * 100.0)), cnoise(vec3(TIME * 100.0 * 200.0)),
                        cnoise(vec3(TIME * 100.0 + 100.0)));
    laserWoggle = flickerNoise * vec3(0.3, 0.3, 1.0);
    for (int k = 0; k < 4; k++) {
        waterpos[k] =
            vec3(cnoise(vec3(float(k), TIME * 0.4, 0.0)), cnoise(vec3(float(k), TIME * 0.4, 10.0)),
                 cnoise(vec3(float(k), TIME * 0.4, 20.0)));
    }
    Camera cam = getCam();
    color = vec4(render(cam.position, cam.rayDir), 1.0);
}
