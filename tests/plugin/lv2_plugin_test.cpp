// The LV2 bundle loaded from the build folder through lilv, driven the way
// hosts drive it: the game's song through the plugin against songrender, two
// rates side by side, state saved and restored, a watched source rewritten,
// hostile atom sequences, MIDI channel modes, and no allocation in run().
#include <gtest/gtest.h>
#include <lv2/atom/util.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "music/embedded_song.h"
#include "music/sequencer.h"
#include "tests/plugin/lv2_host.h"
#include "tests/plugin/song_stream.h"
#include "tests/support/alloc_counter.h"
#include "tests/tools/run_program.h"

namespace fs = std::filesystem;

namespace {

using namespace plugin_test;

Lv2World& world() {
    static Lv2World w;
    return w;
}

fs::path scratch_dir() {
    static const fs::path dir = make_scratch_folder(VAULTED_TEST_SCRATCH, "lv2-");
    return dir;
}

// Plays events (ascending frames) through the instance for total frames, in
// blocks whose sizes the generator picks from 0 up to max_block.
Stereo play(Lv2Instance& in, const std::vector<Event>& events, std::uint64_t total,
            std::mt19937& rng, std::uint32_t max_block) {
    Stereo out;
    out.left.reserve(total);
    out.right.reserve(total);
    std::uniform_int_distribution<std::uint32_t> pick(0, max_block);
    std::size_t next = 0;
    std::uint64_t at = 0;
    while (at < total) {
        std::uint32_t n = pick(rng);
        // Now and then the awkward sizes hosts use: nothing, one frame.
        if (n % 7 == 3) n = n % 2;
        n = std::uint32_t(std::min<std::uint64_t>(n, total - at));
        while (next < events.size() && events[next].frame < at + n) {
            in.midi(std::int64_t(events[next].frame - at), events[next].bytes.data(),
                    std::uint32_t(events[next].bytes.size()));
            ++next;
        }
        in.run(n);
        out.left.insert(out.left.end(), in.left.begin(), in.left.begin() + n);
        out.right.insert(out.right.end(), in.right.begin(), in.right.begin() + n);
        at += n;
    }
    return out;
}

Stereo play(Lv2Instance& in, const std::vector<Event>& events, std::uint64_t total) {
    std::mt19937 rng(7);
    return play(in, events, total, rng, 512);
}

// Whether text holds prefix followed by a column number and ": ".
bool names_line_and_column(const std::string& text, const std::string& prefix) {
    for (std::size_t at = text.find(prefix); at != std::string::npos;
         at = text.find(prefix, at + 1)) {
        std::size_t end = at + prefix.size();
        const std::size_t digits = end;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end > digits && text.compare(end, 2, ": ") == 0) return true;
    }
    return false;
}

}  // namespace

TEST(Lv2Plugin, BundleLoadsWithItsPorts) {
    ASSERT_NE(world().plugin, nullptr) << "no plugin in " VAULTED_LV2_BUNDLE_DIR;
    EXPECT_EQ(lilv_plugin_get_num_ports(world().plugin), 4u);
    LilvNode* name = lilv_plugin_get_name(world().plugin);
    EXPECT_STREQ(lilv_node_as_string(name), "vaulted synth");
    lilv_node_free(name);
    // No latency port: the instrument answers in the block it is played.
    EXPECT_FALSE(lilv_plugin_has_latency(world().plugin));
}

