/*
 * Validates a song description and serializes it into a little-endian blob, then parses the blob
 * back as a final check. song_write runs check_song, whose helpers stop at the first problem and
 * record a one-line message through fail. song_write_raw then lays out the header, the tempo
 * track, every channel's streams, the globals, the patch map and the speech section, with each
 * variable section preceded by a 32-bit size or count. Ticks are stored as three byte planes of
 * deltas and data as running differences, so the checks on tick order, gap and value range are
 * what keep these encodings reversible. song_write_patch_map builds the patch map separately with
 * the same check-then-return shape.
 */
#include "music/song_writer.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The largest delta three byte planes can hold; put_delta_planes writes only bits 0..23 of each
// gap.
constexpr std::uint32_t kMaxDelta = 0xFFFFFF;

// Little-endian: 0x01020304 is appended as the bytes 04 03 02 01.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(value >> shift));
}

// Formats into a 256-byte buffer, so vsnprintf cuts longer messages short; it always returns false
// so callers can write return fail(...).
bool fail(std::string* error, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *error = text;
    return false;
}

template <typename Event>
std::vector<std::uint32_t> ticks_of(const std::vector<Event>& events) {
    std::vector<std::uint32_t> ticks;
    ticks.reserve(events.size());
    for (const auto& e : events) ticks.push_back(e.tick);
    return ticks;
}

// Checks that ticks rise with gaps below 2^24; what names the stream in messages.
bool check_ticks(const std::vector<std::uint32_t>& ticks, const std::string& what,
                 std::string* error) {
    // Starting from 0 makes the first event's tick a delta of its own, so it must also be below
    // 2^24. Example: ticks 0, 100, 16777316 pass the first two and fail on the third, whose gap is
    // 16777216.
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // Equal ticks pass and only a decrease fails, so several events may share one tick.
        if (ticks[i] < previous)
            return fail(error, "%s: event %zu at tick %u comes before tick %u", what.c_str(), i,
                        ticks[i], previous);
        if (ticks[i] - previous > kMaxDelta)
            return fail(error, "%s: event %zu at tick %u is 2^24 ticks or more after tick %u",
                        what.c_str(), i, ticks[i], previous);
        previous = ticks[i];
    }
    return true;
}

bool check_stream(const std::vector<SongEvent>& events, std::uint32_t stream, std::uint32_t channel,
                  std::string* error) {
    const std::string what = "channel " + std::to_string(channel) + " " + song_stream_name(stream);
    if (!check_ticks(ticks_of(events), what, error)) return false;
    // Only two-plane streams store b, so only they have b range-checked; for one-plane streams b
    // is never written.
    const bool two = song_stream_planes(stream) == 2;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const SongEvent& e = events[i];
        // The message reports a when a is out of range, otherwise b.
        if (e.a > 127 || (two && e.b > 127))
            return fail(error, "%s: event %zu at tick %u has the value %u, above 127", what.c_str(),
                        i, e.tick, e.a > 127 ? e.a : e.b);
    }
    return true;
}

bool check_channel(const ChannelDesc& channel, std::uint32_t c, std::string* error) {
    // A channel without notes writes only its notes count (see song_write_raw), so events in any
    // other stream of it would be lost; they are refused instead.
    for (std::uint32_t s = kStreamNotes; s < SONG_STREAM_COUNT; ++s) {
        const std::vector<SongEvent>& events = song_channel_stream(channel, s);
        if (channel.notes.empty() && !events.empty())
            return fail(error,
                        "channel %u has %s events but no notes; a channel without notes is "
                        "absent and keeps no other events",
                        c, song_stream_name(s));
        if (!check_stream(events, s, c, error)) return false;
    }
    return true;
}

bool check_globals(const std::vector<std::uint8_t>& globals, std::string* error) {
    // The size bounds come first, so global_params_check is only handed a buffer of an accepted
    // length.
    if (globals.size() < SONG_GLOBALS_MIN_SIZE || globals.size() > SONG_GLOBALS_MAX_SIZE)
        return fail(error, "the globals record has %zu bytes; it needs %u to %u", globals.size(),
                    SONG_GLOBALS_MIN_SIZE, SONG_GLOBALS_MAX_SIZE);
    char message[128];
    if (!global_params_check(globals.data(), message, sizeof message))
        return fail(error, "%s", message);
    return true;
}

