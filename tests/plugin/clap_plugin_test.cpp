// The CLAP plugin loaded from the build folder through our own small host:
// the game's song through it against songrender, two rates side by side,
// state carried to a new instance through short reads with the song file
// gone, a watched source rewritten, the Instrument parameter, and hostile
// event lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>

#include "plugin/core/synth_core.h"
#include "tests/plugin/clap_host.h"
#include "tests/plugin/song_stream.h"
#include "tests/support/alloc_counter.h"
#include "tests/tools/run_program.h"

namespace fs = std::filesystem;
using namespace plugin_test;

namespace {

constexpr char kId[] = "invalid.vaulted.synth";

ClapLibrary& library() {
    static ClapLibrary lib(VAULTED_CLAP_PATH);
    return lib;
}

fs::path scratch_dir() {
    static const fs::path dir = make_scratch_folder(VAULTED_TEST_SCRATCH, "clap-");
    return dir;
}

// Plays events (ascending frames) for total frames in blocks of 0 to
// max_block frames, each event at its offset in its block.
Stereo play(ClapInstance& in, const std::vector<Event>& events, std::uint64_t total,
            std::mt19937& rng, std::uint32_t max_block) {
    Stereo out;
    std::uniform_int_distribution<std::uint32_t> pick(0, max_block);
    std::size_t next = 0;
    for (std::uint64_t at = 0; at < total;) {
        std::uint32_t n = pick(rng);
        if (n % 7 == 3) n = n % 2;  // now and then nothing, or one frame
        n = std::uint32_t(std::min<std::uint64_t>(n, total - at));
        for (; next < events.size() && events[next].frame < at + n; ++next)
            in.midi(std::uint32_t(events[next].frame - at), events[next].bytes.data(),
                    events[next].bytes.size());
        EXPECT_TRUE(in.run(n));
        out.left.insert(out.left.end(), in.left.begin(), in.left.begin() + n);
        out.right.insert(out.right.end(), in.right.begin(), in.right.begin() + n);
        at += n;
    }
    return out;
}

Stereo play(ClapInstance& in, const std::vector<Event>& events, std::uint64_t total) {
    std::mt19937 rng(7);
    return play(in, events, total, rng, 512);
}

// A state naming a song file and carrying no song: how a project made
// elsewhere points the plugin at a file.
std::vector<std::uint8_t> state_naming(const std::string& path, std::uint32_t instrument = 0) {
    std::vector<std::uint8_t> s = {'V', 'S', 'Y', 'N', 'S', 'T', '0', '1'};
    auto put = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(std::uint8_t(v >> (8 * i)));
    };
    put(std::uint32_t(path.size()));
    s.insert(s.end(), path.begin(), path.end());
    put(0);
    put(instrument);
    put(0x3F800000u);  // volume 1.0f
    return s;
}

}  // namespace

TEST(ClapPlugin, EntryFactoryAndExtensions) {
    ASSERT_NE(library().factory, nullptr) << library().error;
    const clap_plugin_factory_t* f = library().factory;
    ASSERT_EQ(f->get_plugin_count(f), 1u);
    EXPECT_STREQ(f->get_plugin_descriptor(f, 0)->id, kId);
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    ClapInstance wrong(library().factory, "invalid.other");
    EXPECT_EQ(wrong.plugin, nullptr);
    ClapInstance in(library().factory, kId);
    ASSERT_NE(in.plugin, nullptr);
    for (const char* ext :
         {CLAP_EXT_AUDIO_PORTS, CLAP_EXT_NOTE_PORTS, CLAP_EXT_PARAMS, CLAP_EXT_STATE})
        EXPECT_NE(in.plugin->get_extension(in.plugin, ext), nullptr) << ext;
    // Rates as the synthesizer takes them: whole, up to the highest.
    EXPECT_FALSE(in.activate(VAULTED_SYNTH_MAX_RATE + 1.0));
    EXPECT_FALSE(in.activate(44100.5));
    EXPECT_FALSE(in.activate(VAULTED_SYNTH_MIN_RATE - 1.0));
    EXPECT_TRUE(in.activate(VAULTED_SYNTH_MAX_RATE));
}

