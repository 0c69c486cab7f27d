#include "music/sequencer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/song_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A sequencer over a blob; the blob is kept alive with it.
struct SeqRun {
    Bytes blob;
    std::unique_ptr<Sequencer> seq = std::make_unique<Sequencer>();

    SeqRun(Bytes b, std::uint32_t rate = 44100) : blob(std::move(b)) {
        EXPECT_EQ(song_parse(blob.data(), blob.size(), &seq->song), SongError::kNone);
        seq->sample_rate = rate;
        sequencer_rewind(seq.get());
        EXPECT_TRUE(sequencer_advance(seq.get()));
    }

    // The bytes of the next pass, terminator included.
    Bytes pass() {
        sequencer_pass(seq.get());
        EXPECT_TRUE(sequencer_advance(seq.get()));
        return Bytes(seq->midi.bytes, seq->midi.bytes + seq->midi_length);
    }
};

void put(Bytes& out, std::initializer_list<int> bytes) {
    for (int b : bytes) out.push_back(std::uint8_t(b));
}

// Channel 0 only, assembled by hand: two notes with stored bytes (100, 1) and
// (200, 1), both with delta 0, and a controller-1 stream with deltas 0x000102
// and 0x030405 stored as three planes.
Bytes hand_song() {
    Bytes b;
    song_put_u32(b, 1000);
    song_put_u32(b, 0);
    song_put_u32(b, 0);
    song_put_u32(b, 2);
    put(b, {0, 0, 0, 0, 0, 0, 100, 200, 1, 1});
    song_put_u32(b, 0);  // programs
    song_put_u32(b, 0);  // bends
    song_put_u32(b, 2);  // controller 1
    put(b, {0x02, 0x05, 0x01, 0x04, 0x00, 0x03, 7, 1});
    for (int k = 0; k < 6; ++k) song_put_u32(b, 0);
    for (int c = 1; c < 16; ++c) song_put_u32(b, 0);
    song_put_u32(b, 22);
    b.resize(b.size() + 22, 0);
    const Bytes map = song_test_patch_map();
    song_put_u32(b, std::uint32_t(map.size()));
    b.insert(b.end(), map.begin(), map.end());
    song_put_u32(b, 0);
    return b;
}

TEST(Sequencer, BytePlanesDeltasAndRunningValuesWrap) {
    SeqRun r(hand_song());
    // Both notes fall on tick 0 (delta 0 first and after): one status, values 100 and 44.
    EXPECT_EQ(r.seq->next_tick, 0u);
    EXPECT_EQ(r.pass(), (Bytes{0x90, 100, 1, 44, 2, 0xFD}));
    EXPECT_EQ(r.seq->next_tick, 0x000102u);
    EXPECT_EQ(r.pass(), (Bytes{0xB0, 1, 7, 0xFD}));
    EXPECT_EQ(r.seq->current_tick, 258u);
    EXPECT_EQ(r.seq->next_tick, 258u + 0x030405u);
    EXPECT_EQ(r.pass(), (Bytes{0xB0, 1, 8, 0xFD}));
    EXPECT_TRUE(sequencer_done(r.seq.get()));
    EXPECT_EQ(r.seq->frames_to_next, SEQUENCER_NO_FRAMES);
}

TEST(Sequencer, PassOrderAndRunningStatus) {
    SongDesc desc;
    ChannelDesc& c0 = desc.channels[0];
    c0.notes = {{0, 60, 100}, {0, 64, 101}, {0, 67, 102}};
    c0.programs = {{0, 3}};
    c0.bends = {{0, 0, 64}};
    c0.controllers[0] = {{0, 11}};
    c0.controllers[6] = {{0, 100}};
    desc.channels[2].notes = {{0, 50, 90}};
    desc.channels[5].notes = {{0, 52, 91}};
    desc.channels[5].controllers[6] = {{0, 99}};
    SeqRun r(song_build(desc));
    EXPECT_EQ(r.pass(), (Bytes{0xC0, 3,                                // program
                               0xB0, 1,  11,  7,    100,               // cc1, cc7 running
                               0xE0, 0,  64,                           // bend
                               0x90, 60, 100, 64,   101, 67, 102,      // chord: one status
                               0x92, 50, 90,                           // channel 2
                               0xB5, 7,  99,  0x95, 52,  91, 0xFD}));  // channel 5
    EXPECT_TRUE(sequencer_done(r.seq.get()));
}

