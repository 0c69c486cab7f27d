// The instrument every plugin format wraps: the synthesizer library with the
// song choice, the project state, the "Instrument" and volume parameters and
// the hand-over of songs between the host's main thread and its audio thread.
//
// Threads: the main-thread functions load and compile songs, watch the
// chosen file and free songs the audio thread has let go of. The audio-thread
// functions (synth_core_begin, _midi, _set_param, _render) allocate nothing,
// take no lock and never block; songs pass between the two through atomic
// slots. synth_core_activate and _deactivate run while no audio runs.
#ifndef VAULTED_PLUGIN_CORE_SYNTH_CORE_H
#define VAULTED_PLUGIN_CORE_SYNTH_CORE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vaulted/synth.h"

// Parameters, by id.
constexpr std::uint32_t kCoreParamInstrument = 0;  // 0: follow MIDI channels, 1..15: that channel
constexpr std::uint32_t kCoreParamVolume = 1;      // linear gain
constexpr std::uint32_t kCoreParamCount = 2;
constexpr std::uint32_t kCoreInstruments = 15;  // channel 16 stays the speech voice
constexpr float kCoreVolumeMax = 2.0f;

constexpr int kCoreRetiredSlots = 8;
constexpr std::uint32_t kCoreScratchFrames = 256;

// The chosen file's state as last seen: a rewrite changes one of these.
struct CoreFileStamp {
    bool exists;
    std::int64_t seconds;
    std::int64_t nanoseconds;
    std::int64_t size;
    std::uint64_t inode;

    bool operator==(const CoreFileStamp&) const = default;
};

struct SynthCore {
    // Audio thread (and activate/deactivate).
    vaulted_synth* synth = nullptr;
    vaulted_synth_song* playing = nullptr;  // the song sounding now
    std::uint32_t rate = 0;
    std::uint32_t applied_instrument = 0;  // the Instrument value the queued MIDI follows
    std::uint32_t since_poll = 0;
    float scratch[2][kCoreScratchFrames] = {};

    // Between the threads.
    std::atomic<vaulted_synth_song*> incoming{nullptr};  // published by main, taken by audio
    std::atomic<vaulted_synth_song*> retired[kCoreRetiredSlots] = {};  // let go of by audio
    std::atomic<std::uint32_t> instrument{0};
    std::atomic<float> volume{1.0f};

    // Main thread.
    vaulted_synth_song* latest = nullptr;  // the newest song accepted (what state saves)
    std::string path;                      // the chosen file ("": none)
    CoreFileStamp stamp{};
    std::string status;  // why the chosen file did not load ("" when it did)
};

// Main thread: the game's song as the first song. False (with the library's
// message in core->status) when even that fails.
bool synth_core_init(SynthCore* core);
void synth_core_free(SynthCore* core);

// Whole rates from VAULTED_SYNTH_MIN_RATE to VAULTED_SYNTH_MAX_RATE run;
// anything else is refused with the reason in core->status.
bool synth_core_activate(SynthCore* core, double rate);
void synth_core_deactivate(SynthCore* core);

// Main thread: compiles or reads path and, when it loads, plays it from the
// audio thread's next block. A file that does not load leaves the previous
// song playing, with the reason (a source error's line and column) in
// core->status; it is watched all the same, so its next version is tried.
bool synth_core_choose_file(SynthCore* core, const std::string& path);

// Main thread: frees songs the audio thread let go of and reloads the chosen
// file when it changed. True when a new version was loaded.
bool synth_core_idle(SynthCore* core);

// Main thread: the project state (the song's blob, its path and the
// parameters), and its restoring. A state whose song does not read falls
// back to its path; false when neither gives a song (nothing changes then).
std::vector<std::uint8_t> synth_core_save(const SynthCore* core);
bool synth_core_load(SynthCore* core, const std::uint8_t* data, std::size_t size);

// Audio thread, in this order for each block: begin, MIDI and parameter
// changes at ascending frames below frames, render.
void synth_core_begin(SynthCore* core);
// One MIDI message (status byte first); anything but a whole channel
// message is skipped.
void synth_core_midi(SynthCore* core, std::uint32_t frame, const std::uint8_t* bytes,
                     std::size_t size);
// False for an unknown id; values are clamped into the parameter's range.
bool synth_core_set_param(SynthCore* core, std::uint32_t id, double value, std::uint32_t frame);
double synth_core_param(const SynthCore* core, std::uint32_t id);
// Either output may be null (rendered through scratch then).
void synth_core_render(SynthCore* core, float* left, float* right, std::uint32_t frames);
// Whether half a second of audio passed since the last poll (then the
// format asks its host for a main-thread call to synth_core_idle).
bool synth_core_poll_due(SynthCore* core, std::uint32_t frames);

#endif