// As with the LV2 plugin: the same messages at the same frames in any block
// sizes give songrender's bits.
TEST(ClapPlugin, GameSongInRandomBlocksEqualsSongrender) {
    ASSERT_NE(library().factory, nullptr) << library().error;
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::uint64_t kSeconds = 3;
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
    ClapInstance in(library().factory, kId);
    ASSERT_TRUE(in.activate(44100));
    std::mt19937 rng(2026);
    EXPECT_TRUE(play(in, events, kFrames, rng, 4096) == expected);
}

TEST(ClapPlugin, TwoRatesInterleavedEachEqualTheirSoloRun) {
    ASSERT_NE(library().factory, nullptr) << library().error;
    constexpr std::uint64_t kFrames = 3 * 48000;
    const std::vector<Event> events = game_song_events();
    Stereo solo[2];
    const double rates[2] = {44100, 48000};
    for (int i = 0; i < 2; ++i) {
        ClapInstance in(library().factory, kId);
        ASSERT_TRUE(in.activate(rates[i]));
        solo[i] = play(in, events, kFrames);
    }
    EXPECT_FALSE(solo[0] == solo[1]);
    ClapInstance a(library().factory, kId), b(library().factory, kId);
    ASSERT_TRUE(a.activate(rates[0]));
    ASSERT_TRUE(b.activate(rates[1]));
    Stereo got[2];
    std::size_t next[2] = {0, 0};
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::uint32_t> pick(0, 4096);
    for (std::uint64_t at[2] = {0, 0}; at[0] < kFrames || at[1] < kFrames;) {
        for (int i = 0; i < 2; ++i) {
            ClapInstance& in = i == 0 ? a : b;
            const auto n = std::uint32_t(std::min<std::uint64_t>(pick(rng), kFrames - at[i]));
            for (; next[i] < events.size() && events[next[i]].frame < at[i] + n; ++next[i])
                in.midi(std::uint32_t(events[next[i]].frame - at[i]), events[next[i]].bytes.data(),
                        events[next[i]].bytes.size());
            ASSERT_TRUE(in.run(n));
            got[i].left.insert(got[i].left.end(), in.left.begin(), in.left.begin() + n);
            got[i].right.insert(got[i].right.end(), in.right.begin(), in.right.begin() + n);
            at[i] += n;
        }
    }
    EXPECT_TRUE(got[0] == solo[0]);
    EXPECT_TRUE(got[1] == solo[1]);
}

// A project saved with a song file plays the same after the file is gone,
// read back through a stream that gives a few bytes a read.
TEST(ClapPlugin, StateCarriesTheSongWhenTheFileIsGone) {
    ASSERT_NE(library().factory, nullptr) << library().error;
    const fs::path source = scratch_dir() / "state.toml";
    write_file(source, patches_source("40"));
    const std::vector<Event> phrase = lead_phrase(44100);
    Stereo game, saved_sound;
    {
        ClapInstance in(library().factory, kId);
        ASSERT_TRUE(in.activate(44100));
        game = play(in, phrase, 60000);
    }
    std::vector<std::uint8_t> state;
    {
        ClapInstance in(library().factory, kId);
        ASSERT_TRUE(in.load(state_naming(source.string()), 5));
        ASSERT_TRUE(in.activate(44100));
        saved_sound = play(in, phrase, 60000);
        state = in.save();
    }
    ASSERT_GT(energy(game), 1.0);
    EXPECT_FALSE(saved_sound == game);  // the file's filter is heard
    fs::remove(source);
    for (std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(1) << 20}) {
        ClapInstance in(library().factory, kId);
        ASSERT_TRUE(in.load(state, chunk)) << chunk;
        ASSERT_TRUE(in.activate(44100));
        EXPECT_TRUE(play(in, phrase, 60000) == saved_sound) << chunk;
        // The path is kept: saving again gives the same state.
        EXPECT_EQ(in.save(), state);
    }
    // A cut state, or another plugin's, is refused and the game's song plays on.
    for (std::size_t keep : {std::size_t(0), std::size_t(12), state.size() - 1}) {
        ClapInstance in(library().factory, kId);
        EXPECT_FALSE(in.load(std::vector<std::uint8_t>(state.begin(), state.begin() + keep), 3));
        ASSERT_TRUE(in.activate(44100));
        EXPECT_TRUE(play(in, phrase, 60000) == game) << keep;
    }
}

