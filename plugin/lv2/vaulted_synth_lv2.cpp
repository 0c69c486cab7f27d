// The synthesizer as an LV2 instrument: MIDI atoms in, stereo audio out, the
// sounds of a song file chosen through a path property (the game's own song
// until then), kept in the host's project through LV2 state.
//
// Threads: run() only queues MIDI into the instance, renders, and swaps in
// songs that the worker has prepared; it allocates nothing, takes no lock and
// never blocks. The worker loads and compiles songs, watches the chosen file
// (polled at a modest rate on request from run()) and frees songs run() has
// let go of. The file name and its last seen state are shared by the worker,
// save and restore under a mutex that run() never takes.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "plugin/lv2/lv2_uris.h"
#include "vaulted/synth.h"

namespace {

constexpr std::size_t kPathBytes = 4096;
constexpr std::uint32_t kPollsPerSecond = 2;  // file watching: twice a second of audio
constexpr std::uint32_t kScratchFrames = 256;
constexpr int kDeferredFrees = 8;

enum class WorkKind : std::uint32_t { kLoad, kPoll, kFree };
enum class ReplyKind : std::uint32_t { kSong, kPollDone };

struct WorkRequest {
    WorkKind kind;
    vaulted_synth_song* song;   // kFree
    std::uint32_t path_length;  // kLoad: bytes of path, NUL included
    char path[kPathBytes];
};

struct WorkReply {
    ReplyKind kind;
    vaulted_synth_song* song;  // kSong: the new song (run() takes it)
    std::uint32_t path_length;
    char path[kPathBytes];
};

struct Uris {
    LV2_URID atom_path;
    LV2_URID atom_chunk;
    LV2_URID atom_sequence;
    LV2_URID atom_urid;
    LV2_URID midi_event;
    LV2_URID patch_get;
    LV2_URID patch_set;
    LV2_URID patch_property;
    LV2_URID patch_value;
    LV2_URID song;
    LV2_URID blob;
};

// The file state the worker compares against: a rewrite changes one of these.
struct FileStamp {
    bool exists;
    std::int64_t seconds;
    std::int64_t nanoseconds;
    std::int64_t size;
    std::uint64_t inode;

    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const char* path) {
    struct stat st {};
    if (!path[0] || stat(path, &st) != 0) return FileStamp{};
    return FileStamp{true, std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec),
                     std::int64_t(st.st_size), std::uint64_t(st.st_ino)};
}

struct Plugin {
    // Audio thread.
    const LV2_Atom_Sequence* control;
    LV2_Atom_Sequence* notify;
    float* out[2];
    vaulted_synth* synth;
    vaulted_synth_song* song;  // the song sounding now
    std::uint32_t rate;
    std::uint32_t poll_interval;  // frames between two polls
    std::uint32_t since_poll;
    bool poll_pending;
    bool announce;                                 // tell the host the song's path at the next run
    vaulted_synth_song* deferred[kDeferredFrees];  // to free, not yet handed to the worker
    char path[kPathBytes];                         // the chosen file ("" : the game's song)
    WorkRequest request;                           // built here, copied by the host
    float scratch[2][kScratchFrames];

    Uris uris;
    LV2_URID_Map* map;
    LV2_Worker_Schedule* schedule;
    LV2_Log_Logger logger;
    LV2_Atom_Forge forge;
    LV2_Atom_Forge_Frame notify_frame;  // the notify sequence, open while run() writes

    // Worker, save and restore.
    std::mutex file_lock;
    std::string file;  // the watched file
    FileStamp file_stamp;
};

void map_uris(Plugin* p) {
    LV2_URID_Map* m = p->map;
    Uris& u = p->uris;
    u.atom_path = m->map(m->handle, LV2_ATOM__Path);
    u.atom_chunk = m->map(m->handle, LV2_ATOM__Chunk);
    u.atom_sequence = m->map(m->handle, LV2_ATOM__Sequence);
    u.atom_urid = m->map(m->handle, LV2_ATOM__URID);
    u.midi_event = m->map(m->handle, LV2_MIDI__MidiEvent);
    u.patch_get = m->map(m->handle, LV2_PATCH__Get);
    u.patch_set = m->map(m->handle, LV2_PATCH__Set);
    u.patch_property = m->map(m->handle, LV2_PATCH__property);
    u.patch_value = m->map(m->handle, LV2_PATCH__value);
    u.song = m->map(m->handle, VAULTED_LV2_SONG);
    u.blob = m->map(m->handle, VAULTED_LV2_BLOB);
}

