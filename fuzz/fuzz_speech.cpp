// The speech voice: texts from the input, driven by channel 15 notes and
// controllers 4 (text or speed) and 5 (formant scale), rendered once at a low
// and once at a high sample rate.
//
// Input:
//   1 byte       texts T = 1 + b % 8
//   T texts      each ends at a NUL (or the end of the input)
//   1 byte       rates: low index in bits 0..1, high index in bits 2..3
//   1 byte       channel 15's sound (one of a few patches)
//   the rest     pairs (op, value): op bits 0..1 pick note on, note off,
//                controller 4 or controller 5 with value (modulo 128); op bits
//                2..7 give the frames rendered after it, in quarter blocks
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "synth/synth.h"
#include "tests/support/patch_builder.h"

namespace {

Synth g_synth;  // megabytes: static
float g_out[2 * SYNTH_MAX_BLOCK_LENGTH];

// Sounds for the speech to shape: a buzz, noise, and a filtered pair with
// release so notes overlap.
const std::vector<std::uint8_t>& patch_map(int which) {
    static const std::vector<std::uint8_t> maps[3] = {
        patch_map_build({patch_desc({{"osc1.mode", 1}, {"osc1.volume", 110}, {"polyphony", 1}})}),
        patch_map_build(
            {patch_desc({{"osc1.mode", 4}, {"osc1.colour", 20}, {"osc1.volume", 100}})}),
        patch_map_build({patch_desc({{"osc1.mode", 2},
                                     {"osc1.volume", 90},
                                     {"osc2.mode", 3},
                                     {"osc2.volume", 60},
                                     {"filter1.mode", 1},
                                     {"filter1.cutoff", 127},
                                     {"filter1.resonance", 100},
                                     {"env1.release", 60},
                                     {"polyphony", 4}})}),
    };
    return maps[which % 3];
}

void run(const char* const* texts, int sound, const std::uint8_t* events, std::size_t size,
         std::uint32_t rate) {
    synth_init(&g_synth, patch_map(sound).data(), rate);
    std::uint8_t globals[PATCH_GLOBAL_PARAM_COUNT] = {};
    synth_set_globals(&g_synth, globals);
    synth_set_texts(&g_synth, texts);
    std::uint32_t blocks_left = 48;  // cheap executions
    for (std::size_t i = 0; i + 1 < size && blocks_left > 0; i += 2) {
        const std::uint8_t op = events[i], value = events[i + 1] & 127;
        std::uint8_t buffer[4] = {0xFD, 0xFD, 0xFD, 0xFD};
        switch (op & 3) {
            case 0:
                buffer[0] = 0x9F, buffer[1] = value, buffer[2] = 100;
                break;
            case 1:
                buffer[0] = 0x8F, buffer[1] = value, buffer[2] = 0;
                break;
            case 2:
                buffer[0] = 0xBF, buffer[1] = 4, buffer[2] = value;
                break;
            default:
                buffer[0] = 0xBF, buffer[1] = 5, buffer[2] = value;
                break;
        }
        synth_process(&g_synth, buffer);
        const std::uint32_t quarters = op >> 2;
        std::uint32_t frames = quarters * static_cast<std::uint32_t>(g_synth.rate.block_length) / 4;
        while (frames > 0 && blocks_left > 0) {
            const std::uint32_t n =
                std::min(frames, static_cast<std::uint32_t>(g_synth.rate.block_length));
            synth_render(&g_synth, g_out, n, nullptr, false);
            fuzz_check_audio(g_out, 2 * std::size_t(n), "speech render");
            frames -= n;
            --blocks_left;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzReader in{data, size};
    const int count = 1 + in.byte() % 8;
    std::vector<std::string> texts(count);
    for (std::string& text : texts) {
        while (in.left() > 0 && *in.here() != 0) text.push_back(static_cast<char>(in.byte()));
        in.byte();  // the NUL
    }
    const char* slots[SPEECH_TEXT_SLOTS] = {};
    for (int t = 0; t < count; ++t) slots[t] = texts[t].c_str();
    const std::uint8_t rates = in.byte();
    const int sound = in.byte();
    const std::vector<std::uint8_t> events(in.here(), in.here() + in.left());
    run(slots, sound, events.data(), events.size(), kFuzzLowRates[rates & 3]);
    run(slots, sound, events.data(), events.size(), kFuzzHighRates[(rates >> 2) & 3]);
    return 0;
}
