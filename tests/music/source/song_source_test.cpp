// The song source: a small source compiled to the bytes the writer gives for
// the same song, round trips through the decompiler (fixture songs and random
// songs from the writer), and a table of bad sources with their messages.
#include "music/source/song_source.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "music/source/song_decompile.h"
#include "tests/music/fixture_song.h"
#include "tests/support/patch_builder.h"
#include "tests/support/song_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A failed build is a non-fatal expectation, so the caller still gets a blob and the test goes on.
Bytes compile(const std::string& text) {
    Bytes blob;
    Problem problem;
    EXPECT_TRUE(song_source_build(text, "t.toml", &blob, &problem)) << problem.text;
    return blob;
}

std::string decompile(const Bytes& blob) {
    std::string text;
    Problem problem;
    EXPECT_TRUE(song_decompile(blob.data(), blob.size(), &text, &problem)) << problem.text;
    return text;
}

// compile(decompile(blob)) gives the blob; decompiling again gives the same text.
void expect_round_trip(const Bytes& blob, const std::string& name) {
    const std::string text = decompile(blob);
    const Bytes again = compile(text);
    ASSERT_EQ(again, blob) << name << "\n" << text;
    EXPECT_EQ(decompile(again), text) << name;
}

// The chord sounds 0..96 at the default velocity 100; G4 then starts at 96 with length 208 and
// velocity 80, ending at 304. size = 23 makes the globals record 23 bytes.
const char* const kSmallSource = R"(
[song]
division = 96
tempo = [ { tick = 0, usec = 500000 }, { tick = 192, usec = 400000, meter = [3, 4, 8] } ]

[globals]
reverb = { time = 63, damping = 64, volume = 40 }
delay.amount = 64      # dotted keys work as well as inline tables
low_cut = 0
high_cut = 127
size = 23

[[patch]]
name = "lead"
polyphony = 2
osc1 = { mode = 2, volume = 100 }
env1 = { sustain = 127, release = 30, volume = 127 }
volume = 127

[[patch]]
name = "bass"
polyphony = 4
osc1 = { mode = 1, volume = 120 }
filter1 = { mode = 1, cutoff = 50 }
note_start = 2
channel_dist = { gain = 32 }
mod = [ ["cc7", 127, "volume"], [12, 200, 250] ]

[[channel]]
number = 0
program = [[0, 0], [0, 1]]
bend = [[10, 0, 64]]
cc1 = [[5, 20]]
notes = """
[C4 E4]:96 G4:208/80   # a chord, then a longer note
"""

[[channel]]
number = 3
events = [[48, 40, 127], [144, 40, 0]]

[speech]
texts = ["!hEH!lOW ", "wER_ld "]
)";

TEST(SongSource, CompilesToTheBytesTheWriterGivesForTheSameSong) {
    SongDesc desc;
    desc.division = 96;
    desc.tempo = {{0, 500000}, {192, 400000, {3, 4, 8}}};
    desc.length = 400;  // the last event: the G4 note-off at 192 + 208
    // Globals: reverb time, damping and volume at bytes 0, 1, 3, delay.amount at 4, high_cut at
    // 12; low_cut = 0 is left as the zero already there.
    desc.globals.assign(23, 0);
    desc.globals[0] = 63;
    desc.globals[1] = 64;
    desc.globals[3] = 40;
    desc.globals[4] = 64;
    desc.globals[12] = 127;
    PatchDesc lead{};
    lead.polyphony = 2;
    // Offsets within a group: the oscillator's mode is +0 and volume +5; the envelope's sustain
    // +2, release +4, volume +5.
    lead.params[PATCH_VOICE_OSC1] = 2;
    lead.params[PATCH_VOICE_OSC1 + 5] = 100;
    lead.params[PATCH_VOICE_ENV1 + 2] = 127;
    lead.params[PATCH_VOICE_ENV1 + 4] = 30;
    lead.params[PATCH_VOICE_ENV1 + 5] = 127;
    // Byte 59 is the first channel byte, the patch volume.
    lead.params[59] = 127;
    PatchDesc bass{};
    bass.polyphony = 4;
    bass.params[PATCH_VOICE_OSC1] = 1;
    bass.params[PATCH_VOICE_OSC1 + 5] = 120;
    bass.params[PATCH_VOICE_FILTER1] = 1;
    bass.params[PATCH_VOICE_FILTER1 + 1] = 50;
    // Byte 58 is note_start; the channel distortion's gain is the byte after its mode, counted
    // from 59.
    bass.params[58] = 2;
    bass.params[59 + PATCH_CHANNEL_DIST + 1] = 32;
    // "cc7" becomes source 7 and "volume" destination 59; the all-number entry is kept as bytes
    // even above 127.
    bass.mods = {{7, 127, 59}, {12, 200, 250}};
    desc.patch_map = patch_map_build({lead, bass});
    ChannelDesc& c0 = desc.channels[0];
    // On tick 96 the chord's two note-offs come before the G4 note-on.
    c0.notes = {{0, 60, 100}, {0, 64, 100}, {96, 60, 0}, {96, 64, 0}, {96, 67, 80}, {304, 67, 0}};
    c0.notes.back().tick = 304;  // 96 + 208
    c0.programs = {{0, 0}, {0, 1}};
    c0.bends = {{10, 0, 64}};
    // cc1 fills controller slot 0.
    c0.controllers[0] = {{5, 20}};
    desc.channels[3].notes = {{48, 40, 127}, {144, 40, 0}};
    desc.texts = {"!hEH!lOW ", "wER_ld "};
    // The length compared is 304, the G4 note-off and the last event in any stream.
    desc.length = 304;
    EXPECT_EQ(compile(kSmallSource), song_build(desc));
}

