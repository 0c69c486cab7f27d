// Writes the seed corpora of the fuzz targets into DIR/<target>/: the music
// tests' fixture song, the game's stand-in song and a song at the extreme
// filter and reverb settings for the player; patch sets with MIDI traffic for
// the synthesizer; texts with note and controller traffic for the speech voice.
// Usage: make_seeds DIR (the seeds in fuzz/corpus were written by it).
#include <cstdio>
#include <string>
#include <vector>

#include "music/embedded_song.h"
#include "tests/music/fixture_song.h"
#include "tests/support/patch_builder.h"
#include "tests/support/song_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

bool write(const std::string& dir, const char* target, const char* name, const Bytes& data) {
    const std::string path = dir + "/" + target + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Resonant filters at the top of their range with the cutoff modulated to
// 128, top-transposed noise, full reverb damping and low cut, speech.
SongSpec extreme_song() {
    SongSpec spec;
    spec.division = 96;
    spec.tempo = {{0, 500000}};
    PatchSpec filt = patch_spec({{"osc1.mode", 1},
                                 {"osc1.volume", 110},
                                 {"osc2.mode", 4},
                                 {"osc2.transpose", 127},
                                 {"osc2.detune", 127},
                                 {"osc2.volume", 50},
                                 {"filter1.mode", 2},
                                 {"filter1.cutoff", 127},
                                 {"filter1.resonance", 127},
                                 {"filter2.mode", 6},
                                 {"filter2.cutoff", 122},
                                 {"filter2.resonance", 100},
                                 {"routing", 1},
                                 {"reverb_send", 127},
                                 {"polyphony", 4}});
    patch_mod(filt, "cc1", 127, "filter1.cutoff");
    patch_mod(filt, "lfo1", 127, "osc2.detune");
    spec.patch_map = patch_map_build({filt});
    const GlobalParams g = globals_build({{"reverb.time", 127},
                                          {"reverb.damping", 127},
                                          {"reverb.low_cut", 127},
                                          {"reverb.volume", 127}});
    spec.globals.assign(g.v, g.v + kGlobalParamCount);
    for (int c : {0, 15}) {
        ChannelSpec& ch = spec.channels[c];
        ch.notes = {{0, 48, 120}, {0, 60, 100}, {200, 48, 0}, {300, 72, 90}, {500, 60, 0}};
        ch.controllers[0] = {{0, 127}};
    }
    spec.channels[15].controllers[3] = {{0, 0}, {250, 70}};
    spec.channels[15].controllers[4] = {{0, 20}};
    spec.texts = {"!hEH_lOW !wER_ld", "3s4ih_ks"};
    return spec;
}

// Control bytes of the player target: chunk seed, seek ms, fade, frames before
// and after the seek, rate indices.
Bytes player_control(std::uint8_t chunk, std::uint16_t seek, std::uint8_t fade, std::uint8_t before,
                     std::uint8_t after, std::uint8_t low, std::uint8_t high) {
    return {chunk, std::uint8_t(seek), std::uint8_t(seek >> 8), fade, before, after, low, high};
}

// Patch bytes of the synthesizer target: 88 parameters, polyphony, mods.
Bytes midi_patch(const PatchSpec& spec) {
    Bytes out(spec.params, spec.params + kModDestinationEnd);
    out.push_back(std::uint8_t(spec.polyphony - 1));
    out.push_back(std::uint8_t(spec.mods.size()));
    for (const ModEntry& m : spec.mods) out.insert(out.end(), {m.source, m.amount, m.destination});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    const Bytes standin(embedded_song, embedded_song + embedded_song_size);
    ok &= write(dir, "fuzz_song_player", "fixture",
                cat(player_control(7, 150, 10, 20, 20, 0, 0), fixture_song()));
    ok &= write(dir, "fuzz_song_player", "extreme",
                cat(player_control(3, 900, 50, 40, 30, 2, 3), song_build(extreme_song())));
    ok &= write(dir, "fuzz_song_player", "standin",
                cat(player_control(200, 20000, 30, 10, 30, 1, 2), standin));

    // Synthesizer: two patches, neutral globals but reverb and delay, notes,
    // controllers, a program change, bend, a reset, all-notes-off.
    PatchSpec a = patch_spec({{"osc1.mode", 1},
                              {"osc1.volume", 100},
                              {"osc2.mode", 5},
                              {"osc2.volume", 60},
                              {"filter1.mode", 1},
                              {"filter1.cutoff", 127},
                              {"filter1.resonance", 120},
                              {"dist.mode", 3},
                              {"reverb_send", 60},
                              {"delay_send", 40},
                              {"comp.mode", 1},
                              {"polyphony", 8}});
    patch_mod(a, "cc1", 127, "filter1.cutoff");
    patch_mod(a, "env2", 100, "osc1.transpose");
    PatchSpec b = patch_spec({{"osc1.mode", 4},
                              {"osc1.transpose", 127},
                              {"osc1.colour", 127},
                              {"osc1.volume", 90},
                              {"filter1.mode", 6},
                              {"filter1.cutoff", 120},
                              {"filter1.resonance", 127},
                              {"chorus.amount", 90},
                              {"aux_a_send", 50},
                              {"polyphony", 2}});
    patch_mod(b, "lfo1", 127, "osc1.detune");
    const GlobalParams g = globals_build(
        {{"reverb.volume", 100}, {"reverb.damping", 127}, {"delay.amount", 100}, {"comp.mode", 2}});
    Bytes synth = {1};  // two programs
    synth = cat(cat(synth, midi_patch(a)), midi_patch(b));
    synth.insert(synth.end(), g.v, g.v + kGlobalParamCount);
    synth.push_back(0x0D);  // low 11025, high 96000
    const Bytes midi = {0x90, 48,   100,  60,   90, 0xB0, 1,  127,  0xFD, 40,  0xC1, 1,
                        0x91, 36,   127,  0xFD, 60, 0xE0, 0,  100,  0xB1, 123, 0,    0xFD,
                        20,   0xFF, 0x90, 72,   80, 0xFD, 80, 0x80, 72,   0,   0xFD, 30};
    ok &= write(dir, "fuzz_synth_midi", "two_patches", cat(synth, midi));

    // Speech: two texts; notes, text selection, speed and formant scale.
    const std::string texts =
        std::string("\x01") + "!hEH_lOW !wER_ld" + '\0' + "3s4ih_ks q dh" + '\0';
    Bytes speech(texts.begin(), texts.end());
    speech.push_back(0x06);  // low 22050, high 96000
    speech.push_back(2);     // the filtered pair
    const Bytes events = {0x40, 50,   0x42, 0,    0x43, 90,   0x81, 50,   0x20, 60,   0x42,
                          1,    0xFC, 55,   0x42, 70,   0x43, 20,   0x60, 40,   0x81, 40};
    ok &= write(dir, "fuzz_speech", "two_texts", cat(speech, events));
    return ok ? 0 : 1;
}
