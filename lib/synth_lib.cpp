// The C library over the synthesizer instance: songs as immutable blobs with
// their parsed layout, instances with a fixed MIDI queue that render in
// segments between the queued messages. No C++ exception leaves a public
// function: each one that can fail catches everything and returns a status.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lib/status.h"
#include "music/embedded_song.h"
#include "music/problem.h"
#include "music/song_format.h"
#include "music/source/midi_file.h"
#include "music/source/song_source.h"
#include "synth/synth.h"
#include "vaulted/synth.h"

static_assert(VAULTED_SYNTH_MAX_RATE == std::uint32_t(SYNTH_MAX_SAMPLE_RATE));
static_assert(VAULTED_SYNTH_SPEECH_CHANNEL == SYNTH_SPEECH_CHANNEL);

struct vaulted_synth_song {
    std::vector<std::uint8_t> blob;
    SongLayout layout;
    bool builtin;  // the game's song: one static object, never freed
};

struct vaulted_synth_midi_file {
    std::vector<vaulted_synth_midi_message> messages;
};

namespace {

constexpr std::size_t kMessageSize = 512;
thread_local char t_message[kMessageSize];

// A queued message: up to three bytes, or 0xFF alone for a reset.
struct QueuedMessage {
    std::uint32_t frame;
    std::uint8_t bytes[3];
    std::uint8_t length;
};

constexpr std::uint32_t kQueueLength = VAULTED_SYNTH_QUEUE_LENGTH;

constexpr std::size_t kMaxMidiFileBytes = 64u << 20;

// Keeps the message for vaulted_synth_last_error and returns the kind's
// status. Allocates nothing: vaulted_synth_midi fails this way on an audio
// thread.
int fail(ProblemKind kind, const char* format, const char* detail = "") {
    std::snprintf(t_message, kMessageSize, format, detail);
    return synth_lib_status(kind);
}

int fail(const Problem& problem) {
    const std::string message = problem_message(problem);
    return fail(problem.kind, "%s", message.c_str());
}

// Bytes of data a channel status takes.
std::uint32_t data_bytes(std::uint8_t status) {
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Bytes of data a system common status takes (sysex excluded).
std::uint32_t system_data_bytes(std::uint8_t status) {
    switch (status) {
        case 0xF1:
        case 0xF3:
            return 1;
        case 0xF2:
            return 2;
        default:
            return 0;
    }
}

// A song of the blob; path (or null) names the file it came from in messages.
int song_make(std::vector<std::uint8_t>&& blob, const char* path, vaulted_synth_song** out) {
    auto* song = new (std::nothrow) vaulted_synth_song{};
    if (!song) return fail(ProblemKind::kMemory, "out of memory%s");
    song->blob = std::move(blob);
    const SongError error = song_parse(song->blob.data(), song->blob.size(), &song->layout);
    if (error != SongError::kNone) {
        delete song;
        const std::string text = std::string("malformed song: ") + song_error_message(error);
        Problem problem;
        problem_set(&problem, ProblemKind::kSong, path ? std::string(path) + ": " + text : text,
                    path ? path : "");
        return fail(problem);
    }
    *out = song;
    return VAULTED_SYNTH_OK;
}

// Every channel message of the file at its frame, in time order (a stable
// merge keeps each track's order and puts earlier tracks first on a tie).
std::vector<vaulted_synth_midi_message> midi_timed(const MidiFile& file, std::uint32_t rate) {
    struct Ticked {
        std::uint64_t tick;
        const MidiEvent* event;
    };
    std::vector<Ticked> all;
    for (const auto& track : file.tracks)
        for (const MidiEvent& e : track) all.push_back({e.tick, &e});
    std::stable_sort(all.begin(), all.end(),
                     [](const Ticked& a, const Ticked& b) { return a.tick < b.tick; });
    // Elapsed time in microseconds × division, exact; a tempo change takes
    // effect at its tick.
    unsigned __int128 elapsed = 0;
    std::uint64_t tick = 0;
    std::uint32_t tempo = 500000;
    const unsigned __int128 divisor = (unsigned __int128)(file.division) * 1000000u;
    std::vector<vaulted_synth_midi_message> out;
    for (const Ticked& t : all) {
        elapsed += (unsigned __int128)(t.tick - tick) * tempo;
        tick = t.tick;
        const MidiEvent& e = *t.event;
        if (e.status == 0xFF) {
            if (e.is_tempo && e.tempo > 0) tempo = e.tempo;
            continue;
        }
        const std::uint8_t kind = e.status & 0xF0;
        const std::uint8_t length = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
        const auto frame = std::uint64_t(elapsed * rate / divisor);
        out.push_back({frame, {e.status, e.data[0], e.data[1]}, length});
    }
    return out;
}

bool rate_ok(std::uint32_t rate) {
    return rate >= VAULTED_SYNTH_MIN_RATE && rate <= VAULTED_SYNTH_MAX_RATE;
}

int fail_rate(std::uint32_t rate) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "%u Hz (the synthesizer runs at %u to %u Hz)", rate,
                  VAULTED_SYNTH_MIN_RATE, VAULTED_SYNTH_MAX_RATE);
    return fail(ProblemKind::kRate, "unsupported sample rate %s", detail);
}

