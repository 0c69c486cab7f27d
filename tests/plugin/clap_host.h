// A small CLAP host for the plugin's tests: opens the built plugin with
// dlopen (LoadLibrary on Windows), takes clap_entry and its factory, creates, activates and
// processes instances. A main-thread callback the plugin asks for runs right after the process()
// that asked (so every test is repeatable). Events are queued raw, in the order given, so tests can
// hand the plugin anything a host might.
#pragma once

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Loads the plugin library, finds clap_entry, calls its init with the same path and asks for the
// plugin factory. On any failure, error holds the reason and factory stays null, so callers check
// factory before using it. Copying is deleted because the destructor deinitialises the entry and
// closes the handle.
struct ClapLibrary {
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    std::string error;

    explicit ClapLibrary(const char* path) {
#ifdef _WIN32
        handle = LoadLibraryA(path);
        if (!handle) {
            error = "LoadLibrary failed: " + std::to_string(GetLastError());
            return;
        }
        entry = reinterpret_cast<const clap_plugin_entry_t*>(
            GetProcAddress(static_cast<HMODULE>(handle), "clap_entry"));
#else
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = dlerror();
            return;
        }
        entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
#endif
        // When init fails, entry is cleared so the destructor does not call deinit on an entry
        // that never initialised; the library handle is still closed.
        if (!entry || !entry->init(path)) {
            error = "no clap_entry, or its init failed";
            entry = nullptr;
            return;
        }
        // The plugin may offer no plugin factory, in which case factory stays null just as on the
        // failures above.
        factory =
            static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }
    ~ClapLibrary() {
        if (entry) entry->deinit();
#ifdef _WIN32
        if (handle) FreeLibrary(static_cast<HMODULE>(handle));
#else
        if (handle) dlclose(handle);
#endif
    }
    ClapLibrary(const ClapLibrary&) = delete;
    ClapLibrary& operator=(const ClapLibrary&) = delete;
};

// An input event list over events stored whole, 8-byte aligned.
struct ClapEventList {
    std::vector<std::vector<std::uint64_t>> events;
    // ctx points at this object, so a copy or move would keep pointing at the original; the list
    // must stay where it was built.
    clap_input_events_t list{this, &ClapEventList::size_of, &ClapEventList::get_at};

    static uint32_t size_of(const clap_input_events_t* l) {
        return uint32_t(static_cast<const ClapEventList*>(l->ctx)->events.size());
    }
    static const clap_event_header_t* get_at(const clap_input_events_t* l, uint32_t i) {
        const auto* self = static_cast<const ClapEventList*>(l->ctx);
        // An index past the end returns null rather than reading outside the stored events.
        if (i >= self->events.size()) return nullptr;
        return reinterpret_cast<const clap_event_header_t*>(self->events[i].data());
    }
    // Stores bytes bytes of event (its header's size may say anything).
    void add(const void* event, std::size_t bytes) {
        // Rounds up to whole 8-byte words and adds one zeroed spare word: 20 bytes give (27 / 8) +
        // 1 = 4 words, 32 bytes. A header claiming a little more than was stored still lands in
        // zeroed, aligned storage.
        std::vector<std::uint64_t> e((bytes + 7) / 8 + 1, 0);
        std::memcpy(e.data(), event, bytes);
        events.push_back(std::move(e));
    }
};

// Copies at most three bytes; a shorter message leaves the rest zero because e starts
// value-initialised. Flags are zero.
inline clap_event_midi_t clap_midi(uint32_t time, const std::uint8_t* bytes, std::size_t size) {
    clap_event_midi_t e{};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    std::memcpy(e.data, bytes, std::min<std::size_t>(size, 3));
    return e;
}