// The game's song is read through a path relative to the test's working directory.
TEST(SongSource, RoundTripsOfTheFixturesAndTheGamesSong) {
    expect_round_trip(fixture_song(), "fixture song");
    expect_round_trip(compile(kSmallSource), "small source");
    Bytes game;
    Problem problem;
    ASSERT_TRUE(song_load("../../../music/song/song.toml", &game, &problem)) << problem.text;
    expect_round_trip(game, "game song");
}

// A random song the writer accepts and the player opens: present and absent
// channels, empty and full streams, chords and zero deltas, any globals size,
// canonical and shuffled patch maps, texts and raw speech sections.
SongDesc random_song(std::mt19937& rng) {
    // Both ends are inclusive.
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    SongDesc desc;
    // One in four divisions is tiny (1..20), the rest 24..960.
    desc.division = std::uint32_t(pick(1, 4) == 1 ? pick(1, 20) : pick(24, 960));
    // Sorted ticks with a one in four chance of 0 each, so runs of equal ticks and zero deltas are
    // common.
    auto ticks = [&](int count, int spread) {
        std::vector<std::uint32_t> t(static_cast<std::size_t>(count));
        for (auto& x : t) x = std::uint32_t(pick(0, 3) == 0 ? 0 : pick(0, spread));
        std::sort(t.begin(), t.end());
        return t;
    };
    for (std::uint32_t t : ticks(pick(0, 3), 3000)) {
        // Meter bytes take any value 0..255, not just plausible meters.
        desc.tempo.push_back(
            {t,
             std::uint32_t(pick(100000, 1500000)),
             {std::uint8_t(pick(0, 255)), std::uint8_t(pick(0, 255)), std::uint8_t(pick(0, 255))}});
    }
    for (ChannelDesc& c : desc.channels) {
        // Half the channels are absent; a present one always gets 1..40 notes, because a channel
        // without notes keeps no other stream.
        if (pick(0, 1) == 0) continue;
        for (std::uint32_t s = kStreamNotes; s < SONG_STREAM_COUNT; ++s) {
            const int count = s == kStreamNotes ? pick(1, 40) : pick(0, 2) == 0 ? 0 : pick(1, 6);
            for (std::uint32_t t : ticks(count, 3000)) {
                // Notes: mostly paired on/off of few keys, so the note text form
                // is tried; sometimes any values.
                const int a = s == kStreamNotes && pick(0, 1) ? pick(58, 62) : pick(0, 127);
                song_channel_stream(c, s).push_back(
                    {t, std::uint8_t(a), std::uint8_t(pick(0, 3) == 0 ? 0 : pick(0, 127))});
            }
        }
    }
    // The length is either the last event's tick or any value up to 2^30, possibly before the last
    // event.
    desc.length = pick(0, 1) ? song_last_tick(desc) : std::uint32_t(pick(0, 1 << 30));
    // 22 bytes, or up to 60 where only the first 22 stay within 0..127 and the rest may reach 255.
    desc.globals.resize(std::size_t(pick(0, 1) ? 22 : pick(22, 60)));
    for (std::size_t i = 0; i < desc.globals.size(); ++i)
        desc.globals[i] = std::uint8_t(pick(0, i < 22 ? 127 : 255));
    std::vector<PatchDesc> patches(std::size_t(pick(1, 4)));
    for (PatchDesc& p : patches) {
        // About three parameters in four stay 0.
        for (auto& b : p.params) b = std::uint8_t(pick(0, 3) == 0 ? pick(0, 127) : 0);
        p.polyphony = std::uint8_t(pick(1, 64));
        for (int m = pick(0, 4); m > 0; --m) {
            // Up to four modulation entries with any bytes, including ones no name covers.
            p.mods.push_back({std::uint8_t(pick(0, 255)), std::uint8_t(pick(0, 255)),
                              std::uint8_t(pick(0, 255))});
        }
    }
    desc.patch_map = patch_map_build(patches);
    if (pick(0, 3) == 0) {
        // Not the writer's layout: the last program's offset points at patch 0,
        // and a spare byte ends the map.
        const std::size_t last = 4 * (patches.size() - 1);
        for (int i = 0; i < 4; ++i)
            desc.patch_map[last + std::size_t(i)] = desc.patch_map[std::size_t(i)];
        desc.patch_map.push_back(std::uint8_t(pick(0, 255)));
    }
    // Speech: none, 1..5 texts of bytes 1..127 with no terminator inside, a raw section, or an
    // absent section with a recorded size.
    switch (pick(0, 3)) {
        case 0:
            break;
        case 1:
            for (int t = pick(1, 5); t > 0; --t) {
                std::string text;
                for (int n = pick(0, 12); n > 0; --n) text.push_back(char(pick(1, 127)));
                desc.texts.push_back(text);
            }
            break;
        case 2:
            // Two texts with their offsets swapped, and a byte above 127.
            desc.speech_raw = true;
            desc.speech_bytes = {2, 0, 0, 0, 15, 0, 0, 0, 12, 0, 0, 0, 'a', 0xE9, 0, 'b', 0};
            break;
        default:
            desc.speech_absent_size = std::uint32_t(pick(8192, 1 << 30));
            break;
    }
    return desc;
}

