// The C library over the synthesizer instance: songs as immutable blobs with
// their parsed layout, instances with a fixed MIDI queue that render in
// segments between the queued messages. No C++ exception leaves a public
// function: each one that can fail catches everything and returns a status.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "music/embedded_song.h"
#include "music/song_format.h"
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

int fail(int status, const char* format, const char* detail = "") {
    std::snprintf(t_message, kMessageSize, format, detail);
    return status;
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

int song_make(std::vector<std::uint8_t>&& blob, vaulted_synth_song** out) {
    auto* song = new (std::nothrow) vaulted_synth_song{};
    if (!song) return fail(VAULTED_SYNTH_ERROR_MEMORY, "out of memory%s");
    song->blob = std::move(blob);
    const SongError error = song_parse(song->blob.data(), song->blob.size(), &song->layout);
    if (error != SongError::kNone) {
        delete song;
        return fail(VAULTED_SYNTH_ERROR_SONG, "malformed song: %s", song_error_message(error));
    }
    *out = song;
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
    switch (status) {
        case VAULTED_SYNTH_OK:
            return "no error";
        case VAULTED_SYNTH_ERROR_ARGUMENT:
            return "invalid argument";
        case VAULTED_SYNTH_ERROR_RATE:
            return "unsupported sample rate";
        case VAULTED_SYNTH_ERROR_SONG:
            return "malformed song";
        case VAULTED_SYNTH_ERROR_SOURCE:
            return "song source does not compile";
        case VAULTED_SYNTH_ERROR_FILE:
            return "file cannot be read";
        case VAULTED_SYNTH_ERROR_MEMORY:
            return "out of memory";
        case VAULTED_SYNTH_ERROR_FULL:
            return "MIDI queue full";
        case VAULTED_SYNTH_ERROR_ORDER:
            return "MIDI message out of order";
        default:
            return "unknown status";
    }
}

int vaulted_synth_song_from_blob(const void* blob, size_t size, vaulted_synth_song** song) {
    if (!song || (!blob && size > 0))
        return fail(VAULTED_SYNTH_ERROR_ARGUMENT, "song_from_blob: null argument%s");
    *song = nullptr;
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(blob);
        return song_make(std::vector<std::uint8_t>(bytes, bytes + size), song);
    } catch (...) {
        return fail(VAULTED_SYNTH_ERROR_MEMORY, "out of memory%s");
    }
}

int vaulted_synth_song_from_source(const char* text, size_t length, const char* name,
                                   vaulted_synth_song** song) {
    if (!song || (!text && length > 0))
        return fail(VAULTED_SYNTH_ERROR_ARGUMENT, "song_from_source: null argument%s");
    *song = nullptr;
    try {
        std::vector<std::uint8_t> blob;
        std::string error;
        const std::string path = name ? name : "(song source)";
        if (!song_source_build(std::string_view(text ? text : "", length), path, &blob, &error))
            return fail(VAULTED_SYNTH_ERROR_SOURCE, "%s", error.c_str());
        return song_make(std::move(blob), song);
    } catch (...) {
        return fail(VAULTED_SYNTH_ERROR_MEMORY, "out of memory%s");
    }
}

int vaulted_synth_song_from_file(const char* path, vaulted_synth_song** song) {
    if (!song || !path)
        return fail(VAULTED_SYNTH_ERROR_ARGUMENT, "song_from_file: null argument%s");
    *song = nullptr;
    try {
        std::vector<std::uint8_t> blob;
        std::string error;
        if (!song_load(path, &blob, &error)) {
            // song_load's read failures start with "cannot"; the rest are
            // compile errors with their line and column.
            const bool io = error.rfind("cannot ", 0) == 0;
            return fail(io ? VAULTED_SYNTH_ERROR_FILE : VAULTED_SYNTH_ERROR_SOURCE, "%s",
                        error.c_str());
        }
        const int status = song_make(std::move(blob), song);
        if (status != VAULTED_SYNTH_OK) {
            std::string message = std::string(path) + ": " + t_message;
            fail(status, "%s", message.c_str());
        }
        return status;
    } catch (...) {
        return fail(VAULTED_SYNTH_ERROR_MEMORY, "out of memory%s");
    }
}

int vaulted_synth_song_game(vaulted_synth_song** song) {
    if (!song) return fail(VAULTED_SYNTH_ERROR_ARGUMENT, "song_game: null argument%s");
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
        return fail(VAULTED_SYNTH_ERROR_SONG, "the built-in song does not parse%s");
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
    if (!synth || !song) return fail(VAULTED_SYNTH_ERROR_ARGUMENT, "create: null argument%s");
    *synth = nullptr;
    if (sample_rate < VAULTED_SYNTH_MIN_RATE || sample_rate > VAULTED_SYNTH_MAX_RATE) {
        char detail[96];
        std::snprintf(detail, sizeof detail, "%u Hz (the synthesizer runs at %u to %u Hz)",
                      sample_rate, VAULTED_SYNTH_MIN_RATE, VAULTED_SYNTH_MAX_RATE);
        return fail(VAULTED_SYNTH_ERROR_RATE, "unsupported sample rate %s", detail);
    }
    auto* s = new (std::nothrow) vaulted_synth;
    if (!s) return fail(VAULTED_SYNTH_ERROR_MEMORY, "out of memory%s");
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
        return fail(VAULTED_SYNTH_ERROR_ARGUMENT, "midi: null argument%s");
    if (synth->queued > 0 && frame < synth->queue[synth->queued - 1].frame)
        return fail(VAULTED_SYNTH_ERROR_ORDER, "midi: message before one already queued%s");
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
            if (count == kQueueLength) return fail(VAULTED_SYNTH_ERROR_FULL, "midi: queue full%s");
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
        if (count == kQueueLength) return fail(VAULTED_SYNTH_ERROR_FULL, "midi: queue full%s");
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
