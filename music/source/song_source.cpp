/*
 * Compiles TOML song source into a SongDesc and then into a song blob, reporting the first error
 * with its source line and column. Compiler carries the source path, the text and the Problem to
 * fill. Each section method checks its keys, ranges and types, writes into the shared SongDesc and
 * returns false after the first failure. compile visits [song] first, so the division is known
 * before tempo imports, note text and MIDI channels use it. It then handles globals, patches,
 * channels and speech, and sets the length last. song_source_build writes the blob and runs the
 * player's own checks; song_load reads a file and builds it only when the name ends in .toml.
 */
#include "music/source/song_source.h"

#include <toml++/toml.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "music/patch_names.h"
#include "music/sequencer.h"
#include "music/source/midi_file.h"
#include "music/source/note_text.h"

namespace {

constexpr std::int64_t kMaxU32 = 0xFFFFFFFFll;
// 16 MiB; the file readers pass four times this, a 64 MiB limit.
constexpr std::size_t kMaxSourceBytes = 16u << 20;

// Used in messages such as "found a string". The default arm covers the remaining node types.
const char* type_name(toml::node_type type) {
    switch (type) {
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a floating-point number";
        case toml::node_type::boolean:
            return "a boolean";
        default:
            return "a date or time";
    }
}

// Each fail function returns problem_set's result, so a method can both report and exit with
// "return fail(...)".
struct Compiler {
    std::string path;
    // The whole source text, used to turn a note-text error offset back into a source position.
    std::string_view text;
    Problem* problem;
    // Set to the [song] table's region when that table is present.
    toml::source_region song_at;  // where whole-song errors point

    bool fail_at(toml::source_position at, const std::string& message) {
        return problem_set(problem, ProblemKind::kSource, message, path, at.line, at.column);
    }
    bool fail(const toml::node& node, const std::string& message) {
        return fail_at(node.source().begin, message);
    }
    bool fail(const toml::key& key, const std::string& message) {
        return fail_at(key.source().begin, message);
    }

    // An integer lo..hi; what says what it is for.
    bool integer(const toml::node& node, std::int64_t lo, std::int64_t hi, const std::string& what,
                 std::int64_t* out) {
        // The expected range is built into every message; for example, channel 16 gives "expected
        // the channel number, an integer 0..15; found 16".
        const auto* v = node.as_integer();
        const std::string expected =
            "expected " + what + ", an integer " + std::to_string(lo) + ".." + std::to_string(hi);
        if (!v) return fail(node, expected + "; found " + type_name(node.type()));
        if (v->get() < lo || v->get() > hi)
            return fail(node, expected + "; found " + std::to_string(v->get()));
        *out = v->get();
        return true;
    }
    // The range is 0..hi, and hi must not exceed 255 for the cast to keep the value.
    bool byte(const toml::node& node, std::int64_t hi, const std::string& what, std::uint8_t* out) {
        std::int64_t v = 0;
        if (!integer(node, 0, hi, what, &v)) return false;
        *out = std::uint8_t(v);
        return true;
    }

    const toml::table* table(const toml::node& node, const std::string& what) {
        if (const auto* t = node.as_table()) return t;
        fail(node, "expected " + what + " (a table); found " + type_name(node.type()));
        return nullptr;
    }
    const toml::array* array(const toml::node& node, const std::string& what) {
        if (const auto* a = node.as_array()) return a;
        fail(node, "expected " + what + " (an array); found " + type_name(node.type()));
        return nullptr;
    }

    // Every key of a table must be one of known.
    bool known_keys(const toml::table& t, std::initializer_list<std::string_view> known,
                    const std::string& where) {
        // Only the first unknown key is reported, with the full list of allowed keys.
        for (auto&& [key, value] : t) {
            bool found = false;
            for (std::string_view k : known) found = found || key.str() == k;
            if (found) continue;
            std::string list;
            for (std::string_view k : known) list += (list.empty() ? "" : ", ") + std::string(k);
            return fail(key, "unknown key '" + std::string(key.str()) + "' in " + where +
                                 "; expected one of: " + list);
        }
        return true;
    }

