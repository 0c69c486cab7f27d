// Named-parameter builder for patch maps and global parameter records.
#include "tests/support/patch_builder.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

const char* const kOscFields[] = {"mode", "ring", "transpose", "detune", "colour", "volume"};
const char* const kFilterFields[] = {"mode", "cutoff", "resonance"};
const char* const kDistFields[] = {"mode", "gain", "a", "b"};
const char* const kEnvFields[] = {"attack",       "decay",   "sustain",
                                  "sustain_rate", "release", "volume"};
const char* const kLfoFields[] = {"shape", "key_sync", "one_shot", "rate",
                                  "phase", "polarity", "amplitude"};
const char* const kDelayFields[] = {"amount", "feedback", "left", "right",
                                    "rate",   "depth",    "phase"};
const char* const kCompFields[] = {"mode",  "stereo", "auto_gain", "lookahead", "threshold",
                                   "ratio", "attack", "release",   "gain"};
const char* const kChannelSingles[] = {"volume",     "aux_a_receive", "aux_b_receive",
                                       "aux_a_send", "aux_b_send",    "reverb_send",
                                       "delay_send", "fx_order",      "boost"};
const char* const kReverbFields[] = {"time", "damping", "low_cut", "volume"};

template <std::size_t N>
bool find_field(const std::string& name, const std::string& prefix, const char* const (&fields)[N],
                std::uint32_t base, std::uint32_t* index) {
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rest = name.substr(prefix.size());
    for (std::size_t i = 0; i < N; ++i) {
        if (rest == fields[i]) {
            *index = base + static_cast<std::uint32_t>(i);
            return true;
        }
    }
    return false;
}

bool patch_index(const std::string& name, std::uint32_t* index) {
    if (name == "pan") return *index = kVoicePan, true;
    if (name == "transpose") return *index = kVoiceTranspose, true;
    if (name == "routing") return *index = kVoiceRouting, true;
    if (name == "balance") return *index = kVoiceBalance, true;
    if (name == "key_sync") return *index = kVoiceKeySync, true;
    const std::uint32_t osc[] = {kVoiceOsc1, kVoiceOsc2, kVoiceOsc3};
    for (int i = 0; i < 3; ++i) {
        if (find_field(name, "osc" + std::to_string(i + 1) + ".", kOscFields, osc[i], index))
            return true;
    }
    const std::uint32_t filter[] = {kVoiceFilter1, kVoiceFilter2};
    const std::uint32_t env[] = {kVoiceEnv1, kVoiceEnv2};
    const std::uint32_t lfo[] = {kVoiceLfo1, kVoiceLfo2};
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i + 1) + ".";
        if (find_field(name, "filter" + n, kFilterFields, filter[i], index)) return true;
        if (find_field(name, "env" + n, kEnvFields, env[i], index)) return true;
        if (find_field(name, "lfo" + n, kLfoFields, lfo[i], index)) return true;
    }
    if (find_field(name, "dist.", kDistFields, kVoiceDist, index)) return true;
    const std::uint32_t ch = kModChannelBase;
    if (find_field(name, "", kChannelSingles, ch, index)) return true;
    if (find_field(name, "channel.dist.", kDistFields, ch + kChannelDist, index)) return true;
    if (find_field(name, "chorus.", kDelayFields, ch + kChannelChorus, index)) return true;
    if (find_field(name, "comp.", kCompFields, ch + kChannelComp, index)) return true;
    return false;
}

std::uint8_t checked_byte(const char* name, int value) {
    if (value < 0 || value > 255)
        throw std::invalid_argument(std::string("value out of byte range for ") + name);
    return static_cast<std::uint8_t>(value);
}

std::uint8_t source_index(const char* source) {
    const std::string s = source;
    if (s == "velocity") return kModVelocity;
    if (s.size() == 3 && s.compare(0, 2, "cc") == 0 && s[2] >= '1' && s[2] <= '7')
        return static_cast<std::uint8_t>(s[2] - '0');
    if (s == "env1") return kModEnv1;
    if (s == "env2") return kModEnv2;
    if (s == "lfo1") return kModLfo1;
    if (s == "lfo2") return kModLfo2;
    if (s == "key") return kModKey;
    throw std::invalid_argument("unknown modulation source " + s);
}

void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::uint32_t patch_param_index(const char* name) {
    std::uint32_t index = 0;
    if (!patch_index(name, &index))
        throw std::invalid_argument(std::string("unknown patch parameter ") + name);
    return index;
}