// The -1 fields are CLAP's wildcards, so the value applies to every note, port, channel and key.
inline clap_event_param_value_t clap_param(uint32_t time, clap_id id, double value) {
    clap_event_param_value_t e{};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

// A stream over bytes that gives at most chunk bytes a read.
struct ClapReadStream {
    std::vector<std::uint8_t> bytes;
    std::size_t chunk;
    std::size_t at = 0;
    clap_istream_t stream{this, &ClapReadStream::read};

    // Each read gives the smallest of the request, chunk and the bytes left. With 10 bytes and
    // chunk 7, reads return 7, then 3, then 0, which ends the stream. A chunk of 0 ends it at
    // once.
    static int64_t read(const clap_istream_t* s, void* buffer, uint64_t size) {
        auto* self = static_cast<ClapReadStream*>(s->ctx);
        const std::size_t n =
            std::min<std::size_t>({std::size_t(size), self->chunk, self->bytes.size() - self->at});
        if (n > 0) std::memcpy(buffer, self->bytes.data() + self->at, n);
        self->at += n;
        return int64_t(n);
    }
};

struct ClapWriteStream {
    std::vector<std::uint8_t> bytes;
    clap_ostream_t stream{this, &ClapWriteStream::write};

    static int64_t write(const clap_ostream_t* s, const void* buffer, uint64_t size) {
        auto* self = static_cast<ClapWriteStream*>(s->ctx);
        // Takes at most 1000 bytes a call, as a host may.
        const std::size_t n = std::min<std::size_t>(std::size_t(size), 1000);
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        self->bytes.insert(self->bytes.end(), b, b + n);
        return int64_t(n);
    }
};

// The largest block announced to activate, and the size of the left and right buffers; run and
// process must not be asked for more.
constexpr uint32_t kClapMaxBlock = 4096;

struct ClapInstance {
    clap_host_t host{};
    const clap_plugin_t* plugin = nullptr;
    bool active = false;
    bool callback_requested = false;
    std::vector<float> left = std::vector<float>(kClapMaxBlock);
    std::vector<float> right = std::vector<float>(kClapMaxBlock);
    ClapEventList events;

    // host_data points at this instance, which is why copying is deleted. Only request_callback
    // records anything. If the factory is null, or create or init fails, plugin stays null, and
    // activate, run, save and load must not be called because they dereference it.
    ClapInstance(const clap_plugin_factory_t* factory, const char* id) {
        host.clap_version = CLAP_VERSION_INIT;
        host.host_data = this;
        host.name = "vaulted test host";
        host.vendor = "vaulted";
        host.url = "";
        host.version = "1";
        host.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
        host.request_restart = [](const clap_host_t*) {};
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t* h) {
            static_cast<ClapInstance*>(h->host_data)->callback_requested = true;
        };
        if (!factory) return;
        plugin = factory->create_plugin(factory, &host, id);
        if (plugin && !plugin->init(plugin)) {
            plugin->destroy(plugin);
            plugin = nullptr;
        }
    }
    ~ClapInstance() {
        if (!plugin) return;
        // deactivate is called only after a successful activate, and always before destroy.
        if (active) plugin->deactivate(plugin);
        plugin->destroy(plugin);
    }
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    bool activate(double rate) {
        // The minimum block is 1 frame. A refused rate leaves active false, so the destructor
        // skips deactivate.
        active = plugin->activate(plugin, rate, 1, kClapMaxBlock);
        return active;
    }
    template <typename T>
    const T* extension(const char* id) const {
        return static_cast<const T*>(plugin->get_extension(plugin, id));
    }

    void midi(uint32_t time, const std::uint8_t* bytes, std::size_t size) {
        const clap_event_midi_t e = clap_midi(time, bytes, size);
        events.add(&e, sizeof e);
    }
    void param(uint32_t time, clap_id id, double value) {
        const clap_event_param_value_t e = clap_param(time, id, value);
        events.add(&e, sizeof e);
    }

    // Processes frames (at most kClapMaxBlock) with the queued events into
    // left and right, then runs the main-thread callback if asked for.
    bool run(uint32_t frames) {
        const bool ok = process(frames);
        // Queued events apply to one block only: the list is emptied after every process, whether
        // or not it succeeded.
        events.events.clear();
        // The flag is cleared before on_main_thread, so a request made during the callback is kept
        // for the next run.
        if (callback_requested) {
            callback_requested = false;
            plugin->on_main_thread(plugin);
        }
        return ok;
    }

    // The audio thread's part of run() alone.
    bool process(uint32_t frames) {
        // Output goes straight into left and right. There are no audio inputs, and every output
        // event the plugin tries to push is refused.
        float* channels[2] = {left.data(), right.data()};
        clap_audio_buffer_t out{};
        out.data32 = channels;
        out.channel_count = 2;
        clap_output_events_t no_out{
            nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return false; }};
        clap_process_t p{};
        // A steady_time of -1 tells the plugin the host keeps no steady sample clock.
        p.steady_time = -1;
        p.frames_count = frames;
        p.audio_outputs = &out;
        p.audio_outputs_count = 1;
        p.in_events = &events.list;
        p.out_events = &no_out;
        // Only CLAP_PROCESS_ERROR counts as failure; any other status, sleep included, is success.
        return plugin->process(plugin, &p) != CLAP_PROCESS_ERROR;
    }

    std::vector<std::uint8_t> save() {
        ClapWriteStream out;
        const auto* state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
        // A missing state extension and a failed save both give an empty vector, the same result
        // as an empty saved state.
        if (!state || !state->save(plugin, &out.stream)) return {};
        return out.bytes;
    }
    bool load(const std::vector<std::uint8_t>& bytes, std::size_t chunk) {
        ClapReadStream in{bytes, chunk};
        const auto* state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
        return state && state->load(plugin, &in.stream);
    }
};
