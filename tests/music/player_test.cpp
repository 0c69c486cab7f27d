#include "music/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "tests/music/fixture_song.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/patch_builder.h"
#include "tests/support/song_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Frames = std::vector<float>;

static_assert(std::is_trivially_copyable_v<SongPlayer>);

// Players live on the heap, allocated once: each holds a synthesizer of megabytes.
SongPlayer* player_slot(int slot) {
    static SongPlayer* players[2] = {new SongPlayer(), new SongPlayer()};
    SongPlayer* p = players[slot];
    std::memset(static_cast<void*>(p), 0, sizeof(SongPlayer));
    p->time_unit = 1000;
    return p;
}

// A sine organ with a short release, as program 0 and 1 (polyphony 8).
std::vector<std::uint8_t> tone_map() {
    const PatchDesc tone = patch_desc(
        {{"osc1.mode", 3}, {"osc1.volume", 127}, {"env1.release", 40}, {"polyphony", 8}});
    return patch_map_build({tone, tone});
}

SongDesc tone_desc() {
    SongDesc desc;
    desc.patch_map = tone_map();
    const GlobalParams globals = globals_build();
    desc.globals.assign(globals.v, globals.v + PATCH_GLOBAL_PARAM_COUNT);
    return desc;
}

// Frame of tick t at 371519 µs per quarter, 128 ticks per quarter, 44100 Hz:
// t × 441 × 371519 / 1280000, rounded down.
std::uint32_t frame_of(std::uint64_t tick) {
    return std::uint32_t(tick * 441 * 371519 / 1280000);
}

std::uint32_t fired(const SongPlayer* p, int channel, int stream = kStreamNotes) {
    return p->seq.cursor[channel][stream].index;
}

int voices_of(const SongPlayer* p, int channel) {
    int n = 0;
    for (int v : p->synth.voice_owner) n += v == channel;
    return n;
}

Frames render(SongPlayer* p, std::uint32_t frames, float fill = 0.0f, bool accumulate = false) {
    Frames out(2 * std::size_t(frames), fill);
    player_render(p, out.data(), frames, accumulate);
    return out;
}

float peak(const Frames& f) {
    float m = 0;
    for (float x : f) m = std::max(m, std::fabs(x));
    return m;
}

// Keeps the blob alive as long as the test that opened it.
struct Opened {
    Bytes blob;
    SongPlayer* p;
    Opened(Bytes b, int slot = 0, std::uint32_t rate = 44100) : blob(std::move(b)) {
        p = player_slot(slot);
        EXPECT_EQ(player_open(p, blob.data(), blob.size(), rate), SongError::kNone);
    }
};

TEST(Player, PlayFromZeroFiresTickZeroEventsBeforeTheFirstFrame) {
    SongDesc desc = tone_desc();
    desc.tempo = {{0, 371519}};
    desc.channels[2].notes = {{0, 60, 100}, {96, 60, 0}};
    desc.channels[2].programs = {{0, 1}};
    desc.channels[2].controllers[6] = {{0, 90}};
    Opened o(song_build(desc));
    player_play(o.p, 0);
    EXPECT_EQ(fired(o.p, 2, kStreamProgram), 0u);
    EXPECT_EQ(o.p->synth.channel_bytes[2][7], 127);  // as initialised
    render(o.p, 1);
    EXPECT_EQ(fired(o.p, 2, kStreamProgram), 1u);
    EXPECT_EQ(o.p->synth.channel_bytes[2][0], 1);
    EXPECT_EQ(o.p->synth.channel_bytes[2][7], 90);
    EXPECT_EQ(voices_of(o.p, 2), 1);
    EXPECT_EQ(o.p->seq.frames_to_next, frame_of(96) - 1);
}