TEST(SongSource, TheDocumentedExampleCompiles) {
    std::vector<std::uint8_t> page;
    Problem problem;
    ASSERT_TRUE(song_read_file("../../../docs/songs.md", 1 << 20, &page, &problem)) << problem.text;
    const std::string text(page.begin(), page.end());
    const std::size_t start = text.find("```toml\n");
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = text.find("```", start + 8);
    const Bytes blob = compile(text.substr(start + 8, end - start - 8));
    EXPECT_FALSE(blob.empty());
}

// The fixed seed gives the same thousand songs each run; the loop stops at the first fatal failure
// instead of reporting a thousand.
TEST(SongSource, RoundTripsOfAThousandRandomSongs) {
    std::mt19937 rng(20261213);
    for (int i = 0; i < 1000; ++i) {
        const Bytes blob = song_build(random_song(rng));
        expect_round_trip(blob, "random song " + std::to_string(i));
        if (testing::Test::HasFatalFailure()) return;
    }
}

// Each blob is one the player would not open; the problem must be of the song kind, not the source
// kind.
TEST(SongSource, DecompileRefusesWhatThePlayerWouldNotOpen) {
    const struct {
        const char* name;
        Bytes blob;
        const char* message;
    } cases[] = {
        {"truncated", Bytes{96, 0, 0}, "the file ends inside the 12-byte header"},
        {"trailing bytes",
         [] {
             Bytes b = fixture_song();
             b.push_back(0);
             return b;
         }(),
         "1 bytes follow the end of the song"},
        {"note 128",
         [] {
             SongDesc desc;
             desc.channels[0].notes = {{0, 128, 1}};
             return song_build_raw(desc);
         }(),
         "data value outside 0..127"},
    };
    for (const auto& c : cases) {
        std::string text;
        Problem problem;
        EXPECT_FALSE(song_decompile(c.blob.data(), c.blob.size(), &text, &problem)) << c.name;
        EXPECT_EQ(problem.kind, ProblemKind::kSong) << c.name;
        EXPECT_NE(problem.text.find(c.message), std::string::npos)
            << c.name << ": " << problem.text;
    }
}