// --- worker side -------------------------------------------------------------

// Loads a song file; on failure logs why (a source error with its line and
// column) and returns null, the previous song staying in use.
vaulted_synth_song* load_song(Plugin* p, const char* path) {
    vaulted_synth_song* song = nullptr;
    if (vaulted_synth_song_from_file(path, &song) != VAULTED_SYNTH_OK) {
        lv2_log_error(&p->logger, "vaulted-synth: %s (keeping the previous song)\n",
                      vaulted_synth_last_error());
        return nullptr;
    }
    return song;
}

LV2_Worker_Status reply_song(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                             vaulted_synth_song* song, const std::string& path) {
    WorkReply reply{};
    reply.kind = ReplyKind::kSong;
    reply.song = song;
    reply.path_length = std::uint32_t(path.size() + 1);
    std::memcpy(reply.path, path.c_str(), path.size() + 1);
    const std::uint32_t size = std::uint32_t(offsetof(WorkReply, path) + reply.path_length);
    if (respond(handle, size, &reply) != LV2_WORKER_SUCCESS) {
        vaulted_synth_song_free(song);
        return LV2_WORKER_ERR_NO_SPACE;
    }
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status work(LV2_Handle instance, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
    auto* p = static_cast<Plugin*>(instance);
    if (size < offsetof(WorkRequest, path)) return LV2_WORKER_ERR_UNKNOWN;
    WorkRequest request;
    std::memcpy(&request, data, std::min<std::size_t>(size, sizeof request));
    switch (request.kind) {
        case WorkKind::kFree:
            vaulted_synth_song_free(request.song);
            return LV2_WORKER_SUCCESS;
        case WorkKind::kLoad: {
            if (request.path_length == 0 || request.path_length > kPathBytes ||
                offsetof(WorkRequest, path) + request.path_length > size)
                return LV2_WORKER_ERR_UNKNOWN;
            request.path[request.path_length - 1] = 0;
            const std::string path = request.path;
            const FileStamp stamp = stamp_of(path.c_str());
            {
                // Watched from now on, even when this version does not load: the
                // next change is tried again.
                std::lock_guard<std::mutex> lock(p->file_lock);
                p->file = path;
                p->file_stamp = stamp;
            }
            vaulted_synth_song* song = load_song(p, path.c_str());
            if (!song) return LV2_WORKER_SUCCESS;
            return reply_song(respond, handle, song, path);
        }
        case WorkKind::kPoll: {
            std::string path;
            bool changed = false;
            {
                std::lock_guard<std::mutex> lock(p->file_lock);
                path = p->file;
                if (!path.empty()) {
                    const FileStamp now = stamp_of(path.c_str());
                    // A file that vanished (an editor's save by rename) waits for
                    // its successor.
                    changed = now.exists && !(now == p->file_stamp);
                    if (now.exists) p->file_stamp = now;
                }
            }
            vaulted_synth_song* song = changed ? load_song(p, path.c_str()) : nullptr;
            if (song) {
                lv2_log_note(&p->logger, "vaulted-synth: reloaded %s\n", path.c_str());
                return reply_song(respond, handle, song, path);
            }
            WorkReply done{};
            done.kind = ReplyKind::kPollDone;
            return respond(handle, offsetof(WorkReply, path), &done);
        }
    }
    return LV2_WORKER_ERR_UNKNOWN;
}

// --- audio side --------------------------------------------------------------

// Hands a song run() no longer uses to the worker to free; when the worker's
// queue is full it waits in a slot for a later run.
bool schedule_free(Plugin* p, vaulted_synth_song* song) {
    if (!p->schedule) return false;
    WorkRequest& r = p->request;
    r.kind = WorkKind::kFree;
    r.song = song;
    r.path_length = 0;
    return p->schedule->schedule_work(p->schedule->handle, offsetof(WorkRequest, path), &r) ==
           LV2_WORKER_SUCCESS;
}

void release_song(Plugin* p, vaulted_synth_song* song) {
    if (!song || schedule_free(p, song)) return;
    for (vaulted_synth_song*& slot : p->deferred) {
        if (!slot) {
            slot = song;
            return;
        }
    }
    // Every slot taken with the worker refusing work: the song is left
    // allocated rather than freed here, on the audio thread.
}

void flush_deferred(Plugin* p) {
    for (vaulted_synth_song*& slot : p->deferred) {
        if (!slot) continue;
        if (!schedule_free(p, slot)) return;
        slot = nullptr;
    }
}

LV2_Worker_Status work_response(LV2_Handle instance, uint32_t size, const void* body) {
    auto* p = static_cast<Plugin*>(instance);
    if (size < offsetof(WorkReply, path)) return LV2_WORKER_ERR_UNKNOWN;
    const auto* reply = static_cast<const WorkReply*>(body);
    if (reply->kind == ReplyKind::kPollDone) {
        p->poll_pending = false;
        return LV2_WORKER_SUCCESS;
    }
    if (reply->kind != ReplyKind::kSong) return LV2_WORKER_ERR_UNKNOWN;
    p->poll_pending = false;
    const std::uint32_t length = std::min<std::uint32_t>(reply->path_length, kPathBytes);
    if (length > 0 && offsetof(WorkReply, path) + length <= size) {
        std::memcpy(p->path, reply->path, length);
        p->path[length - 1] = 0;
    }
    vaulted_synth_set_song(p->synth, reply->song);
    release_song(p, p->song);
    p->song = reply->song;
    p->announce = true;
    return LV2_WORKER_SUCCESS;
}

void schedule_load(Plugin* p, const char* path, std::uint32_t length) {
    if (!p->schedule || length == 0 || length >= kPathBytes) return;
    WorkRequest& r = p->request;
    r.kind = WorkKind::kLoad;
    r.song = nullptr;
    std::memcpy(r.path, path, length);
    r.path[length] = 0;
    r.path_length = length + 1;
    p->schedule->schedule_work(p->schedule->handle,
                               std::uint32_t(offsetof(WorkRequest, path) + r.path_length), &r);
}

// The property of a patch:Set or patch:Get, walked with every size checked
// against the object (a host's malformed atom reads nothing outside it).
struct PatchFields {
    const LV2_Atom* property;
    const LV2_Atom* value;
};

PatchFields patch_fields(const Plugin* p, const LV2_Atom_Object* object) {
    PatchFields fields{nullptr, nullptr};
    const auto* base = reinterpret_cast<const std::uint8_t*>(LV2_ATOM_BODY_CONST(object));
    const std::uint32_t size = object->atom.size;
    std::uint32_t at = sizeof(LV2_Atom_Object_Body);
    while (at + sizeof(LV2_Atom_Property_Body) <= size) {
        const auto* prop = reinterpret_cast<const LV2_Atom_Property_Body*>(base + at);
        const std::uint64_t end =
            std::uint64_t(at) + sizeof(LV2_Atom_Property_Body) + prop->value.size;
        if (end > size) break;
        if (prop->key == p->uris.patch_property) fields.property = &prop->value;
        if (prop->key == p->uris.patch_value) fields.value = &prop->value;
        at += lv2_atom_pad_size(std::uint32_t(sizeof(LV2_Atom_Property_Body) + prop->value.size));
    }
    return fields;
}

bool is_song_property(const Plugin* p, const LV2_Atom* property) {
    if (!property || property->type != p->uris.atom_urid || property->size < sizeof(LV2_URID))
        return false;
    return reinterpret_cast<const LV2_Atom_URID*>(property)->body == p->uris.song;
}

void handle_object(Plugin* p, const LV2_Atom_Object* object) {
    if (object->atom.size < sizeof(LV2_Atom_Object_Body)) return;
    const PatchFields fields = patch_fields(p, object);
    if (object->body.otype == p->uris.patch_set) {
        if (!is_song_property(p, fields.property) || !fields.value ||
            fields.value->type != p->uris.atom_path)
            return;
        const char* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(fields.value));
        // The path up to its NUL, never past the atom.
        const std::uint32_t length = std::uint32_t(strnlen(text, fields.value->size));
        schedule_load(p, text, length);
    } else if (object->body.otype == p->uris.patch_get) {
        if (!fields.property || is_song_property(p, fields.property)) p->announce = true;
    }
}