TEST(Sequencer, SecondEventOfAStreamOnOneTickWaitsForTheNextPass) {
    SongDesc desc;
    desc.tempo = {{5, 400000}, {5, 300000}};
    desc.channels[0].notes = {{5, 60, 1}, {5, 61, 1}};
    desc.channels[0].programs = {{5, 1}, {5, 2}};
    desc.channels[0].controllers[2] = {{5, 1}, {5, 2}, {5, 3}};
    SeqRun r(song_build(desc));
    EXPECT_EQ(r.pass(), (Bytes{0xC0, 1, 0xB0, 3, 1, 0x90, 60, 1, 61, 1, 0xFD}));
    EXPECT_EQ(r.seq->tempo, 441u * 400000u);
    EXPECT_EQ(r.seq->frames_to_next, 0u);  // the next pass is 0 frames later
    EXPECT_EQ(r.pass(), (Bytes{0xC0, 2, 0xB0, 3, 2, 0xFD}));
    EXPECT_EQ(r.seq->tempo, 441u * 300000u);
    EXPECT_EQ(r.seq->frames_to_next, 0u);
    EXPECT_EQ(r.pass(), (Bytes{0xB0, 3, 3, 0xFD}));
    EXPECT_TRUE(sequencer_done(r.seq.get()));
}

// Frame of tick t at a constant tempo, by exact integer arithmetic.
std::uint64_t frame_of(std::uint64_t tick, std::uint64_t us_per_quarter, std::uint64_t division,
                       std::uint64_t rate) {
    return tick * (rate / 100) * us_per_quarter / (division * 10000);
}

TEST(Sequencer, PassesFallOnExactFramesWithTheRemainderCarried) {
    // 371519 µs per quarter, 128 ticks per quarter at 44100 Hz: 127.9999 frames per tick.
    const std::vector<std::uint32_t> ticks = {0,    1,    2,     3,     127,  128,
                                              1000, 5001, 12345, 20633, 99999};
    SongDesc desc;
    desc.tempo = {{0, 371519}};
    for (std::size_t i = 0; i < ticks.size(); ++i)
        desc.channels[4].notes.push_back({ticks[i], std::uint8_t(i), 1});
    SeqRun r(song_build(desc));
    std::uint64_t frame = r.seq->frames_to_next;
    for (std::uint32_t tick : ticks) {
        sequencer_pass(r.seq.get());
        EXPECT_EQ(r.seq->current_tick, tick);
        EXPECT_EQ(frame, frame_of(tick, 371519, 128, 44100)) << "tick " << tick;
        ASSERT_TRUE(sequencer_advance(r.seq.get()));
        if (!sequencer_done(r.seq.get())) frame += r.seq->frames_to_next;
    }
    // 99999 ticks: 99999 × 128 − 99999 × 121/1280000 = 12799872 − 9.45, rounded down.
    EXPECT_EQ(frame_of(99999, 371519, 128, 44100), 12799862u);
    std::uint64_t total = 0;
    EXPECT_EQ(sequencer_check(&r.seq->song, 44100, &total), SongError::kNone);
    EXPECT_EQ(total, 12799862u);
}

TEST(Sequencer, TempoChangesKeepTheRemainder) {
    // Default tempo until tick 100, then 371519, then 250000 from tick 300 on.
    SongDesc desc;
    desc.division = 96;
    desc.tempo = {{100, 371519}, {300, 250000}};
    desc.channels[0].notes = {{50, 1, 1}, {301, 2, 1}, {1000, 3, 1}};
    SeqRun r(song_build(desc));
    std::uint64_t total = 0;
    ASSERT_EQ(sequencer_check(&r.seq->song, 48000, &total), SongError::kNone);
    // In units of 1/(96 × 10000) frame: 100 ticks × 480·500000, 200 × 480·371519,
    // 700 × 480·250000.
    const std::uint64_t units =
        100ull * 480 * 500000 + 200ull * 480 * 371519 + 700ull * 480 * 250000;
    EXPECT_EQ(total, units / 960000);
}

