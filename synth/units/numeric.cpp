/*
 * Derives the per-rate constants once, or rejects the rate before writing anything. synth_rate
 * falls back to 44100 Hz. FpModeGuard wraps the engine's entry points in a known floating-point
 * mode.
 */
#include "synth/units/numeric.h"

bool synth_rate_init(SynthRate& r, uint32_t sr) {
    if (sr == 0 || sr > static_cast<uint32_t>(SYNTH_MAX_SAMPLE_RATE)) return false;
    const float rate = static_cast<float>(sr);
    // 48000 Hz gives 139.32 + 0.5, which rounds to 140. 44100 Hz gives 128.5, which ties to even
    // at 128.
    const int length = nearest(128.0f * rate / 44100.0f + 0.5f);
    if (length < 1 || length > SYNTH_MAX_BLOCK_LENGTH) return false;

    r.pitch_base = 261.6255798339844f * 2147483648.0f / rate;
    r.rate_scale = 44100.0f / rate;
    const double w = 2.0 * 3.14159265358979323846 * 150.0 / static_cast<double>(sr);
    r.boost_sin = static_cast<float>(std::sin(w));
    r.boost_cos = static_cast<float>(std::cos(w));
    r.dc_coef = 1.0f - 126.0f / rate;
    r.block_length = length;
    r.inv_block_length = 1.0f / static_cast<float>(length);
    return true;
}

SynthRate synth_rate(uint32_t sr) {
    SynthRate r{};
    if (!synth_rate_init(r, sr)) synth_rate_init(r, 44100);
    return r;
}

FpModeGuard::FpModeGuard() {
    std::feholdexcept(&saved);  // saves, clears the flags, masks every exception
    std::fesetround(FE_TONEAREST);
}

FpModeGuard::~FpModeGuard() {
    std::fesetenv(&saved);  // the caller's mode and flags, as they were
}
