/*
 * Parses Standard MIDI File bytes into per-track event lists at absolute ticks and converts
 * selected events into song structures. midi_read checks the header, walks the chunks and hands
 * each MTrk chunk to read_track through a Cursor bounded at that chunk's end, so no read reaches
 * past the chunk. Every failure message names the track or chunk and the byte offset.
 * midi_import_channel and midi_import_tempo then work on the parsed MidiFile, rescaling each tick
 * from the file's division to the song's and refusing ticks that do not divide evenly.
 */
#include "music/source/midi_file.h"

#include <algorithm>

namespace {

// Song ticks are 32-bit, so absolute ticks are held in 64 bits and compared with this before
// narrowing.
constexpr std::uint64_t kMaxTick = 0xFFFFFFFFu;

// Big-endian read of 1..4 bytes; be(p, 3) of 07 A1 20 is 500000.
std::uint32_t be(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

// size is where reads stop rather than the buffer's length: track cursors get the end of their
// chunk, and at is an offset from data, so messages report file positions.
struct Cursor {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
    std::string* error;
    std::string where;  // "track N" for messages

    bool fail(const std::string& message) {
        *error = where + " at byte " + std::to_string(at) + ": " + message;
        return false;
    }
    bool byte(std::uint8_t* out) {
        if (at >= size) return fail("the track ends inside an event");
        *out = data[at++];
        return true;
    }
    // A variable-length quantity of at most four bytes (28 bits).
    bool vlq(std::uint32_t* out) {
        *out = 0;
        for (int i = 0; i < 4; ++i) {
            // Each byte adds 7 bits and a set high bit means another byte follows: 81 00 is 128.
            // Four bytes give at most 28 bits.
            std::uint8_t b = 0;
            if (!byte(&b)) return false;
            *out = *out << 7 | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return fail("a variable-length number longer than four bytes");
    }
    bool skip(std::uint32_t count) {
        // Comparing with size - at keeps at + count from overflowing; at never passes size here.
        if (count > size - at)
            return fail("a length of " + std::to_string(count) + " runs past the track");
        at += count;
        return true;
    }
};

// Data bytes of a channel message by status kind.
int data_count(std::uint8_t status) {
    // Program change (0xC0) and channel pressure (0xD0) carry one data byte; the other channel
    // messages carry two.
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

bool read_meta(Cursor& c, std::uint64_t tick, std::vector<MidiEvent>* events, bool* end) {
    std::uint8_t type = 0;
    std::uint32_t length = 0;
    if (!c.byte(&type) || !c.vlq(&length)) return false;
    const std::size_t start = c.at;
    // The body is skipped before it is read, so p up to p + length is known to lie inside the
    // track.
    if (!c.skip(length)) return false;
    const std::uint8_t* p = c.data + start;
    // Meta types other than end of track, tempo and time signature are skipped and leave no event.
    if (type == 0x2F) {
        *end = true;
    } else if (type == 0x51) {
        if (length != 3)
            return c.fail("a tempo event of " + std::to_string(length) + " bytes (3 expected)");
        // Tempo is three big-endian bytes of microseconds per quarter note; status 0xFF marks the
        // event as a meta for the importers.
        MidiEvent e{tick, 0xFF, {0, 0}, be(p, 3), {0, 0, 0}, true};
        if (e.tempo == 0) return c.fail("a tempo of 0 microseconds per quarter note");
        events->push_back(e);
    } else if (type == 0x58) {
        if (length != 4)
            return c.fail("a time signature of " + std::to_string(length) + " bytes (4 expected)");
        // The denominator arrives as a power-of-two exponent; up to 7 the shift fits a byte, e.g.
        // 3 becomes 8. p[2] is dropped and p[3] is kept as 32nds per quarter.
        if (p[1] > 7) return c.fail("a time signature denominator of 2^" + std::to_string(p[1]));
        events->push_back({tick, 0xFF, {0, 0}, 0, {p[0], std::uint8_t(1u << p[1]), p[3]}, false});
    }
    return true;
}

bool read_track(Cursor& c, std::vector<MidiEvent>* events) {
    // Ticks accumulate in 64 bits so a sum of deltas cannot wrap before the kMaxTick test.
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    bool end = false;
    // Reading stops at the end-of-track meta; bytes after it in the chunk are ignored.
    while (c.at < c.size && !end) {
        std::uint32_t delta = 0;
        if (!c.vlq(&delta)) return false;
        tick += delta;
        if (tick > kMaxTick) return c.fail("an event past tick 2^32 - 1");
        std::uint8_t status = 0;
        if (!c.byte(&status)) return false;
        if (status == 0xFF) {
            // A meta or sysex clears running status, so a data byte right after one is refused.
            running = 0;
            if (!read_meta(c, tick, events, &end)) return false;
            continue;
        }
        // Sysex (F0) and escape (F7) events are length-prefixed and skipped whole.
        if (status == 0xF0 || status == 0xF7) {
            running = 0;
            std::uint32_t length = 0;
            if (!c.vlq(&length) || !c.skip(length)) return false;
            continue;
        }
        if (status >= 0xF0)
            return c.fail("a system message (status " + std::to_string(status) + ") in a track");
        MidiEvent e{tick, 0, {0, 0}, 0, {0, 0, 0}, false};
        int have = 0;
        // Running status: a first byte below 0x80 is the event's first data byte, and the previous
        // channel status is reused.
        if (status < 0x80) {
            if (!running) return c.fail("a data byte without a status (running status not set)");
            e.data[have++] = status;
            status = running;
        }
        e.status = status;
        running = status;
        // For a running-status event have is already 1, so one fewer byte is read.
        while (have < data_count(status)) {
            std::uint8_t b = 0;
            if (!c.byte(&b)) return false;
            if (b > 127) return c.fail("a data byte above 127");
            e.data[have++] = b;
        }
        events->push_back(e);
    }
    if (!end) return c.fail("the track has no end-of-track event");
    return true;
}

// Rescales a tick exactly; false when it does not land on the song's grid.
bool rescale(std::uint64_t tick, std::uint32_t from, std::uint32_t to, std::uint32_t* out) {
    // Example: file division 96 and song division 48: tick 30 gives 1440 / 96 = 15, while tick 31
    // gives 1488, not a multiple of 96, and is refused.
    const std::uint64_t scaled = tick * to;  // both below 2^32: no overflow
    if (scaled % from != 0 || scaled / from > kMaxTick) return false;
    *out = std::uint32_t(scaled / from);
    return true;
}

std::string off_grid(std::uint64_t tick, std::uint32_t from, std::uint32_t to) {
    return "the event at tick " + std::to_string(tick) + " of the file's " + std::to_string(from) +
           " ticks per quarter does not fall on a tick of the song's division " +
           std::to_string(to) +
           " (or lies past tick 2^32 - 1); use a division that is a "
           "multiple of " +
           std::to_string(from) + " or of the event's grid";
}

}  // namespace

bool midi_read(const std::uint8_t* data, std::size_t size, MidiFile* file, std::string* error) {
    *file = MidiFile{};
    Cursor c{data, size, 0, error, "header"};
    // The 14-byte minimum covers the fixed header (tag, length, format, track count, division), so
    // the reads below stay in range and size - 8 cannot wrap.
    if (size < 14 || be(data, 4) != 0x4D546864)  // "MThd"
        return c.fail("not a Standard MIDI File (no MThd header)");
    const std::uint32_t length = be(data + 4, 4);
    // A header longer than 6 bytes is allowed; setting c.at below skips its extra bytes.
    if (length < 6 || length > size - 8)
        return c.fail("a header length of " + std::to_string(length));
    file->format = be(data + 8, 2);
    const std::uint32_t tracks = be(data + 10, 2);
    const std::uint32_t division = be(data + 12, 2);
    if (file->format > 1)
        return c.fail("format " + std::to_string(file->format) +
                      " (only formats 0 and 1 are read)");
    // Bit 15 set selects SMPTE timing.
    if (division & 0x8000)
        return c.fail("SMPTE time division (only ticks per quarter note are read)");
    if (division == 0) return c.fail("a division of 0 ticks per quarter note");
    if (file->format == 0 && tracks != 1)
        return c.fail("format 0 with " + std::to_string(tracks) + " tracks");
    file->division = division;
    c.at = 8 + std::size_t(length);
    // Chunks are read only until the announced number of tracks is found; later bytes are not
    // examined.
    while (c.at < size && file->tracks.size() < tracks) {
        c.where = "chunk";
        if (size - c.at < 8) return c.fail("the file ends inside a chunk header");
        const std::uint32_t id = be(data + c.at, 4);
        const std::uint32_t chunk = be(data + c.at + 4, 4);
        c.at += 8;
        if (chunk > size - c.at)
            return c.fail("a chunk of " + std::to_string(chunk) + " bytes runs past the file");
        if (id != 0x4D54726B) {  // not "MTrk": skipped, as the format asks
            c.at += chunk;
            continue;
        }
        // The track cursor ends at its chunk's end, so an event running past the chunk fails as a
        // truncated track instead of reading the next chunk.
        Cursor t{data, c.at + chunk, c.at, error, "track " + std::to_string(file->tracks.size())};
        file->tracks.emplace_back();
        if (!read_track(t, &file->tracks.back())) return false;
        c.at += chunk;
    }
    // Reached when the file runs out before the announced number of MTrk chunks.
    if (file->tracks.size() != tracks)
        return c.fail("the header announces " + std::to_string(tracks) +
                      " tracks, the file holds " + std::to_string(file->tracks.size()));
    return true;
}

bool midi_import_channel(const MidiFile& file, std::uint32_t track, std::uint32_t channel,
                         std::uint32_t division, ChannelDesc* out, std::string* error) {
    if (track >= file.tracks.size()) {
        *error = "track " + std::to_string(track) + " does not exist (the file has " +
                 std::to_string(file.tracks.size()) + ")";
        return false;
    }
    *out = ChannelDesc{};
    for (const MidiEvent& e : file.tracks[track]) {
        // Metas are skipped; a channel above 15 matches no status nibble and yields an empty
        // ChannelDesc.
        if (e.status == 0xFF || (e.status & 0x0F) != channel) continue;
        const std::uint8_t kind = e.status & 0xF0;
        std::vector<SongEvent>* stream = nullptr;
        SongEvent s{0, e.data[0], e.data[1]};
        // A note off becomes a note with velocity 0; a note on already carrying velocity 0 keeps
        // it, which the song also reads as a note off.
        if (kind == 0x80 || kind == 0x90) {
            stream = &out->notes;
            if (kind == 0x80) s.b = 0;
        } else if (kind == 0xC0) {
            stream = &out->programs;
            s.b = 0;
        } else if (kind == 0xE0) {
            // Bend keeps both data bytes in MIDI order, LSB in a and MSB in b.
            stream = &out->bends;
        } else if (kind == 0xB0 && e.data[0] >= 1 && e.data[0] <= 7) {
            stream = &out->controllers[e.data[0] - 1];
            // Controllers 1..7 go to controllers[number - 1], with the controller value in a.
            s = {0, e.data[1], 0};
        }
        if (!stream) continue;  // aftertouch, other controllers: not part of a song
        if (!rescale(e.tick, file.division, division, &s.tick)) {
            *error =
                "track " + std::to_string(track) + ": " + off_grid(e.tick, file.division, division);
            return false;
        }
        // Track events come with non-decreasing ticks and rescaling keeps that order, so each
        // stream stays sorted.
        stream->push_back(s);
    }
    return true;
}

bool midi_import_tempo(const MidiFile& file, std::uint32_t division, std::vector<TempoEvent>* out,
                       std::string* error) {
    std::vector<MidiEvent> metas;
    for (const auto& track : file.tracks) {
        for (const MidiEvent& e : track) {
            if (e.status == 0xFF) metas.push_back(e);
        }
    }
    // The stable sort merges the tracks by tick while keeping track order among equal ticks.
    std::stable_sort(metas.begin(), metas.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
    out->clear();
    // now carries the current tempo and meter forward: 500000 microseconds per quarter, 4/4 and 8
    // 32nds per quarter until a meta changes them.
    TempoEvent now{0, 500000, {4, 4, 8}};
    for (const MidiEvent& e : metas) {
        std::uint32_t tick = 0;
        if (!rescale(e.tick, file.division, division, &tick)) {
            *error = "tempo: " + off_grid(e.tick, file.division, division);
            return false;
        }
        if (e.is_tempo) {
            now.tempo = e.tempo;
        } else {
            std::copy(e.meter, e.meter + 3, now.meter);
        }
        now.tick = tick;
        // Metas on the same rescaled tick fold into one entry: a tempo of 600000 and a 3/4 meter
        // at tick 0 give the single event {0, 600000, 3 4 8}.
        if (!out->empty() && out->back().tick == tick) {
            out->back() = now;
        } else {
            out->push_back(now);
        }
    }
    return true;
}
