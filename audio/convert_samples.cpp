/*
 * Scales each float by a gain, then rounds and clamps it into a 16-bit sample, so tools and the
 * stream convert identically.
 */
#include "audio/convert_samples.h"

#include <cmath>

const float* convert_samples(std::int16_t* dst, std::uint32_t bytes, const float* src,
                             float scale) {
    // Two bytes per sample; an odd byte count drops its last byte.
    const std::uint32_t count = bytes / 2;
    for (std::uint32_t i = 0; i < count; ++i) {
        const float v = src[i] * scale;
        std::int32_t s;
        // E.g. 1.0 at scale 32768 gives 32768, clamped to 32600.
        if (v >= static_cast<float>(STREAM_CLAMP)) {
            s = STREAM_CLAMP;
        } else if (v <= -static_cast<float>(STREAM_CLAMP)) {
            s = -STREAM_CLAMP;
        } else if (v == v) {
            s = static_cast<std::int32_t>(std::nearbyint(v));  // halves to even
        } else {
            s = 0;  // NaN
        }
        dst[i] = static_cast<std::int16_t>(s);
    }
    // Lets the caller continue into a second region from where this one stopped.
    return src + count;
}