// patch:Set of the song's path on the notify port, for the host's display.
void announce_song(Plugin* p, std::int64_t frame) {
    LV2_Atom_Forge* f = &p->forge;
    LV2_Atom_Forge_Frame obj;
    if (!lv2_atom_forge_frame_time(f, frame)) return;
    lv2_atom_forge_object(f, &obj, 0, p->uris.patch_set);
    lv2_atom_forge_key(f, p->uris.patch_property);
    lv2_atom_forge_urid(f, p->uris.song);
    lv2_atom_forge_key(f, p->uris.patch_value);
    lv2_atom_forge_path(f, p->path, std::uint32_t(std::strlen(p->path)));
    lv2_atom_forge_pop(f, &obj);
    p->announce = false;
}

void render(Plugin* p, std::uint32_t frames) {
    float* left = p->out[0];
    float* right = p->out[1];
    if (left && right) {
        vaulted_synth_render(p->synth, left, right, frames);
        return;
    }
    // A port left unconnected: render through the scratch buffers.
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = std::min(frames - done, kScratchFrames);
        vaulted_synth_render(p->synth, p->scratch[0], p->scratch[1], n);
        if (left) std::memcpy(left + done, p->scratch[0], n * sizeof(float));
        if (right) std::memcpy(right + done, p->scratch[1], n * sizeof(float));
        done += n;
    }
}