// The player fires each pass after exactly the frames before it and the
// engine hears commands from its next 128-frame block: the plugin, given the
// same messages at the same frames in any block sizes, renders the same bits.
// Moving every message to the end of its block changes nothing; one frame
// further moves it into the next block, and the sound changes.
TEST(Lv2Plugin, GameSongInRandomBlocksEqualsSongrender) {
    ASSERT_NE(world().plugin, nullptr);
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::uint64_t kSeconds = 3;  // the sanitizers' build runs slowly
#else
    constexpr std::uint64_t kSeconds = 12;
#endif
    constexpr std::uint64_t kFrames = kSeconds * 44100;
    const fs::path blob = scratch_dir() / "game.bin";
    std::ofstream(blob, std::ios::binary)
        .write(reinterpret_cast<const char*>(embedded_song), embedded_song_size);
    const fs::path wav = scratch_dir() / "game.wav";
    const ProgramResult r = run_program(
        shell_quote(SONGRENDER_PATH) + " " + shell_quote(blob.string()) + " --float --seconds " +
        std::to_string(kSeconds) + " -o " + shell_quote(wav.string()) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const Stereo expected = read_float_wav(wav);
    ASSERT_EQ(expected.left.size(), kFrames);
    ASSERT_GT(energy(expected), 1.0);

    const std::vector<Event> events = game_song_events();
    ASSERT_GT(events.size(), 1000u);
    UridMap urids;
    {
        Lv2Instance in(world(), urids, 44100);
        ASSERT_NE(in.instance, nullptr) << in.log;
        std::mt19937 rng(2026);
        const Stereo got = play(in, events, kFrames, rng, 4096);
        EXPECT_TRUE(got == expected);
    }
    std::vector<Event> at_block_end = events;
    std::vector<Event> past_block_end = events;
    for (std::size_t i = 0; i < events.size(); ++i) {
        at_block_end[i].frame = (events[i].frame + 127) / 128 * 128;
        past_block_end[i].frame = at_block_end[i].frame + 1;
    }
    {
        Lv2Instance in(world(), urids, 44100);
        std::mt19937 rng(5);
        EXPECT_TRUE(play(in, at_block_end, kFrames, rng, 1000) == expected);
    }
    {
        Lv2Instance in(world(), urids, 44100);
        std::mt19937 rng(5);
        const Stereo late = play(in, past_block_end, kFrames, rng, 1000);
        EXPECT_FALSE(late == expected);
    }
}

TEST(Lv2Plugin, TwoRatesInterleavedEachEqualTheirSoloRun) {
    ASSERT_NE(world().plugin, nullptr);
    UridMap urids;
    const std::uint32_t rates[2] = {44100, 48000};
    Stereo solo[2];
    for (int k = 0; k < 2; ++k) {
        Lv2Instance in(world(), urids, rates[k]);
        solo[k] = play(in, lead_phrase(rates[k]), 2 * rates[k]);
        ASSERT_GT(energy(solo[k]), 1.0);
    }
    Lv2Instance a(world(), urids, rates[0]);
    Lv2Instance b(world(), urids, rates[1]);
    Lv2Instance* both[2] = {&a, &b};
    Stereo mixed[2];
    std::vector<Event> events[2] = {lead_phrase(rates[0]), lead_phrase(rates[1])};
    std::size_t next[2] = {0, 0};
    std::uint64_t at[2] = {0, 0};
    std::mt19937 rng(11);
    while (at[0] < 2 * rates[0] || at[1] < 2 * rates[1]) {
        for (int k = 0; k < 2; ++k) {
            const std::uint32_t n =
                std::uint32_t(std::min<std::uint64_t>(rng() % 700, 2 * rates[k] - at[k]));
            while (next[k] < events[k].size() && events[k][next[k]].frame < at[k] + n) {
                const Event& e = events[k][next[k]++];
                both[k]->midi(std::int64_t(e.frame - at[k]), e.bytes.data(),
                              std::uint32_t(e.bytes.size()));
            }
            both[k]->run(n);
            mixed[k].left.insert(mixed[k].left.end(), both[k]->left.begin(),
                                 both[k]->left.begin() + n);
            mixed[k].right.insert(mixed[k].right.end(), both[k]->right.begin(),
                                  both[k]->right.begin() + n);
            at[k] += n;
        }
    }
    EXPECT_TRUE(mixed[0] == solo[0]);
    EXPECT_TRUE(mixed[1] == solo[1]);
}

namespace {

const void* no_port_value(const char*, void*, uint32_t* size, uint32_t* type) {
    *size = 0;
    *type = 0;
    return nullptr;
}

// Runs blocks of silence until the worker's reply has been taken.
void settle(Lv2Instance& in) {
    for (int i = 0; i < 3; ++i) in.run(64);
}

}  // namespace

TEST(Lv2Plugin, StateCarriesTheSongToANewInstance) {
    ASSERT_NE(world().plugin, nullptr);
    UridMap urids;
    const fs::path source = scratch_dir() / "state-song.toml";
    write_file(source, patches_source("30"));
    Lv2Instance a(world(), urids, 44100);
    a.set_song(0, source.string());
    settle(a);
    ASSERT_EQ(a.log.find("error"), std::string::npos) << a.log;

    const std::string dir = (scratch_dir() / "state").string();
    LV2_Feature map_feature{LV2_URID__map, &urids.map};
    const LV2_Feature* features[] = {&map_feature, nullptr};
    LilvState* state = lilv_state_new_from_instance(
        world().plugin, a.instance, &urids.map, dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(),
        no_port_value, nullptr, 0, features);
    ASSERT_NE(state, nullptr);
    // The file goes away: the saved state alone must bring the patches.
    fs::remove(source);
    Lv2Instance b(world(), urids, 44100);
    lilv_state_restore(state, b.instance, nullptr, nullptr, 0, features);
    lilv_state_free(state);
    Lv2Instance plain(world(), urids, 44100);
    // Each starts the phrase from a fresh activation.
    for (Lv2Instance* in : {&a, &b, &plain}) {
        lilv_instance_deactivate(in->instance);
        lilv_instance_activate(in->instance);
    }
    const Stereo from_a = play(a, lead_phrase(44100), 88200);
    const Stereo from_b = play(b, lead_phrase(44100), 88200);
    const Stereo from_plain = play(plain, lead_phrase(44100), 88200);
    EXPECT_TRUE(from_a == from_b);
    EXPECT_FALSE(from_a == from_plain);  // the saved song is not the game's
}

TEST(Lv2Plugin, RewrittenSourceIsHeardAtTheNextNoteAndBadSourceKeepsThePatches) {
    ASSERT_NE(world().plugin, nullptr);
    UridMap urids;
    const fs::path watched = scratch_dir() / "watched.toml";
    const fs::path second = scratch_dir() / "second.toml";
    write_file(watched, patches_source("92"));
    write_file(second, patches_source("100"));
    Lv2Instance live(world(), urids, 44100);
    Lv2Instance fresh(world(), urids, 44100);
    live.set_song(0, watched.string());
    fresh.set_song(0, second.string());
    settle(live);
    settle(fresh);
    write_file(watched, patches_source("100"));
    // Half a second of audio between two looks at the file.
    for (int i = 0; i < 60; ++i) {
        live.run(441);
        fresh.run(441);
    }
    EXPECT_NE(live.log.find("reloaded " + watched.string()), std::string::npos) << live.log;
    const Stereo heard = play(live, lead_phrase(44100), 88200);
    const Stereo wanted = play(fresh, lead_phrase(44100), 88200);
    EXPECT_TRUE(heard == wanted);

    // A broken line 21 ("division = 128" without its value): the error
    // names the file, the line and a column; the patches stay.
    std::string broken = patches_source("30");
    const std::size_t at = broken.find("division = 128");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::count(broken.begin(), broken.begin() + long(at), '\n'), 20);
    broken.replace(at, 14, "division = ");
    write_file(watched, broken);
    live.log.clear();
    for (int i = 0; i < 60; ++i) {
        live.run(441);
        fresh.run(441);
    }
    EXPECT_TRUE(names_line_and_column(live.log, watched.string() + ":21:")) << live.log;
    EXPECT_TRUE(play(live, lead_phrase(44100), 88200) == play(fresh, lead_phrase(44100), 88200));
}