TEST(Player, EventsFireAtExactFramesAcrossArbitraryRenderSplits) {
    // Ticks far apart, so that the carried remainder matters over thousands of ticks.
    const std::vector<std::uint32_t> ticks = {0, 1, 2, 5, 127, 128, 129, 1000, 2049, 3333, 3334};
    SongDesc desc = tone_desc();
    desc.tempo = {{0, 371519}};
    for (std::size_t i = 0; i < ticks.size(); ++i)
        desc.channels[7].notes.push_back({ticks[i], std::uint8_t(40 + i), std::uint8_t(i % 2)});
    Opened o(song_build(desc));
    player_play(o.p, 0);
    std::mt19937 random(7);
    std::uint64_t done = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        // Approach the event's frame in two calls of arbitrary size, then one frame.
        const std::uint32_t due = frame_of(ticks[i]);
        const std::uint32_t gap = due - 1 - std::uint32_t(done);
        const std::uint32_t first = gap ? std::uint32_t(random() % gap) : 0;
        render(o.p, first);
        render(o.p, gap - first);
        done = due - 1;
        EXPECT_EQ(fired(o.p, 7), i) << "tick " << ticks[i] << " fired early";
        render(o.p, 1);
        done = due;
        EXPECT_EQ(fired(o.p, 7), i + 1) << "tick " << ticks[i] << " not fired at frame " << due;
    }
    EXPECT_EQ(o.p->state, PlayerState::kEnded);
    EXPECT_EQ(frame_of(3334), 426751u);  // 3334 × 128 − 3334 × 121 / 1280000 = 426752 − 0.32
}

TEST(Player, SimultaneousEventsShareOrSplitBuffers) {
    SongDesc desc = tone_desc();
    desc.tempo = {{0, 371519}};
    desc.channels[0].notes = {{0, 30, 1}, {96, 60, 100}, {96, 64, 100}, {96, 67, 100}};
    desc.channels[1].notes = {{96, 50, 90}, {200, 50, 0}};
    desc.channels[1].programs = {{10, 1}, {10, 0}};
    Opened o(song_build(desc));
    player_play(o.p, 0);
    // The program changes of tick 10 go out in two passes 0 frames apart: the
    // first at the end of the call that reaches the tick, the second in a
    // buffer of its own before the next call's first frame.
    render(o.p, frame_of(10));
    EXPECT_EQ(fired(o.p, 1, kStreamProgram), 1u);
    EXPECT_EQ(Bytes(o.p->seq.midi.bytes, o.p->seq.midi.bytes + o.p->seq.midi_length),
              (Bytes{0xC1, 1, 0xFD}));
    EXPECT_EQ(o.p->seq.frames_to_next, 0u);
    render(o.p, 1);
    EXPECT_EQ(fired(o.p, 1, kStreamProgram), 2u);
    EXPECT_EQ(Bytes(o.p->seq.midi.bytes, o.p->seq.midi.bytes + o.p->seq.midi_length),
              (Bytes{0xC1, 0, 0xFD}));
    EXPECT_EQ(o.p->synth.channel_bytes[1][0], 0);
    EXPECT_EQ(o.p->seq.frames_to_next, frame_of(96) - frame_of(10) - 1);
    // Three notes of one channel: one status; a second channel: a second status.
    render(o.p, frame_of(96) - frame_of(10) - 1);
    EXPECT_EQ(Bytes(o.p->seq.midi.bytes, o.p->seq.midi.bytes + o.p->seq.midi_length),
              (Bytes{0x90, 60, 100, 64, 100, 67, 100, 0x91, 50, 90, 0xFD}));
    EXPECT_EQ(voices_of(o.p, 0), 4);
    EXPECT_EQ(voices_of(o.p, 1), 1);
}

SongDesc held_notes_desc() {
    SongDesc desc = tone_desc();
    desc.tempo = {{0, 371519}};
    desc.channels[0].notes = {{0, 60, 100}, {96, 67, 100}, {192, 72, 100}};
    return desc;
}

TEST(Player, SeekSendsEveryPassUpToTheTargetAndKeepsTheDistanceToTheNext) {
    Opened o(song_build(held_notes_desc()));
    // 400 ms = 17640 frames, between tick 96 (frame 12287) and tick 192 (frame 24575).
    ASSERT_EQ(frame_of(96), 12287u);
    ASSERT_EQ(frame_of(192), 24575u);
    player_play(o.p, 400);
    EXPECT_EQ(fired(o.p, 0), 2u);
    EXPECT_EQ(voices_of(o.p, 0), 2);
    EXPECT_EQ(o.p->state, PlayerState::kPlaying);
    EXPECT_EQ(o.p->seq.frames_to_next, 24575u - 17640u);
    render(o.p, 24575 - 17640 - 1);
    EXPECT_EQ(fired(o.p, 0), 2u);
    render(o.p, 1);
    EXPECT_EQ(fired(o.p, 0), 3u);
}