    bool compile(const toml::table& root, SongDesc* desc);
    bool song(const toml::table& t, SongDesc* desc, bool* has_length);
    bool tempo(const toml::node& node, SongDesc* desc);
    bool globals(const toml::table& t, SongDesc* desc);
    bool named_params(const toml::table& t, std::string_view prefix, bool patch,
                      std::uint8_t* bytes);
    bool patch(const toml::table& t, PatchDesc* patch);
    bool mods(const toml::node& node, PatchDesc* patch);
    bool raw_bytes(const toml::node& node, const std::string& what, std::vector<std::uint8_t>* out);
    bool channel(const toml::table& t, SongDesc* desc, bool* seen);
    bool rows(const toml::node& node, const std::string& what, std::size_t width,
              std::vector<SongEvent>* events);
    bool notes(const toml::node& node, std::uint32_t division, std::vector<SongEvent>* events);
    bool speech(const toml::table& t, SongDesc* desc);
    bool midi_file(const toml::node& name, MidiFile* file);
    bool midi_channel(const toml::node& node, std::uint32_t division, ChannelDesc* channel);
};

// A MIDI file named by a source string, relative to the source's directory.
bool Compiler::midi_file(const toml::node& name, MidiFile* file) {
    const auto* s = name.as_string();
    if (!s)
        return fail(name, std::string("expected a MIDI file name (a string); found ") +
                              type_name(name.type()));
    // A relative name is resolved against the source file's directory: path "songs/a.toml" with
    // file "x.mid" reads "songs/x.mid". When path has no slash, the name is used as given.
    std::string full = s->get();
    const std::size_t slash = path.rfind('/');
    if (!full.empty() && full[0] != '/' && slash != std::string::npos)
        full = path.substr(0, slash + 1) + full;
    std::vector<std::uint8_t> data;
    Problem read;
    // The read error's text is moved onto the node that named the file, so the message carries
    // this source's position.
    if (!song_read_file(full, kMaxSourceBytes * 4, &data, &read)) return fail(name, read.text);
    std::string message;
    if (!midi_read(data.data(), data.size(), file, &message))
        return fail(name, full + ": " + message);
    return true;
}

bool Compiler::midi_channel(const toml::node& node, std::uint32_t division, ChannelDesc* channel) {
    const toml::table* t =
        table(node, "a MIDI import { file = \"x.mid\", track = T, channel = C }");
    if (!t || !known_keys(*t, {"file", "track", "channel"}, "a MIDI import")) return false;
    const toml::node* file = t->get("file");
    if (!file) return fail(node, "a MIDI import needs file = \"NAME.mid\"");
    // Track and channel default to 0 when left out.
    std::int64_t track = 0;
    std::int64_t number = 0;
    if (const auto* n = t->get("track"); n && !integer(*n, 0, 65535, "the MIDI track", &track))
        return false;
    if (const auto* n = t->get("channel"); n && !integer(*n, 0, 15, "the MIDI channel", &number))
        return false;
    MidiFile midi;
    std::string message;
    if (!midi_file(*file, &midi)) return false;
    if (!midi_import_channel(midi, std::uint32_t(track), std::uint32_t(number), division, channel,
                             &message))
        return fail(node, message);
    // Imported events are checked against the same limit as written rows: a stored delta must stay
    // under 2^24 ticks.
    for (std::uint32_t s = kStreamNotes; s < SONG_STREAM_COUNT; ++s) {
        std::uint32_t previous = 0;
        for (const SongEvent& e : song_channel_stream(*channel, s)) {
            if (e.tick - previous > 0xFFFFFF)
                return fail(node, std::string("imported ") + song_stream_name(s) +
                                      " events 2^24 ticks or more apart (at tick " +
                                      std::to_string(e.tick) + ") cannot be stored");
            previous = e.tick;
        }
    }
    return true;
}

bool Compiler::song(const toml::table& t, SongDesc* desc, bool* has_length) {
    // The division is read before the tempo because a tempo = { midi = ... } import converts times
    // using desc->division.
    if (!known_keys(t, {"division", "length", "tempo"}, "[song]")) return false;
    std::int64_t v = 0;
    if (const auto* n = t.get("division")) {
        if (!integer(*n, 1, SONG_MAX_DIVISION, "the division (ticks per quarter note)", &v))
            return false;
        desc->division = std::uint32_t(v);
    }
    if (const auto* n = t.get("length")) {
        if (!integer(*n, 0, kMaxU32, "the song length in ticks", &v)) return false;
        desc->length = std::uint32_t(v);
        *has_length = true;
    }
    // Whatever tempo returns becomes the result, so the tempo check must stay the last step of
    // [song].
    if (const auto* n = t.get("tempo")) return tempo(*n, desc);
    return true;
}

bool Compiler::tempo(const toml::node& node, SongDesc* desc) {
    if (const toml::table* from = node.as_table()) {
        // tempo = { midi = "x.mid" }: the file's tempo and time signatures.
        if (!known_keys(*from, {"midi"}, "the tempo")) return false;
        const toml::node* name = from->get("midi");
        if (!name) return fail(node, "expected tempo = [ events ] or tempo = { midi = \"x.mid\" }");
        MidiFile midi;
        std::string message;
        if (!midi_file(*name, &midi)) return false;
        // Imported events are appended to desc->tempo and then held to the same spacing rule as
        // written ones.
        if (!midi_import_tempo(midi, desc->division, &desc->tempo, &message))
            return fail(*name, message);
        std::uint32_t previous = 0;
        for (const TempoEvent& e : desc->tempo) {
            if (e.tick - previous > 0xFFFFFF)
                return fail(*name, "tempo events 2^24 ticks or more apart cannot be stored");
            previous = e.tick;
        }
        return true;
    }
    const toml::array* events = array(node, "the tempo events");
    if (!events) return false;
    // Each tick's lower bound is the previous event's tick, so ticks never fall. The first event
    // is measured from tick 0, so it must be under 2^24.
    std::int64_t previous = 0;
    for (const toml::node& item : *events) {
        const toml::table* e =
            table(item, "a tempo event { tick = T, usec = U, meter = [N, D, C] }");
        if (!e || !known_keys(*e, {"tick", "usec", "meter"}, "a tempo event")) return false;
        const toml::node* tick = e->get("tick");
        const toml::node* usec = e->get("usec");
        if (!tick || !usec) return fail(item, "a tempo event needs tick and usec");
        TempoEvent out{};
        std::int64_t t = 0;
        std::int64_t u = 0;
        if (!integer(*tick, previous, kMaxU32, "a tick at or after the previous tempo event", &t) ||
            !integer(*usec, 0, kMaxU32, "microseconds per quarter note", &u))
            return false;
        if (t - previous > 0xFFFFFF)
            return fail(*tick, "tempo events 2^24 ticks or more apart cannot be stored");
        out.tick = std::uint32_t(t);
        out.tempo = std::uint32_t(u);
        if (const toml::node* meter = e->get("meter")) {
            const toml::array* m = array(*meter, "the meter [numerator, denominator, third byte]");
            if (!m) return false;
            // A meter must have exactly three entries, each 0..255.
            if (m->size() != 3) return fail(*meter, "expected a meter of three bytes");
            for (std::size_t i = 0; i < 3; ++i) {
                if (!byte(*m->get(i), 255, "a meter byte", &out.meter[i])) return false;
            }
        }
        desc->tempo.push_back(out);
        previous = t;
    }
    return true;
}

// Parameters by name: a value, or a table of values (osc1 = { mode = 1 }).
bool Compiler::named_params(const toml::table& t, std::string_view prefix, bool patch,
                            std::uint8_t* bytes) {
    // Top-level keys with their own meaning (name, polyphony and mod for a patch; size and extra
    // for globals) are skipped here, and their callers read them.
    for (auto&& [key, value] : t) {
        const std::string name = std::string(prefix) + std::string(key.str());
        if (prefix.empty()) {
            if (patch && (name == "name" || name == "polyphony" || name == "mod")) continue;
            if (!patch && (name == "size" || name == "extra")) continue;
        }
        // Tables are opened one level down only. For example, osc1 = { mode = 1 } looks up
        // "osc1.mode"; a table nested deeper reaches byte() and fails as a non-integer.
        if (const toml::table* group = value.as_table(); group && prefix.empty()) {
            if (!named_params(*group, name + ".", patch, bytes)) return false;
            continue;
        }
        std::uint32_t index = 0;
        const bool found = patch ? patch_param_find(name, &index) : global_param_find(name, &index);
        if (!found)
            return fail(key, std::string("unknown ") + (patch ? "patch" : "global") +
                                 " parameter '" + name + "'");
        // Values are limited to 0..127. Writing through bytes[index] relies on the found index
        // lying inside the buffer the caller sized.
        if (!byte(value, 127, "the value of " + name, &bytes[index])) return false;
    }
    return true;
}

bool Compiler::globals(const toml::table& t, SongDesc* desc) {
    // size is read before the named parameters so that the buffer they write into has its final
    // length.
    std::int64_t size = SONG_GLOBALS_MIN_SIZE;
    if (const auto* n = t.get("size")) {
        if (!integer(*n, SONG_GLOBALS_MIN_SIZE, SONG_GLOBALS_MAX_SIZE, "the globals record size",
                     &size))
            return false;
    }
    desc->globals.assign(std::size_t(size), 0);
    if (!named_params(t, "", false, desc->globals.data())) return false;
    if (const auto* n = t.get("extra")) {
        std::vector<std::uint8_t> extra;
        if (!raw_bytes(*n, "the bytes past 22", &extra)) return false;
        // extra fills bytes from SONG_GLOBALS_MIN_SIZE on and must fit within size; any bytes it
        // leaves out stay zero.
        if (extra.size() > desc->globals.size() - SONG_GLOBALS_MIN_SIZE)
            return fail(*n, "extra holds " + std::to_string(extra.size()) +
                                " bytes; size leaves room for " +
                                std::to_string(desc->globals.size() - SONG_GLOBALS_MIN_SIZE));
        std::copy(extra.begin(), extra.end(), desc->globals.begin() + SONG_GLOBALS_MIN_SIZE);
    }
    return true;
}

bool Compiler::raw_bytes(const toml::node& node, const std::string& what,
                         std::vector<std::uint8_t>* out) {
    const toml::array* a = array(node, what);
    if (!a) return false;
    // Bytes are appended, so out must be empty beforehand for it to hold only this array.
    for (const toml::node& item : *a) {
        std::uint8_t b = 0;
        if (!byte(item, 255, "a byte", &b)) return false;
        out->push_back(b);
    }
    return true;
}

bool Compiler::mods(const toml::node& node, PatchDesc* patch) {
    const toml::array* entries = array(node, "modulation entries [source, amount, destination]");
    if (!entries) return false;
    for (const toml::node& item : *entries) {
        const toml::array* e = item.as_array();
        if (!e || e->size() != 3)
            return fail(item, "expected a modulation entry [source, amount, destination]");
        ModEntry m{};
        const toml::node& source = *e->get(0);
        const toml::node& destination = *e->get(2);
        std::uint32_t index = 0;
        // Both source and destination take either a name or a raw byte; names are resolved to
        // their index.
        if (const auto* s = source.as_string()) {
            if (!mod_source_find(s->get(), &index))
                return fail(source, "unknown modulation source '" + s->get() +
                                        "'; expected velocity, cc1..cc7, env1, env2, lfo1, lfo2, "
                                        "key or a byte");
            m.source = std::uint8_t(index);
        } else if (!byte(source, 255, "a modulation source (a name or a byte)", &m.source)) {
            return false;
        }
        if (!byte(*e->get(1), 255, "a modulation amount (64 = none)", &m.amount)) return false;
        if (const auto* d = destination.as_string()) {
            if (!patch_param_find(d->get(), &index))
                return fail(destination, "unknown modulation destination '" + d->get() +
                                             "'; expected a patch parameter name or a byte");
            m.destination = std::uint8_t(index);
        } else if (!byte(destination, 255, "a modulation destination (a name or a byte)",
                         &m.destination)) {
            return false;
        }
        patch->mods.push_back(m);
    }
    // The count is checked only after every entry parses, so a malformed entry is reported before
    // an oversize list. The count must fit in one byte.
    if (patch->mods.size() > 255) return fail(node, "more than 255 modulation entries");
    return true;
}

bool Compiler::patch(const toml::table& t, PatchDesc* patch) {
    // The name is only type-checked. It is not stored, since the blob keeps no patch names.
    if (const auto* n = t.get("name"); n && !n->is_string())
        return fail(
            *n, std::string("expected the patch name (a string); found ") + type_name(n->type()));
    const toml::node* polyphony = t.get("polyphony");
    if (!polyphony) return fail(t, "a patch needs polyphony = 1..64");
    // Polyphony is capped at SYNTH_VOICES by byte(), and zero is rejected separately so that the
    // message names the 1..64 range.
    if (!byte(*polyphony, std::uint32_t(SYNTH_VOICES), "the polyphony", &patch->polyphony))
        return false;
    if (patch->polyphony == 0) return fail(*polyphony, "expected the polyphony, 1..64; found 0");
    if (!named_params(t, "", true, patch->params)) return false;
    if (const auto* n = t.get("mod")) return mods(*n, patch);
    return true;
}

// Rows [tick, value...] of one stream, ticks rising.
bool Compiler::rows(const toml::node& node, const std::string& what, std::size_t width,
                    std::vector<SongEvent>* events) {
    // Ticks may repeat but never fall, and consecutive ticks must differ by less than 2^24. Values
    // are 0..127; width 3 adds the second value used by notes and bend.
    const toml::array* a = array(node, what);
    if (!a) return false;
    std::int64_t previous = 0;
    const std::string shape = width == 3 ? "[tick, byte, byte]" : "[tick, value]";
    for (const toml::node& item : *a) {
        const toml::array* row = item.as_array();
        if (!row || row->size() != width)
            return fail(item, "expected an event " + shape + " of " + what);
        std::int64_t tick = 0;
        if (!integer(*row->get(0), previous, kMaxU32, "a tick at or after the previous event's",
                     &tick))
            return false;
        if (tick - previous > 0xFFFFFF)
            return fail(item, "events 2^24 ticks or more apart cannot be stored");
        SongEvent e{std::uint32_t(tick), 0, 0};
        if (!byte(*row->get(1), 127, "a data value", &e.a)) return false;
        if (width == 3 && !byte(*row->get(2), 127, "a data value", &e.b)) return false;
        events->push_back(e);
        previous = tick;
    }
    return true;
}

bool Compiler::notes(const toml::node& node, std::uint32_t division,
                     std::vector<SongEvent>* events) {
    const auto* s = node.as_string();
    if (!s)
        return fail(node,
                    std::string("expected note text (a string); found ") + type_name(node.type()));
    const NoteTextResult r = note_text_parse(s->get(), division);
    if (!r.ok) {
        // Map the offset inside the string back to the source: the string's
        // text starts after its quotes (on the next line after an opening """
        // or ''' that ends its line).
        toml::source_position at = node.source().begin;
        // This finds where the string's line starts by counting newlines up to the node's 1-based
        // line.
        std::size_t line_start = 0;
        for (std::uint32_t l = 1; l < at.line && line_start < text.size(); ++l) {
            const std::size_t nl = text.find('\n', line_start);
            line_start = nl == std::string_view::npos ? text.size() : nl + 1;
        }
        // open is the 0-based offset of the opening quote, taken from the node's 1-based column.
        const std::size_t open = line_start + at.column - 1;
        const bool triple = text.substr(open, 3) == "\"\"\"" || text.substr(open, 3) == "'''";
        std::uint32_t column = at.column + (triple ? 3 : 1);
        if (triple) {
            const std::size_t after = open + 3;
            // TOML drops a newline right after an opening triple quote, so the value then starts
            // at column 1 of the next line.
            if (text.substr(after, 1) == "\n" || text.substr(after, 2) == "\r\n") {
                ++at.line;
                column = 1;
            }
        }
        const std::string& value = s->get();
        // From that start, the walk counts characters up to the error offset, moving down a line
        // at each newline. For example, notes = "C4 X" with its quote at column 9 and an error at
        // offset 3 points at column 13. Escapes in a basic string make the value shorter than its
        // source, so such columns can fall short.
        for (std::size_t i = 0; i < r.error_at && i < value.size(); ++i) {
            if (value[i] == '\n') {
                ++at.line;
                column = 1;
            } else {
                ++column;
            }
        }
        at.column = column;
        return fail_at(at, r.error);
    }
    *events = r.events;
    return true;
}

bool Compiler::channel(const toml::table& t, SongDesc* desc, bool* seen) {
    if (!known_keys(t,
                    {"number", "program", "bend", "cc1", "cc2", "cc3", "cc4", "cc5", "cc6", "cc7",
                     "notes", "events", "midi"},
                    "a [[channel]]"))
        return false;
    const toml::node* number = t.get("number");
    if (!number) return fail(t, "a channel needs number = 0..15");
    std::int64_t c = 0;
    if (!integer(*number, 0, SONG_CHANNEL_COUNT - 1, "the channel number", &c)) return false;
    // seen is shared across all [[channel]] tables, so a number given twice is caught on its
    // second use.
    if (seen[c]) return fail(*number, "channel " + std::to_string(c) + " is given twice");
    seen[c] = true;
    ChannelDesc& ch = desc->channels[c];
    const toml::node* text = t.get("notes");
    const toml::node* raw = t.get("events");
    const toml::node* midi = t.get("midi");
    // At most one source of notes is allowed. The error points at events or midi, and at least one
    // of them is set whenever two are given.
    if ((text != nullptr) + (raw != nullptr) + (midi != nullptr) > 1)
        return fail(*(raw ? raw : midi), "a channel takes one of notes, events or midi");
    // Note text and MIDI imports both use desc->division, which [song] has already set because
    // compile reads it first.
    if (text && !notes(*text, desc->division, &ch.notes)) return false;
    if (raw && !rows(*raw, "note events [tick, note, velocity]", 3, &ch.notes)) return false;
    if (midi && !midi_channel(*midi, desc->division, &ch)) return false;
    // A channel exists only through its notes, so an import with no notes is rejected rather than
    // silently dropped.
    if (midi && ch.notes.empty()) return fail(*midi, "the MIDI track and channel hold no notes");
    for (std::uint32_t s = kStreamProgram; s < SONG_STREAM_COUNT; ++s) {
        const char* name = s == kStreamProgram ? "program" : song_stream_name(s);
        if (const toml::node* n = t.get(name)) {
            // Given here, a stream replaces what a MIDI import brought.
            song_channel_stream(ch, s).clear();
            // Bend rows carry two data bytes; the other streams carry one.
            if (!rows(*n, name, s == kStreamBend ? 3 : 2, &song_channel_stream(ch, s)))
                return false;
            // Streams on a channel without notes would be lost in the blob, so they are refused.
            if (ch.notes.empty() && !song_channel_stream(ch, s).empty())
                return fail(*n, "channel " + std::to_string(c) +
                                    " has no notes: a channel without notes is absent and keeps "
                                    "no other events");
        }
    }
    return true;
}

bool Compiler::speech(const toml::table& t, SongDesc* desc) {
    if (!known_keys(t, {"texts", "raw", "size"}, "[speech]")) return false;
    const toml::node* texts = t.get("texts");
    const toml::node* raw = t.get("raw");
    const toml::node* size = t.get("size");
    if ((texts != nullptr) + (raw != nullptr) + (size != nullptr) > 1)
        return fail(t, "[speech] takes one of texts, raw or size");
    if (size) {
        std::int64_t v = 0;
        if (!integer(*size, 0, kMaxU32, "a speech size that means no section (0 or 8192 and above)",
                     &v))
            return false;
        if (v != 0 && v <= SONG_SPEECH_MAX_SIZE)
            return fail(*size, "a speech size of 1..8191 needs texts or raw bytes");
        desc->speech_absent_size = std::uint32_t(v);
        return true;
    }
    if (raw) {
        desc->speech_raw = true;
        if (!raw_bytes(*raw, "the speech section's bytes", &desc->speech_bytes)) return false;
        if (desc->speech_bytes.empty() || desc->speech_bytes.size() > SONG_SPEECH_MAX_SIZE)
            return fail(*raw, "a speech section holds 1 to 8191 bytes");
        return true;
    }
    if (!texts) return true;
    const toml::array* a = array(*texts, "the speech texts");
    if (!a) return false;
    // There can be at most SONG_TEXT_COUNT texts.
    if (a->size() > SONG_TEXT_COUNT)
        return fail(*texts, "more than 256 speech texts (" + std::to_string(a->size()) + ")");
    std::size_t bytes = 4;
    for (const toml::node& item : *a) {
        const auto* s = item.as_string();
        if (!s)
            return fail(item, std::string("expected a speech text (a string); found ") +
                                  type_name(item.type()));
        // NUL ends each stored text, so a text containing one could not be read back.
        if (s->get().find('\0') != std::string::npos)
            return fail(item, "a speech text cannot hold a NUL character");
        desc->texts.push_back(s->get());
        // Each text costs a 4-byte offset, its bytes and a NUL terminator, on top of the 4-byte
        // count. For example, "hi" and "a" need 4 + 7 + 6 = 17 bytes.
        bytes += 4 + s->get().size() + 1;
    }
    if (bytes > SONG_SPEECH_MAX_SIZE)
        return fail(*texts, "the speech texts need " + std::to_string(bytes) +
                                " bytes; the speech section holds at most 8191");
    return true;
}

bool Compiler::compile(const toml::table& root, SongDesc* desc) {
    if (!known_keys(root, {"song", "globals", "patch", "patches", "channel", "speech"},
                    "the song source"))
        return false;
    bool has_length = false;
    if (const auto* n = root.get("song")) {
        const toml::table* t = table(*n, "[song]");
        if (!t || !song(*t, desc, &has_length)) return false;
        song_at = n->source();
    }
    // Globals default to a zero-filled record of the minimum size when [globals] is absent.
    desc->globals.assign(SONG_GLOBALS_MIN_SIZE, 0);
    if (const auto* n = root.get("globals")) {
        const toml::table* t = table(*n, "[globals]");
        if (!t || !globals(*t, desc)) return false;
    }
    const toml::node* patches = root.get("patch");
    const toml::node* raw_map = root.get("patches");
    if (patches && raw_map)
        return fail(*raw_map, "give [[patch]] tables or [patches] raw, not both");
    if (raw_map) {
        const toml::table* t = table(*raw_map, "[patches]");
        if (!t || !known_keys(*t, {"raw"}, "[patches]")) return false;
        const toml::node* raw = t->get("raw");
        if (!raw) return fail(*raw_map, "[patches] needs raw = [bytes]");
        if (!raw_bytes(*raw, "the patch map's bytes", &desc->patch_map)) return false;
        std::string message;
        SongDesc probe;
        probe.patch_map = desc->patch_map;
        char reason[160];
        // A raw map is checked both for size and with patch_map_check before it is used, and the
        // reason from the check is put in the message.
        if (desc->patch_map.size() > SONG_PATCH_MAP_MAX_SIZE ||
            !patch_map_check(desc->patch_map.data(), std::uint32_t(desc->patch_map.size()), reason,
                             sizeof reason))
            return fail(*raw, desc->patch_map.size() > SONG_PATCH_MAP_MAX_SIZE
                                  ? "the patch map is larger than 1048576 bytes"
                                  : std::string("a malformed patch map: ") + reason);
    } else {
        // If patch is present but not an array, array() has already reported it, so the method
        // returns false without a second message.
        const toml::array* list = patches ? array(*patches, "[[patch]] tables") : nullptr;
        if (!list) return patches ? false : fail_at({1, 1}, "a song needs at least one [[patch]]");
        std::vector<PatchDesc> descs(list->size());
        for (std::size_t p = 0; p < list->size(); ++p) {
            const toml::table* t = table(*list->get(p), "a [[patch]]");
            if (!t || !patch(*t, &descs[p])) return false;
        }
        std::string message;
        if (!song_write_patch_map(descs, &desc->patch_map, &message))
            return fail(*patches, message);
    }
    // This tracks which channel numbers have been seen, across every [[channel]] table.
    bool seen[SONG_CHANNEL_COUNT] = {};
    if (const auto* n = root.get("channel")) {
        const toml::array* list = array(*n, "[[channel]] tables");
        if (!list) return false;
        for (const toml::node& item : *list) {
            const toml::table* t = table(item, "a [[channel]]");
            if (!t || !channel(*t, desc, seen)) return false;
        }
    }
    if (const auto* n = root.get("speech")) {
        const toml::table* t = table(*n, "[speech]");
        if (!t || !speech(*t, desc)) return false;
    }
    // The default length is computed last, after every channel and tempo event is known.
    if (!has_length) desc->length = song_last_tick(*desc);
    return true;
}

}  // namespace

