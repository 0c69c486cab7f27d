// Writes the stand-in song as a C++ source defining embedded_song: a short
// piece (bass, pad, lead and hi-hat over Am - F - C - G at 120 beats per
// minute, just under a minute long) that the game plays until its own song is
// written. Usage: make_standin_song OUTPUT.cpp, or OUTPUT.bin for the raw blob
// (for songrender).
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tests/support/patch_builder.h"
#include "tests/support/song_builder.h"

namespace {

constexpr std::uint32_t kQuarter = 128;  // ticks per quarter note
constexpr std::uint32_t kBar = 4 * kQuarter;
constexpr int kBars = 28;

// Roots of the four chords (A2, F2, C3, G2) and their triads one octave up.
constexpr int kRoots[4] = {45, 41, 48, 43};
constexpr int kTriads[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};
// A melody of eighth notes per bar (0 = rest), over the same four chords.
constexpr int kMelody[4][8] = {{69, 0, 72, 71, 69, 0, 64, 0},
                               {65, 0, 69, 72, 74, 72, 69, 0},
                               {67, 0, 72, 0, 76, 74, 72, 0},
                               {71, 0, 74, 0, 71, 67, 62, 0}};

void note(std::vector<SongEvent>& notes, std::uint32_t on, std::uint32_t length, int key,
          int velocity) {
    notes.push_back({on, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)});
    notes.push_back({on + length, static_cast<std::uint8_t>(key), 0});
}

// The builder wants each stream in tick order; note-offs and note-ons of one
// tick keep their written order (offs first, so a repeated key restarts).
void sort_by_tick(std::vector<SongEvent>& events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const SongEvent& a, const SongEvent& b) { return a.tick < b.tick; });
}

SongSpec standin_spec() {
    SongSpec spec;
    spec.division = kQuarter;
    spec.tempo = {{0, 500000}};
    ChannelSpec& bass = spec.channels[0];
    ChannelSpec& pad = spec.channels[1];
    ChannelSpec& lead = spec.channels[2];
    ChannelSpec& hat = spec.channels[3];
    for (int ch = 0; ch < 4; ++ch) {
        spec.channels[ch].programs = {{0, static_cast<std::uint8_t>(ch)}};
        spec.channels[ch].controllers[6] = {{0, 100}};
    }
    for (int bar = 0; bar < kBars; ++bar) {
        const std::uint32_t t = bar * kBar;
        const int chord = bar % 4;
        for (int e = 0; e < 8; ++e) {
            const std::uint32_t at = t + e * kQuarter / 2;
            note(bass.notes, at, kQuarter / 2 - 8, kRoots[chord] + (e % 4 == 3 ? 12 : 0),
                 e % 2 ? 90 : 115);
            if (bar >= 2) note(hat.notes, at, 16, 84, e % 2 ? 60 : 100);
            if (bar >= 8 && kMelody[chord][e]) {
                note(lead.notes, at, kQuarter / 2 - 4, kMelody[chord][e], 100);
            }
        }
        for (int k : kTriads[chord]) note(pad.notes, t, kBar - 16, k, 80);
    }
    for (ChannelSpec* c : {&bass, &pad, &lead, &hat}) sort_by_tick(c->notes);
    spec.length = kBars * kBar;

    PatchSpec p_bass = patch_spec({{"osc1.mode", 1},
                                   {"osc1.colour", 0},
                                   {"osc1.volume", 110},
                                   {"osc2.mode", 2},
                                   {"osc2.transpose", 52},
                                   {"osc2.volume", 50},
                                   {"filter1.mode", 1},
                                   {"filter1.cutoff", 45},
                                   {"filter1.resonance", 50},
                                   {"env1.decay", 40},
                                   {"env1.sustain", 90},
                                   {"env1.release", 20},
                                   {"volume", 100},
                                   {"polyphony", 1}});
    PatchSpec p_pad = patch_spec({{"osc1.mode", 2},
                                  {"osc1.colour", 40},
                                  {"osc1.volume", 50},
                                  {"osc2.mode", 2},
                                  {"osc2.detune", 72},
                                  {"osc2.colour", 88},
                                  {"osc2.volume", 50},
                                  {"filter1.mode", 1},
                                  {"filter1.cutoff", 60},
                                  {"env1.attack", 40},
                                  {"env1.release", 40},
                                  {"volume", 70},
                                  {"reverb_send", 70},
                                  {"chorus.amount", 90},
                                  {"chorus.rate", 30},
                                  {"chorus.depth", 60},
                                  {"polyphony", 8}});
    PatchSpec p_lead = patch_spec({{"osc1.mode", 3},
                                   {"osc1.volume", 90},
                                   {"osc2.mode", 1},
                                   {"osc2.colour", 64},
                                   {"osc2.transpose", 76},
                                   {"osc2.volume", 30},
                                   {"env1.decay", 50},
                                   {"env1.sustain", 70},
                                   {"env1.release", 25},
                                   {"volume", 80},
                                   {"reverb_send", 40},
                                   {"delay_send", 50},
                                   {"polyphony", 2}});
    PatchSpec p_hat = patch_spec({{"osc1.mode", 4},
                                  {"osc1.colour", 110},
                                  {"osc1.volume", 80},
                                  {"filter1.mode", 3},
                                  {"filter1.cutoff", 100},
                                  {"env1.decay", 20},
                                  {"env1.sustain", 0},
                                  {"env1.release", 10},
                                  {"volume", 60},
                                  {"polyphony", 4}});
    spec.patch_map = patch_map_build({p_bass, p_pad, p_lead, p_hat});
    const GlobalParams g = globals_build({{"reverb.volume", 60},
                                          {"reverb.time", 80},
                                          {"delay.amount", 90},
                                          {"delay.feedback", 80},
                                          {"delay.left", 48},
                                          {"delay.right", 64}});
    spec.globals.assign(g.v, g.v + kGlobalParamCount);
    return spec;
}

bool write_blob(const char* path, const std::vector<std::uint8_t>& blob) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool written = std::fwrite(blob.data(), 1, blob.size(), f) == blob.size();
    return std::fclose(f) == 0 && written;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool write_source(const char* path, const std::vector<std::uint8_t>& blob) {
    std::FILE* f = std::fopen(path, "w");
    if (!f) return false;
    std::fprintf(f,
                 "// Generated by make_standin_song; do not edit.\n"
                 "#include \"music/embedded_song.h\"\n\n"
                 "alignas(4) const std::uint8_t embedded_song[] = {");
    for (std::size_t i = 0; i < blob.size(); ++i) {
        std::fprintf(f, "%s%u,", i % 20 ? "" : "\n    ", blob[i]);
    }
    std::fprintf(f, "\n};\nconst std::uint32_t embedded_song_size = %zu;\n", blob.size());
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_standin_song OUTPUT.cpp|OUTPUT.bin\n");
        return 2;
    }
    try {
        const std::vector<std::uint8_t> blob = song_build(standin_spec());
        const bool ok =
            ends_with(argv[1], ".bin") ? write_blob(argv[1], blob) : write_source(argv[1], blob);
        if (!ok) {
            std::fprintf(stderr, "make_standin_song: cannot write %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_standin_song: %s\n", e.what());
        return 1;
    }
    return 0;
}
