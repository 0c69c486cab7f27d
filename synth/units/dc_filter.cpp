#include "synth/units/dc_filter.h"

#include "synth/units/lanes.h"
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

// Up to W filters in the lanes of one vector set; lanes beyond count repeat
// filter 0 on buffer 0 and are not stored.
template <int W>
void render_group(DcFilter* const* dcs, float* const* buffers, int count, int n, float pole) {
    alignas(16) float x1v[W], y1v[W], out[W];
    const float* in[W];
    for (int j = 0; j < W; ++j) {
        const int k = j < count ? j : 0;
        x1v[j] = dcs[k]->x_left;
        y1v[j] = dcs[k]->y_left;
        in[j] = buffers[k];
    }
    const Lanes<W> coef = lanes_all<W>(pole), offset = lanes_all<W>(denormal_offset);
    Lanes<W> x1 = lanes_load<W>(x1v), y1 = lanes_load<W>(y1v);
    for (int i = 0; i < n; ++i) {
        const Lanes<W> x = lanes_gather<W>(in, i);
        Lanes<W> y = (coef * y1 - x1) + x;
        y = (y + offset) - offset;
        x1 = x;
        y1 = y;
        lanes_store<W>(out, y);
        for (int j = 0; j < count; ++j) buffers[j][i] = out[j];
    }
    lanes_store<W>(x1v, x1);
    lanes_store<W>(y1v, y1);
    for (int j = 0; j < count; ++j) {
        dcs[j]->x_left = x1v[j];
        dcs[j]->y_left = y1v[j];
    }
}

// Up to W/2 stereo filters, each side a lane (left in even lanes, right in
// odd ones); lanes beyond 2 * count repeat filter 0 and are not stored.
template <int W>
void render_stereo_group(DcFilter* const* dcs, float* const* buffers, int count, int n,
                         float pole) {
    alignas(16) float x1v[W], y1v[W], out[W];
    const float* in[W];
    for (int j = 0; j < W / 2; ++j) {
        const DcFilter& dc = *dcs[j < count ? j : 0];
        x1v[2 * j] = dc.x_left;
        y1v[2 * j] = dc.y_left;
        x1v[2 * j + 1] = dc.x_right;
        y1v[2 * j + 1] = dc.y_right;
        in[2 * j] = buffers[j < count ? j : 0];
        in[2 * j + 1] = in[2 * j] + 1;
    }
    const Lanes<W> coef = lanes_all<W>(pole), offset = lanes_all<W>(denormal_offset);
    Lanes<W> x1 = lanes_load<W>(x1v), y1 = lanes_load<W>(y1v);
    for (int i = 0; i < n; ++i) {
        const Lanes<W> x = lanes_gather<W>(in, 2 * i);
        Lanes<W> y = (coef * y1 - x1) + x;
        y = (y + offset) - offset;
        x1 = x;
        y1 = y;
        lanes_store<W>(out, y);
        for (int j = 0; j < count; ++j) {
            buffers[j][2 * i] = out[2 * j];
            buffers[j][2 * i + 1] = out[2 * j + 1];
        }
    }
    lanes_store<W>(x1v, x1);
    lanes_store<W>(y1v, y1);
    for (int j = 0; j < count; ++j) {
        dcs[j]->x_left = x1v[2 * j];
        dcs[j]->y_left = y1v[2 * j];
        dcs[j]->x_right = x1v[2 * j + 1];
        dcs[j]->y_right = y1v[2 * j + 1];
    }
}

}  // namespace

void dc_render_mono(DcFilter& dc, const float* in, float* out, int n, const SynthRate& rate) {
    const float coef = rate.dc_coef;
    float x1 = dc.x_left, y1 = dc.y_left;
    for (int i = 0; i < n; ++i) out[i] = dc_step(in[i], x1, y1, coef);
    dc.x_left = x1;
    dc.y_left = y1;
}

void dc_render_stereo(DcFilter& dc, const float* in, float* out, int n, const SynthRate& rate) {
    const float coef = rate.dc_coef;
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

void dc_render_mono_group(DcFilter* const* dcs, float* const* buffers, int count, int n,
                          const SynthRate& rate) {
    // Sixteen lanes (four vectors) where there are enough filters: the
    // recursion's latency leaves room for them.
    for (; count > 16; count -= 16, dcs += 16, buffers += 16) {
        render_group<16>(dcs, buffers, 16, n, rate.dc_coef);
    }
    if (count > 8) return render_group<16>(dcs, buffers, count, n, rate.dc_coef);
    if (count > 4) return render_group<8>(dcs, buffers, count, n, rate.dc_coef);
    if (count > 0) render_group<4>(dcs, buffers, count, n, rate.dc_coef);
}

void dc_render_stereo_group(DcFilter* const* dcs, float* const* buffers, int count, int n,
                            const SynthRate& rate) {
    for (; count > 8; count -= 8, dcs += 8, buffers += 8) {
        render_stereo_group<16>(dcs, buffers, 8, n, rate.dc_coef);
    }
    if (count > 4) return render_stereo_group<16>(dcs, buffers, count, n, rate.dc_coef);
    if (count > 2) return render_stereo_group<8>(dcs, buffers, count, n, rate.dc_coef);
    if (count > 0) render_stereo_group<4>(dcs, buffers, count, n, rate.dc_coef);
}

void dc_reset(DcFilter& dc) {
    dc = DcFilter{};
}
