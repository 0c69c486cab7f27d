/*
 * Parses a whitespace-separated note notation into note-on and note-off events at absolute ticks.
 * note_text_parse walks the text, skipping spaces and # comments, and hands each token to
 * read_token, which moves a tick cursor and appends Pending on/off pairs. The length and velocity
 * set in a suffix stick for later tokens through one shared Shape. finish then sorts the pairs by
 * tick, refuses a key restarted while still held and writes the events into the result. Every
 * error goes through Reader::fail, which records the message and text offset and ends the parse.
 */
#include "music/source/note_text.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::uint64_t kMaxTick = 0xFFFFFFFFu;
// Velocity of notes until a /VEL suffix sets another.
constexpr std::uint32_t kDefaultVelocity = 100;

struct Pending {
    std::uint64_t tick;
    bool on;
    bool one_shot;  // a note-on without a note-off
    std::uint8_t note;
    std::uint8_t velocity;
    std::size_t order;  // written order, kept among equal ticks
    std::size_t at;     // token offset for messages
};

struct Reader {
    std::string_view text;
    std::size_t at = 0;
    // Failure details are written into this result, which note_text_parse returns.
    NoteTextResult* result;

    bool fail(std::size_t where, std::string message) {
        result->ok = false;
        result->error_at = where;
        result->error = std::move(message);
        return false;
    }
    bool end() const { return at >= text.size(); }
    char peek() const { return end() ? '\0' : text[at]; }
    bool digit() const { return std::isdigit(static_cast<unsigned char>(peek())) != 0; }

