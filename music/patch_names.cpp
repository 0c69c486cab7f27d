/*
 * Translates between numbers and names for patch bytes, global bytes and modulation sources.
 * Parameter lookups go through the synthesizer's parameter table, and source lookups go through a
 * local array whose position is the source number. Each find function leaves its output untouched
 * when the name is absent.
 */
#include "music/patch_names.h"

#include "synth/param_table.h"

namespace {

constexpr const char* kSourceNames[MOD_SOURCE_NAMES] = {
    "velocity", "cc1",  "cc2",  "cc3",  "cc4",  "cc5", "cc6",
    "cc7",      "env1", "env2", "lfo1", "lfo2", "key",
};
// The build fails if a source is added after key without a name here.
static_assert(MOD_SOURCE_NAMES == kModKey + 1);

}  // namespace

const char* patch_param_name(std::uint32_t index) {
    const ParamInfo* p = param_at(ParamRecord::patch, index);
    return p ? p->name : nullptr;
}

const char* global_param_name(std::uint32_t index) {
    const ParamInfo* p = param_at(ParamRecord::global, index);
    return p ? p->name : nullptr;
}

const char* mod_source_name(std::uint32_t source) {
    return source < MOD_SOURCE_NAMES ? kSourceNames[source] : nullptr;
}

bool patch_param_find(std::string_view name, std::uint32_t* index) {
    const ParamInfo* p = param_find(ParamRecord::patch, name);
    if (p) *index = p->byte;
    return p != nullptr;
}

bool global_param_find(std::string_view name, std::uint32_t* index) {
    const ParamInfo* p = param_find(ParamRecord::global, name);
    if (p) *index = p->byte;
    return p != nullptr;
}

bool mod_source_find(std::string_view name, std::uint32_t* source) {
    for (std::uint32_t i = 0; i < MOD_SOURCE_NAMES; ++i) {
        // The match is exact and case-sensitive: "velocity" gives source 0, "key" gives 12.
        if (name == kSourceNames[i]) {
            *source = i;
            return true;
        }
    }
    return false;
}
