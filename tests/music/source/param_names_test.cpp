// The parameter table against the byte layouts of the patch and global
// records, a song source naming every parameter, and the documented list.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "music/patch_names.h"
#include "music/source/song_decompile.h"
#include "music/source/song_source.h"
#include "synth/param_table.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The layouts as the records are laid out byte by byte: voice bytes 0..58,
// channel bytes 59..87 of a patch, global bytes 0..21. Group starts, ends and a
// few members in between.
TEST(ParamTable, NamesSitAtTheirRecordBytes) {
    struct Case {
        const char* name;
        ParamRecord record;
        std::uint32_t byte;
    };
    const ParamRecord P = ParamRecord::patch, G = ParamRecord::global;
    const Case cases[] = {
        {"pan", P, 0},
        {"transpose", P, 1},
        {"osc1.mode", P, 2},
        {"osc1.ring", P, 3},
        {"osc1.transpose", P, 4},
        {"osc1.detune", P, 5},
        {"osc1.colour", P, 6},
        {"osc1.volume", P, 7},
        {"osc2.mode", P, 8},
        {"osc2.volume", P, 13},
        {"osc3.mode", P, 14},
        {"osc3.colour", P, 18},
        {"osc3.volume", P, 19},
        {"filter1.mode", P, 20},
        {"filter1.cutoff", P, 21},
        {"filter1.resonance", P, 22},
        {"filter2.mode", P, 23},
        {"filter2.resonance", P, 25},
        {"routing", P, 26},
        {"balance", P, 27},
        {"dist.mode", P, 28},
        {"dist.gain", P, 29},
        {"dist.a", P, 30},
        {"dist.b", P, 31},
        {"env1.attack", P, 32},
        {"env1.decay", P, 33},
        {"env1.sustain", P, 34},
        {"env1.sustain_rate", P, 35},
        {"env1.release", P, 36},
        {"env1.volume", P, 37},
        {"env2.attack", P, 38},
        {"env2.volume", P, 43},
        {"lfo1.shape", P, 44},
        {"lfo1.key_sync", P, 45},
        {"lfo1.one_shot", P, 46},
        {"lfo1.rate", P, 47},
        {"lfo1.phase", P, 48},
        {"lfo1.polarity", P, 49},
        {"lfo1.amplitude", P, 50},
        {"lfo2.shape", P, 51},
        {"lfo2.amplitude", P, 57},
        {"note_start", P, 58},
        {"volume", P, 59},
        {"aux_a_receive", P, 60},
        {"aux_b_receive", P, 61},
        {"aux_a_send", P, 62},
        {"aux_b_send", P, 63},
        {"reverb_send", P, 64},
        {"delay_send", P, 65},
        {"fx_order", P, 66},
        {"boost", P, 67},
        {"channel_dist.mode", P, 68},
        {"channel_dist.b", P, 71},
        {"chorus.amount", P, 72},
        {"chorus.feedback", P, 73},
        {"chorus.left", P, 74},
        {"chorus.right", P, 75},
        {"chorus.rate", P, 76},
        {"chorus.depth", P, 77},
        {"chorus.phase", P, 78},
        {"comp.mode", P, 79},
        {"comp.stereo", P, 80},
        {"comp.auto_gain", P, 81},
        {"comp.lookahead", P, 82},
        {"comp.threshold", P, 83},
        {"comp.ratio", P, 84},
        {"comp.attack", P, 85},
        {"comp.release", P, 86},
        {"comp.gain", P, 87},
        {"reverb.time", G, 0},
        {"reverb.damping", G, 1},
        {"reverb.low_cut", G, 2},
        {"reverb.volume", G, 3},
        {"delay.amount", G, 4},
        {"delay.left", G, 6},
        {"delay.phase", G, 10},
        {"low_cut", G, 11},
        {"high_cut", G, 12},
        {"comp.mode", G, 13},
        {"comp.threshold", G, 17},
        {"comp.gain", G, 21},
    };
    for (const Case& c : cases) {
        const ParamInfo* p = param_find(c.record, c.name);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(p->byte, c.byte) << c.name;
        EXPECT_EQ(param_at(c.record, c.byte), p) << c.name;
    }
    // Sizes: 59 + 29 patch parameter bytes (the modulation destinations), 22 globals.
    EXPECT_EQ(PARAM_PATCH_COUNT, 88u);
    EXPECT_EQ(PATCH_HEADER_SIZE, 90u);
    EXPECT_EQ(PATCH_GLOBAL_PARAM_COUNT, 22u);
    EXPECT_EQ(param_at(ParamRecord::patch, 88), nullptr);
    EXPECT_EQ(param_at(ParamRecord::global, 22), nullptr);
    EXPECT_EQ(param_find(ParamRecord::global, "pan"), nullptr);
}