// The chosen file is watched: a rewrite is heard from the next note, and a
// rewrite that does not compile keeps the previous patches playing.
TEST(ClapPlugin, RewrittenSourceIsHeardAndBadSourceKeepsThePatches) {
    ASSERT_NE(library().factory, nullptr) << library().error;
    const fs::path source = scratch_dir() / "watched.toml";
    const std::vector<Event> phrase = lead_phrase(44100);
    auto render_with = [&](const std::string& cutoff) {
        write_file(source, patches_source(cutoff));
        ClapInstance in(library().factory, kId);
        EXPECT_TRUE(in.load(state_naming(source.string()), 1 << 20));
        EXPECT_TRUE(in.activate(44100));
        return play(in, phrase, 60000);
    };
    const Stereo low = render_with("40");
    const Stereo high = render_with("110");
    ASSERT_FALSE(low == high);

    write_file(source, patches_source("40"));
    ClapInstance in(library().factory, kId);
    ASSERT_TRUE(in.load(state_naming(source.string()), 1 << 20));
    ASSERT_TRUE(in.activate(44100));
    EXPECT_TRUE(play(in, phrase, 60000) == low);
    const auto rewrite = [&](const std::string& text) {
        write_file(source, text);
        // A different time stamp whatever the file system's resolution.
        fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5));
        play(in, {}, 44100);  // over the poll interval: the main thread reloads
        // Settle: silence and the fresh controllers a new phrase starts from.
        in.plugin->reset(in.plugin);
    };
    rewrite(patches_source("110"));
    EXPECT_TRUE(play(in, phrase, 60000) == high);
    rewrite("[song]\nbroken = = 1\n");
    EXPECT_TRUE(play(in, phrase, 60000) == high);
}

// Instrument N plays channel-1 messages on channel N: the same sound as the
// messages sent on channel N with the parameter following MIDI channels.
TEST(ClapPlugin, InstrumentPlaysChannelOneOnThatChannel) {
    ASSERT_NE(library().factory, nullptr) << library().error;
    const auto phrase_on = [](std::uint8_t channel) {
        std::vector<Event> events = lead_phrase(44100);
        for (Event& e : events) e.bytes[0] = std::uint8_t((e.bytes[0] & 0xF0) | channel);
        return events;
    };
    // Channel 5 (index 4) takes program 3 first.
    const std::uint8_t program[2] = {0xC4, 3};
    Stereo direct, remapped, plain;
    std::vector<std::uint8_t> state;
    {
        ClapInstance in(library().factory, kId);
        ASSERT_TRUE(in.activate(44100));
        in.midi(0, program, 2);
        direct = play(in, phrase_on(4), 60000);
    }
    {
        ClapInstance in(library().factory, kId);
        ASSERT_TRUE(in.activate(44100));
        in.midi(0, program, 2);
        in.param(0, kCoreParamInstrument, 5);
        remapped = play(in, phrase_on(0), 60000);
        double value = -1;
        const auto* params = in.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        ASSERT_TRUE(params->get_value(in.plugin, kCoreParamInstrument, &value));
        EXPECT_EQ(value, 5.0);
        char text[64];
        ASSERT_TRUE(params->value_to_text(in.plugin, kCoreParamInstrument, 5, text, sizeof text));
        EXPECT_STREQ(text, "channel 5");
        state = in.save();
    }
    {
        ClapInstance in(library().factory, kId);
        ASSERT_TRUE(in.activate(44100));
        in.midi(0, program, 2);
        plain = play(in, phrase_on(0), 60000);
    }
    ASSERT_GT(energy(direct), 1.0);
    EXPECT_TRUE(remapped == direct);
    EXPECT_FALSE(plain == direct);
    // Channel 16, the speech voice, stays itself whatever the Instrument.
    Stereo speech[2];
    for (int i = 0; i < 2; ++i) {
        ClapInstance in(library().factory, kId);
        ASSERT_TRUE(in.activate(44100));
        if (i == 1) in.param(0, kCoreParamInstrument, 5);
        speech[i] = play(in, phrase_on(VAULTED_SYNTH_SPEECH_CHANNEL), 60000);
    }
    EXPECT_GT(energy(speech[0]), 1.0);
    EXPECT_TRUE(speech[1] == speech[0]);
    // The Instrument is kept in the project state.
    ClapInstance in(library().factory, kId);
    ASSERT_TRUE(in.load(state, 3));
    double value = -1;
    const auto* params = in.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_TRUE(params->get_value(in.plugin, kCoreParamInstrument, &value));
    EXPECT_EQ(value, 5.0);
}

