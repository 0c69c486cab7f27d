// Loudness of stereo audio after EBU R128 / ITU-R BS.1770, measured with
// libebur128: integrated loudness, loudness range, sample peak and true peak.
// A build without the library (the Windows build) has the same calls, which
// then measure nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct LoudnessMeter {
    void* state;  // the library's ebur128_state
};

struct Loudness {
    double integrated;   // LUFS; -inf for silence
    double range;        // LU
    double sample_peak;  // linear, 1 = full scale
    double true_peak;    // linear, 4x oversampled estimate
};

// False in a build without libebur128: every other call then fails.
bool loudness_available();
// False when the library cannot measure at this rate.
bool loudness_open(LoudnessMeter* meter, std::uint32_t rate);
// Interleaved stereo frames, full scale ±1.
bool loudness_add(LoudnessMeter* meter, const double* frames, std::size_t count);
bool loudness_result(LoudnessMeter* meter, Loudness* out);
void loudness_close(LoudnessMeter* meter);
