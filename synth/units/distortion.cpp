#include "synth/units/distortion.h"

#include <algorithm>
#include <cmath>

#include "synth/units/numeric.h"

void dist_setup(Distortion& dist, const float* params) {
    dist.mode = nearest(params[0]);
    dist.input_gain = synth_exp2((params[1] - 32.0f) * 0.0625f);
    const float a = params[2];
    const float b = params[3];
    const int32_t m = dist.mode & 15;
    switch (m) {
        case dist_off:
            break;
        case dist_overdrive:
        case dist_clip:
            // Overdrive: an input of amplitude 1 leaves at about A/128. The
            // arctangent in double, rounded once, is the same on every C runtime.
            dist.out_scale =
                m == dist_overdrive
                    ? (a / 128.0f) / static_cast<float>(std::atan(double(dist.input_gain)))
                    : a / 128.0f;
            dist.bias = (b - 64.0f) / 64.0f * dist.input_gain;
            break;
        case dist_bitcrush: {
            const float c = 256.0f * a + 1.0f;
            dist.crush_mul = nearest(c);
            dist.crush_scale = dist.input_gain * 32768.0f / c;
            dist.crush_mask = nearest(b) * 512;  // bits 9..15 of the 16-bit value
            break;
        }
        case dist_decimate:
            // A = 64 takes a new value every 32 samples; A = 128 converts 2^31
            // out of range and doubles to a step of 0, freezing the output.
            dist.decim_step = 2u * static_cast<uint32_t>(nearest(
                                       2147483648.0f * synth_exp2(10.0f * (a / 128.0f - 1.0f))));
            break;
        default: {
            const float filter_params[3] = {static_cast<float>(m - 4), a, b};
            filter_setup(dist.filter[0], filter_params);
            filter_setup(dist.filter[1], filter_params);
            break;
        }
    }
}

void dist_reset(Distortion& dist) {
    dist.decim_counter = 0;
    dist.hold_left = 0.0f;
    dist.hold_right = 0.0f;
    filter_reset(dist.filter[0]);
    filter_reset(dist.filter[1]);
}

namespace {

// The memoryless modes 0..3 on count consecutive values.
void shape(const Distortion& dist, float* buffer, int count) {
    const float gain = dist.input_gain;
    switch (dist.mode & 15) {
        case dist_overdrive: {
            const float bias = dist.bias, scale = dist.out_scale;
            for (int i = 0; i < count; ++i) buffer[i] = fast_atan(buffer[i] * gain + bias) * scale;
            break;
        }
        case dist_clip: {
            const float bias = dist.bias, scale = dist.out_scale;
            for (int i = 0; i < count; ++i) {
                buffer[i] = std::min(std::max(buffer[i] * gain + bias, -1.0f), 1.0f) * scale;
            }
            break;
        }
        case dist_bitcrush: {
            const float scale = dist.crush_scale;
            const uint32_t mul = static_cast<uint32_t>(dist.crush_mul);
            for (int i = 0; i < count; ++i) {
                // 32-bit product, wrapping as the integer unit does.
                const uint32_t product = static_cast<uint32_t>(nearest(buffer[i] * scale)) * mul;
                int32_t v = std::clamp(static_cast<int32_t>(product), -32767, 32767);
                v ^= dist.crush_mask;
                buffer[i] = static_cast<float>(v) * 3.0517578125e-5f;  // 2^-15
            }
            break;
        }
        default:
            break;  // off
    }
}

}  // namespace

void dist_render_mono(Distortion& dist, float* buffer, int n) {
    const int32_t m = dist.mode & 15;
    if (m < dist_decimate) {
        shape(dist, buffer, n);
    } else if (m == dist_decimate) {
        uint32_t counter = dist.decim_counter;
        const uint32_t step = dist.decim_step;
        float hold = dist.hold_left;
        for (int i = 0; i < n; ++i) {
            const uint32_t next = counter + step;
            if (next < counter) hold = buffer[i];  // the step wrapped
            counter = next;
            buffer[i] = hold;
        }
        dist.decim_counter = counter;
        dist.hold_left = hold;
    } else {
        dist.filter[0].stride = 1;
        filter_render(dist.filter[0], buffer, buffer, n);
    }
}

void dist_render_stereo(Distortion& dist, float* buffer, int n) {
    const int32_t m = dist.mode & 15;
    if (m < dist_decimate) {
        shape(dist, buffer, 2 * n);
    } else if (m == dist_decimate) {
        uint32_t counter = dist.decim_counter;
        const uint32_t step = dist.decim_step;
        float hold_left = dist.hold_left, hold_right = dist.hold_right;
        for (int i = 0; i < n; ++i) {
            const uint32_t next = counter + step;
            if (next < counter) {
                hold_left = buffer[2 * i];
                hold_right = buffer[2 * i + 1];
            }
            counter = next;
            buffer[2 * i] = hold_left;
            buffer[2 * i + 1] = hold_right;
        }
        dist.decim_counter = counter;
        dist.hold_left = hold_left;
        dist.hold_right = hold_right;
    } else if (m < 10) {
        // Filter modes 1..5: each side through its own filter.
        dist.filter[0].stride = 2;
        dist.filter[1].stride = 2;
        filter_render(dist.filter[0], buffer, buffer, n);
        filter_render(dist.filter[1], buffer + 1, buffer + 1, n);
    } else {
        // Modes 10..15: one filter state over the interleaved values, the two
        // sides alternating through it.
        dist.filter[0].stride = 1;
        filter_render(dist.filter[0], buffer, buffer, 2 * n);
    }
}
