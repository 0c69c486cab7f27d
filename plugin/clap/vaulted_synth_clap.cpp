// The synthesizer as a CLAP instrument, written directly on the CLAP headers
// over the plugin core: one note port (MIDI and CLAP notes), one stereo
// output, the Instrument and volume parameters and the project state.
//
// Everything the host hands in is checked before use: events of another
// space or of an unexpected size are skipped, times outside the block or
// before the previous event are skipped, unknown parameter ids are refused,
// and state is read in as many short reads as the stream gives.
#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "plugin/core/synth_core.h"

namespace {

// The id that factory_create compares against and that the descriptor announces; a host asking for
// any other id gets no plugin.
constexpr char kPluginId[] = "invalid.vaulted.synth";
// Cap on the bytes state_load collects, 64 MiB (64 shifted left by 20); a stream that keeps giving
// more is refused rather than buffered without end.
constexpr std::size_t kStateMax = std::size_t(64) << 20;  // larger than any song

// One plugin instance: the clap_plugin_t handed to the host, whose plugin_data points back at this
// struct, the host that created it, and the core the callbacks forward to. factory_create
// allocates it and destroy deletes it.
struct ClapSynth {
    clap_plugin_t plugin;
    const clap_host_t* host;
    SynthCore core;
    std::string logged;  // the last status told to the host's log
};

// Recovers the instance from any callback's plugin pointer through plugin_data, which
// factory_create sets.
ClapSynth* self(const clap_plugin_t* plugin) {
    return static_cast<ClapSynth*>(plugin->plugin_data);
}

// Tells a new status once (a broken file polled again says nothing more).
void log_status(ClapSynth* s) {
    // Comparing against the last logged text keeps a status that is polled every half second from
    // repeating; an empty status is remembered but not printed, so the same error coming back
    // later is told again.
    if (s->core.status == s->logged) return;
    s->logged = s->core.status;
    if (!s->logged.empty()) std::fprintf(stderr, "vaulted-synth: %s\n", s->logged.c_str());
}

// --- audio ports, note ports ---------------------------------------------------

uint32_t audio_ports_count(const clap_plugin_t*, bool is_input) {
    // An instrument: no audio inputs and a single output port.
    return is_input ? 0 : 1;
}

bool audio_ports_get(const clap_plugin_t*, uint32_t index, bool is_input,
                     clap_audio_port_info_t* info) {
    // Only index 0 on the output side exists; anything else is refused without touching info.
    if (is_input || index != 0) return false;
    *info = {};
    info->id = 0;
    std::snprintf(info->name, sizeof info->name, "%s", "output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // There is no input port to pair with for in-place processing.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

const clap_plugin_audio_ports_t kAudioPorts = {audio_ports_count, audio_ports_get};

uint32_t note_ports_count(const clap_plugin_t*, bool is_input) {
    // The mirror of the audio ports: one note input and no note output.
    return is_input ? 1 : 0;
}

bool note_ports_get(const clap_plugin_t*, uint32_t index, bool is_input,
                    clap_note_port_info_t* info) {
    if (!is_input || index != 0) return false;
    *info = {};
    info->id = 0;
    info->supported_dialects = CLAP_NOTE_DIALECT_MIDI | CLAP_NOTE_DIALECT_CLAP;
    // MIDI is preferred because handle_event turns CLAP notes into MIDI bytes anyway before they
    // reach the core.
    info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
    std::snprintf(info->name, sizeof info->name, "%s", "MIDI in");
    return true;
}

const clap_plugin_note_ports_t kNotePorts = {note_ports_count, note_ports_get};

// --- parameters ------------------------------------------------------------------

uint32_t params_count(const clap_plugin_t*) {
    return kCoreParamCount;
}

bool params_get_info(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) {
    *info = {};
    // Ids equal indices, so the other parameter calls can test an id directly against
    // kCoreParamCount.
    info->id = index;
    info->flags = CLAP_PARAM_IS_AUTOMATABLE;
    switch (index) {
        case kCoreParamInstrument:
            info->flags |= CLAP_PARAM_IS_STEPPED;
            std::snprintf(info->name, sizeof info->name, "%s", "Instrument");
            // Stepped from 0 to kCoreInstruments: 0 keeps the incoming MIDI channels and n forces
            // channel n - 1 (see synth_core_midi). The default stays 0.
            info->max_value = kCoreInstruments;
            return true;
        case kCoreParamVolume:
            std::snprintf(info->name, sizeof info->name, "%s", "Volume");
            info->max_value = kCoreVolumeMax;
            // Volume is a linear gain applied by synth_core_render; 1.0 leaves the synthesizer's
            // output unchanged.
            info->default_value = 1.0;
            return true;
        default:
            return false;
    }
}

bool params_get_value(const clap_plugin_t* plugin, clap_id id, double* value) {
    if (id >= kCoreParamCount) return false;
    *value = synth_core_param(&self(plugin)->core, id);
    return true;
}

bool params_value_to_text(const clap_plugin_t*, clap_id id, double value, char* text,
                          uint32_t size) {
    if (size == 0) return false;
    if (id == kCoreParamInstrument) {
        // The host may pass any double, so it is clamped to the stepped range and rounded: 3.4
        // reads as "channel 3" and -2 as "MIDI channels".
        const long channel = std::lround(std::clamp(value, 0.0, double(kCoreInstruments)));
        if (channel == 0)
            std::snprintf(text, size, "%s", "MIDI channels");
        else
            std::snprintf(text, size, "channel %ld", channel);
        return true;
    }
    if (id == kCoreParamVolume) {
        std::snprintf(text, size, "%.3f", value);
        return true;
    }
    return false;
}

bool params_text_to_value(const clap_plugin_t*, clap_id id, const char* text, double* value) {
    if (id == kCoreParamInstrument) {
        if (!std::strcmp(text, "MIDI channels")) {
            *value = 0;
            return true;
        }
        int channel = 0;
        // Accepts the form that params_value_to_text writes, "channel 5", as well as a bare "5";
        // either way the number must lie within 0..kCoreInstruments.
        if (std::sscanf(text, "channel %d", &channel) != 1 &&
            std::sscanf(text, "%d", &channel) != 1)
            return false;
        if (channel < 0 || channel > int(kCoreInstruments)) return false;
        *value = channel;
        return true;
    }
    if (id == kCoreParamVolume) {
        double v = 0;
        // The negated range test also refuses NaN, which compares false against both bounds.
        if (std::sscanf(text, "%lf", &v) != 1 || !(v >= 0 && v <= kCoreVolumeMax)) return false;
        *value = v;
        return true;
    }
    return false;
}

// Parameter events of a queue (outside processing); the rest are left for
// process().
void apply_param_events(ClapSynth* s, const clap_input_events_t* in) {
    // A null queue counts as empty.
    const uint32_t count = in ? in->size(in) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* h = in->get(in, i);
        // Only well-formed core-space parameter values are applied; notes arriving through a flush
        // are dropped, because no block is being rendered.
        if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE ||
            h->size < sizeof(clap_event_param_value_t))
            continue;
        const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
        // Frame 0, because outside processing there is no block to place the change in.
        synth_core_set_param(&s->core, e->param_id, e->value, 0);
    }
}

void params_flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                  const clap_output_events_t*) {
    apply_param_events(self(plugin), in);
}