TEST(Player, SeekPastTheEndLeavesTheSeeksNotesSounding) {
    Opened o(song_build(held_notes_desc()));
    player_play(o.p, 10000);
    EXPECT_EQ(o.p->state, PlayerState::kEnded);
    EXPECT_EQ(fired(o.p, 0), 3u);
    EXPECT_EQ(voices_of(o.p, 0), 3);
    EXPECT_GT(peak(render(o.p, 4096)), 0.01f);
    EXPECT_EQ(o.p->state, PlayerState::kEnded);
}

TEST(Player, TimeUnitScalesThePlayTime) {
    Opened o(song_build(held_notes_desc()));
    o.p->time_unit = 10;  // tenths of a second: 4 → 17640 frames
    player_play(o.p, 4);
    EXPECT_EQ(fired(o.p, 0), 2u);
    EXPECT_EQ(o.p->seq.frames_to_next, 24575u - 17640u);
}

TEST(Player, EndedPlayerRingsOut) {
    SongDesc desc = tone_desc();
    desc.tempo = {{0, 371519}};
    desc.channels[0].notes = {{0, 60, 100}, {96, 60, 0}};
    Opened o(song_build(desc));
    player_play(o.p, 0);
    render(o.p, frame_of(96));
    EXPECT_EQ(o.p->state, PlayerState::kEnded);
    EXPECT_EQ(o.p->seq.frames_to_next, SEQUENCER_NO_FRAMES);
    EXPECT_GT(peak(render(o.p, 256)), 0.001f);  // the release, still sounding
}

TEST(Player, StopAtOnceSilencesTheNextRender) {
    Opened o(song_build(held_notes_desc()));
    player_play(o.p, 0);
    EXPECT_GT(peak(render(o.p, 2000)), 0.01f);
    player_stop(o.p, 0);
    EXPECT_EQ(o.p->state, PlayerState::kStopped);
    EXPECT_EQ(peak(render(o.p, 500, 0.5f)), 0.0f);
}

TEST(Player, FadeReachesZeroAfterItsLengthAndStopsAtTheEndOfThatCall) {
    Opened o(song_build(held_notes_desc()));
    player_play(o.p, 0);
    render(o.p, 1000);
    player_stop(o.p, 1000);  // 44100 frames
    for (int i = 0; i < 47; ++i) render(o.p, 926);
    render(o.p, 44100 - 47 * 926 - 1);
    EXPECT_NE(o.p->state, PlayerState::kStopped);
    EXPECT_FLOAT_EQ(o.p->fade_gain, 1.0f / 44100.0f);
    const Frames tail = render(o.p, 64);
    EXPECT_EQ(o.p->state, PlayerState::kStopped);
    EXPECT_EQ(o.p->fade_gain, 0.0f);
    EXPECT_EQ(peak(Frames(tail.begin() + 2, tail.end())), 0.0f);
    EXPECT_EQ(peak(render(o.p, 64, 0.5f)), 0.0f);
    // Play restores the gain and ends the fade.
    player_play(o.p, 0);
    EXPECT_EQ(o.p->fade_gain, 1.0f);
    EXPECT_GT(peak(render(o.p, 2000)), 0.01f);
    // A fade asked for while the gain is already 0 has nothing to fade: it stops at once.
    o.p->fade_gain = 0.0f;
    player_stop(o.p, 500);
    EXPECT_EQ(o.p->state, PlayerState::kStopped);
}

TEST(Player, FadeShorterThanAFrameKeepsOnlyTheFirstFrame) {
    Opened o(song_build(held_notes_desc()));
    o.p->time_unit = 1000000;  // microseconds: 10 µs is 0.441 frames
    player_play(o.p, 0);
    render(o.p, 1000);
    player_stop(o.p, 10);
    const Frames after = render(o.p, 100);
    EXPECT_EQ(o.p->state, PlayerState::kStopped);
    EXPECT_EQ(peak(Frames(after.begin() + 2, after.end())), 0.0f);
}

