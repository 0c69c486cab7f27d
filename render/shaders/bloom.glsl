#version 440
// Bloom line sums for the post pass. The bloom adds to each window pixel the
// bright part (the excess over 0.7) of 39 scene taps along its row and 39
// along its column, one window pixel apart, weighted 0.01 (20 - |i|) for tap
// i. The row pass writes, for every window column and scene row, the sum
// along that row; the column pass, for every scene column and window row, the
// sum along that column. When the scene image is smaller than the window, a
// run of neighbouring taps lands on the same scene texel, so each texel is
// read once and its bright part taken once, with the summed weight of its run
// worked out in closed form. Taps past an edge wrap around, as the scene
// image's repeat wrapping makes them.

// fpar[0] = (0 along rows or 1 along columns, window pixels along the line);
// the rest is not read here.
layout(location = 0) uniform vec4 fpar[4];
uniform sampler2D inputTexture;  // the scene image, nearest filtering, unit 0

layout(location = 0) out vec4 color;

const float BRIGHT_THRESHOLD = 0.7;
const float REACH = 19.0;  // taps each way with a weight above 0
// The sums are stored divided by the post pass's 5 and by this, the largest
// such value (weights summing to 4 times a bright part of at most 0.3, over
// 5), so that they fill the target's range.
const float BLOOM_STORE_SCALE = 0.24;

// Sum of the weights of taps -19 .. m - 1, for m in -19 .. 20 (0 .. 4).
float weight_below(float m) {
    return m <= 0.0 ? 0.005 * (19.0 + m) * (20.0 + m) : 4.0 - 0.005 * (20.0 - m) * (21.0 - m);
}

vec4 bright(vec2 at) {
    return max(vec4(0.0), texture(inputTexture, at) - BRIGHT_THRESHOLD);
}

void main() {
    bool columns = fpar[0].x > 0.5;
    float pixels = fpar[0].y;
    vec2 image = vec2(textureSize(inputTexture, 0));
    float texels = columns ? image.y : image.x;
    // The window pixel's centre along the line, in window pixels, and the
    // centre of the scene texel line it sums, as a texture coordinate.
    float x = columns ? gl_FragCoord.y : gl_FragCoord.x;
    float line = columns ? gl_FragCoord.x / image.x : gl_FragCoord.y / image.y;

    vec4 sum = vec4(0.0);
    if (texels == pixels) {
        // One texel per tap: the 39 weights as they are.
        for (int i = 0; i < 39; i++) {
            float u = (x - REACH + float(i)) / texels;
            sum += 0.01 * (20.0 - abs(float(i) - REACH)) * bright(columns ? vec2(line, u) : vec2(u, line));
        }
    } else {
        // Tap i reads texel floor((x + i) texels / pixels); texel t takes the
        // taps from m(t) to m(t + 1) - 1, m(t) = ceil(t pixels / texels - x).
        float pixels_per_texel = pixels / texels;
        float t = floor((x - REACH) / pixels_per_texel);
        float from = -REACH;
        float below = 0.0;  // weight_below(from)
        // At most 41 texels (39 taps, and a texel of weight 0 at each end
        // where rounding puts one).
        for (int n = 0; n < 41 && from < REACH + 1.0; n++) {
            from = clamp(ceil((t + 1.0) * pixels_per_texel - x), -REACH, REACH + 1.0);
            float next = weight_below(from);
            float u = (t + 0.5) / texels;
            sum += (next - below) * bright(columns ? vec2(line, u) : vec2(u, line));
            below = next;
            t += 1.0;
        }
    }
    color = sum / (5.0 * BLOOM_STORE_SCALE);
}