// Every byte of either record holds 0..127; the settings a unit rounds to a
// choice are these, and their distinct settings end where the units repeat.
TEST(ParamTable, RangesAndChoices) {
    struct Choice {
        const char* name;
        std::uint8_t max;
    };
    // Modes modulo 8 (oscillator, filter) or 16 (distortion); LFO shapes 5..7
    // repeat the saw; flags; routing, note start and polarity 0..2; the
    // compressor's off, peak and RMS and its linked or per-side detection.
    const Choice choices[] = {
        {"osc1.mode", 7},     {"osc2.ring", 1},   {"filter2.mode", 7},  {"routing", 2},
        {"dist.mode", 15},    {"lfo1.shape", 4},  {"lfo1.key_sync", 1}, {"lfo2.one_shot", 1},
        {"lfo2.polarity", 2}, {"note_start", 2},  {"fx_order", 1},      {"channel_dist.mode", 15},
        {"comp.mode", 2},     {"comp.stereo", 1},
    };
    std::set<std::string> integer_names;
    for (const ParamInfo& p : PARAM_TABLE) {
        EXPECT_LE(p.max, 127) << p.name;
        EXPECT_NE(std::string(p.meaning), "") << p.name;
        if (p.integer && p.record == ParamRecord::patch) integer_names.insert(p.name);
    }
    for (const Choice& c : choices) {
        const ParamInfo* p = param_find(ParamRecord::patch, c.name);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_TRUE(p->integer) << c.name;
        EXPECT_EQ(p->max, c.max) << c.name;
    }
    // The rounded ones: 3 oscillators × (mode, ring), 2 filter modes, routing,
    // voice distortion mode, 2 LFOs × (shape, key sync, one-shot, polarity),
    // note start, effect order, channel distortion mode, compressor mode and
    // stereo.
    EXPECT_EQ(integer_names.size(), 6u + 2 + 1 + 1 + 8 + 1 + 1 + 1 + 2);
    EXPECT_FALSE(param_find(ParamRecord::patch, "filter1.cutoff")->integer);
    EXPECT_EQ(param_find(ParamRecord::patch, "filter1.cutoff")->max, 127);
}

// A value per byte that differs from its neighbours and from 0.
std::uint8_t value_of(std::uint32_t byte) {
    return static_cast<std::uint8_t>(1 + (byte * 37) % 127);
}

std::string every_name_source() {
    std::string text =
        "[song]\ndivision = 96\ntempo = [ { tick = 0, usec = 500000 } ]\n\n[globals]\n";
    for (std::uint32_t b = 0; b < PATCH_GLOBAL_PARAM_COUNT; ++b) {
        text += std::string(global_param_name(b)) + " = " + std::to_string(value_of(b)) + "\n";
    }
    text += "\n[[patch]]\npolyphony = 3\n";
    for (std::uint32_t b = 0; b < PARAM_PATCH_COUNT; ++b) {
        text += std::string(patch_param_name(b)) + " = " + std::to_string(value_of(b)) + "\n";
    }
    text += "mod = [ [\"velocity\", 100, \"filter2.cutoff\"], [\"lfo2\", 20, \"comp.gain\"] ]\n";
    text += "\n[[channel]]\nnumber = 0\nprogram = [[0, 0]]\nnotes = \"C4:96\"\n";
    return text;
}

