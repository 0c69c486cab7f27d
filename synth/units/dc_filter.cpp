#include "synth/units/dc_filter.h"

#include "synth/units/numeric.h"

namespace {

// y = x - x1 + dc_coef * y1. Adding and removing the offset flushes
// magnitudes below about 2^-42 to exactly zero, so a decayed tail never
// reaches subnormal numbers.
inline float dc_step(float x, float& x1, float& y1, float coef) {
    float y = (coef * y1 - x1) + x;
    y = (y + denormal_offset) - denormal_offset;
    x1 = x;
    y1 = y;
    return y;
}

// Count filters sample by sample.
template <int Count>
void render_group(DcFilter* const* dcs, float* const* buffers, int n) {
    const float coef = dc_coef;
    float x1[Count], y1[Count];
    for (int j = 0; j < Count; ++j) {
        x1[j] = dcs[j]->x_left;
        y1[j] = dcs[j]->y_left;
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < Count; ++j) buffers[j][i] = dc_step(buffers[j][i], x1[j], y1[j], coef);
    }
    for (int j = 0; j < Count; ++j) {
        dcs[j]->x_left = x1[j];
        dcs[j]->y_left = y1[j];
    }
}

}  // namespace

void dc_render_mono(DcFilter& dc, const float* in, float* out, int n) {
    const float coef = dc_coef;
    float x1 = dc.x_left, y1 = dc.y_left;
    for (int i = 0; i < n; ++i) out[i] = dc_step(in[i], x1, y1, coef);
    dc.x_left = x1;
    dc.y_left = y1;
}

void dc_render_stereo(DcFilter& dc, const float* in, float* out, int n) {
    const float coef = dc_coef;
    float xl = dc.x_left, yl = dc.y_left, xr = dc.x_right, yr = dc.y_right;
    for (int i = 0; i < n; ++i) {
        out[2 * i] = dc_step(in[2 * i], xl, yl, coef);
        out[2 * i + 1] = dc_step(in[2 * i + 1], xr, yr, coef);
    }
    dc.x_left = xl;
    dc.y_left = yl;
    dc.x_right = xr;
    dc.y_right = yr;
}

void dc_render_mono_group(DcFilter* const* dcs, float* const* buffers, int count, int n) {
    switch (count) {
        case 1:
            return render_group<1>(dcs, buffers, n);
        case 2:
            return render_group<2>(dcs, buffers, n);
        case 3:
            return render_group<3>(dcs, buffers, n);
        case 4:
            return render_group<4>(dcs, buffers, n);
        default:
            for (int j = 0; j < count; ++j) dc_render_mono(*dcs[j], buffers[j], buffers[j], n);
    }
}

void dc_reset(DcFilter& dc) {
    dc = DcFilter{};
}