// The MIDI file of size bytes timed for rate; name (or null) names it in messages.
int midi_file_make(const std::uint8_t* data, std::size_t size, const char* name, std::uint32_t rate,
                   vaulted_synth_midi_file** out) {
    MidiFile midi;
    std::string error;
    if (!midi_read(data, size, &midi, &error)) {
        Problem problem;
        problem_set(&problem, ProblemKind::kMidi, name ? std::string(name) + ": " + error : error,
                    name ? name : "");
        return fail(problem);
    }
    auto* file = new vaulted_synth_midi_file{midi_timed(midi, rate)};
    *out = file;
    return VAULTED_SYNTH_OK;
}

}  // namespace

struct vaulted_synth {
    Synth synth;  // megabytes: the instance lives in one heap block
    const vaulted_synth_song* song;
    std::uint32_t queued;
    QueuedMessage queue[kQueueLength];
};

namespace {

void synth_start(vaulted_synth* s) {
    synth_init(&s->synth, s->song->layout.patch_map, s->synth.sample_rate);
    synth_set_globals(&s->synth, s->song->layout.globals);
    synth_set_texts(&s->synth, s->song->layout.texts.text);
}

void send(vaulted_synth* s, const std::uint8_t* bytes, std::uint32_t length) {
    std::uint8_t buffer[16];
    std::memcpy(buffer, bytes, length);
    buffer[length] = SYNTH_COMMAND_END;
    synth_process(&s->synth, buffer);
}

void apply(vaulted_synth* s, const QueuedMessage& m) {
    if (m.bytes[0] == 0xFF) {
        // The engine's own reset would also drop the song-wide settings and
        // texts: start the instance afresh from its song instead.
        synth_start(s);
        return;
    }
    if ((m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 121) {
        // Reset controllers: the modulation controllers 1..6 to 0, as a
        // program change does; the volume (7) stays.
        const std::uint8_t reset[13] = {m.bytes[0], 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0};
        send(s, reset, sizeof reset);
        return;
    }
    send(s, m.bytes, m.length);
}

}  // namespace

extern "C" {

const char* vaulted_synth_version(void) {
    return VAULTED_SYNTH_VERSION;
}

const char* vaulted_synth_last_error(void) {
    return t_message;
}

const char* vaulted_synth_status_text(int status) {
    // The text of the kind the status stands for: one text per fact.
    const ProblemKind kind = synth_lib_kind(status);
    return kind == ProblemKind::kCount ? "unknown status" : problem_kind_text(kind);
}

int vaulted_synth_song_from_blob(const void* blob, size_t size, vaulted_synth_song** song) {
    if (!song || (!blob && size > 0))
        return fail(ProblemKind::kArgument, "song_from_blob: null argument%s");
    *song = nullptr;
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(blob);
        return song_make(std::vector<std::uint8_t>(bytes, bytes + size), nullptr, song);
    } catch (...) {
        return fail(ProblemKind::kMemory, "out of memory%s");
    }
}

int vaulted_synth_song_from_source(const char* text, size_t length, const char* name,
                                   vaulted_synth_song** song) {
    if (!song || (!text && length > 0))
        return fail(ProblemKind::kArgument, "song_from_source: null argument%s");
    *song = nullptr;
    try {
        std::vector<std::uint8_t> blob;
        Problem problem;
        const std::string path = name ? name : "(song source)";
        if (!song_source_build(std::string_view(text ? text : "", length), path, &blob, &problem))
            return fail(problem);
        return song_make(std::move(blob), nullptr, song);
    } catch (...) {
        return fail(ProblemKind::kMemory, "out of memory%s");
    }
}

int vaulted_synth_song_from_file(const char* path, vaulted_synth_song** song) {
    if (!song || !path) return fail(ProblemKind::kArgument, "song_from_file: null argument%s");
    *song = nullptr;
    try {
        std::vector<std::uint8_t> blob;
        Problem problem;
        if (!song_load(path, &blob, &problem)) return fail(problem);
        return song_make(std::move(blob), path, song);
    } catch (...) {
        return fail(ProblemKind::kMemory, "out of memory%s");
    }
}

int vaulted_synth_midi_file_from_bytes(const void* data, size_t size, uint32_t sample_rate,
                                       vaulted_synth_midi_file** file) {
    if (!file || (!data && size > 0))
        return fail(ProblemKind::kArgument, "midi_file_from_bytes: null argument%s");
    *file = nullptr;
    if (!rate_ok(sample_rate)) return fail_rate(sample_rate);
    try {
        return midi_file_make(static_cast<const std::uint8_t*>(data), size, nullptr, sample_rate,
                              file);
    } catch (...) {
        return fail(ProblemKind::kMemory, "out of memory%s");
    }
}

int vaulted_synth_midi_file_read(const char* path, uint32_t sample_rate,
                                 vaulted_synth_midi_file** file) {
    if (!file || !path) return fail(ProblemKind::kArgument, "midi_file_read: null argument%s");
    *file = nullptr;
    if (!rate_ok(sample_rate)) return fail_rate(sample_rate);
    try {
        std::vector<std::uint8_t> bytes;
        Problem problem;
        if (!song_read_file(path, kMaxMidiFileBytes, &bytes, &problem)) return fail(problem);
        return midi_file_make(bytes.data(), bytes.size(), path, sample_rate, file);
    } catch (...) {
        return fail(ProblemKind::kMemory, "out of memory%s");
    }
}

const vaulted_synth_midi_message* vaulted_synth_midi_file_messages(
    const vaulted_synth_midi_file* file, size_t* count) {
    if (!file || file->messages.empty()) {
        if (count) *count = 0;
        return nullptr;
    }
    if (count) *count = file->messages.size();
    return file->messages.data();
}

void vaulted_synth_midi_file_free(vaulted_synth_midi_file* file) {
    delete file;
}

int vaulted_synth_song_game(vaulted_synth_song** song) {
    if (!song) return fail(ProblemKind::kArgument, "song_game: null argument%s");
    // Parsed once, in place: the blob is constant data of the library. A
    // static object, not a heap block: a plugin host unloads and reloads the
    // library, and each load would leave one behind.
    static vaulted_synth_song game = [] {
        vaulted_synth_song s{};
        s.builtin = true;
        if (song_parse(embedded_song, embedded_song_size, &s.layout) != SongError::kNone)
            s.layout.patch_map = nullptr;
        return s;
    }();
    if (!game.layout.patch_map) {
        *song = nullptr;
        return fail(ProblemKind::kSong, "the built-in song does not parse%s");
    }
    *song = &game;
    return VAULTED_SYNTH_OK;
}

const void* vaulted_synth_song_blob(const vaulted_synth_song* song, size_t* size) {
    if (!song) {
        if (size) *size = 0;
        return nullptr;
    }
    if (song->builtin) {
        if (size) *size = embedded_song_size;
        return embedded_song;
    }
    if (size) *size = song->blob.size();
    return song->blob.data();
}

uint32_t vaulted_synth_song_programs(const vaulted_synth_song* song) {
    return song ? song->layout.patch_count : 0;
}

void vaulted_synth_song_free(vaulted_synth_song* song) {
    if (song && !song->builtin) delete song;
}

int vaulted_synth_create(uint32_t sample_rate, const vaulted_synth_song* song,
                         vaulted_synth** synth) {
    if (!synth || !song) return fail(ProblemKind::kArgument, "create: null argument%s");
    *synth = nullptr;
    if (!rate_ok(sample_rate)) return fail_rate(sample_rate);
    auto* s = new (std::nothrow) vaulted_synth;
    if (!s) return fail(ProblemKind::kMemory, "out of memory%s");
    s->song = song;
    s->queued = 0;
    s->synth.sample_rate = sample_rate;
    synth_start(s);
    *synth = s;
    return VAULTED_SYNTH_OK;
}

void vaulted_synth_destroy(vaulted_synth* synth) {
    delete synth;
}

uint32_t vaulted_synth_sample_rate(const vaulted_synth* synth) {
    return synth ? synth->synth.sample_rate : 0;
}

const vaulted_synth_song* vaulted_synth_set_song(vaulted_synth* synth,
                                                 const vaulted_synth_song* song) {
    if (!synth || !song) return nullptr;
    const vaulted_synth_song* old = synth->song;
    synth->song = song;
    // Sounding voices rebuild their parameters from the new map at the next
    // block; the master effects take the new settings now.
    synth->synth.patch_map = song->layout.patch_map;
    synth_set_globals(&synth->synth, song->layout.globals);
    synth_set_texts(&synth->synth, song->layout.texts.text);
    return old;
}

int vaulted_synth_midi(vaulted_synth* synth, uint32_t frame, const uint8_t* bytes, size_t size) {
    if (!synth || (!bytes && size > 0))
        return fail(ProblemKind::kArgument, "midi: null argument%s");
    if (synth->queued > 0 && frame < synth->queue[synth->queued - 1].frame)
        return fail(ProblemKind::kOrder, "midi: message before one already queued%s");
    // Parse into a scratch list first, so that a full queue drops the call whole.
    std::uint32_t count = synth->queued;
    std::uint8_t status = 0;  // running status within this call; 0: none
    bool in_sysex = false;
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t b = bytes[i];
        if (b >= 0xF8) {  // real-time: the reset acts, the rest is skipped
            ++i;
            if (b != 0xFF) continue;
            if (count == kQueueLength) return fail(ProblemKind::kFull, "midi: queue full%s");
            synth->queue[count++] = QueuedMessage{frame, {0xFF, 0, 0}, 1};
            continue;
        }
        if (b >= 0xF0) {  // system exclusive and common: skipped with their data
            ++i;
            status = 0;
            in_sysex = b == 0xF0;
            for (std::uint32_t k = 0; k < system_data_bytes(b) && i < size && bytes[i] < 0x80; ++k)
                ++i;
            continue;
        }
        if (b >= 0x80) {
            status = b;
            in_sysex = false;
            ++i;
        } else if (in_sysex || status == 0) {
            ++i;  // sysex payload, or data without a status
            continue;
        }
        const std::uint32_t need = data_bytes(status);
        if (i + need > size) break;  // a message cut short: dropped
        std::uint32_t have = 0;
        while (have < need && bytes[i + have] < 0x80) ++have;
        if (have < need) {  // a status inside the message: drop it, go on from that status
            i += have;
            continue;
        }
        if (count == kQueueLength) return fail(ProblemKind::kFull, "midi: queue full%s");
        QueuedMessage m{frame, {status, 0, 0}, std::uint8_t(1 + need)};
        for (std::uint32_t k = 0; k < need; ++k) m.bytes[1 + k] = bytes[i + k];
        synth->queue[count++] = m;
        i += need;
    }
    synth->queued = count;
    return VAULTED_SYNTH_OK;
}

