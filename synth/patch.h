// Byte layouts of the synthesizer's sound records: the patch map with its
// patches and modulation entries, and the song-wide global parameters.
//
// A patch map starts with P little-endian u32 offsets (entry p: the start of
// program p's patch, counted from the start of the map); P is not stored, the
// table ends where the first patch begins. Every parameter byte is 0..127;
// after modulation a parameter is a float 0..128.
//
// Header-only so that the song reader can validate a map without linking the
// engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "synth/synth_limits.h"

// ---------------------------------------------------------------------------
// Sizes

constexpr std::uint32_t PATCH_VOICE_PARAM_COUNT = 59;    // patch bytes 0..58
constexpr std::uint32_t PATCH_CHANNEL_PARAM_COUNT = 29;  // patch bytes 59..87
constexpr std::uint32_t PATCH_GLOBAL_PARAM_COUNT = 22;   // bytes of a GlobalParams record
constexpr std::uint32_t PATCH_HEADER_SIZE = 90;          // a patch without modulation entries
constexpr std::uint32_t PATCH_MOD_ENTRY_SIZE = 3;

// ---------------------------------------------------------------------------
// Patch: 90 + 3·N bytes

struct ModEntry {
    std::uint8_t source;       // 0 velocity, 1..7 controllers, 8..11 env1, env2, lfo1, lfo2,
                               // 12 and above key: 2·(note − 48)
    std::uint8_t amount;       // factor (amount − 64)/64
    std::uint8_t destination;  // 0..58 voice, 59..87 channel parameter − 59, 88+ ignored
};

struct Patch {
    std::uint8_t voice[PATCH_VOICE_PARAM_COUNT];      // offset 0: base of VoiceParams
    std::uint8_t channel[PATCH_CHANNEL_PARAM_COUNT];  // offset 59: base of ChannelParams
    std::uint8_t polyphony;  // offset 88: voices before self-stealing, 1..64
    std::uint8_t mod_count;  // offset 89: N
    // offset 90: N ModEntry records follow
};

static_assert(sizeof(ModEntry) == PATCH_MOD_ENTRY_SIZE && alignof(ModEntry) == 1);
static_assert(sizeof(Patch) == PATCH_HEADER_SIZE && alignof(Patch) == 1);
static_assert(offsetof(Patch, channel) == 59);
static_assert(offsetof(Patch, polyphony) == 88);
static_assert(offsetof(Patch, mod_count) == 89);

// Per-block parameter vectors, rebuilt from a patch through its modulation entries.
struct VoiceParams {
    float v[PATCH_VOICE_PARAM_COUNT];
};
struct ChannelParams {
    float v[PATCH_CHANNEL_PARAM_COUNT];
};

// The song-wide record as stored in the song (22 bytes used).
struct GlobalParams {
    std::uint8_t v[PATCH_GLOBAL_PARAM_COUNT];
};
static_assert(sizeof(GlobalParams) == PATCH_GLOBAL_PARAM_COUNT);

// ---------------------------------------------------------------------------
// Parameter indices

// VoiceParams (and patch bytes 0..58).
enum VoiceParam : std::uint32_t {
    kVoicePan = 0,
    kVoiceTranspose = 1,
    kVoiceOsc1 = 2,  // 6 each: mode, ring, transpose, detune, colour, volume
    kVoiceOsc2 = 8,
    kVoiceOsc3 = 14,
    kVoiceFilter1 = 20,  // 3 each: mode, cutoff, resonance
    kVoiceFilter2 = 23,
    kVoiceRouting = 26,  // 0 single, 2 parallel, other serial
    kVoiceBalance = 27,  // parallel routing balance
    kVoiceDist = 28,     // 4: mode, input gain, A, B
    kVoiceEnv1 = 32,     // 6 each: attack, decay, sustain level, sustain rate, release, volume
    kVoiceEnv2 = 38,
    kVoiceLfo1 = 44,  // 7 each: shape, key sync, one-shot, rate, phase, polarity, amplitude
    kVoiceLfo2 = 51,
    kVoiceKeySync = 58,  // note-start mode 0, 1, 2
};

