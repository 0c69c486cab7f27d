// Formant synthesis of the speech voice: resonator coefficients, the target
// coefficient set of a pair of frames, and the noise source.
#pragma once

#include <bit>
#include <cstdint>

inline constexpr int SPEECH_RESONATORS = 7;

// One resonator's coefficients: y = k0 x + k1 y1 + k2 y2.
struct SpeechTriple {
    float k0, k1, k2;
};

// Everything the formant filter glides per sample: 25 numbers.
struct SpeechCoefs {
    // 0 nasal, 1..3 first to third formant, 4..6 the fixed 3200, 4000 and 6000 Hz formants
    SpeechTriple res[SPEECH_RESONATORS];
    float voicing;     // gain of the instrument signal
    float aspiration;  // noise into the voiced excitation
    float frication;   // noise into the differentiated excitation
    float bypass;      // differentiated excitation straight to the output
};
inline constexpr int SPEECH_COEF_COUNT = 25;
static_assert(sizeof(SpeechCoefs) == SPEECH_COEF_COUNT * sizeof(float));

// Last two outputs of one resonator.
struct SpeechResonator {
    float y1, y2;
};

// Per-rate constants of one speech voice.
struct SpeechRate {
    float angle_factor;   // 2 pi / sample rate: radians per Hz
    float radius_factor;  // -pi / sample rate: pole radius exponent per Hz of bandwidth
};

// The constants for a sample rate in Hz; 44100 Hz for a rate of 0.
SpeechRate speech_rate(uint32_t sample_rate);

// Coefficients of the output resonator (12000 Hz, bandwidth 4000 Hz, gain 2).
SpeechTriple speech_output_coefs(const SpeechRate& rate);

// Coefficients of a resonator at frequency f (Hz) with bandwidth w (Hz) whose
// gain at 0 Hz is g.
SpeechTriple speech_resonator_coefs(float f, float w, float g, const SpeechRate& rate);

// Level in steps of about 1 dB (70 = unity) to a gain: 2^((level - 70) / 6).
float speech_level_gain(float level);

// Target set from frame values cur and source (19 columns each) with weight u
// in [0, 1]: every value is cur + (source - cur) * u; frequencies are
// multiplied by scale.
void speech_formant_targets(SpeechCoefs* out, const int16_t* cur, const int16_t* source, float u,
                            float scale, const SpeechRate& rate);

// One value of the low-passed noise source, within (-1, 1); advances the
// generator state and the noise filter state.
inline float speech_noise(uint32_t* state, float* filter) {
    *state = *state * 196314165u + 907633515u;
    const float white = std::bit_cast<float>((*state >> 9) | 0x40000000u) - 3.0f;  // [-1, 1)
    *filter = white + 0.75f * *filter;
    return 0.25f * *filter;
}