TEST(Player, ZeroFramesNullBufferAndClosedPlayer) {
    Opened o(song_build(held_notes_desc()));
    player_play(o.p, 0);
    Frames keep(8, 0.5f);
    player_render(o.p, keep.data(), 0, false);
    player_render(o.p, nullptr, 100, false);
    EXPECT_EQ(keep, Frames(8, 0.5f));
    EXPECT_EQ(fired(o.p, 0), 0u);  // nothing fired yet
    EXPECT_EQ(o.p->seq.frames_to_next, 0u);

    player_close(o.p);
    EXPECT_EQ(o.p->open, 0u);
    EXPECT_EQ(o.p->state, PlayerState::kStopped);
    player_play(o.p, 0);
    EXPECT_EQ(o.p->state, PlayerState::kStopped);
    EXPECT_EQ(peak(render(o.p, 300, 0.5f)), 0.0f);
    EXPECT_EQ(render(o.p, 300, 0.5f, true), Frames(600, 0.5f));
}

TEST(Player, AccumulateAddsTheSameOutputAndTheFadeScalesOnlyThePlayersPart) {
    const Bytes blob = song_build(held_notes_desc());
    SongPlayer* a = player_slot(0);
    SongPlayer* b = player_slot(1);
    ASSERT_EQ(player_open(a, blob.data(), blob.size(), 44100), SongError::kNone);
    ASSERT_EQ(player_open(b, blob.data(), blob.size(), 44100), SongError::kNone);
    player_play(a, 0);
    player_play(b, 0);
    const Frames plain = render(a, 1500);
    const Frames added = render(b, 1500, 0.25f, true);
    ASSERT_GT(peak(plain), 0.01f);
    for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_FLOAT_EQ(added[i], 0.25f + plain[i]);
    player_stop(a, 20);
    player_stop(b, 20);
    const Frames faded = render(a, 1500);
    const Frames faded_added = render(b, 1500, 0.25f, true);
    EXPECT_EQ(b->state, PlayerState::kStopped);
    for (std::size_t i = 0; i < faded.size(); ++i)
        ASSERT_FLOAT_EQ(faded_added[i], 0.25f + faded[i]) << i;
    // Stopped after the fade: accumulate leaves the buffer as it was.
    EXPECT_EQ(render(b, 300, 0.25f, true), Frames(600, 0.25f));
}

TEST(Player, RenderingAllocatesNothing) {
    Opened o(fixture_song());
    player_play(o.p, 0);
    Frames out(2 * 4096);
    alloc_counter_start();
    for (int i = 0; i < 40; ++i) player_render(o.p, out.data(), 926, false);
    player_stop(o.p, 200);
    for (int i = 0; i < 20; ++i) player_render(o.p, out.data(), 1000, i % 2 == 0);
    render_callback(o.p, out.data(), 4096);
    EXPECT_EQ(alloc_counter_stop(), 0);
}

TEST(Player, RejectsEveryTruncationAndStaysClosed) {
    const Bytes full = fixture_song();
    SongPlayer* p = player_slot(0);
    ASSERT_EQ(player_open(p, full.data(), full.size(), 44100), SongError::kNone);
    for (std::size_t size = 0; size < full.size(); ++size) {
        const Bytes cut(full.begin(), full.begin() + std::ptrdiff_t(size));
        EXPECT_NE(player_open(p, cut.data(), cut.size(), 44100), SongError::kNone) << size;
        EXPECT_EQ(p->open, 0u);
    }
    EXPECT_EQ(player_open(p, full.data(), full.size(), 96469), SongError::kBadSampleRate);
}

// 10,000 random single-byte mutations of the fixture, in shards that CTest
// can run side by side: each mutated song either opens and plays 10 seconds
// with finite output, or is rejected and leaves the player closed.
constexpr int kMutationShards = 10;
constexpr int kMutationsPerShard = 1000;

struct Mutations : ::testing::TestWithParam<int> {};

