/*
 * Builds PatchDesc and GlobalParams test fixtures from parameter names. Each name is resolved to
 * an index through the lookups of music/patch_names.h, and each value is range-checked to a byte.
 * An unknown name or an out-of-range value goes to support_fail. patch_desc and globals_build
 * start from a zero-initialized record, write a fixed list of defaults, then write the caller's
 * values. So a caller's value replaces the default for the same name, and a later duplicate
 * replaces an earlier one. The map builders pass finished patches to the song writer, with or
 * without its checks.
 */
#include "tests/support/patch_builder.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "music/patch_names.h"
#include "tests/support/support_fail.h"

namespace {

// Accepts 0..255 inclusive, so 255 becomes byte 255, while 256 or -1 fail with the parameter name
// in the reason instead of wrapping.
std::uint8_t checked_byte(const char* name, int value) {
    if (value < 0 || value > 255) support_fail(std::string("value out of byte range for ") + name);
    return static_cast<std::uint8_t>(value);
}

}  // namespace

std::uint32_t patch_param_index(const char* name) {
    std::uint32_t index = 0;
    if (!patch_param_find(name, &index))
        support_fail(std::string("unknown patch parameter ") + name);
    return index;
}

void patch_set(PatchDesc& desc, const char* name, int value) {
    // Polyphony is a field of its own, not a slot of params, so it skips the name lookup.
    if (std::strcmp(name, "polyphony") == 0) {
        desc.polyphony = checked_byte(name, value);
        return;
    }
    desc.params[patch_param_index(name)] = checked_byte(name, value);
}

PatchDesc patch_desc(std::initializer_list<NamedValue> values) {
    // Value-initialization zeroes each parameter the defaults below do not name; for example,
    // osc1.volume stays 0 unless the caller sets it.
    PatchDesc desc{};
    desc.polyphony = 16;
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
             {"channel_dist.gain", 32},
             {"channel_dist.a", 64},
             {"channel_dist.b", 64},
             {"chorus.amount", 64},
             {"chorus.feedback", 64},
             {"chorus.phase", 64},
             {"comp.threshold", 64},
             {"comp.gain", 64},
         }) {
        patch_set(desc, d.name, d.value);
    }
    // Caller values come after the defaults, so patch_desc({{"pan", 10}}) writes pan 64 and then
    // 10.
    for (NamedValue v : values) patch_set(desc, v.name, v.value);
    return desc;
}

void patch_mod(PatchDesc& desc, const char* source, int amount, const char* destination) {
    std::uint32_t s = 0;
    if (!mod_source_find(source, &s))
        support_fail(std::string("unknown modulation source ") + source);
    // Entries are appended, so the order of calls is the order of desc.mods. Only the amount
    // passes through checked_byte; the two indices come from the name lookups.
    desc.mods.push_back(ModEntry{static_cast<std::uint8_t>(s), checked_byte("amount", amount),
                                 static_cast<std::uint8_t>(patch_param_index(destination))});
}

void patch_mod_raw(PatchDesc& desc, int source, int amount, int destination) {
    desc.mods.push_back(ModEntry{checked_byte("source", source), checked_byte("amount", amount),
                                 checked_byte("destination", destination)});
}

std::vector<std::uint8_t> patch_map_build(const std::vector<PatchDesc>& patches) {
    std::vector<std::uint8_t> map;
    std::string error;
    // The writer's error text is kept after the prefix, so a refused map names its reason.
    if (!song_write_patch_map(patches, &map, &error)) support_fail("patch_map_build: " + error);
    return map;
}

std::vector<std::uint8_t> patch_map_build_raw(const std::vector<PatchDesc>& patches) {
    return song_write_patch_map_raw(patches);
}

GlobalParams globals_build(std::initializer_list<NamedValue> values) {
    GlobalParams g{};
    auto set = [&g](const char* name, int value) {
        std::uint32_t index = 0;
        if (!global_param_find(name, &index))
            support_fail(std::string("unknown global parameter ") + name);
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
