#include "music/source/song_decompile.h"

#include <cstring>

#include "music/patch_names.h"
#include "music/sequencer.h"
#include "music/source/note_text.h"

namespace {

// Little-endian: bytes 01 02 00 00 read as 0x201.
std::uint32_t read_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Streams are stored in columns, not rows: each value plane holds one byte per event, starting (3
// + p) * count bytes in. Values are differences from the previous event's value, so a running sum
// rebuilds them, wrapping at 256 as a uint8_t. The tick comes the same way, as a running sum of
// song_event_delta over the delta columns.
std::vector<SongEvent> stream_events(const StreamDescriptor& d, std::uint32_t planes) {
    std::vector<SongEvent> events(d.count);
    std::uint32_t tick = 0;
    std::uint8_t running[2] = {0, 0};
    for (std::uint32_t i = 0; i < d.count; ++i) {
        tick += song_event_delta(d.data + i, d.count);
        events[i].tick = tick;
        for (std::uint32_t p = 0; p < planes; ++p) {
            running[p] = std::uint8_t(running[p] + d.data[(3 + p) * std::size_t(d.count) + i]);
        }
        events[i].a = running[0];
        events[i].b = planes == 2 ? running[1] : 0;
    }
    return events;
}

// The speech section as texts when it is laid out as the writer lays texts out.
bool canonical_texts(const std::vector<std::uint8_t>& section, std::vector<std::string>* texts) {
    // Layout: a u32 count, then count u32 offsets, then NUL-terminated texts packed back to back.
    // Each offset must point exactly where the previous text ended, and the last NUL must end the
    // section. For example, "hi" and "a" give offsets 12 and 15 and a size of 17.
    if (section.size() < 4) return false;
    const std::uint32_t count = read_u32(section.data());
    if (count == 0 || count > SONG_TEXT_COUNT || 4 + 4 * std::size_t(count) > section.size())
        return false;
    std::size_t at = 4 + 4 * std::size_t(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (read_u32(section.data() + 4 + 4 * i) != at) return false;
        std::string text;
        while (at < section.size() && section[at] != 0) {
            if (section[at] > 127) return false;  // kept as bytes: not ASCII text
            text.push_back(char(section[at++]));
        }
        // A text with no NUL before the section ends is not canonical.
        if (at == section.size()) return false;
        ++at;
        texts->push_back(text);
    }
    return at == section.size();
}

// A patch map laid out as song_write_patch_map lays it out.
bool canonical_patches(const std::uint8_t* map, std::uint32_t size, std::uint32_t count,
                       std::vector<PatchDesc>* patches) {
    // The first patch must start right after the count u32 offsets, and each later one right where
    // the previous patch_size ends. The last one must end at the map's size, with no gap or
    // overlap.
    std::uint32_t at = 4 * count;
    for (std::uint32_t p = 0; p < count; ++p) {
        if (read_u32(map + 4 * p) != at) return false;
        const Patch* patch = patch_lookup(map, p);
        PatchDesc desc;
        // A patch's parameter bytes are the first PATCH_MOD_DESTINATION_END bytes at its offset.
        std::memcpy(desc.params, map + at, PATCH_MOD_DESTINATION_END);
        desc.polyphony = patch->polyphony;
        const ModEntry* mods = patch_mods(patch);
        desc.mods.assign(mods, mods + patch->mod_count);
        patches->push_back(desc);
        at += patch_size(patch);
    }
    return at == size;
}

// Escapes quotes, backslashes and control bytes so that the text stays one valid TOML basic
// string. Bytes from 0x80 up pass through unchanged.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Writes 24 bytes per output line, with continuation lines indented two spaces.
std::string byte_list(const std::uint8_t* bytes, std::size_t count) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) {
        out += (i == 0 ? "" : i % 24 == 0 ? ",\n  " : ", ") + std::to_string(bytes[i]);
    }
    return out + "]";
}