const clap_plugin_params_t kParams = {params_count,         params_get_info,      params_get_value,
                                      params_value_to_text, params_text_to_value, params_flush};

// --- state -----------------------------------------------------------------------

bool state_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    const std::vector<std::uint8_t> bytes = synth_core_save(&self(plugin)->core);
    // A host stream may take fewer bytes than it is offered, so the write repeats from the first
    // unwritten byte; a zero or negative count ends the save as failed.
    for (std::size_t at = 0; at < bytes.size();) {
        const int64_t n = stream->write(stream, bytes.data() + at, bytes.size() - at);
        if (n <= 0) return false;
        at += std::size_t(n);
    }
    return true;
}

// A stream may give fewer bytes than asked for at each read: read until it
// reports the end (0) or an error (negative).
bool state_load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    ClapSynth* s = self(plugin);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    for (;;) {
        const int64_t n = stream->read(stream, chunk, sizeof chunk);
        if (n < 0) return false;
        if (n == 0) break;
        // A count larger than the buffer that was asked to be filled is cut to the buffer's size.
        const std::size_t got = std::min<std::size_t>(std::size_t(n), sizeof chunk);
        // Checked before inserting, so the buffer never grows past kStateMax.
        if (bytes.size() + got > kStateMax) return false;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // An empty stream still reaches the core, which refuses it for lacking the magic.
    const bool ok = synth_core_load(&s->core, bytes.data(), bytes.size());
    // The status the core set, on success or failure, reaches stderr once.
    log_status(s);
    return ok;
}