// ChannelParams (patch byte 59 + index).
enum ChannelParam : std::uint32_t {
    kChannelVolume = 0,
    kChannelAuxAReceive = 1,
    kChannelAuxBReceive = 2,
    kChannelAuxASend = 3,
    kChannelAuxBSend = 4,
    kChannelReverbSend = 5,
    kChannelDelaySend = 6,
    kChannelFxOrder = 7,  // 0 distortion first, otherwise chorus first
    kChannelBoost = 8,
    kChannelDist = 9,     // 4, as the voice distortion
    kChannelChorus = 13,  // 7: amount, feedback, left, right, rate, depth, phase
    kChannelComp = 20,    // 9: mode, stereo, auto gain, lookahead, threshold, ratio,
                          //    attack, release, output gain
};

// GlobalParams.
enum GlobalParam : std::uint32_t {
    kGlobalReverb = 0,  // 4: time, damping, low cut, volume
    kGlobalDelay = 4,   // 7, as the chorus
    kGlobalLowCut = 11,
    kGlobalHighCut = 12,
    kGlobalComp = 13,  // 9, as the channel compressor
};

// ModEntry sources and destinations.
enum ModSource : std::uint32_t {
    kModVelocity = 0,
    kModController1 = 1,  // 1..7: controller 1..7
    kModEnv1 = 8,
    kModEnv2 = 9,
    kModLfo1 = 10,
    kModLfo2 = 11,
    kModKey = 12,  // and every value above
};
constexpr std::uint32_t PATCH_MOD_CHANNEL_BASE = PATCH_VOICE_PARAM_COUNT;  // 59
constexpr std::uint32_t PATCH_MOD_DESTINATION_END =
    PATCH_VOICE_PARAM_COUNT + PATCH_CHANNEL_PARAM_COUNT;  // 88

// ---------------------------------------------------------------------------
// Lookup (no checks beyond the program count: the map is trusted once checked)

inline std::uint32_t patch_read_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Number of programs in a map: its first offset / 4; 0 for no map.
inline std::uint32_t patch_count(const std::uint8_t* map) {
    return map ? patch_read_u32(map) / 4 : 0;
}

// The patch of a program, or null when the map has no such program.
inline const Patch* patch_lookup(const std::uint8_t* map, std::uint32_t program) {
    if (program >= patch_count(map)) return nullptr;
    return reinterpret_cast<const Patch*>(map + patch_read_u32(map + 4 * program));
}

inline const ModEntry* patch_mods(const Patch* patch) {
    return reinterpret_cast<const ModEntry*>(reinterpret_cast<const std::uint8_t*>(patch) +
                                             PATCH_HEADER_SIZE);
}

inline std::uint32_t patch_size(const Patch* patch) {
    return PATCH_HEADER_SIZE + PATCH_MOD_ENTRY_SIZE * patch->mod_count;
}

// ---------------------------------------------------------------------------
// Validation of untrusted records. Each returns true when the record is sound;
// otherwise it writes a one-line reason (no trailing newline) into message.

// What is wrong with a patch map, in the order the checks run: first the
// structure of every program (offset table, record bounds, polyphony), then
// every parameter byte. The song reader maps these onto its own errors.
enum class PatchMapError : std::uint32_t {
    kNone,
    kTooShort,        // fewer than 4 bytes
    kTableMalformed,  // first offset 0, not a multiple of 4, or past the map
    kOutsideMap,      // a patch offset into the table or at/after the map's end
    kPastMap,         // a patch's 90 fixed bytes run past the map
    kModsPastMap,     // its modulation entries run past the map
    kPolyphony,       // polyphony outside 1..SYNTH_VOICES
    kParameterRange,  // a parameter byte above 127
};

