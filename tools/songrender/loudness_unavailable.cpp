// The loudness calls in a build without libebur128 (Debian has no Windows
// build of it): nothing can be measured, and songrender says so.
#include "tools/songrender/loudness.h"

bool loudness_available() {
    return false;
}

bool loudness_open(LoudnessMeter* meter, std::uint32_t) {
    meter->state = nullptr;
    return false;
}

bool loudness_add(LoudnessMeter*, const double*, std::size_t) {
    return false;
}

bool loudness_result(LoudnessMeter*, Loudness*) {
    return false;
}

void loudness_close(LoudnessMeter* meter) {
    meter->state = nullptr;
}