// Whatever the event list holds, the output stays finite and a later note
// sounds; lists that carry nothing playable leave the sound unchanged.
TEST(ClapPlugin, HostileEventListsLeaveItPlaying) {
    ASSERT_NE(library().factory, nullptr) << library().error;
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> events;
        bool harmless;  // nothing in it should change the sound
    };
    const auto raw = [](const auto& e) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(&e);
        return std::vector<std::uint8_t>(b, b + sizeof e);
    };
    const std::uint8_t on[3] = {0x90, 60, 100};
    const std::uint8_t off[3] = {0x80, 60, 0};
    clap_event_midi_t foreign = clap_midi(0, on, 3);
    foreign.header.space_id = 7;
    clap_event_param_value_t foreign_volume = clap_param(0, kCoreParamVolume, 1e300);
    foreign_volume.header.space_id = 0xFFFF;
    clap_event_midi_t truncated = clap_midi(0, on, 3);
    truncated.header.size = sizeof(clap_event_header_t) + 1;
    clap_event_header_t tiny = {4, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    clap_event_header_t unknown = {sizeof(clap_event_header_t), 0, CLAP_CORE_EVENT_SPACE_ID, 999,
                                   0};
    clap_event_midi_sysex_t sysex{};
    sysex.header = {sizeof sysex, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI_SYSEX, 0};
    sysex.buffer = nullptr;  // a lying host: no bytes behind the size
    sysex.size = 100000;
    const std::uint8_t system[3] = {0xFF, 0xFF, 0xFF};
    const std::uint8_t bad_data[3] = {0x90, 0xC0, 0x90};
    clap_event_note_t wild_note{};
    wild_note.header = {sizeof wild_note, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
    wild_note.channel = 300;
    wild_note.key = -5;
    wild_note.velocity = 1e9;
    const double inf = HUGE_VAL;
    const std::vector<Case> cases = {
        {"foreign space MIDI", {raw(foreign)}, true},
        {"foreign space huge volume", {raw(foreign_volume)}, true},
        {"unknown type", {raw(unknown)}, true},
        {"truncated MIDI", {raw(truncated), raw(tiny)}, true},
        {"sysex", {raw(sysex)}, true},
        {"system reset bytes", {raw(clap_midi(0, system, 3))}, true},
        {"data bytes with the top bit", {raw(clap_midi(0, bad_data, 3))}, true},
        {"note outside every range", {raw(wild_note)}, true},
        {"unknown parameter ids",
         {raw(clap_param(0, 12345, 1.0)), raw(clap_param(0, 0xFFFFFFFFu, inf)),
          raw(clap_param(0, kCoreParamCount, 3.0))},
         true},
        {"non-finite parameter values",
         {raw(clap_param(0, kCoreParamVolume, std::nan(""))),
          raw(clap_param(0, kCoreParamInstrument, -inf)),
          raw(clap_param(0, kCoreParamVolume, inf))},
         true},
        {"out-of-order and out-of-range times",
         {raw(clap_midi(100, on, 3)), raw(clap_midi(10, off, 3)),
          raw(clap_midi(0xFFFFFFF0u, on, 3)), raw(clap_midi(256, off, 3))},
         false},
    };
    constexpr std::uint32_t kBlock = 256;
    const auto later_note = [&](ClapInstance& in) {
        Stereo s;
        in.midi(0, off, 3);
        in.midi(5, on, 3);
        for (int i = 0; i < 100; ++i) {
            EXPECT_TRUE(in.run(kBlock));
            s.left.insert(s.left.end(), in.left.begin(), in.left.begin() + kBlock);
            s.right.insert(s.right.end(), in.right.begin(), in.right.begin() + kBlock);
        }
        return s;
    };
    Stereo clean;
    {
        ClapInstance in(library().factory, kId);
        ASSERT_TRUE(in.activate(44100));
        ASSERT_TRUE(in.run(kBlock));
        clean = later_note(in);
    }
    ASSERT_GT(energy(clean), 1.0);
    for (const Case& c : cases) {
        ClapInstance in(library().factory, kId);
        ASSERT_TRUE(in.activate(44100));
        for (const auto& e : c.events) in.events.add(e.data(), e.size());
        ASSERT_TRUE(in.run(kBlock));
        const Stereo got = later_note(in);
        EXPECT_TRUE(all_finite(got)) << c.name;
        EXPECT_GT(energy(got), 1.0) << c.name;
        if (c.harmless) {
            EXPECT_TRUE(got == clean) << c.name;
        }
    }
}

// process() allocates nothing, whatever the block holds, a song hand-over
// and a file poll's request included.
TEST(ClapPlugin, ProcessAllocatesNothing) {
    ASSERT_NE(library().factory, nullptr) << library().error;
    const fs::path source = scratch_dir() / "alloc.toml";
    write_file(source, patches_source("50"));
    ClapInstance in(library().factory, kId);
    ASSERT_TRUE(in.activate(44100));
    const std::uint32_t sizes[] = {0, 1, 127, 128, 129, 4096, 333};
    const std::uint8_t sysex_like[3] = {0xF0, 1, 2};
    int allocations = 0;
    for (int round = 0; round < 4; ++round) {
        for (std::uint32_t n : sizes) {
            if (n > 0) {
                const std::uint8_t on[3] = {0x90, std::uint8_t(50 + round), 100};
                const std::uint8_t cc[3] = {0xB0, 1, 64};
                in.midi(0, on, 3);
                in.param(0, kCoreParamInstrument, round % 3);
                in.param(n / 2, kCoreParamVolume, 0.5 + round * 0.25);
                in.midi(n - 1, cc, 3);
                in.midi(n - 1, sysex_like, 3);
            }
            if (round == 1 && n == 129) {
                ASSERT_TRUE(in.load(state_naming(source.string()), 64));
            }
            alloc_counter_start();
            const bool ok = in.process(n);
            allocations += alloc_counter_stop();
            ASSERT_TRUE(ok);
            in.run(0);  // the main thread's turn
        }
    }
    EXPECT_EQ(allocations, 0);
    // The song loaded on the way is the one saved now.
    ClapInstance other(library().factory, kId);
    ASSERT_TRUE(other.load(state_naming(source.string()), 64));
    std::vector<std::uint8_t> mine = in.save(), theirs = other.save();
    ASSERT_GT(mine.size(), 8u);
    mine.resize(mine.size() - 8);  // the parameters differ
    theirs.resize(theirs.size() - 8);
    EXPECT_EQ(mine, theirs);
}

// A project can name any path; the core reads songs on the host's main thread,
// so a device or a folder is refused at once instead of being read (a device
// such as /dev/zero would be read up to the size limit, a pipe would block).
TEST(PluginCore, OnlyRegularFilesAreRead) {
    auto core = std::make_unique<SynthCore>();
    ASSERT_TRUE(synth_core_init(core.get())) << core->status;
    for (const std::string& path : {std::string("/dev/zero"), scratch_dir().string()}) {
        EXPECT_FALSE(synth_core_choose_file(core.get(), path)) << path;
        EXPECT_NE(core->status.find("not a regular file"), std::string::npos) << core->status;
    }
    synth_core_free(core.get());
}