TEST(ParamTable, ASourceNamingEveryParameterCompilesAndDecompilesToItself) {
    const std::string source = every_name_source();
    SongDesc desc;
    Problem problem;
    ASSERT_TRUE(song_source_compile(source, "every.toml", &desc, &problem)) << problem.text;
    // One program: its patch starts after the 4-byte offset table.
    ASSERT_EQ(desc.patch_map.size(), 4 + PATCH_HEADER_SIZE + 2 * PATCH_MOD_ENTRY_SIZE);
    const std::uint8_t* patch = desc.patch_map.data() + 4;
    for (std::uint32_t b = 0; b < PARAM_PATCH_COUNT; ++b) {
        EXPECT_EQ(patch[b], value_of(b)) << patch_param_name(b);
    }
    EXPECT_EQ(patch[PARAM_PATCH_COUNT], 3);  // polyphony
    // Destinations by name: filter2.cutoff is byte 24, comp.gain byte 87.
    EXPECT_EQ(patch[PATCH_HEADER_SIZE + 2], 24);
    EXPECT_EQ(patch[PATCH_HEADER_SIZE + 5], 87);
    ASSERT_GE(desc.globals.size(), PATCH_GLOBAL_PARAM_COUNT);
    for (std::uint32_t b = 0; b < PATCH_GLOBAL_PARAM_COUNT; ++b) {
        EXPECT_EQ(desc.globals[b], value_of(b)) << global_param_name(b);
    }

    Bytes blob;
    ASSERT_TRUE(song_source_build(source, "every.toml", &blob, &problem)) << problem.text;
    std::string text;
    ASSERT_TRUE(song_decompile(blob.data(), blob.size(), &text, &problem)) << problem.text;
    Bytes again;
    ASSERT_TRUE(song_source_build(text, "again.toml", &again, &problem)) << problem.text << "\n"
                                                                         << text;
    EXPECT_EQ(again, blob);
    std::string text_again;
    ASSERT_TRUE(song_decompile(again.data(), again.size(), &text_again, &problem)) << problem.text;
    EXPECT_EQ(text_again, text);
    // The decompiled source names every parameter (none comes back as raw bytes).
    EXPECT_EQ(text.find("raw"), std::string::npos) << text;
    for (const ParamInfo& p : PARAM_TABLE) {
        const std::string name = p.name;
        const std::string leaf = name.substr(name.find('.') + 1);
        EXPECT_NE(text.find(leaf + " = " + std::to_string(value_of(p.byte))), std::string::npos)
            << name << "\n"
            << text;
    }
}

// The documented parameter list, written from the table.
std::string documented_table() {
    std::string out = "| Record | Byte | Name | Settings | Meaning |\n|---|---|---|---|---|\n";
    for (const ParamInfo& p : PARAM_TABLE) {
        const char* record = p.record == ParamRecord::global    ? "globals"
                             : p.byte < PATCH_VOICE_PARAM_COUNT ? "patch, voice"
                                                                : "patch, channel";
        const std::string settings = p.integer ? "0.." + std::to_string(p.max) + " (a choice)"
                                               : "0.." + std::to_string(p.max);
        out += std::string("| ") + record + " | " + std::to_string(p.byte) + " | `" + p.name +
               "` | " + settings + " | " + p.meaning + " |\n";
    }
    return out;
}

TEST(ParamTable, TheSongPageListsEveryParameterAsTheTableHasIt) {
    std::vector<std::uint8_t> page;
    Problem problem;
    ASSERT_TRUE(song_read_file("../../../docs/songs.md", 1 << 20, &page, &problem)) << problem.text;
    const std::string text(page.begin(), page.end());
    const std::string begin = "<!-- parameter table: begin -->\n";
    const std::string end = "<!-- parameter table: end -->";
    const std::size_t from = text.find(begin);
    const std::size_t to = text.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string listed = text.substr(from + begin.size(), to - from - begin.size());
    EXPECT_EQ(listed, documented_table()) << "docs/songs.md between the markers should read:\n"
                                          << documented_table();
}

}  // namespace