// Parameters by name, zero values left out (they are the default); dotted names
// of one group become an inline table.
std::string named_params(const std::uint8_t* bytes, std::uint32_t count,
                         const char* (*name_of)(std::uint32_t)) {
    // Each name's part before the first dot picks its group; names with no dot have an empty
    // prefix and are written as plain keys. A group is flushed when the prefix changes, so its
    // members must sit next to each other in index order to share one table.
    std::string out;
    std::string group;  // the open inline table's prefix
    std::string fields;
    auto close_group = [&] {
        // A group whose values are all zero writes nothing, because its fields stay empty.
        if (!fields.empty()) out += group + " = { " + fields + " }\n";
        fields.clear();
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string name = name_of(i);
        const std::size_t dot = name.find('.');
        const std::string prefix = dot == std::string::npos ? "" : name.substr(0, dot);
        // The group switches even for a zero value, so a zero between groups still closes the open
        // one.
        if (prefix != group) {
            close_group();
            group = prefix;
        }
        if (bytes[i] == 0) continue;
        if (prefix.empty()) {
            out += name + " = " + std::to_string(bytes[i]) + "\n";
        } else {
            fields += (fields.empty() ? "" : ", ") + name.substr(dot + 1) + " = " +
                      std::to_string(bytes[i]);
        }
    }
    close_group();
    return out;
}

// Rows are [tick, a], or [tick, a, b] when two is set (pitch bend), eight to a line.
std::string rows(const std::vector<SongEvent>& events, bool two) {
    std::string out = "[";
    for (std::size_t i = 0; i < events.size(); ++i) {
        const SongEvent& e = events[i];
        out += i == 0 ? "" : i % 8 == 0 ? ",\n  " : ", ";
        out += '[';
        out += std::to_string(e.tick);
        out += ", ";
        out += std::to_string(e.a);
        if (two) {
            out += ", ";
            out += std::to_string(e.b);
        }
        out += ']';
    }
    return out + "]";
}

// The source keeps no patch names, so each patch is named after its index, which is its program
// number.
std::string patch_text(const PatchDesc& p, std::uint32_t program) {
    std::string out = "\n[[patch]]\nname = \"program " + std::to_string(program) +
                      "\"\npolyphony = " + std::to_string(p.polyphony) + "\n";
    out += named_params(p.params, PATCH_MOD_DESTINATION_END, patch_param_name);
    if (p.mods.empty()) return out;
    out += "mod = [";
    for (std::size_t i = 0; i < p.mods.size(); ++i) {
        const ModEntry& m = p.mods[i];
        // The source and destination are written by name when a name exists; otherwise the raw
        // byte is written, which the compiler also accepts.
        const char* source = mod_source_name(m.source);
        const char* destination = patch_param_name(m.destination);
        out += std::string(i == 0 ? "" : ",\n       ") + "[" +
               (source ? quoted(source) : std::to_string(m.source)) + ", " +
               std::to_string(m.amount) + ", " +
               (destination ? quoted(destination) : std::to_string(m.destination)) + "]";
    }
    return out + "]\n";
}

std::string channel_text(const ChannelDesc& c, std::uint32_t number, std::uint32_t division) {
    std::string out = "\n[[channel]]\nnumber = " + std::to_string(number) + "\n";
    // The note stream is skipped here; the other streams print only when they hold events, and
    // kStreamProgram's key is "program".
    for (std::uint32_t s = kStreamProgram; s < SONG_STREAM_COUNT; ++s) {
        const std::vector<SongEvent>& events = song_channel_stream(c, s);
        if (events.empty()) continue;
        out += std::string(s == kStreamProgram ? "program" : song_stream_name(s)) + " = " +
               rows(events, s == kStreamBend) + "\n";
    }
    const std::string text = song_decompile_notes(c.notes, division);
    if (!text.empty()) return out + "notes = \"\"\"\n" + text + "\"\"\"\n";
    return out + "events = " + rows(c.notes, true) + "\n";
}

}  // namespace