const clap_plugin_state_t kState = {state_save, state_load};

// --- processing ------------------------------------------------------------------

void handle_event(ClapSynth* s, const clap_event_header_t* h) {
    switch (h->type) {
        case CLAP_EVENT_MIDI: {
            if (h->size < sizeof(clap_event_midi_t)) return;
            const auto* e = reinterpret_cast<const clap_event_midi_t*>(h);
            // A CLAP MIDI event always carries three bytes; synth_core_midi uses only as many as
            // the status byte calls for.
            synth_core_midi(&s->core, h->time, e->data, 3);
            return;
        }
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF: {
            if (h->size < sizeof(clap_event_note_t)) return;
            const auto* e = reinterpret_cast<const clap_event_note_t*>(h);
            // The synthesizer knows only MIDI's ranges; CLAP's wildcard -1 for a channel or key
            // falls outside them and is skipped.
            if (e->channel < 0 || e->channel > 15 || e->key < 0 || e->key > 127) return;
            // CLAP velocity 0..1 becomes MIDI 0..127: 0.5 gives 63.5, which rounds to 64.
            const double v = std::clamp(e->velocity, 0.0, 1.0) * 127.0;
            std::uint8_t velocity = std::uint8_t(std::lround(v));
            const bool on = h->type == CLAP_EVENT_NOTE_ON;
            if (on && velocity == 0) velocity = 1;  // a MIDI note on at 0 would be a note off
            // Note on is 0x90 and note off is 0x80, ORed with the channel in the low four bits.
            const std::uint8_t message[3] = {std::uint8_t((on ? 0x90 : 0x80) | e->channel),
                                             std::uint8_t(e->key), velocity};
            synth_core_midi(&s->core, h->time, message, 3);
            return;
        }
        case CLAP_EVENT_PARAM_VALUE: {
            if (h->size < sizeof(clap_event_param_value_t)) return;
            const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
            // Inside processing, the event's frame is passed along with the value.
            synth_core_set_param(&s->core, e->param_id, e->value, h->time);
            return;
        }
        default:
            return;  // sysex, MIDI 2, expressions, transport: not played
    }
}

clap_process_status process(const clap_plugin_t* plugin, const clap_process_t* p) {
    ClapSynth* s = self(plugin);
    // There is no synthesizer until activate succeeds, so processing is refused before that.
    if (!s->core.synth) return CLAP_PROCESS_ERROR;
    const uint32_t frames = p->frames_count;
    // Gives the audio thread its chance to swap in a song the main thread published, before this
    // block's events are played.
    synth_core_begin(&s->core);
    const clap_input_events_t* in = p->in_events;
    const uint32_t count = in ? in->size(in) : 0;
    // CLAP delivers events sorted by time; tracking the last accepted time keeps the order the
    // core sees non-decreasing.
    uint32_t last = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* h = in->get(in, i);
        if (!h || h->size < sizeof(clap_event_header_t) || h->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        // Events before the last one or outside the block are not the host's to send.
        if (h->time < last || h->time >= frames) continue;
        last = h->time;
        handle_event(s, h);
    }
    // Channels the host did not provide stay null; synth_core_render then renders through its
    // scratch buffers and writes only the channels that are present.
    float* left = nullptr;
    float* right = nullptr;
    if (p->audio_outputs_count > 0 && p->audio_outputs && p->audio_outputs[0].data32) {
        const clap_audio_buffer_t& out = p->audio_outputs[0];
        if (out.channel_count > 0) left = out.data32[0];
        if (out.channel_count > 1) right = out.data32[1];
    }
    synth_core_render(&s->core, left, right, frames);
    // Roughly every half second of audio, the host is asked for a main-thread callback; it arrives
    // as on_main_thread, which checks the song file for changes.
    if (synth_core_poll_due(&s->core, frames) && s->host && s->host->request_callback)
        s->host->request_callback(s->host);
    return CLAP_PROCESS_CONTINUE;
}

// --- lifecycle -------------------------------------------------------------------

bool init(const clap_plugin_t* plugin) {
    ClapSynth* s = self(plugin);
    // The built-in game song is published here, so a fresh instance plays something before any
    // state or file is loaded.
    const bool ok = synth_core_init(&s->core);
    log_status(s);
    return ok;
}