    // A decimal number of at most 10 digits; false (with the message) otherwise.
    bool number(std::uint64_t* value, const char* what) {
        const std::size_t start = at;
        *value = 0;
        while (digit()) {
            // The 11th digit is refused, so a value is at most 9999999999, and adding one to a
            // tick below 2^32 cannot overflow 64 bits.
            if (at - start == 10) return fail(start, std::string(what) + " is too large");
            *value = *value * 10 + std::uint64_t(peek() - '0');
            ++at;
        }
        if (at == start) return fail(start, std::string("expected ") + what + " (a number)");
        return true;
    }
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A note name with octave or a MIDI number.
bool read_note(Reader& r, std::uint8_t* note) {
    const std::size_t start = r.at;
    if (r.digit()) {
        std::uint64_t n = 0;
        if (!r.number(&n, "a note number")) return false;
        if (n > 127) return r.fail(start, "note " + std::to_string(n) + " is outside 0..127");
        *note = std::uint8_t(n);
        return true;
    }
    // Semitones above C for the letters A..G, indexed by letter - 'A'.
    static const int kPitch[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const char letter = r.peek();
    if (letter < 'A' || letter > 'G')
        return r.fail(start, "expected a note (C4, F#3, Bb2, a MIDI number), a rest r, @TICK or [");
    ++r.at;
    int pitch = kPitch[letter - 'A'];
    // Only a lowercase b right after the letter is a flat, so Bb2 reads as B flat in octave 2.
    if (r.peek() == '#') {
        ++pitch;
        ++r.at;
    } else if (r.peek() == 'b') {
        --pitch;
        ++r.at;
    }
    bool negative = false;
    if (r.peek() == '-') {
        negative = true;
        ++r.at;
    }
    // Exactly one octave digit: C10 is refused rather than read as C1 followed by a stray 0.
    if (!r.digit() ||
        (r.at + 1 < r.text.size() && std::isdigit(static_cast<unsigned char>(r.text[r.at + 1]))))
        return r.fail(start, "unknown note '" +
                                 std::string(r.text.substr(start, r.at - start + 1)) +
                                 "': expected a name with one octave digit, -1..9 (C4 = 60)");
    int octave = r.peek() - '0';
    ++r.at;
    if (negative) {
        // The only negative octave is -1.
        if (octave != 1) return r.fail(start, "octave below -1");
        octave = -1;
    }
    // Example: C4 is 5 * 12 + 0 = 60 and G9 is 10 * 12 + 7 = 127; B#9 (132) and Cb-1 (-1) fall
    // outside and are refused.
    const int n = (octave + 1) * 12 + pitch;
    if (n < 0 || n > 127)
        return r.fail(start, "note " + std::string(r.text.substr(start, r.at - start)) +
                                 " is outside the MIDI range C-1..G9");
    *note = std::uint8_t(n);
    return true;
}

struct Shape {
    std::uint64_t length;
    std::uint64_t gate;
    std::uint32_t velocity;
    bool one_shot;
};

// The suffix :LEN ~GATE /VEL ! of a note, chord or rest; defaults carried in last.
bool read_suffix(Reader& r, Shape* last, Shape* shape, bool rest) {
    std::uint64_t value = 0;
    if (r.peek() == ':') {
        ++r.at;
        if (!r.number(&value, "a length in ticks")) return false;
        last->length = value;
    }
    shape->length = last->length;
    shape->gate = shape->length;
    shape->one_shot = false;
    // A rest reads only a length, so a ~, / or ! after it is left for token_end to refuse.
    if (rest) return true;
    if (r.peek() == '~') {
        ++r.at;
        if (!r.number(&value, "a gate length in ticks")) return false;
        shape->gate = value;
    }
    if (r.peek() == '/') {
        const std::size_t start = ++r.at;
        if (!r.number(&value, "a velocity")) return false;
        if (value < 1 || value > 127)
            return r.fail(start, "velocity " + std::to_string(value) +
                                     " is outside 1..127 (0 would be a note-off)");
        last->velocity = std::uint32_t(value);
    }
    shape->velocity = last->velocity;
    if (r.peek() == '!') {
        ++r.at;
        shape->one_shot = true;
    }
    return true;
}

bool token_end(Reader& r, std::size_t start) {
    // Tokens must be separated: "C4D4" fails here at the D.
    if (r.end() || is_space(r.peek())) return true;
    return r.fail(r.at, "unexpected '" + std::string(1, r.peek()) + "' in token '" +
                            std::string(r.text.substr(start, r.at - start + 1)) + "'");
}

void add_note(std::vector<Pending>& out, std::uint64_t tick, std::uint8_t note, const Shape& s,
              std::size_t at) {
    out.push_back({tick, true, s.one_shot, note, std::uint8_t(s.velocity), out.size(), at});
    // The note-off lands gate ticks after the note-on; a one-shot gets none.
    if (!s.one_shot) out.push_back({tick + s.gate, false, false, note, 0, out.size(), at});
}

bool read_token(Reader& r, std::uint64_t* cursor, Shape* last, std::vector<Pending>& out) {
    const std::size_t start = r.at;
    const char c = r.peek();
    // Bar lines are accepted and change nothing.
    if (c == '|') {
        ++r.at;
        return token_end(r, start);
    }
    if (c == '@') {
        ++r.at;
        std::uint64_t tick = 0;
        if (!r.number(&tick, "a tick after @")) return false;
        if (tick > kMaxTick)
            return r.fail(start, "tick " + std::to_string(tick) + " is past 2^32 - 1");
        *cursor = tick;
        return token_end(r, start);
    }
    Shape shape{};
    std::vector<std::uint8_t> notes;
    if (c == 'r') {
        ++r.at;
        if (!read_suffix(r, last, &shape, true)) return false;
    } else if (c == '[') {
        ++r.at;
        for (;;) {
            while (!r.end() && is_space(r.peek())) ++r.at;
            if (r.end()) return r.fail(start, "chord without a closing ]");
            if (r.peek() == ']') break;
            std::uint8_t note = 0;
            if (!read_note(r, &note)) return false;
            notes.push_back(note);
        }
        ++r.at;
        if (notes.empty()) return r.fail(start, "empty chord");
        if (!read_suffix(r, last, &shape, false)) return false;
    } else {
        std::uint8_t note = 0;
        if (!read_note(r, &note)) return false;
        notes.push_back(note);
        if (!read_suffix(r, last, &shape, false)) return false;
    }
    if (!token_end(r, start)) return false;
    // With gate 0 the off would sort before its own on at the same tick, leaving the key held;
    // one-shots have no off and are exempt.
    if (!notes.empty() && shape.gate == 0 && !shape.one_shot)
        return r.fail(start, "a note needs a length (or gate) of at least 1 tick");
    // The cursor is at most 2^32 - 1 and a length at most ten digits, so these sums fit 64 bits.
    if (*cursor + shape.length > kMaxTick || (!notes.empty() && *cursor + shape.gate > kMaxTick))
        return r.fail(start, "the token runs past tick 2^32 - 1");
    for (std::uint8_t note : notes) add_note(out, *cursor, note, shape, start);
    *cursor += shape.length;
    return true;
}

// Orders the events and refuses a key started while it sounds.
bool finish(Reader& r, std::vector<Pending>& pending) {
    // At equal ticks offs sort first, so a key released and restruck on one tick is accepted;
    // otherwise the written order holds.
    std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        return !a.on && b.on;
    });
    bool sounding[128] = {};
    for (const Pending& p : pending) {
        if (p.on && sounding[p.note])
            return r.fail(p.at, "note " + note_text_name(p.note) + " starts again at tick " +
                                    std::to_string(p.tick) + " while it still sounds");
        // A one-shot note has no note-off and leaves the key free.
        sounding[p.note] = p.on && !p.one_shot;
        // Note-offs carry velocity 0, as add_note sets it.
        r.result->events.push_back({std::uint32_t(p.tick), p.note, p.velocity});
    }
    return true;
}

}  // namespace

std::string note_text_name(std::uint32_t note) {
    static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                           "F#", "G",  "G#", "A",  "A#", "B"};
    // The octave is note / 12 - 1, so 60 gives C4 and 61 gives C#4.
    return std::string(kNames[note % 12]) + std::to_string(int(note / 12) - 1);
}

NoteTextResult note_text_parse(std::string_view text, std::uint32_t division) {
    NoteTextResult result;
    Reader r{text, 0, &result};
    std::uint64_t cursor = 0;
    // Length and gate start at division ticks, velocity at kDefaultVelocity.
    Shape last{division, division, kDefaultVelocity, false};
    std::vector<Pending> pending;
    while (!r.end()) {
        const char c = r.peek();
        if (is_space(c)) {
            ++r.at;
        } else if (c == '#') {
            while (!r.end() && r.peek() != '\n') ++r.at;
        } else if (!read_token(r, &cursor, &last, pending)) {
            return result;
        }
    }
    // finish reports any failure through result, so its return value is not needed here.
    finish(r, pending);
    return result;
}