namespace {

// One hostile block: raw bytes of the control sequence written by a case.
struct Hostile {
    const char* name;
    void (*build)(Lv2Instance&);
};

void raw_event(Lv2Instance& in, std::int64_t frame, LV2_URID type, std::uint32_t size,
               const void* body) {
    lv2_atom_forge_frame_time(&in.forge, frame);
    lv2_atom_forge_atom(&in.forge, size, type);
    lv2_atom_forge_write(&in.forge, body, size);
}

void midi_bytes(Lv2Instance& in, std::int64_t frame, std::initializer_list<std::uint8_t> bytes) {
    std::vector<std::uint8_t> b(bytes);
    in.midi(frame, b.data(), std::uint32_t(b.size()));
}

const Hostile kHostile[] = {
    {"unknown atom type",
     [](Lv2Instance& in) { raw_event(in, 3, in.urids("urn:nothing:known"), 5, "hello"); }},
    {"system exclusive",
     [](Lv2Instance& in) {
         midi_bytes(in, 1, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
     }},
    {"unterminated sysex then data",
     [](Lv2Instance& in) {
         midi_bytes(in, 1, {0xF0, 0x43, 0x10, 60, 100});
     }},
    {"events out of order",
     [](Lv2Instance& in) {
         midi_bytes(in, 100, {0x90, 60, 100});
         midi_bytes(in, 50, {0x90, 64, 100});
     }},
    {"events past the block and before it",
     [](Lv2Instance& in) {
         midi_bytes(in, 256, {0x90, 60, 100});
         midi_bytes(in, 1 << 30, {0x90, 61, 100});
     }},
    {"negative time",
     [](Lv2Instance& in) {
         midi_bytes(in, -5, {0x90, 60, 100});
     }},
    {"truncated and statusless MIDI",
     [](Lv2Instance& in) {
         midi_bytes(in, 0, {0x90});
         midi_bytes(in, 1, {60, 100});
         midi_bytes(in, 2, {0x90, 60, 0x80, 61});
     }},
    {"empty MIDI event",
     [](Lv2Instance& in) { raw_event(in, 0, in.urids(LV2_MIDI__MidiEvent), 0, ""); }},
    {"the engine's own end and reset bytes",
     [](Lv2Instance& in) {
         midi_bytes(in, 0, {0xFD, 0x90, 60, 100, 0xFF, 0xFD, 0xB1, 7, 0});
     }},
    {"program beyond the song's patches",
     [](Lv2Instance& in) {
         midi_bytes(in, 0, {0xC2, 127, 0x92, 60, 100});
     }},
    {"event larger than its sequence",
     [](Lv2Instance& in) {
         raw_event(in, 0, in.urids(LV2_MIDI__MidiEvent), 3, "\x90\x3c\x64");
         auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(in.control);
         auto* ev = lv2_atom_sequence_begin(&seq->body);
         ev->body.size = 60000;  // reaches past the sequence
     }},
    {"sequence of the wrong type",
     [](Lv2Instance& in) {
         midi_bytes(in, 0, {0x90, 60, 100});
         reinterpret_cast<LV2_Atom*>(in.control)->type = in.urids(LV2_ATOM__Int);
     }},
    {"patch:Set with an integer value",
     [](Lv2Instance& in) {
         LV2_Atom_Forge_Frame obj;
         lv2_atom_forge_frame_time(&in.forge, 0);
         lv2_atom_forge_object(&in.forge, &obj, 0, in.urids(LV2_PATCH__Set));
         lv2_atom_forge_key(&in.forge, in.urids(LV2_PATCH__property));
         lv2_atom_forge_urid(&in.forge, in.urids(VAULTED_LV2_SONG));
         lv2_atom_forge_key(&in.forge, in.urids(LV2_PATCH__value));
         lv2_atom_forge_int(&in.forge, 42);
         lv2_atom_forge_pop(&in.forge, &obj);
     }},
    {"patch:Set of a missing file",
     [](Lv2Instance& in) { in.set_song(0, "/nonexistent/vaulted/song.toml"); }},
    {"patch object cut short",
     [](Lv2Instance& in) {
         LV2_Atom_Object_Body body{0, in.urids(LV2_PATCH__Set)};
         raw_event(in, 0, in.urids(LV2_ATOM__Object), 4, &body);
     }},
};

}  // namespace

// Each hostile block is ignored where it makes no sense, and afterwards the
// plugin still plays: a note sounds, and every sample is finite.
TEST(Lv2Plugin, HostileSequencesLeaveItPlaying) {
    ASSERT_NE(world().plugin, nullptr);
    UridMap urids;
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.name);
        Lv2Instance in(world(), urids, 44100);
        h.build(in);
        in.run(256);
        Stereo out = play(in, lead_phrase(44100), 66150);
        EXPECT_TRUE(all_finite(out));
        EXPECT_GT(energy(out, 4410), 1.0);
    }
}