std::string song_decompile_notes(const std::vector<SongEvent>& notes, std::uint32_t division) {
    // Each note-on with the next note-off of its key; a note-on whose key is
    // started again first, or never ended, is written as a one-shot (!).
    std::string text;
    // cursor, velocity and length follow the note-text parser's defaults, so a token leaves out
    // whatever the parser would already assume.
    std::uint64_t cursor = 0;
    std::uint32_t velocity = 100;
    std::uint64_t length = division;
    int tokens = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const SongEvent& on = notes[i];
        if (on.b == 0) continue;
        std::size_t off = i + 1;
        while (off < notes.size() && notes[off].a != on.a) ++off;
        // The first later event on the same key decides the note's end: a note-off ends it; a new
        // note-on, or no event at all, makes it a one-shot.
        const bool one_shot = off == notes.size() || notes[off].b != 0;
        std::size_t next = i + 1;  // the next note-on sets this token's length
        while (next < notes.size() && notes[next].b == 0) ++next;
        // A token's length is the distance to the next note-on. Notes sharing a tick therefore get
        // :0, which keeps the cursor still, so a chord becomes a run of zero-length notes. The
        // last note reuses the previous length.
        const std::uint64_t len = next < notes.size() ? notes[next].tick - on.tick : length;
        std::string token;
        auto put = [&token](char mark, std::uint64_t value) {
            token += mark;
            token += std::to_string(value);
        };
        if (on.tick != cursor) {
            put('@', on.tick);
            token += ' ';
        }
        token += note_text_name(on.a);
        // With division 96, C4 on at 0, off at 48 and D4 on at 96, off at 192, the first token's
        // length is 96 (the default) and its gate is 48, giving "C4~48". D4 keeps length 96 and
        // gate 96, giving "D4".
        const std::uint64_t gate = one_shot ? len : notes[off].tick - on.tick;
        if (len != length) put(':', len);
        if (gate != len) put('~', gate);
        if (on.b != velocity) put('/', on.b);
        if (one_shot) token += '!';
        text += token;
        // Eight tokens go on each line.
        text += ++tokens % 8 == 0 ? '\n' : ' ';
        cursor = on.tick + len;
        length = len;
        velocity = on.b;
    }
    if (text.empty()) return "";
    // The separator after the last token becomes the closing newline.
    if (text.back() != '\n') text.back() = '\n';
    // The check reparses the text and compares every event in order, including the order of
    // note-offs and note-ons on one tick. Any difference returns "".
    const NoteTextResult check = note_text_parse(text, division);
    if (!check.ok || check.events.size() != notes.size()) return "";
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const SongEvent& a = check.events[i];
        const SongEvent& b = notes[i];
        if (a.tick != b.tick || a.a != b.a || a.b != b.b) return "";
    }
    return text;
}

bool song_decompile_desc(const std::uint8_t* blob, std::size_t size, SongDesc* desc,
                         Problem* problem) {
    SongLayout layout;
    SongError parsed = song_parse(blob, size, &layout);
    if (parsed == SongError::kNone) parsed = sequencer_check(&layout, 44100, nullptr);
    if (parsed != SongError::kNone) {
        return problem_set(
            problem, ProblemKind::kSong,
            std::string("not a song the player opens: ") + song_error_message(parsed));
    }
    *desc = SongDesc{};
    desc->division = layout.division;
    desc->length = layout.length;
    const StreamDescriptor& g = layout.global;
    std::uint32_t tick = 0;
    for (std::uint32_t i = 0; i < g.count; ++i) {
        tick += song_event_delta(g.data + i, g.count);
        // The global stream puts a 4-byte tempo per event at 3 * count, stored contiguously per
        // event, then three meter planes from 7 * count.
        TempoEvent e{tick, read_u32(g.data + 3 * std::size_t(g.count) + 4 * std::size_t(i))};
        for (std::uint32_t m = 0; m < 3; ++m)
            e.meter[m] = g.data[(7 + m) * std::size_t(g.count) + i];
        desc->tempo.push_back(e);
    }
    for (std::uint32_t c = 0; c < SONG_CHANNEL_COUNT; ++c) {
        // A channel is present only if it has notes; the streams of one with none are not decoded.
        if (layout.channel[c][kStreamNotes].count == 0) continue;
        for (std::uint32_t s = kStreamNotes; s < SONG_STREAM_COUNT; ++s) {
            song_channel_stream(desc->channels[c], s) =
                stream_events(layout.channel[c][s], song_stream_planes(s));
        }
    }
    desc->globals.assign(layout.globals, layout.globals + layout.globals_size);
    desc->patch_map.assign(layout.patch_map, layout.patch_map + layout.patch_map_size);
    // The speech size field follows the patch map.
    const std::size_t speech_field = std::size_t(layout.patch_map - blob) + layout.patch_map_size;
    const std::uint32_t speech_size = read_u32(blob + speech_field);
    // A size of 0 or over the maximum means there is no speech section. The value is kept so that
    // [speech] size = ... can rebuild it.
    if (speech_size == 0 || speech_size > SONG_SPEECH_MAX_SIZE) {
        desc->speech_absent_size = speech_size;
    } else {
        const std::uint8_t* base = blob + speech_field + 4;
        desc->speech_bytes.assign(base, base + speech_size);
        // Bytes in the canonical layout become texts and are dropped; any other layout keeps the
        // bytes for a raw section.
        desc->speech_raw = !canonical_texts(desc->speech_bytes, &desc->texts);
        if (!desc->speech_raw) desc->speech_bytes.clear();
    }
    // Trailing bytes are reported only after desc is filled, so a caller sees the description
    // along with the problem.
    if (layout.end != size) {
        return problem_set(problem, ProblemKind::kSong,
                           std::to_string(size - layout.end) + " bytes follow the end of the song");
    }
    return true;
}

