// Resonator coefficients and target sets of the speech voice's formant filter.
#include "synth/speech/speech_formant.h"

#include <cmath>

#include "synth/speech/speech_tables.h"
#include "synth/units/numeric.h"

namespace {

constexpr double speech_pi = 3.14159265358979323846;
// Used when the sample rate given is 0, which keeps the divisions in speech_rate away from zero.
constexpr float default_rate = 44100.0f;

// Fixed formants: frequency and bandwidth in Hz.
constexpr float f4_freq = 3200.0f, f4_width = 200.0f;
constexpr float f5_freq = 4000.0f, f5_width = 500.0f;
constexpr float f6_freq = 6000.0f, f6_width = 800.0f;
constexpr float nasal_width = 100.0f;

// The output resonator's frequency and bandwidth in Hz; its gain of 2 is the response at 0 Hz, as
// speech_resonator_coefs sets k0.
constexpr float out_freq = 12000.0f, out_width = 4000.0f, out_gain = 2.0f;

}  // namespace

SpeechRate speech_rate(uint32_t sample_rate) {
    // Each factor is computed in double and rounded once; at 44100 Hz the angle factor is about
    // 1.42e-4 radians per Hz.
    const double sr = sample_rate == 0 ? default_rate : static_cast<double>(sample_rate);
    return SpeechRate{static_cast<float>(2.0 * speech_pi / sr),
                      static_cast<float>(-speech_pi / sr)};
}

SpeechTriple speech_output_coefs(const SpeechRate& rate) {
    return speech_resonator_coefs(out_freq, out_width, out_gain, rate);
}

// exp and cos in double, rounded once: the float functions of the C runtimes
// differ in the last bit for some arguments, so the voice would not sound
// bit for bit the same on every system.
SpeechTriple speech_resonator_coefs(float f, float w, float g, const SpeechRate& rate) {
    // Pole radius exp(-pi w / rate): at 44100 Hz a 100 Hz bandwidth gives about 0.9929, and any
    // positive w keeps it below 1.
    const auto r = static_cast<float>(std::exp(double(w * rate.radius_factor)));
    SpeechTriple t;
    // With k2 = -r squared, this places the two poles at radius r and at plus or minus the
    // formant's angle.
    t.k1 = 2.0f * r * static_cast<float>(std::cos(double(f * rate.angle_factor)));
    t.k2 = -r * r;
    // At 0 Hz the output settles at k0 x / (1 - k1 - k2), so this k0 makes that response exactly
    // g.
    t.k0 = g * (1.0f - t.k1 - t.k2);
    return t;
}

float speech_level_gain(float level) {
    // Level 70 gives 1, 76 gives 2 and 64 gives 0.5.
    return synth_exp2((level - 70.0f) * (1.0f / 6.0f));
}

void speech_formant_targets(SpeechCoefs* out, const int16_t* cur, const int16_t* source, float u,
                            float scale, const SpeechRate& rate) {
    float v[SPEECH_FRAME_COLUMNS];
    for (int c = 0; c < SPEECH_FRAME_COLUMNS; ++c) {
        const float a = cur[c];
        // Linear blend per column: cur 500, source 700 and u 0.25 give 550; u 0 keeps cur and u 1
        // reaches source.
        v[c] = a + (static_cast<float>(source[c]) - a) * u;
    }
    // Converted once because the 4000 and 6000 Hz resonators share this level.
    const float a56 = speech_level_gain(v[speech_a56]);
    out->res[0] = speech_resonator_coefs(v[speech_fn] * scale, nasal_width,
                                         speech_level_gain(v[speech_an]), rate);
    out->res[1] = speech_resonator_coefs(v[speech_f1] * scale, v[speech_b1],
                                         speech_level_gain(v[speech_a1]), rate);
    out->res[2] = speech_resonator_coefs(v[speech_f2] * scale, v[speech_b2],
                                         speech_level_gain(v[speech_a2]), rate);
    out->res[3] = speech_resonator_coefs(v[speech_f3] * scale, v[speech_b3],
                                         speech_level_gain(v[speech_a3]), rate);
    // The fixed formants move only with scale, and their bandwidths stay constant.
    out->res[4] =
        speech_resonator_coefs(f4_freq * scale, f4_width, speech_level_gain(v[speech_a4]), rate);
    out->res[5] = speech_resonator_coefs(f5_freq * scale, f5_width, a56, rate);
    out->res[6] = speech_resonator_coefs(f6_freq * scale, f6_width, a56, rate);
    out->voicing = speech_level_gain(v[speech_av]);
    out->aspiration = speech_level_gain(v[speech_ah]);
    out->frication = speech_level_gain(v[speech_af]);
    out->bypass = speech_level_gain(v[speech_ab]);
}
