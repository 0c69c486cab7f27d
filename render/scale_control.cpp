#include "render/scale_control.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kSmoothing = 0.2f;  // share of a new median taken into the estimate

float level_scale(int level) {
    return SCALE_CONTROL_MIN + static_cast<float>(level) * SCALE_CONTROL_STEP;
}

float median(const ScaleControl& c) {
    // Insertion sort of at most five values.
    float v[SCALE_CONTROL_WINDOW] = {};
    const int n = c.window_count;
    for (int i = 0; i < n; ++i) {
        int j = i;
        for (; j > 0 && v[j - 1] > c.window[i]; --j) v[j] = v[j - 1];
        v[j] = c.window[i];
    }
    return n % 2 ? v[n / 2] : 0.5f * (v[n / 2 - 1] + v[n / 2]);
}

float predicted_ms(const ScaleControl& c, int level) {
    const float s = level_scale(level);
    return c.cost_ms * s * s;
}

// Up only when the whole wait since the last change showed room: the
// highest estimate of that time, at the given level.
float peak_ms_at(const ScaleControl& c, int level) {
    const float s = level_scale(level);
    return c.peak_ms * s * s;
}

// The highest level whose predicted time is within the aim, at least 0.
int level_for_aim(const ScaleControl& c) {
    int level = SCALE_CONTROL_LEVELS - 1;
    while (level > 0 && predicted_ms(c, level) > SCALE_CONTROL_AIM * c.budget_ms) --level;
    return level;
}

}  // namespace

void scale_control_init(ScaleControl& c, float start_scale, float frame_ms) {
    c = ScaleControl{};
    c.budget_ms = SCALE_CONTROL_SCENE_SHARE * frame_ms;
    const float steps = (start_scale - SCALE_CONTROL_MIN) / SCALE_CONTROL_STEP;
    c.level = std::isfinite(steps)
                  ? std::clamp(static_cast<int>(std::lround(steps)), 0, SCALE_CONTROL_LEVELS - 1)
                  : SCALE_CONTROL_LEVELS - 1;
    c.cost_ms = -1.0f;
}

float scale_control_scale(const ScaleControl& c) {
    return level_scale(c.level);
}

bool scale_control_update(ScaleControl& c, float gpu_ms, float drawn_scale) {
    if (!(gpu_ms > 0.0f) || !std::isfinite(gpu_ms) || !(drawn_scale > 0.0f) ||
        !std::isfinite(drawn_scale)) {
        return false;
    }
    // The pass costs about the same per pixel at every scale.
    const bool filling = c.window_count < SCALE_CONTROL_WINDOW;
    c.window[c.window_next] = gpu_ms / (drawn_scale * drawn_scale);
    c.window_next = (c.window_next + 1) % SCALE_CONTROL_WINDOW;
    c.window_count = std::min(c.window_count + 1, SCALE_CONTROL_WINDOW);
    // Until the window has been filled the estimate is its median, so that the
    // first frames (which build shaders and caches) weigh no more than others.
    const float m = median(c);
    c.cost_ms = filling ? m : c.cost_ms + kSmoothing * (m - c.cost_ms);
    c.peak_ms = c.since_change == 0 ? c.cost_ms : std::max(c.peak_ms, c.cost_ms);
    ++c.since_change;

    int next = c.level;
    if (predicted_ms(c, c.level) > c.budget_ms) {
        if (c.since_change >= SCALE_CONTROL_DOWN_WAIT) next = std::min(level_for_aim(c), c.level);
    } else if (c.since_change >= SCALE_CONTROL_UP_WAIT && c.level + 1 < SCALE_CONTROL_LEVELS &&
               peak_ms_at(c, c.level + 1) <= SCALE_CONTROL_AIM * c.budget_ms) {
        next = c.level + 1;
    }
    if (next == c.level) return false;
    c.level = next;
    c.since_change = 0;
    return true;
}