bool song_decompile(const std::uint8_t* blob, std::size_t size, std::string* text,
                    Problem* problem) {
    SongDesc desc;
    if (!song_decompile_desc(blob, size, &desc, problem)) return false;
    std::string out = "# Song source written by songc --decompile.\n\n[song]\ndivision = " +
                      std::to_string(desc.division) + "\n";
    // The compiler sets the length from song_last_tick when none is given, so length is written
    // only when it differs.
    if (desc.length != song_last_tick(desc))
        out += "length = " + std::to_string(desc.length) + "\n";
    if (!desc.tempo.empty()) {
        out += "tempo = [\n";
        for (const TempoEvent& e : desc.tempo) {
            out += "  { tick = " + std::to_string(e.tick) + ", usec = " + std::to_string(e.tempo);
            if (e.meter[0] != 4 || e.meter[1] != 4 || e.meter[2] != 8)
                out += ", meter = [" + std::to_string(e.meter[0]) + ", " +
                       std::to_string(e.meter[1]) + ", " + std::to_string(e.meter[2]) + "]";
            out += " },\n";
        }
        out += "]\n";
    }
    out += "\n[globals]\n";
    if (desc.globals.size() != SONG_GLOBALS_MIN_SIZE)
        out += "size = " + std::to_string(desc.globals.size()) + "\n";
    out += named_params(desc.globals.data(), SONG_GLOBALS_MIN_SIZE, global_param_name);
    // The compiler zero-fills the globals up to size, so trailing zeros past the minimum are
    // trimmed from extra.
    std::size_t extra = desc.globals.size();
    while (extra > SONG_GLOBALS_MIN_SIZE && desc.globals[extra - 1] == 0) --extra;
    if (extra > SONG_GLOBALS_MIN_SIZE)
        out +=
            "extra = " +
            byte_list(desc.globals.data() + SONG_GLOBALS_MIN_SIZE, extra - SONG_GLOBALS_MIN_SIZE) +
            "\n";

    const std::uint32_t map_size = std::uint32_t(desc.patch_map.size());
    std::vector<PatchDesc> patches;
    if (canonical_patches(desc.patch_map.data(), map_size, patch_count(desc.patch_map.data()),
                          &patches)) {
        for (std::size_t p = 0; p < patches.size(); ++p) out += patch_text(patches[p], p);
    } else {
        out += "\n[patches]  # not in the order the compiler lays patches out\nraw = " +
               byte_list(desc.patch_map.data(), desc.patch_map.size()) + "\n";
    }
    for (std::uint32_t c = 0; c < SONG_CHANNEL_COUNT; ++c) {
        if (!desc.channels[c].notes.empty())
            out += channel_text(desc.channels[c], c, desc.division);
    }
    if (desc.speech_raw) {
        out += "\n[speech]  # not laid out as the compiler lays texts out\nraw = " +
               byte_list(desc.speech_bytes.data(), desc.speech_bytes.size()) + "\n";
    } else if (!desc.texts.empty()) {
        out += "\n[speech]\ntexts = [\n";
        for (const std::string& t : desc.texts) out += "  " + quoted(t) + ",\n";
        out += "]\n";
    } else if (desc.speech_absent_size != 0) {
        out += "\n[speech]\nsize = " + std::to_string(desc.speech_absent_size) + "\n";
    }
    *text = std::move(out);
    return true;
}