// Channel modes, each against the plain commands it must equal: all notes off
// releases like note offs, all sound off frees voices like a program change
// does, reset controllers zeroes controllers 1..6 (7 stays).
TEST(Lv2Plugin, ChannelModesEqualThePlainCommands) {
    ASSERT_NE(world().plugin, nullptr);
    UridMap urids;
    const std::vector<Event> chord = {{100, {0x90, 57, 100}}, {100, {0x90, 62, 100}}};
    struct Case {
        const char* name;
        std::vector<Event> mode;
        std::vector<Event> plain;
    } cases[] = {
        {"all notes off",
         {{30000, {0xB0, 123, 0}}},
         {{30000, {0x80, 57, 0}}, {30000, {0x80, 62, 0}}}},
        {"all sound off", {{30000, {0xB0, 120, 0}}}, {{30000, {0xC0, 5}}, {30000, {0xC0, 0}}}},
        {"reset controllers",
         {{50, {0xB0, 1, 100}}, {60, {0xB0, 4, 90}}, {30000, {0xB0, 121, 0}}},
         {{50, {0xB0, 1, 100}}, {60, {0xB0, 4, 90}}, {30000, {0xB0, 1, 0}}, {30000, {0xB0, 4, 0}}}},
    };
    // The game's patches take no controller but 7: here controller 1 also
    // turns the lead down, so that resetting it is heard.
    std::string source = patches_source();
    const std::string cc7 = "[\"cc7\", 127, \"volume\"],";
    const std::size_t at = source.find(cc7);
    ASSERT_NE(at, std::string::npos);
    source.insert(at + cc7.size(), " [\"cc1\", 0, \"volume\"],");
    const fs::path song = scratch_dir() / "modes.toml";
    write_file(song, source);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto merged = [&](std::vector<Event> extra) {
            extra.insert(extra.end(), chord.begin(), chord.end());
            std::stable_sort(extra.begin(), extra.end(),
                             [](const Event& x, const Event& y) { return x.frame < y.frame; });
            return extra;
        };
        Lv2Instance a(world(), urids, 44100);
        Lv2Instance b(world(), urids, 44100);
        Lv2Instance held(world(), urids, 44100);
        for (Lv2Instance* in : {&a, &b, &held}) {
            in->set_song(0, song.string());
            settle(*in);
            lilv_instance_deactivate(in->instance);
            lilv_instance_activate(in->instance);
        }
        ASSERT_EQ(a.log.find("error"), std::string::npos) << a.log;
        const Stereo mode = play(a, merged(c.mode), 66150);
        EXPECT_TRUE(mode == play(b, merged(c.plain), 66150));
        EXPECT_FALSE(mode == play(held, chord, 66150));
    }
}

