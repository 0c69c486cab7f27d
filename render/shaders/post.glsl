#version 440
// Post pass: shows the scene image in the window with a cross-shaped bloom,
// the crosshair ring, the segmented kill bar along the top and, from 25
// kills on, the pulsing letters W, I, N.

// fpar[0] = (time s, image width, image height, kill count); the rest is not
// read here.
layout(location = 0) uniform vec4 fpar[4];
uniform sampler2D inputTexture;  // the scene image, texture unit 0
// The bloom's sums along rows (window columns by scene rows) and along
// columns (scene columns by window rows), from bloom.glsl.
layout(binding = 1) uniform sampler2D rowBloom;
layout(binding = 2) uniform sampler2D columnBloom;

in vec2 p;  // -1..1 across the viewport
layout(location = 0) out vec4 color;

#define resolution fpar[0].yz

const float BLOOM_STORE_SCALE = 0.24;  // as in bloom.glsl
const vec4 HIGHLIGHT = vec4(0.3, 1.0, 0.15, 1.0);
const float RING_RADIUS = 6.0;  // pixels
const float BAR_PITCH = 0.04;   // of the screen width per kill
const float WIN_COUNT = 25.0;
const vec4 LETTER_COLOR = vec4(0.2, 1.0, 0.2, 1.0);

// 1 when q lies strictly inside the rectangle lo..hi, else 0.
float bounds(vec2 q, vec2 lo, vec2 hi) {
    return (q.x > lo.x && q.x < hi.x && q.y > lo.y && q.y < hi.y) ? 1.0 : 0.0;
}

// Letters in their own coordinates (the caller mirrors both axes).
float LW(vec2 q) {
    return bounds(q, vec2(0.47, 0.52), vec2(0.53, 0.53)) + bounds(q, vec2(0.47, 0.47), vec2(0.48, 0.52)) +
           bounds(q, vec2(0.495, 0.49), vec2(0.505, 0.52)) + bounds(q, vec2(0.52, 0.47), vec2(0.53, 0.52));
}

float LI(vec2 q) {
    return bounds(q, vec2(0.495, 0.47), vec2(0.505, 0.53)) + bounds(q, vec2(0.48, 0.47), vec2(0.52, 0.48)) +
           bounds(q, vec2(0.48, 0.52), vec2(0.52, 0.53));
}

float LN(vec2 q) {
    float f = bounds(q, vec2(0.48, 0.47), vec2(0.49, 0.53)) + bounds(q, vec2(0.51, 0.47), vec2(0.52, 0.53));
    vec2 d = vec2(q.x + (q.y - 0.5) / 2.0, q.y);  // sheared for the diagonal
    return f + bounds(d, vec2(0.495, 0.47), vec2(0.505, 0.53));
}

void main() {
    vec2 v = 0.5 * p + 0.5;
    color = max(vec4(0.0), texture(inputTexture, v));

    // Bloom: weights fall linearly from 0.2 at the centre to 0 at +-20 and
    // sum to 4 per direction; taps past an edge wrap around. The two line
    // sums come from the bloom passes (bloom.glsl), stored over 5 and scaled.
    color += (texture(rowBloom, v) + texture(columnBloom, v)) * BLOOM_STORE_SCALE;

    // Crosshair ring around pixel (540, 360) from the lower left.
    if (abs(distance(gl_FragCoord.xy, resolution / 2.0) - RING_RADIUS) < 1.0) {
        color = HIGHLIGHT;
    }

    // Kill bar: one lit half-segment per kill along the top 3 % of the screen.
    float n = fpar[0].w;
    if (v.x < n * BAR_PITCH && mod(v.x, BAR_PITCH) > BAR_PITCH / 2.0 && v.y > 0.97) {
        color = HIGHLIGHT;
    }

    if (n >= WIN_COUNT) {
        vec2 u = vec2(1.0) - v;
        float f = LW(u - vec2(0.1, 0.0)) + LI(u) + LN(u + vec2(0.1, 0.0));
        f = min(1.0, f);
        if (f > 0.0) {
            color += LETTER_COLOR * (sin(5.0 * fpar[0].x) / 2.0 + 0.5);  // pulse, 5 rad/s
        }
    }
}