void destroy(const clap_plugin_t* plugin) {
    ClapSynth* s = self(plugin);
    // The core is freed, destroying any synthesizer, before the instance that owns it.
    synth_core_free(&s->core);
    delete s;
}

bool activate(const clap_plugin_t* plugin, double rate, uint32_t, uint32_t) {
    ClapSynth* s = self(plugin);
    // Unlike log_status, a failed activation is printed every time, even when the text is the
    // same.
    if (synth_core_activate(&s->core, rate)) return true;
    std::fprintf(stderr, "vaulted-synth: %s\n", s->core.status.c_str());
    return false;
}

void deactivate(const clap_plugin_t* plugin) {
    synth_core_deactivate(&self(plugin)->core);
}

// There is nothing to start or stop here: activate and deactivate hold the synthesizer's whole
// lifetime.
bool start_processing(const clap_plugin_t*) {
    return true;
}

void stop_processing(const clap_plugin_t*) {}

// Silence and a fresh start with the current song.
void reset(const clap_plugin_t* plugin) {
    ClapSynth* s = self(plugin);
    // Does nothing while the plugin is not activated.
    if (s->core.synth) vaulted_synth_reset(s->core.synth);
}

const void* get_extension(const clap_plugin_t*, const char* id) {
    // Four extensions are offered; for any other id, null tells the host it is unsupported.
    if (!std::strcmp(id, CLAP_EXT_AUDIO_PORTS)) return &kAudioPorts;
    if (!std::strcmp(id, CLAP_EXT_NOTE_PORTS)) return &kNotePorts;
    if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &kParams;
    if (!std::strcmp(id, CLAP_EXT_STATE)) return &kState;
    return nullptr;
}

void on_main_thread(const clap_plugin_t* plugin) {
    ClapSynth* s = self(plugin);
    // synth_core_idle frees songs the audio thread has let go of and reloads the chosen file when
    // its stamp has changed; it returns true only on a successful reload.
    if (synth_core_idle(&s->core))
        std::fprintf(stderr, "vaulted-synth: reloaded %s\n", s->core.path.c_str());
    else
        log_status(s);
}

// Null-terminated, as the descriptor's feature list must be.
const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SYNTHESIZER,
                           CLAP_PLUGIN_FEATURE_STEREO, nullptr};

// Fields in descriptor order: version, id, name, vendor, then empty url, manual and support
// fields, version, description and features.
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_INIT,
    kPluginId,
    "vaulted synth",
    "vaulted",
    "",
    "",
    "",
    VAULTED_VERSION,
    "The vaulted game's synthesizer and speech voice",
    kFeatures,
};

// --- factory and entry -----------------------------------------------------------

uint32_t factory_count(const clap_plugin_factory_t*) {
    return 1;
}

const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t*, uint32_t index) {
    // This library holds one plugin, so only index 0 exists.
    return index == 0 ? &kDescriptor : nullptr;
}

const clap_plugin_t* factory_create(const clap_plugin_factory_t*, const clap_host_t* host,
                                    const char* id) {
    // A missing host, a mismatched id or an incompatible CLAP version creates nothing.
    if (!host || !id || std::strcmp(id, kPluginId) != 0 ||
        !clap_version_is_compatible(host->clap_version))
        return nullptr;
    // With nothrow, a failed allocation returns null to the host instead of throwing across the C
    // interface.
    auto* s = new (std::nothrow) ClapSynth();
    if (!s) return nullptr;
    s->host = host;
    // Follows the order of clap_plugin_t: descriptor, plugin_data, then the callbacks from init to
    // on_main_thread.
    s->plugin = {
        &kDescriptor,    s,     init,    destroy,       activate,      deactivate, start_processing,
        stop_processing, reset, process, get_extension, on_main_thread};
    return &s->plugin;
}

const clap_plugin_factory_t kFactory = {factory_count, factory_descriptor, factory_create};

// There is no library-wide state to set up, because all state lives in instances.
bool entry_init(const char*) {
    return true;
}

void entry_deinit() {}

const void* entry_get_factory(const char* id) {
    // The only factory offered is the plugin factory.
    return id && !std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) ? &kFactory : nullptr;
}

}  // namespace

// The symbol the host looks up in the library.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entry_init,
                                                               entry_deinit, entry_get_factory};
