// Byte layouts of the synthesizer's sound records: the patch map with its
// patches and modulation entries, and the song-wide global parameters.
//
// A patch map starts with P little-endian u32 offsets (entry p: the start of
// program p's patch, counted from the start of the map); P is not stored, the
// table ends where the first patch begins. Every parameter byte is 0..127;
// after modulation a parameter is a float 0..128.
//
// The record layouts follow the units' parameter records (VoiceParams,
// ChannelParams, MasterParams); synth/param_table.h names every byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "synth/synth_limits.h"
#include "synth/units/channel.h"
#include "synth/units/compressor.h"
#include "synth/units/moddelay.h"
#include "synth/units/reverb.h"
#include "synth/units/voice.h"

// ---------------------------------------------------------------------------
// The song-wide parameters as numbers 0..127, in GlobalParams byte order.
struct MasterParams {
    ReverbParams reverb;
    ModDelayParams delay;
    float low_cut;   // master low cut: low_coef = ((v + 1)/128)^2
    float high_cut;  // master high cut: high_coef = ((v + 1)/128)^2; 127 turns it off
    CompParams comp;
};

// The master chain's own parameters; its units' groups follow in the table.
inline constexpr ParamField MASTER_PARAM_FIELDS[] = {
    {"low_cut", PARAM_INDEX(MasterParams, low_cut), 127, false,
     "one-pole high-pass coefficient ((v + 1)/128)^2"},
    {"high_cut", PARAM_INDEX(MasterParams, high_cut), 127, false,
     "one-pole low-pass coefficient ((v + 1)/128)^2; 127 off"},
};

// ---------------------------------------------------------------------------
// Sizes

constexpr std::uint32_t PATCH_VOICE_PARAM_COUNT = sizeof(VoiceParams) / sizeof(float);
constexpr std::uint32_t PATCH_CHANNEL_PARAM_COUNT = sizeof(ChannelParams) / sizeof(float);
constexpr std::uint32_t PATCH_GLOBAL_PARAM_COUNT = sizeof(MasterParams) / sizeof(float);
// A patch without modulation entries: the parameters, polyphony and entry count.
constexpr std::uint32_t PATCH_HEADER_SIZE = PATCH_VOICE_PARAM_COUNT + PATCH_CHANNEL_PARAM_COUNT + 2;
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
static_assert(offsetof(Patch, channel) == PATCH_VOICE_PARAM_COUNT);
static_assert(offsetof(Patch, polyphony) == PATCH_VOICE_PARAM_COUNT + PATCH_CHANNEL_PARAM_COUNT);
static_assert(offsetof(Patch, mod_count) == offsetof(Patch, polyphony) + 1);

// The song-wide record as stored in the song (22 bytes used).
struct GlobalParams {
    std::uint8_t v[PATCH_GLOBAL_PARAM_COUNT];
};
static_assert(sizeof(GlobalParams) == PATCH_GLOBAL_PARAM_COUNT);

// ---------------------------------------------------------------------------
// Parameter indices of the groups, from the records (tests and tools build
// patches with them; synth/param_table.h has every parameter by name).

// VoiceParams (and patch bytes 0..58).
constexpr std::uint32_t PATCH_VOICE_PAN = PARAM_INDEX(VoiceParams, pan);
constexpr std::uint32_t PATCH_VOICE_TRANSPOSE = PARAM_INDEX(VoiceParams, transpose);
constexpr std::uint32_t PATCH_VOICE_OSC1 = PARAM_INDEX(VoiceParams, osc[0]);
constexpr std::uint32_t PATCH_VOICE_OSC2 = PARAM_INDEX(VoiceParams, osc[1]);
constexpr std::uint32_t PATCH_VOICE_OSC3 = PARAM_INDEX(VoiceParams, osc[2]);
constexpr std::uint32_t PATCH_VOICE_FILTER1 = PARAM_INDEX(VoiceParams, filter[0]);
constexpr std::uint32_t PATCH_VOICE_FILTER2 = PARAM_INDEX(VoiceParams, filter[1]);
constexpr std::uint32_t PATCH_VOICE_ROUTING = PARAM_INDEX(VoiceParams, routing);
constexpr std::uint32_t PATCH_VOICE_BALANCE = PARAM_INDEX(VoiceParams, balance);
constexpr std::uint32_t PATCH_VOICE_DIST = PARAM_INDEX(VoiceParams, dist);
constexpr std::uint32_t PATCH_VOICE_ENV1 = PARAM_INDEX(VoiceParams, env[0]);
constexpr std::uint32_t PATCH_VOICE_ENV2 = PARAM_INDEX(VoiceParams, env[1]);
constexpr std::uint32_t PATCH_VOICE_LFO1 = PARAM_INDEX(VoiceParams, lfo[0]);
constexpr std::uint32_t PATCH_VOICE_LFO2 = PARAM_INDEX(VoiceParams, lfo[1]);
constexpr std::uint32_t PATCH_VOICE_KEY_SYNC = PARAM_INDEX(VoiceParams, note_start);

// ChannelParams (patch byte PATCH_VOICE_PARAM_COUNT + index).
constexpr std::uint32_t PATCH_CHANNEL_VOLUME = PARAM_INDEX(ChannelParams, volume);
constexpr std::uint32_t PATCH_CHANNEL_AUX_A_RECEIVE = PARAM_INDEX(ChannelParams, aux_a_receive);
constexpr std::uint32_t PATCH_CHANNEL_AUX_B_RECEIVE = PARAM_INDEX(ChannelParams, aux_b_receive);
constexpr std::uint32_t PATCH_CHANNEL_AUX_A_SEND = PARAM_INDEX(ChannelParams, aux_a_send);
constexpr std::uint32_t PATCH_CHANNEL_AUX_B_SEND = PARAM_INDEX(ChannelParams, aux_b_send);
constexpr std::uint32_t PATCH_CHANNEL_REVERB_SEND = PARAM_INDEX(ChannelParams, reverb_send);
constexpr std::uint32_t PATCH_CHANNEL_DELAY_SEND = PARAM_INDEX(ChannelParams, delay_send);
constexpr std::uint32_t PATCH_CHANNEL_FX_ORDER = PARAM_INDEX(ChannelParams, fx_order);
constexpr std::uint32_t PATCH_CHANNEL_BOOST = PARAM_INDEX(ChannelParams, boost);
constexpr std::uint32_t PATCH_CHANNEL_DIST = PARAM_INDEX(ChannelParams, dist);
constexpr std::uint32_t PATCH_CHANNEL_CHORUS = PARAM_INDEX(ChannelParams, chorus);
constexpr std::uint32_t PATCH_CHANNEL_COMP = PARAM_INDEX(ChannelParams, comp);

// GlobalParams.
constexpr std::uint32_t PATCH_GLOBAL_REVERB = PARAM_INDEX(MasterParams, reverb);
constexpr std::uint32_t PATCH_GLOBAL_DELAY = PARAM_INDEX(MasterParams, delay);
constexpr std::uint32_t PATCH_GLOBAL_LOW_CUT = PARAM_INDEX(MasterParams, low_cut);
constexpr std::uint32_t PATCH_GLOBAL_HIGH_CUT = PARAM_INDEX(MasterParams, high_cut);
constexpr std::uint32_t PATCH_GLOBAL_COMP = PARAM_INDEX(MasterParams, comp);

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
