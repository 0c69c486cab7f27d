// A heap-held synth instance with a patch map built by name, and helpers to
// send MidiBuffers, render, and measure the output.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "synth/synth.h"
#include "synth/units/lfo.h"
#include "tests/support/patch_builder.h"

struct SynthHarness {
    std::unique_ptr<Synth> synth{new Synth};  // a few MB: never on the stack
    std::vector<std::uint8_t> map;
    GlobalParams globals{};

    // A fresh instance with these patches (program p = patches[p]) and globals,
    // with the LFO seeds pinned so that runs repeat exactly.
    void init(const std::vector<PatchDesc>& patches, const GlobalParams& g = globals_build(),
              std::uint32_t sample_rate = 44100) {
        map = patch_map_build_raw(patches);  // synth tests also feed malformed maps
        globals = g;
        synth_init(synth.get(), map.data(), sample_rate);
        synth_pin_lfo_seed(synth.get(), 0x12345678u);
        synth_set_globals(synth.get(), globals.v);
        synth_unpin_lfo_seed(synth.get());
    }

    // One MidiBuffer of the given bytes, terminated with 0xFD.
    void send(std::initializer_list<int> bytes) {
        std::vector<std::uint8_t> buffer;
        for (int b : bytes) buffer.push_back(static_cast<std::uint8_t>(b));
        buffer.push_back(0xFD);
        synth_process(synth.get(), buffer.data());
    }

    // frames of interleaved stereo output.
    std::vector<float> render(std::uint32_t frames) {
        std::vector<float> out(2 * frames);
        synth_render(synth.get(), out.data(), frames, nullptr, false);
        return out;
    }

    int owned_by(int channel) const {
        int count = 0;
        for (int v = 0; v < SYNTH_VOICES; ++v) count += synth->voice_owner[v] == channel;
        return count;
    }
};

// One side (0 left, 1 right) of interleaved frames [first, first + count).
inline std::vector<float> side_of(const std::vector<float>& frames, int side, std::size_t first,
                                  std::size_t count) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = frames[2 * (first + i) + side];
    return out;
}

// Amplitude of the component at f Hz (projection on e^{-i 2π f t}): exact for a
// sinusoid over a whole number of cycles, and within about 1/(π f N / sr) of it
// otherwise.
inline double tone_amplitude(const std::vector<float>& x, double f, double sr) {
    std::complex<double> sum = 0.0;
    const double w = 2.0 * M_PI * f / sr;
    for (std::size_t i = 0; i < x.size(); ++i) sum += double(x[i]) * std::polar(1.0, -w * i);
    return 2.0 * std::abs(sum) / x.size();
}

// Frequency from the upward zero crossings (linearly interpolated).
inline double zero_crossing_frequency(const std::vector<float>& x, double sr) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = (i - 1) + double(-x[i - 1]) / (double(x[i]) - double(x[i - 1]));
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) * sr / (last - first);
}

inline double peak_of(const std::vector<float>& x) {
    double peak = 0.0;
    for (float v : x) peak = std::fmax(peak, std::fabs(double(v)));
    return peak;
}
