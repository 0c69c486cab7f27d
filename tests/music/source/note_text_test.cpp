// The compact note text: events worked out by hand from small texts, and the
// offset and reason of each refusal.
#include "music/source/note_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Ev {
    std::uint32_t tick;
    int note;
    int velocity;
};

std::vector<Ev> events_of(const char* text, std::uint32_t division = 96) {
    const NoteTextResult r = note_text_parse(text, division);
    EXPECT_TRUE(r.ok) << text << ": " << r.error;
    std::vector<Ev> out;
    for (const SongEvent& e : r.events) out.push_back({e.tick, e.a, e.b});
    return out;
}

bool operator==(const Ev& a, const Ev& b) {
    return a.tick == b.tick && a.note == b.note && a.velocity == b.velocity;
}

void PrintTo(const Ev& e, std::ostream* os) {
    *os << "{" << e.tick << ", " << e.note << ", " << e.velocity << "}";
}

TEST(NoteText, TextsGiveTheEventsWorkedOutByHand) {
    const struct {
        const char* text;
        std::vector<Ev> events;
    } cases[] = {
        // Defaults: one quarter (96 ticks) at velocity 100; LEN and VEL carry on.
        {"A4 C5:48/90 E5",
         {{0, 69, 100}, {96, 69, 0}, {96, 72, 90}, {144, 72, 0}, {144, 76, 90}, {192, 76, 0}}},
        // A rest moves the cursor (its length carries on like any token's); @
        // sets the cursor; bars and comments are ignored.
        {"C4:10 r:5 | D4 # a comment C4\n@100 E4:10",
         {{0, 60, 100}, {10, 60, 0}, {15, 62, 100}, {20, 62, 0}, {100, 64, 100}, {110, 64, 0}}},
        // A chord starts together and moves the cursor once.
        {"[A3 C4 E4]:256/80 G4:1",
         {{0, 57, 80},
          {0, 60, 80},
          {0, 64, 80},
          {256, 57, 0},
          {256, 60, 0},
          {256, 64, 0},
          {256, 67, 80},
          {257, 67, 0}}},
        // A gate longer than the length overlaps the next note (legato).
        {"C4:10~15 D4:10", {{0, 60, 100}, {10, 62, 100}, {15, 60, 0}, {20, 62, 0}}},
        // A repeated key: its note-off comes before the new note-on on one tick.
        {"C4:10 C4", {{0, 60, 100}, {10, 60, 0}, {10, 60, 100}, {20, 60, 0}}},
        // One-shots have no note-off and leave the key free.
        {"C4:4! C4! 60:4/1", {{0, 60, 100}, {4, 60, 100}, {8, 60, 1}, {12, 60, 0}}},
        // Name edges: C-1 = 0, G9 = 127, Cb4 = 59, B#3 = 60, Db4 = C#4 = 61.
        {"C-1:1 G9 Cb4 B#3:2 Db4:1",
         {{0, 0, 100},
          {1, 0, 0},
          {1, 127, 100},
          {2, 127, 0},
          {2, 59, 100},
          {3, 59, 0},
          {3, 60, 100},
          {5, 60, 0},
          {5, 61, 100},
          {6, 61, 0}}},
        {"  \n # nothing\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(events_of(c.text), c.events) << c.text;
}

TEST(NoteText, RefusalsNameTheTokenAndTheReason) {
    const struct {
        const char* text;
        std::size_t at;
        const char* message;
    } cases[] = {
        {"C4 H4", 3, "expected a note"},
        {"G#9", 0, "outside the MIDI range"},
        {"128", 0, "note 128 is outside 0..127"},
        {"C10", 0, "unknown note"},
        {"C4/0", 3, "velocity 0 is outside 1..127"},
        {"C4/128", 3, "velocity 128"},
        {"C4:", 3, "expected a length in ticks"},
        {"[C4 E4", 0, "chord without a closing ]"},
        {"[]", 0, "empty chord"},
        {"C4:10~20 C4", 9, "note C4 starts again at tick 10 while it still sounds"},
        {"C4:0", 0, "at least 1 tick"},
        {"C4x", 2, "unexpected 'x'"},
        {"@4294967295 C4:1", 12, "past tick 2^32 - 1"},
        {"@99999999999", 1, "too large"},
    };
    for (const auto& c : cases) {
        const NoteTextResult r = note_text_parse(c.text, 96);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.error_at, c.at) << c.text;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.text << ": " << r.error;
    }
}

}  // namespace
