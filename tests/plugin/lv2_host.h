// A small LV2 host over lilv for the plugin's tests: loads the bundle from the
// build folder, gives the plugin a URID map, a log that keeps its messages and
// a worker that runs the scheduled work right after each run() and hands the
// replies back before the next one (so every test is repeatable). Nothing
// the host does inside run() allocates: its queues are fixed arrays.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/lv2/lv2_uris.h"

// Maps URIs to URIDs by linear search, returning index plus one so that 0 is never handed out;
// tests pass one UridMap to several instances, so a URI gets the same id in all of them.
struct UridMap {
    std::vector<std::string> uris;
    // The feature's handle is this object's address, so a UridMap must stay where it is while
    // anything holds its map.
    LV2_URID_Map map{this, &UridMap::map_uri};

    // Trace: "a" gives 1, "b" gives 2, and "a" again is found at index 0 and gives 1. A URI not
    // seen before is appended, which may allocate.
    static LV2_URID map_uri(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<UridMap*>(handle);
        for (std::size_t i = 0; i < self->uris.size(); ++i)
            if (self->uris[i] == uri) return LV2_URID(i + 1);
        self->uris.emplace_back(uri);
        return LV2_URID(self->uris.size());
    }
    LV2_URID operator()(const char* uri) { return map_uri(this, uri); }
};

// The world with the built bundle loaded: one per test program.
struct Lv2World {
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;

    Lv2World() {
        world = lilv_world_new();
        // The bundle URI ends in "/" because LV2 bundles are directories.
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, VAULTED_LV2_BUNDLE_DIR "/");
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world, VAULTED_LV2_URI);
        // plugin stays null when the loaded bundle holds no plugin with that URI, which is why
        // each test asserts on it first; it belongs to world and lives until lilv_world_free.
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
    }
    ~Lv2World() { lilv_world_free(world); }
};

// Each queue holds at most 16 messages per block, each at most 8192 bytes.
constexpr std::uint32_t kHostQueue = 16;
constexpr std::uint32_t kHostMessage = 8192;

// push copies the bytes into fixed storage; when the queue is full or n is too large it returns
// false and changes nothing. Consumers reset count after draining.
struct ByteQueue {
    std::uint32_t count = 0;
    std::uint32_t size[kHostQueue]{};
    std::uint8_t data[kHostQueue][kHostMessage]{};

    bool push(std::uint32_t n, const void* bytes) {
        if (count == kHostQueue || n > kHostMessage) return false;
        size[count] = n;
        std::memcpy(data[count], bytes, n);
        ++count;
        return true;
    }
};

// One plugin instance with its ports' buffers.
struct Lv2Instance {
    static constexpr std::uint32_t kAtomBytes = 1 << 16;
    // run() must not be given more frames than this, the length of left and right.
    static constexpr std::uint32_t kMaxFrames = 8192;

    // The UridMap must outlive this instance.
    UridMap& urids;
    LilvInstance* instance = nullptr;
    const LV2_Worker_Interface* worker = nullptr;
    std::string log;
    ByteQueue requests;
    ByteQueue replies;
    // Atoms are 8-byte aligned, so the atom port buffers are too.
    alignas(8) std::uint8_t control[kAtomBytes]{};
    alignas(8) std::uint8_t notify[kAtomBytes]{};
    std::vector<float> left = std::vector<float>(kMaxFrames);
    std::vector<float> right = std::vector<float>(kMaxFrames);
    LV2_Atom_Forge forge{};
    LV2_Atom_Forge_Frame sequence_frame{};

    // These features point at this object and its members, so an instance must not be copied or
    // moved while the plugin lives.
    LV2_Worker_Schedule schedule{this, &Lv2Instance::schedule_work};
    LV2_Log_Log log_feature{this, &Lv2Instance::log_printf, &Lv2Instance::log_vprintf};
    LV2_Feature map_f{LV2_URID__map, nullptr};
    LV2_Feature schedule_f{LV2_WORKER__schedule, &schedule};
    LV2_Feature log_f{LV2_LOG__log, &log_feature};
    const LV2_Feature* features[4]{&map_f, &schedule_f, &log_f, nullptr};

