// MidiBuffers into a synthesizer whose patches and global parameters come from
// the input (every byte in its valid range), rendered once at a low and once
// at a high sample rate.
//
// Input:
//   1 byte                programs P = 1 + b % 4
//   P times               88 parameter bytes (taken modulo 128), polyphony
//                         (1 + b % 64), modulation count M (b % 8), M entries of
//                         3 raw bytes (source, amount, destination)
//   22 bytes              global parameters (modulo 128)
//   1 byte                rates: low index in bits 0..1, high index in bits 2..3
//   the rest              MIDI bytes; every 0xFD ends a MidiBuffer and the byte
//                         after it is the number of frames rendered next
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "synth/synth.h"

namespace {

Synth g_synth;  // megabytes: static
float g_out[2 * 256];
float g_right[256];

const char* const kTexts[SPEECH_TEXT_SLOTS] = {"!hEH_lOW wER_ld", "2s4AH_m !th3IHNG", "q_"};

std::vector<std::uint8_t> read_patch_map(FuzzReader& in) {
    const std::uint32_t programs = 1 + in.byte() % 4;
    std::vector<std::uint8_t> map(4 * programs, 0);
    for (std::uint32_t p = 0; p < programs; ++p) {
        const auto at = static_cast<std::uint32_t>(map.size());
        for (int k = 0; k < 4; ++k) map[4 * p + k] = static_cast<std::uint8_t>(at >> (8 * k));
        for (std::uint32_t i = 0; i < PATCH_MOD_DESTINATION_END; ++i)
            map.push_back(in.byte() & 127);
        map.push_back(static_cast<std::uint8_t>(1 + in.byte() % std::uint32_t(SYNTH_VOICES)));
        const std::uint8_t mods = in.byte() % 8;
        map.push_back(mods);
        for (int i = 0; i < 3 * mods; ++i) map.push_back(in.byte());
    }
    char message[160];
    if (!patch_map_check(map.data(), static_cast<std::uint32_t>(map.size()), message,
                         sizeof message)) {
        std::fprintf(stderr, "built patch map rejected: %s\n", message);
        std::abort();
    }
    return map;
}

void render(std::uint32_t frames, bool split) {
    while (frames > 0) {
        const std::uint32_t n = std::min<std::uint32_t>(frames, 256);
        if (split) {
            synth_render(&g_synth, g_out, n, g_right, false);
            fuzz_check_audio(g_out, n, "synth_render left");
            fuzz_check_audio(g_right, n, "synth_render right");
        } else {
            synth_render(&g_synth, g_out, n, nullptr, false);
            fuzz_check_audio(g_out, 2 * std::size_t(n), "synth_render");
        }
        frames -= n;
    }
}

void run(const std::vector<std::uint8_t>& map, const std::uint8_t* globals,
         const std::uint8_t* midi, std::size_t size, std::uint32_t rate) {
    synth_init(&g_synth, map.data(), rate);
    synth_set_globals(&g_synth, globals);
    synth_set_texts(&g_synth, kTexts);
    // A few blocks in all: cheap executions.
    std::uint32_t budget = 12 * static_cast<std::uint32_t>(g_synth.rate.block_length);
    std::vector<std::uint8_t> buffer;
    std::size_t i = 0;
    while (i < size && budget > 0) {
        buffer.clear();
        while (i < size && midi[i] != 0xFD) buffer.push_back(midi[i++]);
        buffer.push_back(0xFD);
        synth_process(&g_synth, buffer.data());
        ++i;  // the 0xFD
        const std::uint32_t wanted = i < size ? midi[i++] : 64;
        const std::uint32_t frames = std::min(budget, wanted * rate / 22050 + 1);
        render(frames, (wanted & 1) != 0);
        budget -= frames;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzReader in{data, size};
    const std::vector<std::uint8_t> map = read_patch_map(in);
    std::uint8_t globals[PATCH_GLOBAL_PARAM_COUNT];
    for (std::uint8_t& g : globals) g = in.byte() & 127;
    const std::uint8_t rates = in.byte();
    const std::size_t midi_size = in.left();
    std::vector<std::uint8_t> midi(in.here(), in.here() + midi_size);
    run(map, globals, midi.data(), midi.size(), kFuzzLowRates[rates & 3]);
    run(map, globals, midi.data(), midi.size(), kFuzzHighRates[(rates >> 2) & 3]);
    return 0;
}
