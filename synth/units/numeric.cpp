#include "synth/units/numeric.h"

// 44100 Hz values, so that units work before the engine sets its rate.
float pitch_base = 12740060.0f;  // 261.6255798 * 2^31 / 44100, rounded to float
float rate_scale = 1.0f;
float boost_sin = 0.0213697515f;  // sin(2*pi*150/44100)
float boost_cos = 0.999771655f;   // cos(2*pi*150/44100)
float dc_coef = 0.997142851f;     // 1 - 126/44100
int block_length = 128;
float inv_block_length = 1.0f / 128.0f;

bool synth_rate_constants(uint32_t sr) {
    if (sr == 0 || sr > static_cast<uint32_t>(SYNTH_MAX_SAMPLE_RATE)) return false;
    const float rate = static_cast<float>(sr);
    const int length = nearest(128.0f * rate / 44100.0f + 0.5f);
    if (length < 1 || length > SYNTH_MAX_BLOCK_LENGTH) return false;

    pitch_base = 261.6255798339844f * 2147483648.0f / rate;
    rate_scale = 44100.0f / rate;
    const double w = 2.0 * 3.14159265358979323846 * 150.0 / static_cast<double>(sr);
    boost_sin = static_cast<float>(std::sin(w));
    boost_cos = static_cast<float>(std::cos(w));
    dc_coef = 1.0f - 126.0f / rate;
    block_length = length;
    inv_block_length = 1.0f / static_cast<float>(length);
    return true;
}

FpModeGuard::FpModeGuard() {
    std::feholdexcept(&saved);  // saves, clears the flags, masks every exception
    std::fesetround(FE_TONEAREST);
}

FpModeGuard::~FpModeGuard() {
    std::fesetenv(&saved);  // the caller's mode and flags, as they were
}
