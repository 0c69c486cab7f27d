// What the plugin tests share: the game's song as timed MIDI messages, the
// reference render read back from songrender's float WAV, the song source
// with its patches only, and measures of a stereo render.
#ifndef VAULTED_TESTS_PLUGIN_SONG_STREAM_H
#define VAULTED_TESTS_PLUGIN_SONG_STREAM_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "music/embedded_song.h"
#include "music/sequencer.h"

namespace plugin_test {

namespace fs = std::filesystem;

struct Event {
    std::uint64_t frame;
    std::vector<std::uint8_t> bytes;
};

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
    bool operator==(const Stereo&) const = default;
};

inline bool all_finite(const Stereo& s) {
    for (float v : s.left)
        if (!std::isfinite(v)) return false;
    for (float v : s.right)
        if (!std::isfinite(v)) return false;
    return true;
}

inline double energy(const Stereo& s, std::size_t from = 0) {
    double e = 0;
    for (std::size_t i = from; i < s.left.size(); ++i)
        e += double(s.left[i]) * s.left[i] + double(s.right[i]) * s.right[i];
    return e;
}

// The MIDI messages of a MidiBuffer, running status written out.
inline void split_messages(const std::uint8_t* bytes, std::uint64_t frame,
                           std::vector<Event>* out) {
    std::uint8_t status = 0;
    std::size_t i = 0;
    while (bytes[i] != 0xFD) {
        if (bytes[i] & 0x80) status = bytes[i++];
        const std::size_t n = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
        Event e{frame, {status}};
        for (std::size_t k = 0; k < n; ++k) e.bytes.push_back(bytes[i++]);
        out->push_back(e);
    }
}

// The game's song as timed MIDI messages at 44100 Hz. The song has one tempo,
// 371519 µs a quarter note at 128 ticks a quarter, set at tick 0; the player
// fires tick t after floor(t × 441 × 371519 / (128 × 10000)) frames (its
// remainder carrying makes the sum exact).
inline std::vector<Event> game_song_events() {
    auto seq = std::make_unique<Sequencer>();
    EXPECT_EQ(song_parse(embedded_song, embedded_song_size, &seq->song), SongError::kNone);
    EXPECT_EQ(seq->song.division, 128u);
    EXPECT_EQ(seq->song.global.count, 1u);
    const std::uint8_t* g = seq->song.global.data;
    EXPECT_EQ(song_event_delta(g, 1), 0u);
    EXPECT_EQ(std::uint32_t(g[3]) | g[4] << 8 | g[5] << 16 | std::uint32_t(g[6]) << 24, 371519u);
    seq->sample_rate = 44100;
    sequencer_rewind(seq.get());
    std::vector<Event> events;
    while (!sequencer_done(seq.get())) {
        sequencer_pass(seq.get());
        const std::uint64_t frame = std::uint64_t(seq->current_tick) * 441 * 371519 / 1280000;
        split_messages(seq->midi.bytes, frame, &events);
    }
    return events;
}

inline Stereo read_float_wav(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    Stereo s;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            const std::size_t frames = std::min<std::size_t>(size, bytes.size() - at - 8) / 8;
            for (std::size_t i = 0; i < frames; ++i) {
                float lr[2];
                std::memcpy(lr, &bytes[at + 8 + 8 * i], 8);
                s.left.push_back(lr[0]);
                s.right.push_back(lr[1]);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return s;
}

// The game's song source with its patches only (no channels), optionally
// with the lead's filter cutoff changed.
inline std::string patches_source(const std::string& cutoff = "92") {
    std::ifstream in(fs::path(VAULTED_SOURCE_DIR) / "music/song/song.toml");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    text = text.substr(0, text.find("[[channel]]"));
    const std::string from = "filter1 = { mode = 6, cutoff = 92,";
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos);
    text.replace(at, from.size(), "filter1 = { mode = 6, cutoff = " + cutoff + ",");
    return text;
}

// A new empty folder for one test program's files: base/<prefix><process id>.
inline fs::path make_scratch_folder(const fs::path& base, const std::string& prefix) {
    const fs::path dir = base / (prefix + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

inline void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A held chord on channel 0 (the lead), released after a second.
inline std::vector<Event> lead_phrase(std::uint32_t rate) {
    const std::uint64_t s = rate;
    return {
        {s / 10, {0x90, 57, 100}}, {s / 10 + 37, {0x90, 62, 90}},
        {s / 2, {0x80, 57, 0}},    {s / 2 + 1, {0x90, 65, 110}},
        {s, {0x80, 62, 0}},        {s + 9, {0x80, 65, 0}},
    };
}

}  // namespace plugin_test

#endif