// patch and channel are the least a source needs, so each case reaches the error it targets before
// any other.
TEST(SongSource, BadSourcesNameLineColumnAndWhatWasExpected) {
    const std::string patch = "[[patch]]\npolyphony = 1\n";
    const std::string channel = patch + "[[channel]]\nnumber = 0\n";
    const struct {
        std::string source;
        const char* message;
    } cases[] = {
        {"[song\n", "t.toml:1:6: Error while parsing table header: expected ']', saw '\\n'"},
        {"[song]\ndivision = 0\n" + patch,
         "t.toml:2:12: expected the division (ticks per quarter note), an integer 1..429496; "
         "found 0"},
        {"[song]\ndivison = 96\n" + patch,
         "t.toml:2:1: unknown key 'divison' in [song]; expected one of: division, length, tempo"},
        {"[song]\ntempo = [{ tick = 5, usec = 1 }, { tick = 4, usec = 1 }]\n" + patch,
         "t.toml:2:43: expected a tick at or after the previous tempo event, an integer "
         "5..4294967295; found 4"},
        {"[song]\ndivision = 96\n", "t.toml:1:1: a song needs at least one [[patch]]"},
        {"[[patch]]\nosc1.mode = 1\n", "t.toml:1:1: a patch needs polyphony = 1..64"},
        {"[[patch]]\npolyphony = 65\n",
         "t.toml:2:13: expected the polyphony, an integer 0..64; found 65"},
        {patch + "osc1 = { mode = 1, volum = 3 }\n",
         "t.toml:3:20: unknown patch parameter 'osc1.volum'"},
        {patch + "filter1.cutoff = 128\n",
         "t.toml:3:18: expected the value of filter1.cutoff, an integer 0..127; found 128"},
        {patch + "pan = 64.5\n",
         "t.toml:3:7: expected the value of pan, an integer 0..127; found a floating-point number"},
        {patch + "mod = [[\"env3\", 64, \"pan\"]]\n",
         "t.toml:3:9: unknown modulation source 'env3'; expected velocity, cc1..cc7, env1, env2, "
         "lfo1, lfo2, key or a byte"},
        {patch + "mod = [[\"env1\", 64, \"osc4.mode\"]]\n",
         "t.toml:3:21: unknown modulation destination 'osc4.mode'; expected a patch parameter "
         "name or a byte"},
        {"[globals]\nreverb.size = 3\n" + patch,
         "t.toml:2:8: unknown global parameter 'reverb.size'"},
        {"[globals]\nsize = 21\n" + patch,
         "t.toml:2:8: expected the globals record size, an integer 22..16384; found 21"},
        {channel + "notes = \"\"\"\nC4 D4\n  E4 H4\n\"\"\"\n",
         "t.toml:7:6: expected a note (C4, F#3, Bb2, a MIDI number), a rest r, @TICK or ["},
        {channel + "notes = \"C4:10~20 C4\"\n",
         "t.toml:5:19: note C4 starts again at tick 10 while it still sounds"},
        {channel + "notes = \"A4/0\"\n",
         "t.toml:5:13: velocity 0 is outside 1..127 (0 would be a note-off)"},
        {channel + "events = [[0, 60, 1], [16777216, 60, 0]]\n",
         "t.toml:5:23: events 2^24 ticks or more apart cannot be stored"},
        {channel + "events = [[0, 60, 1]]\ncc7 = [[0, 128]]\n",
         "t.toml:6:12: expected a data value, an integer 0..127; found 128"},
        {channel + "cc7 = [[0, 100]]\n",
         "t.toml:5:7: channel 0 has no notes: a channel without notes is absent and keeps no "
         "other events"},
        {channel + "notes = \"C4\"\n[[channel]]\nnumber = 0\n",
         "t.toml:7:10: channel 0 is given twice"},
        {channel + "notes = \"C4\"\nevents = []\n",
         "t.toml:6:10: a channel takes one of notes, events or midi"},
        {patch + "[speech]\ntexts = [\"" + std::string(8183, 'a') + "\"]\n",
         "t.toml:4:9: the speech texts need 8192 bytes; the speech section holds at most 8191"},
        {patch + "[speech]\nsize = 100\n",
         "t.toml:4:8: a speech size of 1..8191 needs texts or raw bytes"},
        {patch + "[patches]\nraw = [4, 0, 0, 0]\n",
         "t.toml:3:1: give [[patch]] tables or [patches] raw, not both"},
        {"[patches]\nraw = [4, 0, 0, 0]\n",
         "t.toml:2:7: a malformed patch map: program 0: patch offset 4 outside the 4-byte map"},
        {"[song]\ndivision = 1\n" + channel + "events = [[0, 60, 1], [16000000, 60, 0]]\n",
         "t.toml:1:1: the song cannot be played: the distance between two events does not fit in "
         "32 bits of frames"},
    };
    for (const auto& c : cases) {
        // The blob starts non-empty, so the check below shows a failed build empties it.
        Bytes blob{1};
        Problem problem;
        EXPECT_FALSE(song_source_build(c.source, "t.toml", &blob, &problem)) << c.source;
        EXPECT_EQ(problem.kind, ProblemKind::kSource) << c.source;
        EXPECT_EQ(problem_message(problem), c.message) << c.source;
        EXPECT_TRUE(blob.empty()) << c.source;
    }
    // 257 texts.
    std::string texts = patch + "[speech]\ntexts = [";
    // One text over the limit of 256; TOML accepts the trailing comma.
    for (int i = 0; i < 257; ++i) texts += "\"a\", ";
    Problem problem;
    Bytes blob;
    EXPECT_FALSE(song_source_build(texts + "]\n", "t.toml", &blob, &problem));
    EXPECT_EQ(problem_message(problem), "t.toml:4:9: more than 256 speech texts (257)");
}

}  // namespace