TEST(Sequencer, FirstPassComesAtTheFirstEventsTick) {
    SongDesc desc;
    desc.division = 96;
    desc.channels[0].notes = {{96, 60, 1}};
    SeqRun r(song_build(desc));
    // One quarter at the default 500000 µs: half a second.
    EXPECT_EQ(r.seq->frames_to_next, 22050u);
}

// A song with one note stream given by ticks.
Bytes notes_at(std::vector<std::uint32_t> ticks, std::uint32_t division = 128,
               std::vector<TempoEvent> tempo = {}) {
    SongDesc desc;
    desc.division = division;
    desc.tempo = tempo;
    for (auto t : ticks) desc.channels[0].notes.push_back({t, 1, 1});
    return song_build(desc);
}

SongError check(const Bytes& blob, std::uint32_t rate = 44100) {
    SongLayout song{};
    EXPECT_EQ(song_parse(blob.data(), blob.size(), &song), SongError::kNone);
    return sequencer_check(&song, rate, nullptr);
}

TEST(Sequencer, CheckRejectsWhatPlaybackCannotCarry) {
    // One tick with n notes of one channel needs 1 + 2n bytes before the terminator.
    auto chord = [](int notes, int value) {
        SongDesc desc;
        for (int i = 0; i < notes; ++i)
            desc.channels[0].notes.push_back({7, std::uint8_t(value), 1});
        return song_build_raw(desc);  // the writer itself refuses 128
    };
    EXPECT_EQ(check(chord(2047, 1)), SongError::kNone);
    EXPECT_EQ(check(chord(2048, 1)), SongError::kMidiOverflow);
    EXPECT_EQ(check(chord(1, 127)), SongError::kNone);
    EXPECT_EQ(check(chord(1, 128)), SongError::kDataValueRange);

    // Division 1 at the default tempo: 22050 frames per tick; 4294967295 / 22050 = 194783.09.
    EXPECT_EQ(check(notes_at({194783}, 1)), SongError::kNone);
    EXPECT_EQ(check(notes_at({194784}, 1)), SongError::kFrameOverflow);
    EXPECT_EQ(check(notes_at({1, 194784}, 1)), SongError::kNone);  // 194783 ticks apart
    EXPECT_EQ(check(notes_at({1, 194785}, 1)), SongError::kFrameOverflow);

    // Ticks up to 2^32 - 2 are playable (at tempo 0 all events are 0 frames apart).
    std::vector<std::uint32_t> far;
    for (std::uint32_t i = 1; i <= 256; ++i) far.push_back(i * 0xFFFFFFu);
    far.push_back(0xFFFFFFFEu);
    EXPECT_EQ(check(notes_at(far, 128, {{0, 0}})), SongError::kNone);
    far.back() = 0xFFFFFFFFu;
    EXPECT_EQ(check(notes_at(far, 128, {{0, 0}})), SongError::kTickOverflow);

    EXPECT_EQ(check(notes_at({1}), 96468), SongError::kNone);
    EXPECT_EQ(check(notes_at({1}), 96469), SongError::kBadSampleRate);
    EXPECT_EQ(check(notes_at({1}), 0), SongError::kNone);
}

TEST(Sequencer, AbsentChannelsAndEmptySongs) {
    SongDesc desc;
    desc.channels[3].programs = {{0, 1}};  // channel 3 has no notes: absent
    desc.channels[4].notes = {{2, 60, 1}};
    SeqRun r(song_build_raw(desc));  // the writer itself refuses the lone program
    EXPECT_EQ(r.pass(), (Bytes{0x94, 60, 1, 0xFD}));
    EXPECT_TRUE(sequencer_done(r.seq.get()));

    SeqRun empty(song_build(SongDesc{}));
    EXPECT_TRUE(sequencer_done(empty.seq.get()));
    EXPECT_EQ(empty.pass(), (Bytes{0xFD}));
}

}  // namespace
