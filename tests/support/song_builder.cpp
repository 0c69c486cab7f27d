#include "tests/support/song_builder.h"

#include <stdexcept>

namespace {

constexpr std::uint32_t kMaxDelta = 0xFFFFFF;

// Deltas of a stream as 24-bit values; throws on disorder or a gap too large.
std::vector<std::uint32_t> deltas_of(const std::vector<std::uint32_t>& ticks) {
    std::vector<std::uint32_t> deltas;
    std::uint32_t previous = 0;
    for (std::uint32_t tick : ticks) {
        if (tick < previous) throw std::invalid_argument("song_build: events out of tick order");
        if (tick - previous > kMaxDelta)
            throw std::invalid_argument("song_build: gap of 2^24 ticks or more");
        deltas.push_back(tick - previous);
        previous = tick;
    }
    return deltas;
}

void put_delta_planes(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& deltas) {
    for (int shift = 0; shift < 24; shift += 8) {
        for (std::uint32_t d : deltas) out.push_back(std::uint8_t(d >> shift));
    }
}

// A channel stream with count prefix: delta planes then `planes` running planes.
void put_stream(std::vector<std::uint8_t>& out, const std::vector<SongEvent>& events, int planes) {
    song_put_u32(out, std::uint32_t(events.size()));
    std::vector<std::uint32_t> ticks;
    for (const auto& e : events) ticks.push_back(e.tick);
    put_delta_planes(out, deltas_of(ticks));
    for (int plane = 0; plane < planes; ++plane) {
        std::uint8_t running = 0;
        for (const auto& e : events) {
            const std::uint8_t value = plane == 0 ? e.a : e.b;
            out.push_back(std::uint8_t(value - running));
            running = value;
        }
    }
}

}  // namespace

void song_put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(value >> shift));
}

std::vector<std::uint8_t> song_test_patch_map(std::uint8_t polyphony) {
    // One offset (4, little-endian) and one all-zero patch after it.
    std::vector<std::uint8_t> map(4 + 90, 0);
    map[0] = 4;
    map[4 + 88] = polyphony;
    return map;
}

std::vector<std::uint8_t> song_build(const SongSpec& spec) {
    std::vector<std::uint8_t> out;
    song_put_u32(out, spec.division);
    song_put_u32(out, spec.length);

    song_put_u32(out, std::uint32_t(spec.tempo.size()));
    std::vector<std::uint32_t> ticks;
    for (const auto& e : spec.tempo) ticks.push_back(e.tick);
    put_delta_planes(out, deltas_of(ticks));
    for (const auto& e : spec.tempo) song_put_u32(out, e.tempo);
    for (int m = 0; m < 3; ++m) {
        for (const auto& e : spec.tempo) out.push_back(e.meter[m]);
    }

    for (const ChannelSpec& channel : spec.channels) {
        put_stream(out, channel.notes, 2);
        if (channel.notes.empty()) continue;
        put_stream(out, channel.programs, 1);
        put_stream(out, channel.bends, 2);
        for (const auto& controller : channel.controllers) put_stream(out, controller, 1);
    }

    std::vector<std::uint8_t> globals = spec.globals;
    if (globals.empty()) globals.assign(22, 0);
    song_put_u32(out, std::uint32_t(globals.size()));
    out.insert(out.end(), globals.begin(), globals.end());

    std::vector<std::uint8_t> map = spec.patch_map;
    if (map.empty()) map = song_test_patch_map();
    song_put_u32(out, std::uint32_t(map.size()));
    out.insert(out.end(), map.begin(), map.end());

    std::vector<std::uint8_t> speech;
    if (!spec.texts.empty()) {
        const std::uint32_t count = std::uint32_t(spec.texts.size());
        song_put_u32(speech, count);
        std::uint32_t offset = 4 + 4 * count;
        for (const auto& text : spec.texts) {
            song_put_u32(speech, offset);
            offset += std::uint32_t(text.size()) + 1;
        }
        for (const auto& text : spec.texts) {
            speech.insert(speech.end(), text.begin(), text.end());
            speech.push_back(0);
        }
    }
    song_put_u32(out, spec.speech_size_override ? spec.speech_size : std::uint32_t(speech.size()));
    out.insert(out.end(), speech.begin(), speech.end());
    return out;
}
