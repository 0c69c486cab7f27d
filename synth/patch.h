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

// ---------------------------------------------------------------------------
// Sizes

constexpr std::uint32_t kVoiceParamCount = 59;    // patch bytes 0..58
constexpr std::uint32_t kChannelParamCount = 29;  // patch bytes 59..87
constexpr std::uint32_t kGlobalParamCount = 22;   // bytes of a GlobalParams record
constexpr std::uint32_t kPatchHeaderSize = 90;    // a patch without modulation entries
constexpr std::uint32_t kModEntrySize = 3;
constexpr std::uint32_t kMaxPolyphony = 64;  // the engine's voice count

// ---------------------------------------------------------------------------
// Patch: 90 + 3·N bytes

struct ModEntry {
    std::uint8_t source;       // 0 velocity, 1..7 controllers, 8..11 env1, env2, lfo1, lfo2,
                               // 12 and above key: 2·(note − 48)
    std::uint8_t amount;       // factor (amount − 64)/64
    std::uint8_t destination;  // 0..58 voice, 59..87 channel parameter − 59, 88+ ignored
};

struct Patch {
    std::uint8_t voice[kVoiceParamCount];      // offset 0: base of VoiceParams
    std::uint8_t channel[kChannelParamCount];  // offset 59: base of ChannelParams
    std::uint8_t polyphony;                    // offset 88: voices before self-stealing, 1..64
    std::uint8_t mod_count;                    // offset 89: N
    // offset 90: N ModEntry records follow
};

static_assert(sizeof(ModEntry) == kModEntrySize && alignof(ModEntry) == 1);
static_assert(sizeof(Patch) == kPatchHeaderSize && alignof(Patch) == 1);
static_assert(offsetof(Patch, channel) == 59);
static_assert(offsetof(Patch, polyphony) == 88);
static_assert(offsetof(Patch, mod_count) == 89);

// Per-block parameter vectors, rebuilt from a patch through its modulation entries.
struct VoiceParams {
    float v[kVoiceParamCount];
};
struct ChannelParams {
    float v[kChannelParamCount];
};

// The song-wide record as stored in the song (22 bytes used).
struct GlobalParams {
    std::uint8_t v[kGlobalParamCount];
};
static_assert(sizeof(GlobalParams) == kGlobalParamCount);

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
constexpr std::uint32_t kModChannelBase = kVoiceParamCount;                          // 59
constexpr std::uint32_t kModDestinationEnd = kVoiceParamCount + kChannelParamCount;  // 88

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
                                             kPatchHeaderSize);
}

inline std::uint32_t patch_size(const Patch* patch) {
    return kPatchHeaderSize + kModEntrySize * patch->mod_count;
}

// ---------------------------------------------------------------------------
// Validation of untrusted records. Each returns true when the record is sound;
// otherwise it writes a one-line reason (no trailing newline) into message.

// A patch map of size bytes: at least one program, an offset table of whole
// u32 entries, every patch and its modulation entries inside the map, every
// parameter byte 0..127, polyphony 1..64.
inline bool patch_map_check(const std::uint8_t* map, std::uint32_t size, char* message,
                            std::size_t message_size) {
    auto fail = [&](const char* format, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        if (message && message_size) std::snprintf(message, message_size, format, a, b, c);
        return false;
    };
    if (!map || size < 4) return fail("patch map of %u bytes is too short", size, 0, 0);
    const std::uint32_t table = patch_read_u32(map);
    if (table == 0 || table % 4 != 0 || table > size)
        return fail("patch map offset table size %u is not a multiple of 4 within %u bytes", table,
                    size, 0);
    for (std::uint32_t p = 0; p < table / 4; ++p) {
        const std::uint32_t at = patch_read_u32(map + 4 * p);
        if (at < table || at > size || size - at < kPatchHeaderSize)
            return fail("program %u: patch offset %u outside the %u-byte map", p, at, size);
        const Patch* patch = reinterpret_cast<const Patch*>(map + at);
        if (size - at < patch_size(patch))
            return fail("program %u: %u modulation entries run past the %u-byte map", p,
                        patch->mod_count, size);
        for (std::uint32_t i = 0; i < kModDestinationEnd; ++i) {
            if (map[at + i] > 127)
                return fail("program %u: parameter %u is %u, above 127", p, i, map[at + i]);
        }
        if (patch->polyphony < 1 || patch->polyphony > kMaxPolyphony)
            return fail("program %u: polyphony %u is outside 1..%u", p, patch->polyphony,
                        kMaxPolyphony);
    }
    return true;
}

// A GlobalParams record: every byte 0..127.
inline bool global_params_check(const std::uint8_t* globals, char* message,
                                std::size_t message_size) {
    for (std::uint32_t i = 0; i < kGlobalParamCount; ++i) {
        if (globals[i] > 127) {
            if (message && message_size)
                std::snprintf(message, message_size, "global parameter %u is %u, above 127", i,
                              globals[i]);
            return false;
        }
    }
    return true;
}
