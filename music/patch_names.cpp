#include "music/patch_names.h"

#include "synth/patch.h"

namespace {

// Patch bytes in order: voice 0..58, then channel 59..87.
constexpr const char* kPatchNames[PATCH_PARAM_NAMES] = {
    "pan",
    "transpose",
    "osc1.mode",
    "osc1.ring",
    "osc1.transpose",
    "osc1.detune",
    "osc1.colour",
    "osc1.volume",
    "osc2.mode",
    "osc2.ring",
    "osc2.transpose",
    "osc2.detune",
    "osc2.colour",
    "osc2.volume",
    "osc3.mode",
    "osc3.ring",
    "osc3.transpose",
    "osc3.detune",
    "osc3.colour",
    "osc3.volume",
    "filter1.mode",
    "filter1.cutoff",
    "filter1.resonance",
    "filter2.mode",
    "filter2.cutoff",
    "filter2.resonance",
    "routing",
    "balance",
    "dist.mode",
    "dist.gain",
    "dist.a",
    "dist.b",
    "env1.attack",
    "env1.decay",
    "env1.sustain",
    "env1.sustain_rate",
    "env1.release",
    "env1.volume",
    "env2.attack",
    "env2.decay",
    "env2.sustain",
    "env2.sustain_rate",
    "env2.release",
    "env2.volume",
    "lfo1.shape",
    "lfo1.key_sync",
    "lfo1.one_shot",
    "lfo1.rate",
    "lfo1.phase",
    "lfo1.polarity",
    "lfo1.amplitude",
    "lfo2.shape",
    "lfo2.key_sync",
    "lfo2.one_shot",
    "lfo2.rate",
    "lfo2.phase",
    "lfo2.polarity",
    "lfo2.amplitude",
    "note_start",
    "volume",
    "aux_a_receive",
    "aux_b_receive",
    "aux_a_send",
    "aux_b_send",
    "reverb_send",
    "delay_send",
    "fx_order",
    "boost",
    "channel_dist.mode",
    "channel_dist.gain",
    "channel_dist.a",
    "channel_dist.b",
    "chorus.amount",
    "chorus.feedback",
    "chorus.left",
    "chorus.right",
    "chorus.rate",
    "chorus.depth",
    "chorus.phase",
    "comp.mode",
    "comp.stereo",
    "comp.auto_gain",
    "comp.lookahead",
    "comp.threshold",
    "comp.ratio",
    "comp.attack",
    "comp.release",
    "comp.gain",
};

constexpr const char* kGlobalNames[GLOBAL_PARAM_NAMES] = {
    "reverb.time",    "reverb.damping", "reverb.low_cut", "reverb.volume", "delay.amount",
    "delay.feedback", "delay.left",     "delay.right",    "delay.rate",    "delay.depth",
    "delay.phase",    "low_cut",        "high_cut",       "comp.mode",     "comp.stereo",
    "comp.auto_gain", "comp.lookahead", "comp.threshold", "comp.ratio",    "comp.attack",
    "comp.release",   "comp.gain",
};

constexpr const char* kSourceNames[MOD_SOURCE_NAMES] = {
    "velocity", "cc1",  "cc2",  "cc3",  "cc4",  "cc5", "cc6",
    "cc7",      "env1", "env2", "lfo1", "lfo2", "key",
};

// The tables follow the record layouts; these pin the group starts.
static_assert(PATCH_PARAM_NAMES == PATCH_MOD_DESTINATION_END);
static_assert(GLOBAL_PARAM_NAMES == PATCH_GLOBAL_PARAM_COUNT);
static_assert(MOD_SOURCE_NAMES == kModKey + 1);
constexpr bool starts(const char* name, const char* prefix) {
    while (*prefix) {
        if (*name++ != *prefix++) return false;
    }
    return true;
}
static_assert(starts(kPatchNames[kVoiceOsc2], "osc2.mode"));
static_assert(starts(kPatchNames[kVoiceFilter1], "filter1.mode"));
static_assert(starts(kPatchNames[kVoiceDist], "dist.mode"));
static_assert(starts(kPatchNames[kVoiceEnv1], "env1.attack"));
static_assert(starts(kPatchNames[kVoiceLfo2], "lfo2.shape"));
static_assert(starts(kPatchNames[kVoiceKeySync], "note_start"));
static_assert(starts(kPatchNames[PATCH_MOD_CHANNEL_BASE + kChannelDist], "channel_dist.mode"));
static_assert(starts(kPatchNames[PATCH_MOD_CHANNEL_BASE + kChannelChorus], "chorus.amount"));
static_assert(starts(kPatchNames[PATCH_MOD_CHANNEL_BASE + kChannelComp], "comp.mode"));
static_assert(starts(kGlobalNames[kGlobalDelay], "delay.amount"));
static_assert(starts(kGlobalNames[kGlobalHighCut], "high_cut"));
static_assert(starts(kGlobalNames[kGlobalComp], "comp.mode"));
static_assert(starts(kSourceNames[kModEnv1], "env1"));

template <std::uint32_t N>
bool find(const char* const (&table)[N], std::string_view name, std::uint32_t* index) {
    for (std::uint32_t i = 0; i < N; ++i) {
        if (name == table[i]) {
            *index = i;
            return true;
        }
    }
    return false;
}

}  // namespace

const char* patch_param_name(std::uint32_t index) {
    return index < PATCH_PARAM_NAMES ? kPatchNames[index] : nullptr;
}

const char* global_param_name(std::uint32_t index) {
    return index < GLOBAL_PARAM_NAMES ? kGlobalNames[index] : nullptr;
}

const char* mod_source_name(std::uint32_t source) {
    return source < MOD_SOURCE_NAMES ? kSourceNames[source] : nullptr;
}

bool patch_param_find(std::string_view name, std::uint32_t* index) {
    return find(kPatchNames, name, index);
}

bool global_param_find(std::string_view name, std::uint32_t* index) {
    return find(kGlobalNames, name, index);
}

bool mod_source_find(std::string_view name, std::uint32_t* source) {
    return find(kSourceNames, name, source);
}