bool check_patch_map(const std::vector<std::uint8_t>& map, std::string* error) {
    if (map.empty()) return fail(error, "a song needs at least one patch");
    if (map.size() > SONG_PATCH_MAP_MAX_SIZE)
        return fail(error, "the patch map has %zu bytes, more than %u", map.size(),
                    SONG_PATCH_MAP_MAX_SIZE);
    char message[160];
    // patch_map_check writes its reason into message, which fail then copies into error.
    if (!patch_map_check(map.data(), std::uint32_t(map.size()), message, sizeof message))
        return fail(error, "%s", message);
    return true;
}

// The speech section's bytes: given raw, laid out from the texts, or none.
std::vector<std::uint8_t> speech_layout(const SongDesc& desc) {
    // Raw bytes are returned unchanged; check_speech bounds only their size.
    if (desc.speech_raw) return desc.speech_bytes;
    std::vector<std::uint8_t> section;
    if (desc.texts.empty()) return section;
    const std::uint32_t count = std::uint32_t(desc.texts.size());
    put_u32(section, count);
    // Offsets count from the section start, past the count and the offset table. Example: texts
    // "hi" and "yo" give count 2, offsets 12 and 15, then the two NUL-terminated texts, 18 bytes
    // in all.
    std::size_t offset = 4 + 4 * std::size_t(count);
    for (const auto& text : desc.texts) {
        put_u32(section, std::uint32_t(offset));
        offset += text.size() + 1;
    }
    for (const auto& text : desc.texts) {
        section.insert(section.end(), text.begin(), text.end());
        section.push_back(0);
    }
    return section;
}

bool check_speech(const SongDesc& desc, std::string* error) {
    // With neither texts nor raw bytes nothing follows the size field, so a nonzero size within
    // the section limit would announce bytes that are never written; 0 or a size above the limit
    // is accepted as no section.
    if (!desc.speech_raw && desc.texts.empty()) {
        if (desc.speech_absent_size != 0 && desc.speech_absent_size <= SONG_SPEECH_MAX_SIZE)
            return fail(error, "a speech size of %u would need a speech section",
                        desc.speech_absent_size);
        return true;
    }
    if (!desc.speech_raw) {
        if (desc.texts.size() > SONG_TEXT_COUNT)
            return fail(error, "%zu speech texts; at most %u", desc.texts.size(), SONG_TEXT_COUNT);
        // Mirrors speech_layout: 4 bytes of count plus, per text, a 4-byte offset, its bytes and a
        // terminating NUL; for "hi" and "yo" this is 18, the layout's length.
        std::size_t size = 4;
        for (std::size_t i = 0; i < desc.texts.size(); ++i) {
            // Texts are laid out NUL-terminated, so an embedded NUL is refused.
            if (desc.texts[i].find('\0') != std::string::npos)
                return fail(error, "speech text %zu holds a NUL character", i);
            size += 4 + desc.texts[i].size() + 1;
        }
        if (size > SONG_SPEECH_MAX_SIZE)
            return fail(error, "the speech texts need %zu bytes; the section holds at most %u",
                        size, SONG_SPEECH_MAX_SIZE);
        return true;
    }
    // An empty raw section is refused because song_write_raw treats an empty layout as no section
    // and writes speech_absent_size instead.
    if (desc.speech_bytes.empty() || desc.speech_bytes.size() > SONG_SPEECH_MAX_SIZE)
        return fail(error, "the raw speech section has %zu bytes; it holds 1 to %u",
                    desc.speech_bytes.size(), SONG_SPEECH_MAX_SIZE);
    return true;
}