TEST(Lv2Plugin, RatesAboveTheHighestAreRefusedWithAMessage) {
    ASSERT_NE(world().plugin, nullptr);
    UridMap urids;
    for (double rate : {22050.0, 44100.0, 96000.0, 96468.0}) {
        Lv2Instance in(world(), urids, rate);
        EXPECT_NE(in.instance, nullptr) << rate << ": " << in.log;
    }
    for (double rate : {96469.0, 192000.0, 44100.5}) {
        Lv2Instance in(world(), urids, rate);
        EXPECT_EQ(in.instance, nullptr) << rate;
        EXPECT_NE(in.log.find("96468 Hz"), std::string::npos) << in.log;
    }
}

// Deactivated and activated again, an instance starts over exactly as a new one.
TEST(Lv2Plugin, ReactivationStartsAfresh) {
    ASSERT_NE(world().plugin, nullptr);
    UridMap urids;
    Lv2Instance used(world(), urids, 48000);
    for (int cycle = 0; cycle < 3; ++cycle) {
        play(used, lead_phrase(48000), 30000);
        lilv_instance_deactivate(used.instance);
        lilv_instance_activate(used.instance);
    }
    Lv2Instance fresh(world(), urids, 48000);
    EXPECT_TRUE(play(used, lead_phrase(48000), 96000) == play(fresh, lead_phrase(48000), 96000));
}

#if !defined(__SANITIZE_ADDRESS__)
// run() and the reply hand-over allocate nothing, whatever the block holds.
TEST(Lv2Plugin, RunAllocatesNothing) {
    ASSERT_NE(world().plugin, nullptr);
    UridMap urids;
    const fs::path source = scratch_dir() / "alloc.toml";
    write_file(source, patches_source("50"));
    Lv2Instance in(world(), urids, 44100);
    const std::uint32_t sizes[] = {0, 1, 127, 128, 129, 4096, 333};
    int allocations = 0;
    for (int round = 0; round < 4; ++round) {
        for (std::uint32_t n : sizes) {
            if (n > 0) {
                midi_bytes(in, 0, {0x90, std::uint8_t(50 + round), 100});
                midi_bytes(in, n - 1, {0xB0, 1, 64, 0xF0, 1, 2, 0xF7, 0x80, 50, 0});
            }
            if (round == 1 && n == 129) in.set_song(0, source.string());
            alloc_counter_start();
            in.deliver_replies();
            lilv_instance_run(in.instance, n);
            allocations += alloc_counter_stop();
            in.do_work();
            in.begin();
        }
    }
    EXPECT_EQ(allocations, 0);
    // The song set on the way was loaded and handed over inside the count.
    EXPECT_EQ(in.log.find("error"), std::string::npos) << in.log;
}
#endif