TEST_P(Mutations, OpenAndPlayOrAreRejected) {
    const Bytes full = fixture_song();
    SongPlayer* p = player_slot(0);
    std::mt19937 random(12345u + std::uint32_t(GetParam()));
    Frames out(2 * 926);
    int opened = 0;
    for (int trial = 0; trial < kMutationsPerShard; ++trial) {
        Bytes blob = full;
        const std::size_t at = random() % blob.size();
        blob[at] = std::uint8_t(random());
        const SongError error = player_open(p, blob.data(), blob.size(), 44100);
        if (error != SongError::kNone) {
            ASSERT_EQ(p->open, 0u);
            continue;
        }
        ++opened;
        player_play(p, 0);
        for (int call = 0; call < 44100 * 10 / 926 + 1; ++call) {  // 10 s in stream-sized calls
            player_render(p, out.data(), 926, false);
            for (float x : out)
                ASSERT_TRUE(std::isfinite(x)) << "byte " << at << " of trial " << trial;
        }
        player_close(p);
    }
    std::printf("%d of %d mutated songs opened\n", opened, kMutationsPerShard);
    EXPECT_GT(opened, kMutationsPerShard / 10);
}

INSTANTIATE_TEST_SUITE_P(Player, Mutations, ::testing::Range(0, kMutationShards));

}  // namespace

namespace {

// Renders the players of the given slots in turn, call by call, each opened on
// the fixture song at its rate; returns each slot's output.
std::vector<Frames> play_in_turn(const Bytes& blob, std::initializer_list<int> slots) {
    const std::uint32_t rates[2] = {44100, 48000};
    const std::uint32_t chunks[] = {1000, 77, 4096, 129, 512};
    SongPlayer* players[2] = {};
    for (int s : slots) {
        players[s] = player_slot(s);
        EXPECT_EQ(player_open(players[s], blob.data(), blob.size(), rates[s]), SongError::kNone);
        player_play(players[s], 0);
    }
    std::vector<Frames> out(2);
    for (int r = 0; r < 30; ++r) {
        for (int s : slots) {
            const Frames chunk = render(players[s], chunks[r % 5]);
            out[s].insert(out[s].end(), chunk.begin(), chunk.end());
        }
    }
    return out;
}

// Two players at 44100 and 48000 Hz rendered in turn each give exactly what
// they give alone: nothing of one instance's rate leaks into the other.
TEST(Player, TwoRatesInTurnEachPlayAsAlone) {
    const Bytes blob = fixture_song();
    const Frames alone_a = play_in_turn(blob, {0})[0];
    const Frames alone_b = play_in_turn(blob, {1})[1];
    ASSERT_GT(peak(alone_a), 0.01f);
    for (auto order : {std::initializer_list<int>{0, 1}, std::initializer_list<int>{1, 0}}) {
        const std::vector<Frames> both = play_in_turn(blob, order);
        EXPECT_EQ(std::memcmp(both[0].data(), alone_a.data(), alone_a.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(both[1].data(), alone_b.data(), alone_b.size() * sizeof(float)), 0);
    }
}

}  // namespace

// A pinned player's LFO seeds hold through every rewind: a sample-and-hold LFO
// on the pitch then sounds the same on each play; another player, reset in
// between without a pin, does not disturb it.
TEST(Player, APinnedSeedHoldsAcrossRestarts) {
    PatchDesc wobble = patch_desc({{"osc1.mode", 3},
                                   {"osc1.volume", 127},
                                   {"lfo1.shape", 4},
                                   {"lfo1.rate", 120},
                                   {"polyphony", 8}});
    patch_mod(wobble, "lfo1", 127, "osc1.detune");
    SongDesc desc = tone_desc();
    desc.patch_map = patch_map_build({wobble});
    desc.tempo = {{0, 371519}};
    desc.channels[0].notes = {{0, 60, 100}, {1000, 60, 0}};
    Opened pinned(song_build(desc), 0);
    player_pin_lfo_seed(pinned.p, 0xC0FFEEu);
    Opened other(song_build(desc), 1);
    Frames first, again;
    for (Frames* out : {&first, &again}) {
        player_play(pinned.p, 0);
        player_play(other.p, 0);
        for (const Lfo& lfo : pinned.p->synth.voices[0].lfo) EXPECT_EQ(lfo.seed, 0xC0FFEEu);
        *out = render(pinned.p, 20000);
        render(other.p, 20000);
    }
    EXPECT_GT(peak(first), 0.01f);
    EXPECT_EQ(first, again);
}