    Lv2Instance(const Lv2World& world, UridMap& map, double rate) : urids(map) {
        // The map feature is pointed at the shared UridMap before instantiation, so the plugin
        // maps through the same table as the forge.
        map_f.data = &urids.map;
        instance = lilv_plugin_instantiate(world.plugin, rate, features);
        // A refused instantiation, for example at an unsupported rate, leaves instance null with
        // only the log filled; the destructor then does nothing.
        if (!instance) return;
        // worker may be null; it is only called when a queue holds something, and that needs the
        // plugin to have scheduled work.
        worker = static_cast<const LV2_Worker_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_WORKER__interface));
        lilv_instance_connect_port(instance, VAULTED_LV2_PORT_CONTROL, control);
        lilv_instance_connect_port(instance, VAULTED_LV2_PORT_NOTIFY, notify);
        lilv_instance_connect_port(instance, VAULTED_LV2_PORT_LEFT, left.data());
        lilv_instance_connect_port(instance, VAULTED_LV2_PORT_RIGHT, right.data());
        lv2_atom_forge_init(&forge, &urids.map);
        lilv_instance_activate(instance);
        // Opening the first sequence here lets midi() and set_song() be called straight after
        // construction.
        begin();
    }
    ~Lv2Instance() {
        if (!instance) return;
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }

    // Starts the next block's control sequence.
    void begin() {
        lv2_atom_forge_set_buffer(&forge, control, sizeof control);
        lv2_atom_forge_sequence_head(&forge, &sequence_frame, 0);
    }

    // frame is the offset inside the block of the next run() call.
    void midi(std::int64_t frame, const std::uint8_t* bytes, std::uint32_t size) {
        lv2_atom_forge_frame_time(&forge, frame);
        lv2_atom_forge_atom(&forge, size, urids(LV2_MIDI__MidiEvent));
        lv2_atom_forge_write(&forge, bytes, size);
    }

    // Sends a patch:Set of the song property with the path as value; the load happens in the
    // worker, so the result is heard a block or more later (settle in the tests).
    void set_song(std::int64_t frame, const std::string& path) {
        LV2_Atom_Forge_Frame obj;
        lv2_atom_forge_frame_time(&forge, frame);
        lv2_atom_forge_object(&forge, &obj, 0, urids(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, urids(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, urids(VAULTED_LV2_SONG));
        lv2_atom_forge_key(&forge, urids(LV2_PATCH__value));
        lv2_atom_forge_path(&forge, path.c_str(), std::uint32_t(path.size()));
        lv2_atom_forge_pop(&forge, &obj);
    }

    // Runs one block with the sequence built since begin(): replies first,
    // then run(), then the work it scheduled. The output is in left/right.
    void run(std::uint32_t frames) {
        // Replies to the previous block's work arrive before this run(), so a reply always lands
        // exactly one block after its request.
        deliver_replies();
        auto* n = reinterpret_cast<LV2_Atom*>(notify);
        n->type = 0;
        // Type 0 with the size set to the buffer's capacity, 65536 - 8 = 65528 bytes, tells the
        // plugin how much it may write on notify.
        n->size = sizeof notify - sizeof(LV2_Atom);
        lilv_instance_run(instance, frames);
        do_work();
        begin();
    }

    void deliver_replies() {
        for (std::uint32_t i = 0; i < replies.count; ++i)
            worker->work_response(lilv_instance_get_handle(instance), replies.size[i],
                                  replies.data[i]);
        replies.count = 0;
    }

    // Each request is worked synchronously; respond queues its replies for the next
    // deliver_replies().
    void do_work() {
        for (std::uint32_t i = 0; i < requests.count; ++i)
            worker->work(lilv_instance_get_handle(instance), &Lv2Instance::respond, this,
                         requests.size[i], requests.data[i]);
        requests.count = 0;
    }

    static LV2_Worker_Status schedule_work(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                           const void* data) {
        auto* self = static_cast<Lv2Instance*>(handle);
        // Fails with ERR_NO_SPACE once 16 requests are queued in one block, or for a message over
        // 8192 bytes.
        return self->requests.push(size, data) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
    }
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                     const void* data) {
        auto* self = static_cast<Lv2Instance*>(handle);
        return self->replies.push(size, data) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
    }
    // The log type is ignored, so every level goes to the same string; text beyond 1023 characters
    // is cut, while the returned count is the full formatted length.
    static int log_vprintf(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
        auto* self = static_cast<Lv2Instance*>(handle);
        char text[1024];
        const int n = std::vsnprintf(text, sizeof text, format, args);
        self->log += text;
        return n;
    }
    static int log_printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
        va_list args;
        va_start(args, format);
        const int n = log_vprintf(handle, type, format, args);
        va_end(args);
        return n;
    }
};