bool song_source_compile(std::string_view text, const std::string& path, SongDesc* desc,
                         Problem* problem) {
    *desc = SongDesc{};
    Compiler c{path, text, problem, {}};
    try {
        const toml::table root = toml::parse(text, path);
        return c.compile(root, desc);
    } catch (const toml::parse_error& e) {
        // A TOML syntax error points at its own position in the source.
        return c.fail_at(e.source().begin, std::string(e.description()));
    } catch (const std::bad_alloc& e) {
        // A hostile file can ask for more than there is.
        return problem_set(problem, ProblemKind::kMemory, e.what(), path, 1, 1);
    } catch (const std::exception& e) {
        // Any other exception has no position, so it is reported at 1:1.
        return problem_set(problem, ProblemKind::kSource, e.what(), path, 1, 1);
    }
}

bool song_source_build(std::string_view text, const std::string& path,
                       std::vector<std::uint8_t>* blob, Problem* problem) {
    // blob is empty on every failure path below.
    blob->clear();
    SongDesc desc;
    if (!song_source_compile(text, path, &desc, problem)) return false;
    std::string message;
    if (!song_write(desc, blob, &message))
        return problem_set(problem, ProblemKind::kSource, message, path, 1, 1);
    // What the player checks when it opens the song at the game's rate.
    SongLayout layout;
    // The song is parsed and checked again as the player would open it. Bytes that song_write
    // produced can still break those rules, and the blob is then cleared so that no unplayable
    // song is handed back.
    SongError parsed = song_parse(blob->data(), blob->size(), &layout);
    if (parsed == SongError::kNone) parsed = sequencer_check(&layout, 44100, nullptr);
    if (parsed != SongError::kNone) {
        blob->clear();
        return problem_set(problem, ProblemKind::kSource,
                           std::string("the song cannot be played: ") + song_error_message(parsed),
                           path, 1, 1);
    }
    return true;
}