void run(LV2_Handle instance, uint32_t frames) {
    auto* p = static_cast<Plugin*>(instance);
    // The host says in the notify atom's size how much room its buffer has.
    bool notify = false;
    if (p->notify) {
        const std::uint32_t capacity = p->notify->atom.size;
        lv2_atom_forge_set_buffer(&p->forge, reinterpret_cast<std::uint8_t*>(p->notify), capacity);
        notify = capacity >= sizeof(LV2_Atom_Sequence) &&
                 lv2_atom_forge_sequence_head(&p->forge, &p->notify_frame, 0) != 0;
    }
    flush_deferred(p);
    std::int64_t last = 0;
    const LV2_Atom_Sequence* control = p->control;
    if (control && control->atom.type == p->uris.atom_sequence &&
        control->atom.size >= sizeof(LV2_Atom_Sequence_Body)) {
        const auto* base = reinterpret_cast<const std::uint8_t*>(&control->body);
        const std::uint32_t size = control->atom.size;
        std::uint32_t at = sizeof(LV2_Atom_Sequence_Body);
        while (at + sizeof(LV2_Atom_Event) <= size) {
            const auto* ev = reinterpret_cast<const LV2_Atom_Event*>(base + at);
            const std::uint64_t end = std::uint64_t(at) + sizeof(LV2_Atom_Event) + ev->body.size;
            if (end > size) break;  // an event reaching past the sequence: the rest is lost
            at += lv2_atom_pad_size(std::uint32_t(sizeof(LV2_Atom_Event) + ev->body.size));
            const std::int64_t t = ev->time.frames;
            // Events before the last one or outside the block are not the host's to send.
            if (t < last || t >= std::int64_t(frames)) continue;
            last = t;
            const auto* body =
                reinterpret_cast<const std::uint8_t*>(LV2_ATOM_BODY_CONST(&ev->body));
            if (ev->body.type == p->uris.midi_event) {
                vaulted_synth_midi(p->synth, std::uint32_t(t), body, ev->body.size);
            } else if (lv2_atom_forge_is_object_type(&p->forge, ev->body.type)) {
                handle_object(p, reinterpret_cast<const LV2_Atom_Object*>(&ev->body));
            }
        }
    }
    if (p->announce && notify) announce_song(p, 0);
    render(p, frames);
    // File watching: a poll every so often, one at a time.
    p->since_poll += frames;
    if (p->schedule && p->path[0] && !p->poll_pending && p->since_poll >= p->poll_interval) {
        p->since_poll = 0;
        WorkRequest& r = p->request;
        r.kind = WorkKind::kPoll;
        r.song = nullptr;
        r.path_length = 0;
        if (p->schedule->schedule_work(p->schedule->handle, offsetof(WorkRequest, path), &r) ==
            LV2_WORKER_SUCCESS)
            p->poll_pending = true;
    }
}