void patch_set(PatchSpec& spec, const char* name, int value) {
    if (std::strcmp(name, "polyphony") == 0) {
        spec.polyphony = checked_byte(name, value);
        return;
    }
    spec.params[patch_param_index(name)] = checked_byte(name, value);
}

PatchSpec patch_spec(std::initializer_list<NamedValue> values) {
    PatchSpec spec{};
    spec.polyphony = 16;
    for (NamedValue d : {
             NamedValue{"pan", 64},
             {"transpose", 64},
             {"osc1.transpose", 64},
             {"osc1.detune", 64},
             {"osc1.colour", 64},
             {"osc2.transpose", 64},
             {"osc2.detune", 64},
             {"osc2.colour", 64},
             {"osc3.transpose", 64},
             {"osc3.detune", 64},
             {"osc3.colour", 64},
             {"filter1.cutoff", 127},
             {"filter2.cutoff", 127},
             {"balance", 64},
             {"dist.gain", 32},
             {"dist.a", 64},
             {"dist.b", 64},
             {"env1.sustain", 127},
             {"env1.sustain_rate", 64},
             {"env1.volume", 127},
             {"env2.sustain", 127},
             {"env2.sustain_rate", 64},
             {"lfo1.rate", 64},
             {"lfo2.rate", 64},
             {"volume", 127},
             {"channel.dist.gain", 32},
             {"channel.dist.a", 64},
             {"channel.dist.b", 64},
             {"chorus.amount", 64},
             {"chorus.feedback", 64},
             {"chorus.phase", 64},
             {"comp.threshold", 64},
             {"comp.gain", 64},
         }) {
        patch_set(spec, d.name, d.value);
    }
    for (NamedValue v : values) patch_set(spec, v.name, v.value);
    return spec;
}

void patch_mod(PatchSpec& spec, const char* source, int amount, const char* destination) {
    spec.mods.push_back(ModEntry{source_index(source), checked_byte("amount", amount),
                                 static_cast<std::uint8_t>(patch_param_index(destination))});
}

void patch_mod_raw(PatchSpec& spec, int source, int amount, int destination) {
    spec.mods.push_back(ModEntry{checked_byte("source", source), checked_byte("amount", amount),
                                 checked_byte("destination", destination)});
}

std::vector<std::uint8_t> patch_map_build(const std::vector<PatchSpec>& patches) {
    std::vector<std::uint8_t> map(4 * patches.size());
    for (std::size_t p = 0; p < patches.size(); ++p) {
        const PatchSpec& spec = patches[p];
        if (spec.mods.size() > 255) throw std::invalid_argument("more than 255 modulation entries");
        put_u32(map, 4 * p, static_cast<std::uint32_t>(map.size()));
        map.insert(map.end(), spec.params, spec.params + kModDestinationEnd);
        map.push_back(spec.polyphony);
        map.push_back(static_cast<std::uint8_t>(spec.mods.size()));
        for (const ModEntry& m : spec.mods) {
            map.push_back(m.source);
            map.push_back(m.amount);
            map.push_back(m.destination);
        }
    }
    return map;
}

GlobalParams globals_build(std::initializer_list<NamedValue> values) {
    GlobalParams g{};
    auto set = [&g](const char* name, int value) {
        const std::string n = name;
        std::uint32_t index = 0;
        if (n == "low_cut") {
            index = kGlobalLowCut;
        } else if (n == "high_cut") {
            index = kGlobalHighCut;
        } else if (!find_field(n, "reverb.", kReverbFields, kGlobalReverb, &index) &&
                   !find_field(n, "delay.", kDelayFields, kGlobalDelay, &index) &&
                   !find_field(n, "comp.", kCompFields, kGlobalComp, &index)) {
            throw std::invalid_argument("unknown global parameter " + n);
        }
        g.v[index] = checked_byte(name, value);
    };
    for (NamedValue d : {NamedValue{"reverb.time", 63},
                         {"reverb.damping", 64},
                         {"delay.amount", 64},
                         {"delay.feedback", 64},
                         {"delay.phase", 64},
                         {"high_cut", 127},
                         {"comp.threshold", 64},
                         {"comp.gain", 64}}) {
        set(d.name, d.value);
    }
    for (NamedValue v : values) set(v.name, v.value);
    return g;
}