bool song_read_file(const std::string& path, std::size_t limit, std::vector<std::uint8_t>* data,
                    Problem* problem) {
    data->clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return problem_set(problem, ProblemKind::kFile,
                           "cannot open " + path + ": " + std::strerror(errno), path);
    }
    std::uint8_t chunk[65536];
    std::size_t n = 0;
    bool ok = true;
    // The limit is checked after each 64 KiB chunk, so up to one chunk past the limit may be read
    // before reading stops.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        data->insert(data->end(), chunk, chunk + n);
        if (data->size() > limit) {
            problem_set(problem, ProblemKind::kFile,
                        path + ": larger than " + std::to_string(limit >> 20) + " MiB", path);
            ok = false;
            break;
        }
    }
    // A read error is checked only when the size limit was not hit, so each call reports just one
    // problem.
    if (ok && std::ferror(f)) {
        problem_set(problem, ProblemKind::kFile,
                    "cannot read " + path + ": " + std::strerror(errno), path);
        ok = false;
    }
    // The file is closed on every path once it has been opened.
    std::fclose(f);
    return ok;
}

bool song_source_is_source(std::string_view path) {
    // The match is on the exact, case-sensitive suffix ".toml".
    return path.size() >= 5 && path.substr(path.size() - 5) == ".toml";
}

bool song_load(const std::string& path, std::vector<std::uint8_t>* blob, Problem* problem) {
    std::vector<std::uint8_t> data;
    if (!song_read_file(path, kMaxSourceBytes * 4, &data, problem)) return false;
    // Any other file is returned as read, without being parsed or checked.
    if (!song_source_is_source(path)) {
        *blob = std::move(data);
        return true;
    }
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    return song_source_build(text, path, blob, problem);
}