// --- state ---------------------------------------------------------------------

const LV2_Feature* find_feature(const LV2_Feature* const* features, const char* uri) {
    for (int i = 0; features && features[i]; ++i) {
        if (std::strcmp(features[i]->URI, uri) == 0) return features[i];
    }
    return nullptr;
}

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle,
                      uint32_t, const LV2_Feature* const* features) {
    auto* p = static_cast<Plugin*>(instance);
    // The patches themselves, so that the project sounds the same where the
    // file is missing.
    std::size_t size = 0;
    const void* blob = vaulted_synth_song_blob(p->song, &size);
    LV2_State_Status status = store(handle, p->uris.blob, blob, size, p->uris.atom_chunk,
                                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (status != LV2_STATE_SUCCESS) return status;
    std::string file;
    {
        std::lock_guard<std::mutex> lock(p->file_lock);
        file = p->file;
    }
    if (file.empty()) return LV2_STATE_SUCCESS;
    const LV2_Feature* f = find_feature(features, LV2_STATE__mapPath);
    const auto* map_path = f ? static_cast<const LV2_State_Map_Path*>(f->data) : nullptr;
    char* abstract = map_path ? map_path->abstract_path(map_path->handle, file.c_str()) : nullptr;
    const char* stored = abstract ? abstract : file.c_str();
    status = store(handle, p->uris.song, stored, std::strlen(stored) + 1, p->uris.atom_path,
                   LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (abstract) {
        const LV2_Feature* ff = find_feature(features, LV2_STATE__freePath);
        const auto* free_path = ff ? static_cast<const LV2_State_Free_Path*>(ff->data) : nullptr;
        if (free_path)
            free_path->free_path(free_path->handle, abstract);
        else
            std::free(abstract);
    }
    return status;
}

// Not called concurrently with run() (no thread-safe restore is declared), so
// the song is swapped here directly.
LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle handle, uint32_t, const LV2_Feature* const* features) {
    auto* p = static_cast<Plugin*>(instance);
    std::size_t size = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::string file;
    const void* value = retrieve(handle, p->uris.song, &size, &type, &flags);
    if (value && type == p->uris.atom_path && size > 0) {
        const char* stored = static_cast<const char*>(value);
        const std::string abstract(stored, strnlen(stored, size));
        const LV2_Feature* f = find_feature(features, LV2_STATE__mapPath);
        const auto* map_path = f ? static_cast<const LV2_State_Map_Path*>(f->data) : nullptr;
        char* absolute =
            map_path ? map_path->absolute_path(map_path->handle, abstract.c_str()) : nullptr;
        file = absolute ? absolute : abstract;
        if (absolute) {
            const LV2_Feature* ff = find_feature(features, LV2_STATE__freePath);
            const auto* free_path =
                ff ? static_cast<const LV2_State_Free_Path*>(ff->data) : nullptr;
            if (free_path)
                free_path->free_path(free_path->handle, absolute);
            else
                std::free(absolute);
        }
    }
    vaulted_synth_song* song = nullptr;
    value = retrieve(handle, p->uris.blob, &size, &type, &flags);
    if (value && type == p->uris.atom_chunk) {
        if (vaulted_synth_song_from_blob(value, size, &song) != VAULTED_SYNTH_OK) {
            lv2_log_error(&p->logger, "vaulted-synth: saved song: %s\n",
                          vaulted_synth_last_error());
            song = nullptr;
        }
    }
    if (!song && !file.empty()) song = load_song(p, file.c_str());
    if (!song) return value ? LV2_STATE_ERR_UNKNOWN : LV2_STATE_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(p->file_lock);
        p->file = file;
        p->file_stamp = stamp_of(file.c_str());
    }
    const std::size_t length = std::min(file.size(), kPathBytes - 1);
    std::memcpy(p->path, file.c_str(), length);
    p->path[length] = 0;
    vaulted_synth_set_song(p->synth, song);
    vaulted_synth_song_free(p->song);
    p->song = song;
    p->announce = true;
    return LV2_STATE_SUCCESS;
}

