/*
 * Measures stereo loudness through libebur128, kept behind the opaque LoudnessMeter handle.
 * loudness_open creates a two-channel state for integrated loudness, range, sample peak and true
 * peak; loudness_add feeds interleaved frames; loudness_result reads them; loudness_close destroys
 * the state.
 */
#include "tools/songrender/loudness.h"

#include <ebur128.h>

#include <algorithm>

namespace {

ebur128_state* state_of(LoudnessMeter* meter) {
    return static_cast<ebur128_state*>(meter->state);
}

}  // namespace

bool loudness_available() {
    return true;
}

bool loudness_open(LoudnessMeter* meter, std::uint32_t rate) {
    meter->state = ebur128_init(
        2, rate,
        EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
    // A null state means the library rejected the rate.
    return meter->state != nullptr;
}

bool loudness_add(LoudnessMeter* meter, const double* frames, std::size_t count) {
    return ebur128_add_frames_double(state_of(meter), frames, count) == EBUR128_SUCCESS;
}

bool loudness_result(LoudnessMeter* meter, Loudness* out) {
    // Row 0 holds per-channel sample peaks, row 1 true peaks; entries stay 0 for channels never
    // read.
    double peak[2][2] = {};
    bool ok = ebur128_loudness_global(state_of(meter), &out->integrated) == EBUR128_SUCCESS &&
              ebur128_loudness_range(state_of(meter), &out->range) == EBUR128_SUCCESS;
    // Stops at the first failed call; the maxima below still use the zeros left for unread
    // channels.
    for (unsigned c = 0; c < 2 && ok; ++c) {
        ok = ebur128_sample_peak(state_of(meter), c, &peak[0][c]) == EBUR128_SUCCESS &&
             ebur128_true_peak(state_of(meter), c, &peak[1][c]) == EBUR128_SUCCESS;
    }
    out->sample_peak = std::max(peak[0][0], peak[0][1]);
    out->true_peak = std::max(peak[1][0], peak[1][1]);
    return ok;
}

void loudness_close(LoudnessMeter* meter) {
    ebur128_state* state = state_of(meter);
    // The null check lets close follow a failed open.
    if (state) ebur128_destroy(&state);
    meter->state = nullptr;
}
