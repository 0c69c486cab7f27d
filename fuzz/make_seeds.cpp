// Writes the seed corpora of the fuzz targets into DIR/<target>/: the music
// tests' fixture song, the game's song and a song at the extreme
// filter and reverb settings for the player; patch sets with MIDI traffic for
// the synthesizer; texts with note and controller traffic for the speech voice;
// the song page's example source, part of the game's song source and the fixture
// song written back as source for the compiler; small MIDI files; a demo.
// Usage: make_seeds DIR (the seeds in fuzz/corpus were written by it).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/demo.h"
#include "music/embedded_song.h"
#include "music/source/song_decompile.h"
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
SongDesc extreme_song() {
    SongDesc desc;
    desc.division = 96;
    desc.tempo = {{0, 500000}};
    PatchDesc filt = patch_desc({{"osc1.mode", 1},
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
    desc.patch_map = patch_map_build({filt});
    const GlobalParams g = globals_build({{"reverb.time", 127},
                                          {"reverb.damping", 127},
                                          {"reverb.low_cut", 127},
                                          {"reverb.volume", 127}});
    desc.globals.assign(g.v, g.v + PATCH_GLOBAL_PARAM_COUNT);
    for (int c : {0, 15}) {
        ChannelDesc& ch = desc.channels[c];
        ch.notes = {{0, 48, 120}, {0, 60, 100}, {200, 48, 0}, {300, 72, 90}, {500, 60, 0}};
        ch.controllers[0] = {{0, 127}};
    }
    desc.channels[15].controllers[3] = {{0, 0}, {250, 70}};
    desc.channels[15].controllers[4] = {{0, 20}};
    desc.texts = {"!hEH_lOW !wER_ld", "3s4ih_ks"};
    return desc;
}

// Control bytes of the player target: chunk seed, seek ms, fade, frames before
// and after the seek, rate indices.
Bytes player_control(std::uint8_t chunk, std::uint16_t seek, std::uint8_t fade, std::uint8_t before,
                     std::uint8_t after, std::uint8_t low, std::uint8_t high) {
    return {chunk, std::uint8_t(seek), std::uint8_t(seek >> 8), fade, before, after, low, high};
}

// Patch bytes of the synthesizer target: 88 parameters, polyphony, mods.
Bytes midi_patch(const PatchDesc& desc) {
    Bytes out(desc.params, desc.params + PATCH_MOD_DESTINATION_END);
    out.push_back(std::uint8_t(desc.polyphony - 1));
    out.push_back(std::uint8_t(desc.mods.size()));
    for (const ModEntry& m : desc.mods) out.insert(out.end(), {m.source, m.amount, m.destination});
    return out;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Bytes text_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The song page's example song source: the toml block that starts with [song].
std::string documented_example() {
    const std::string page = read_text(VAULTED_SOURCE_DIR "/docs/songs.md");
    const std::size_t begin = page.find("```toml\n[song]");
    if (begin == std::string::npos) return "";
    const std::size_t body = begin + 8;
    return page.substr(body, page.find("```", body) - body);
}

// The game's song source cut down to its settings, the first two patches and
// the first channel (which plays them).
std::string game_song_excerpt() {
    const std::string song = read_text(VAULTED_SOURCE_DIR "/music/song/song.toml");
    std::size_t third_patch = song.find("[[patch]]");
    for (int i = 0; i < 2 && third_patch != std::string::npos; ++i)
        third_patch = song.find("[[patch]]", third_patch + 1);
    const std::size_t channel = song.find("[[channel]]");
    const std::size_t next = song.find("[[channel]]", channel + 1);
    if (third_patch == std::string::npos || next == std::string::npos) return "";
    const std::size_t channel_end = song.rfind("\n\n", next);
    return song.substr(0, third_patch) + song.substr(channel, channel_end + 1 - channel);
}

// A MIDI chunk: tag, big-endian length, body.
Bytes midi_chunk(const char* tag, const Bytes& body) {
    Bytes out(tag, tag + 4);
    const auto n = static_cast<std::uint32_t>(body.size());
    out.insert(out.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                           std::uint8_t(n)});
    return cat(out, body);
}

Bytes midi_header(std::uint8_t format, std::uint8_t tracks, std::uint16_t division) {
    return midi_chunk("MThd",
                      {0, format, 0, tracks, std::uint8_t(division >> 8), std::uint8_t(division)});
}

Bytes demo_file(const std::vector<DemoFrame>& frames, std::uint64_t hash,
                std::uint16_t version = DEMO_VERSION) {
    Demo demo;
    demo.frames = frames;
    demo.final_hash = hash;
    demo.version = version;
    return demo_encode(demo);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    const Bytes game_song(embedded_song, embedded_song + embedded_song_size);
    ok &= write(dir, "fuzz_song_player", "fixture",
                cat(player_control(7, 150, 10, 20, 20, 0, 0), fixture_song()));
    ok &= write(dir, "fuzz_song_player", "extreme",
                cat(player_control(3, 900, 50, 40, 30, 2, 3), song_build(extreme_song())));
    ok &= write(dir, "fuzz_song_player", "game_song",
                cat(player_control(200, 20000, 30, 10, 30, 1, 2), game_song));

    // Synthesizer: two patches, neutral globals but reverb and delay, notes,
    // controllers, a program change, bend, a reset, all-notes-off.
    PatchDesc a = patch_desc({{"osc1.mode", 1},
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
    PatchDesc b = patch_desc({{"osc1.mode", 4},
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
    synth.insert(synth.end(), g.v, g.v + PATCH_GLOBAL_PARAM_COUNT);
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

    // Song source: the song page's example, part of the game's song, and the
    // fixture song as the decompiler writes it (raw rows and byte sections).
    const std::string example = documented_example();
    const std::string excerpt = game_song_excerpt();
    std::string fixture_source;
    Problem problem;
    const Bytes fixture = fixture_song();
    if (example.empty() || excerpt.empty() ||
        !song_decompile(fixture.data(), fixture.size(), &fixture_source, &problem)) {
        std::fprintf(stderr, "make_seeds: no song source seeds %s\n", problem.text.c_str());
        return 1;
    }
    ok &= write(dir, "fuzz_song_source", "readme_example", text_bytes(example));
    ok &= write(dir, "fuzz_song_source", "game_song_excerpt", text_bytes(excerpt));
    ok &= write(dir, "fuzz_song_source", "fixture_decompiled", text_bytes(fixture_source));

    // MIDI files. Format 0: tempo and meter, program, controllers 1 and 7,
    // bend, notes with running status and a note-off by velocity 0, an
    // aftertouch the import skips, a text meta, end of track.
    const Bytes track0 = {
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 us
        0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08, 0x00, 0xC0, 0x02, 0x00, 0xB0,
        0x07, 0x64, 0x00, 0x90, 0x3C, 0x64, 0x30, 0x40, 0x50,  // running status
        0x30, 0xB0, 0x01, 0x40, 0x00, 0xE0, 0x00, 0x50, 0x00, 0xD0, 0x30, 0x81, 0x00,
        0x90, 0x3C, 0x00,  // two-byte delta
        0x00, 0x40, 0x00, 0x00, 0xFF, 0x01, 0x02, 'h',  'i',  0x00, 0xFF, 0x2F, 0x00};
    ok &= write(dir, "fuzz_midi_import", "format0",
                cat(midi_header(0, 1, 96), midi_chunk("MTrk", track0)));
    // Format 1: a tempo track, a chunk of an unknown kind, two channels in one
    // track, a sysex.
    const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80, 0x83, 0x60, 0xFF,
                         0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00};
    const Bytes notes = {0x00, 0xF0, 0x03, 0x7E, 0x09, 0xF7, 0x00, 0x91, 0x30,
                         0x70, 0x00, 0x99, 0x24, 0x7F, 0x60, 0x81, 0x30, 0x00,
                         0x00, 0x89, 0x24, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    ok &= write(dir, "fuzz_midi_import", "format1",
                cat(cat(cat(midi_header(1, 2, 480), midi_chunk("MTrk", tempo)),
                        midi_chunk("XYZW", {1, 2, 3})),
                    midi_chunk("MTrk", notes)));

    // Demo: three frames, keys, the window in front, one mouse offset read.
    ok &= write(dir, "fuzz_demo", "three_frames",
                demo_file({{16, {0x0001, true, false, 0, 0, {}}},
                           {33, {0x0005, true, true, -3, 7, {}}},
                           {50, {0x0000, false, false, 0, 0, {}}}},
                          0x0123456789ABCDEFull, 1));
    // Version 2: a controller's sticks, trigger and buttons.
    ok &= write(dir, "fuzz_demo", "controller",
                demo_file({{16,
                            {0x0000,
                             true,
                             true,
                             1,
                             2,
                             {true, 100, -200, 3000, -32768, 32767, PAD_A | PAD_START}}},
                           {33, {0x0004, true, false, 0, 0, {}}}},
                          0xFEDCBA9876543210ull));
    return ok ? 0 : 1;
}