void vaulted_synth_render(vaulted_synth* synth, float* left, float* right, uint32_t frames) {
    if (!synth) return;
    const bool split = right != nullptr;
    std::uint32_t done = 0;
    std::uint32_t next = 0;  // queue index of the next message
    for (;;) {
        while (next < synth->queued && synth->queue[next].frame <= done)
            apply(synth, synth->queue[next++]);
        std::uint32_t until = frames;
        if (next < synth->queued && synth->queue[next].frame < until)
            until = synth->queue[next].frame;
        if (until > done) {
            const std::uint32_t n = until - done;
            if (left) {
                if (split)
                    synth_render(&synth->synth, left + done, n, right + done, false);
                else
                    synth_render(&synth->synth, left + 2 * std::size_t(done), n, nullptr, false);
            } else {
                // No destination: the time still passes.
                float sink[2 * 64];
                for (std::uint32_t k = 0; k < n; k += 64)
                    synth_render(&synth->synth, sink, n - k < 64 ? n - k : 64, nullptr, false);
            }
            done = until;
        }
        if (done >= frames) break;
    }
    // Messages at or past the end act in the following renders.
    std::uint32_t kept = 0;
    for (std::uint32_t k = next; k < synth->queued; ++k) {
        QueuedMessage m = synth->queue[k];
        m.frame -= frames;
        synth->queue[kept++] = m;
    }
    synth->queued = kept;
}

void vaulted_synth_reset(vaulted_synth* synth) {
    if (!synth) return;
    synth->queued = 0;
    synth_start(synth);
}

}  // extern "C"