// The first fault found: which program, and the offending offset, count or
// byte (with the parameter's index for kParameterRange).
struct PatchMapFault {
    PatchMapError error;
    std::uint32_t program;
    std::uint32_t value;
    std::uint32_t parameter;
};

// The one validator of untrusted patch maps: at least one program, an offset
// table of whole u32 entries, every patch and its modulation entries inside
// the map, polyphony 1..SYNTH_VOICES, every parameter byte 0..127.
inline PatchMapFault patch_map_validate(const std::uint8_t* map, std::uint32_t size) {
    if (!map || size < 4) return {PatchMapError::kTooShort, 0, size, 0};
    const std::uint32_t table = patch_read_u32(map);
    if (table == 0 || table % 4 != 0 || table > size)
        return {PatchMapError::kTableMalformed, 0, table, 0};
    for (std::uint32_t p = 0; p < table / 4; ++p) {
        const std::uint32_t at = patch_read_u32(map + 4 * p);
        if (at < table || at >= size) return {PatchMapError::kOutsideMap, p, at, 0};
        if (size - at < PATCH_HEADER_SIZE) return {PatchMapError::kPastMap, p, at, 0};
        const Patch* patch = reinterpret_cast<const Patch*>(map + at);
        if (size - at < patch_size(patch))
            return {PatchMapError::kModsPastMap, p, patch->mod_count, 0};
        if (patch->polyphony < 1 || patch->polyphony > SYNTH_VOICES)
            return {PatchMapError::kPolyphony, p, patch->polyphony, 0};
    }
    for (std::uint32_t p = 0; p < table / 4; ++p) {
        const std::uint32_t at = patch_read_u32(map + 4 * p);
        for (std::uint32_t i = 0; i < PATCH_MOD_DESTINATION_END; ++i) {
            if (map[at + i] > 127) return {PatchMapError::kParameterRange, p, map[at + i], i};
        }
    }
    return {PatchMapError::kNone, 0, 0, 0};
}

// patch_map_validate with its fault as a one-line reason (no trailing newline)
// in message; true when the map is sound.
inline bool patch_map_check(const std::uint8_t* map, std::uint32_t size, char* message,
                            std::size_t message_size) {
    const PatchMapFault f = patch_map_validate(map, size);
    if (f.error == PatchMapError::kNone) return true;
    if (!message || !message_size) return false;
    const std::uint32_t p = f.program, v = f.value;
    switch (f.error) {
        case PatchMapError::kTooShort:
            std::snprintf(message, message_size, "patch map of %u bytes is too short", size);
            break;
        case PatchMapError::kTableMalformed:
            std::snprintf(message, message_size,
                          "patch map offset table size %u is not a multiple of 4 within %u bytes",
                          v, size);
            break;
        case PatchMapError::kOutsideMap:
        case PatchMapError::kPastMap:
            std::snprintf(message, message_size,
                          "program %u: patch offset %u outside the %u-byte map", p, v, size);
            break;
        case PatchMapError::kModsPastMap:
            std::snprintf(message, message_size,
                          "program %u: %u modulation entries run past the %u-byte map", p, v, size);
            break;
        case PatchMapError::kPolyphony:
            std::snprintf(message, message_size, "program %u: polyphony %u is outside 1..%d", p, v,
                          SYNTH_VOICES);
            break;
        case PatchMapError::kParameterRange:
            std::snprintf(message, message_size, "program %u: parameter %u is %u, above 127", p,
                          f.parameter, v);
            break;
        case PatchMapError::kNone:
            break;
    }
    return false;
}

// A GlobalParams record: every byte 0..127.
inline bool global_params_check(const std::uint8_t* globals, char* message,
                                std::size_t message_size) {
    for (std::uint32_t i = 0; i < PATCH_GLOBAL_PARAM_COUNT; ++i) {
        if (globals[i] > 127) {
            if (message && message_size)
                std::snprintf(message, message_size, "global parameter %u is %u, above 127", i,
                              globals[i]);
            return false;
        }
    }
    return true;
}