// Checks run in the blob's layout order (division, tempo, channels, globals, patch map, speech)
// and stop at the first failure, so error holds exactly one reason.
bool check_song(const SongDesc& desc, std::string* error) {
    if (desc.division == 0 || desc.division > SONG_MAX_DIVISION)
        return fail(error, "the division %u is outside 1..%u", desc.division, SONG_MAX_DIVISION);
    if (!check_ticks(ticks_of(desc.tempo), "tempo", error)) return false;
    for (std::uint32_t c = 0; c < SONG_CHANNEL_COUNT; ++c) {
        if (!check_channel(desc.channels[c], c, error)) return false;
    }
    return check_globals(desc.globals, error) && check_patch_map(desc.patch_map, error) &&
           check_speech(desc, error);
}

// Writes the low bytes of all deltas, then all middle bytes, then all high bytes. Example: ticks
// 10 and 300 give deltas 10 and 290 (0x122), so the planes are 0A 22, 00 01, 00 00. Ticks out of
// order would wrap here; check_ticks refuses them in song_write.
void put_delta_planes(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& ticks) {
    for (int shift = 0; shift < 24; shift += 8) {
        std::uint32_t previous = 0;
        for (std::uint32_t tick : ticks) {
            out.push_back(std::uint8_t((tick - previous) >> shift));
            previous = tick;
        }
    }
}

// A channel stream: count, delta planes, then its running data planes.
void put_stream(std::vector<std::uint8_t>& out, const std::vector<SongEvent>& events,
                std::uint32_t stream) {
    put_u32(out, std::uint32_t(events.size()));
    put_delta_planes(out, ticks_of(events));
    for (std::uint32_t plane = 0; plane < song_stream_planes(stream); ++plane) {
        // Each data plane stores the difference from the previous value modulo 256, starting from
        // 0: values 64, 60 become 64 and 252.
        std::uint8_t running = 0;
        for (const auto& e : events) {
            // Plane 0 is a and plane 1 is b; song_stream_planes decides whether b is written at
            // all.
            const std::uint8_t value = plane == 0 ? e.a : e.b;
            out.push_back(std::uint8_t(value - running));
            running = value;
        }
    }
}

}  // namespace

const char* song_stream_name(std::uint32_t stream) {
    static const char* const kNames[SONG_STREAM_COUNT] = {"notes", "program", "bend", "cc1", "cc2",
                                                          "cc3",   "cc4",     "cc5",  "cc6", "cc7"};
    // Stream numbers out of range give "?" rather than indexing past kNames.
    return stream < SONG_STREAM_COUNT ? kNames[stream] : "?";
}

const std::vector<SongEvent>& song_channel_stream(const ChannelDesc& channel, std::uint32_t s) {
    if (s == kStreamNotes) return channel.notes;
    if (s == kStreamProgram) return channel.programs;
    if (s == kStreamBend) return channel.bends;
    // Every stream after bend maps to controllers[s - kStreamController1]; s must be below
    // SONG_STREAM_COUNT, as every loop here keeps it.
    return channel.controllers[s - kStreamController1];
}

std::vector<SongEvent>& song_channel_stream(ChannelDesc& channel, std::uint32_t s) {
    // Reuses the const overload; casting the constness away is valid because channel itself is
    // non-const.
    return const_cast<std::vector<SongEvent>&>(
        song_channel_stream(static_cast<const ChannelDesc&>(channel), s));
}

std::uint32_t song_last_tick(const SongDesc& desc) {
    std::uint32_t last = 0;
    // Scans the tempo track and every stream of every channel, including the streams of note-less
    // channels.
    for (const auto& e : desc.tempo) last = e.tick > last ? e.tick : last;
    for (const ChannelDesc& channel : desc.channels) {
        for (std::uint32_t s = kStreamNotes; s < SONG_STREAM_COUNT; ++s) {
            for (const auto& e : song_channel_stream(channel, s))
                last = e.tick > last ? e.tick : last;
        }
    }
    return last;
}

