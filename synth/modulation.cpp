#include "synth/modulation.h"

#include <type_traits>

float mod_source_value(const ModSources& sources, std::uint8_t source) {
    switch (source) {
        case kModVelocity:
            return sources.velocity;
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            return static_cast<float>(sources.controllers[source]);
        case kModEnv1:
            return sources.env1;
        case kModEnv2:
            return sources.env2;
        case kModLfo1:
            return sources.lfo1;
        case kModLfo2:
            return sources.lfo2;
        default:
            return static_cast<float>(2 * (sources.note - 48));
    }
}

float mod_clamp(float value) {
    if (!(value > 0.0f)) return 0.0f;  // negative, −0 (and NaN) give +0
    return value > 128.0f ? 128.0f : value;
}

namespace {

// Applies the entries whose destination lies in [first, first + count) onto
// params[destination − first].
void apply_entries(const Patch* patch, const ModSources& sources, std::uint32_t first,
                   std::uint32_t count, float* params) {
    const ModEntry* mods = patch_mods(patch);
    for (std::uint32_t e = 0; e < patch->mod_count; ++e) {
        const ModEntry& m = mods[e];
        const std::uint32_t index = m.destination - first;  // wraps for destinations below first
        if (m.destination < first || index >= count) continue;
        const float amount = static_cast<float>(static_cast<int>(m.amount) - 64) / 64.0f;
        params[index] = mod_clamp(params[index] + mod_source_value(sources, m.source) * amount);
    }
}

// The records are plain runs of floats in patch byte order (standard layout,
// sizes tied to the byte counts in synth/patch.h), so the matrix writes them
// as flat vectors, in place: this runs for every voice and channel every block.
template <class Params>
float* flat(Params* params) {
    static_assert(std::is_standard_layout_v<Params> && alignof(Params) == alignof(float));
    return reinterpret_cast<float*>(params);
}

}  // namespace

void mod_voice_params(const Patch* patch, const ModSources& sources, VoiceParams* out) {
    static_assert(sizeof *out == PATCH_VOICE_PARAM_COUNT * sizeof(float));
    float* v = flat(out);
    for (std::uint32_t i = 0; i < PATCH_VOICE_PARAM_COUNT; ++i) v[i] = patch->voice[i];
    apply_entries(patch, sources, 0, PATCH_VOICE_PARAM_COUNT, v);
}

void mod_channel_params(const Patch* patch, const ModSources& sources, ChannelParams* out) {
    static_assert(sizeof *out == PATCH_CHANNEL_PARAM_COUNT * sizeof(float));
    float* v = flat(out);
    for (std::uint32_t j = 0; j < PATCH_CHANNEL_PARAM_COUNT; ++j) v[j] = patch->channel[j];
    apply_entries(patch, sources, PATCH_MOD_CHANNEL_BASE, PATCH_CHANNEL_PARAM_COUNT, v);
}