// --- lifecycle -----------------------------------------------------------------

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
    LV2_URID_Map* map = nullptr;
    LV2_Worker_Schedule* schedule = nullptr;
    LV2_Log_Log* log = nullptr;
    for (int i = 0; features && features[i]; ++i) {
        const char* uri = features[i]->URI;
        if (!std::strcmp(uri, LV2_URID__map)) map = static_cast<LV2_URID_Map*>(features[i]->data);
        if (!std::strcmp(uri, LV2_WORKER__schedule))
            schedule = static_cast<LV2_Worker_Schedule*>(features[i]->data);
        if (!std::strcmp(uri, LV2_LOG__log)) log = static_cast<LV2_Log_Log*>(features[i]->data);
    }
    LV2_Log_Logger logger{};
    lv2_log_logger_init(&logger, map, log);
    if (!map) {
        lv2_log_error(&logger, "vaulted-synth: the host gives no URID map\n");
        return nullptr;
    }
    // Without a worker the plugin plays the game's song (or a restored one):
    // choosing and watching a file needs work off the audio thread.
    if (!schedule)
        lv2_log_warning(&logger,
                        "vaulted-synth: the host gives no worker: the song cannot be changed\n");
    const double whole = std::nearbyint(rate);
    if (!(rate >= VAULTED_SYNTH_MIN_RATE && rate <= VAULTED_SYNTH_MAX_RATE) || whole != rate) {
        lv2_log_error(&logger,
                      "vaulted-synth: cannot run at %.6g Hz: the synthesizer runs at whole "
                      "rates from %u to %u Hz\n",
                      rate, VAULTED_SYNTH_MIN_RATE, VAULTED_SYNTH_MAX_RATE);
        return nullptr;
    }
    auto* p = new (std::nothrow) Plugin();
    if (!p) return nullptr;
    p->map = map;
    p->schedule = schedule;
    p->logger = logger;
    map_uris(p);
    lv2_atom_forge_init(&p->forge, map);
    p->rate = std::uint32_t(whole);
    p->poll_interval = p->rate / kPollsPerSecond;
    if (vaulted_synth_song_game(&p->song) != VAULTED_SYNTH_OK ||
        vaulted_synth_create(p->rate, p->song, &p->synth) != VAULTED_SYNTH_OK) {
        lv2_log_error(&logger, "vaulted-synth: %s\n", vaulted_synth_last_error());
        delete p;
        return nullptr;
    }
    return p;
}

void connect_port(LV2_Handle instance, uint32_t port, void* data) {
    auto* p = static_cast<Plugin*>(instance);
    switch (port) {
        case VAULTED_LV2_PORT_CONTROL:
            p->control = static_cast<const LV2_Atom_Sequence*>(data);
            break;
        case VAULTED_LV2_PORT_NOTIFY:
            p->notify = static_cast<LV2_Atom_Sequence*>(data);
            break;
        case VAULTED_LV2_PORT_LEFT:
            p->out[0] = static_cast<float*>(data);
            break;
        case VAULTED_LV2_PORT_RIGHT:
            p->out[1] = static_cast<float*>(data);
            break;
        default:
            break;
    }
}

// Every activation starts from silence with the current song.
void activate(LV2_Handle instance) {
    auto* p = static_cast<Plugin*>(instance);
    vaulted_synth_reset(p->synth);
    p->since_poll = 0;
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle instance) {
    auto* p = static_cast<Plugin*>(instance);
    vaulted_synth_destroy(p->synth);
    vaulted_synth_song_free(p->song);
    for (vaulted_synth_song* song : p->deferred) vaulted_synth_song_free(song);
    delete p;
}

const void* extension_data(const char* uri) {
    static const LV2_Worker_Interface worker = {work, work_response, nullptr};
    static const LV2_State_Interface state = {save, restore};
    if (!std::strcmp(uri, LV2_WORKER__interface)) return &worker;
    if (!std::strcmp(uri, LV2_STATE__interface)) return &state;
    return nullptr;
}

const LV2_Descriptor kDescriptor = {VAULTED_LV2_URI, instantiate, connect_port,  activate, run,
                                    deactivate,      cleanup,     extension_data};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