std::vector<std::uint8_t> song_write_patch_map_raw(const std::vector<PatchDesc>& patches) {
    // The map opens with one 4-byte little-endian offset per patch, zero-filled and set as each
    // patch is appended.
    std::vector<std::uint8_t> map(4 * patches.size(), 0);
    for (std::size_t p = 0; p < patches.size(); ++p) {
        const PatchDesc& desc = patches[p];
        // Offsets count from the map's start: with two patches the first lands at 8, the second at
        // 8 plus the first's parameters, its two count bytes and 3 bytes per mod entry.
        const std::uint32_t at = std::uint32_t(map.size());
        for (int i = 0; i < 4; ++i) map[4 * p + std::size_t(i)] = std::uint8_t(at >> (8 * i));
        map.insert(map.end(), desc.params, desc.params + PATCH_MOD_DESTINATION_END);
        map.push_back(desc.polyphony);
        // The mod count takes a single byte, which is why song_write_patch_map refuses more than
        // 255 entries before building.
        map.push_back(std::uint8_t(desc.mods.size()));
        for (const ModEntry& m : desc.mods) {
            map.push_back(m.source);
            map.push_back(m.amount);
            map.push_back(m.destination);
        }
    }
    return map;
}

bool song_write_patch_map(const std::vector<PatchDesc>& patches, std::vector<std::uint8_t>* map,
                          std::string* error) {
    // map is cleared first and filled only on success, so any failure leaves it empty.
    map->clear();
    for (std::size_t p = 0; p < patches.size(); ++p) {
        if (patches[p].mods.size() > 255)
            return fail(error, "patch %zu has %zu modulation entries; at most 255", p,
                        patches[p].mods.size());
    }
    std::vector<std::uint8_t> out = song_write_patch_map_raw(patches);
    if (!check_patch_map(out, error)) return false;
    *map = std::move(out);
    return true;
}

std::vector<std::uint8_t> song_write_raw(const SongDesc& desc) {
    std::vector<std::uint8_t> out;
    // Header: division, length and tempo count as 32-bit fields, then the tempo deltas, one 32-bit
    // tempo per event, and the meter bytes in three planes.
    put_u32(out, desc.division);
    put_u32(out, desc.length);
    put_u32(out, std::uint32_t(desc.tempo.size()));
    put_delta_planes(out, ticks_of(desc.tempo));
    for (const auto& e : desc.tempo) put_u32(out, e.tempo);
    for (int m = 0; m < 3; ++m) {
        for (const auto& e : desc.tempo) out.push_back(e.meter[m]);
    }
    for (const ChannelDesc& channel : desc.channels) {
        for (std::uint32_t s = kStreamNotes; s < SONG_STREAM_COUNT; ++s) {
            put_stream(out, song_channel_stream(channel, s), s);
            // A note-less channel stops after its zero notes count, so the reader sees it as
            // absent and its other streams take no space.
            if (channel.notes.empty()) break;
        }
    }
    put_u32(out, std::uint32_t(desc.globals.size()));
    out.insert(out.end(), desc.globals.begin(), desc.globals.end());
    put_u32(out, std::uint32_t(desc.patch_map.size()));
    out.insert(out.end(), desc.patch_map.begin(), desc.patch_map.end());
    const std::vector<std::uint8_t> speech = speech_layout(desc);
    // With no speech bytes the size field takes speech_absent_size as given, so raw writes can
    // produce any size value.
    put_u32(out, speech.empty() ? desc.speech_absent_size : std::uint32_t(speech.size()));
    out.insert(out.end(), speech.begin(), speech.end());
    return out;
}

bool song_write(const SongDesc& desc, std::vector<std::uint8_t>* blob, std::string* error) {
    blob->clear();
    // blob is cleared first so every failure path leaves it empty.
    if (!check_song(desc, error)) return false;
    std::vector<std::uint8_t> out = song_write_raw(desc);
    // The checks above cover what the writer knows; the reader has the final word.
    SongLayout layout;
    // The blob is parsed back with song_parse; a parse error's message replaces error and the blob
    // is discarded.
    const SongError parsed = song_parse(out.data(), out.size(), &layout);
    if (parsed != SongError::kNone) {
        *error = song_error_message(parsed);
        return false;
    }
    *blob = std::move(out);
    return true;
}
