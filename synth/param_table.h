// Every parameter of the sound records by name, place, range and meaning: the
// one table the song compiler and decompiler, the modulation destinations,
// the tools and the parameter list of docs/songs.md read. It is put together at
// compile time from the units' own rows (FILTER_PARAM_FIELDS and the like),
// placed where each unit's record sits in VoiceParams, ChannelParams and
// MasterParams; the checks below stop the build when a row and a record
// disagree.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "synth/patch.h"

enum class ParamRecord : std::uint8_t {
    patch,   // a Patch byte: voice parameters, then channel parameters
    global,  // a GlobalParams byte
};

struct ParamInfo {
    char name[24];  // "filter1.cutoff"
    ParamRecord record;
    std::uint32_t byte;   // offset in its record (also the modulation destination of a patch byte)
    std::uint8_t max;     // largest setting with a meaning of its own; every byte may hold 0..127
    bool integer;         // the unit rounds it to the nearest integer (a choice)
    const char* meaning;  // one line
};

// Where each unit's rows sit in the records.
inline constexpr ParamGroup VOICE_PARAM_GROUPS[] = {
    param_group(nullptr, 0, VOICE_PARAM_FIELDS),
    param_group("osc1", PARAM_INDEX(VoiceParams, osc[0]), OSC_PARAM_FIELDS),
    param_group("osc2", PARAM_INDEX(VoiceParams, osc[1]), OSC_PARAM_FIELDS),
    param_group("osc3", PARAM_INDEX(VoiceParams, osc[2]), OSC_PARAM_FIELDS),
    param_group("filter1", PARAM_INDEX(VoiceParams, filter[0]), FILTER_PARAM_FIELDS),
    param_group("filter2", PARAM_INDEX(VoiceParams, filter[1]), FILTER_PARAM_FIELDS),
    param_group("dist", PARAM_INDEX(VoiceParams, dist), DIST_PARAM_FIELDS),
    param_group("env1", PARAM_INDEX(VoiceParams, env[0]), ENV_PARAM_FIELDS),
    param_group("env2", PARAM_INDEX(VoiceParams, env[1]), ENV_PARAM_FIELDS),
    param_group("lfo1", PARAM_INDEX(VoiceParams, lfo[0]), LFO_PARAM_FIELDS),
    param_group("lfo2", PARAM_INDEX(VoiceParams, lfo[1]), LFO_PARAM_FIELDS),
};

inline constexpr ParamGroup CHANNEL_PARAM_GROUPS[] = {
    param_group(nullptr, 0, CHANNEL_PARAM_FIELDS),
    param_group("channel_dist", PARAM_INDEX(ChannelParams, dist), DIST_PARAM_FIELDS),
    param_group("chorus", PARAM_INDEX(ChannelParams, chorus), MODDELAY_PARAM_FIELDS),
    param_group("comp", PARAM_INDEX(ChannelParams, comp), COMP_PARAM_FIELDS),
};

inline constexpr ParamGroup MASTER_PARAM_GROUPS[] = {
    param_group("reverb", PARAM_INDEX(MasterParams, reverb), REVERB_PARAM_FIELDS),
    param_group("delay", PARAM_INDEX(MasterParams, delay), MODDELAY_PARAM_FIELDS),
    param_group(nullptr, 0, MASTER_PARAM_FIELDS),
    param_group("comp", PARAM_INDEX(MasterParams, comp), COMP_PARAM_FIELDS),
};

// Patch bytes first (byte order), then the global bytes.
inline constexpr std::uint32_t PARAM_PATCH_COUNT = PATCH_MOD_DESTINATION_END;
inline constexpr std::uint32_t PARAM_COUNT = PARAM_PATCH_COUNT + PATCH_GLOBAL_PARAM_COUNT;

using ParamTable = std::array<ParamInfo, PARAM_COUNT>;

namespace param_table_detail {

constexpr std::size_t append(char* to, std::size_t at, const char* text) {
    while (*text) to[at++] = *text++;
    return at;
}

// Places every row of the groups at its slot; counts how often each slot is
// filled so that a gap or an overlap fails the checks.
template <std::size_t G>
constexpr void place(ParamTable& table, std::array<int, PARAM_COUNT>& fills,
                     const ParamGroup (&groups)[G], ParamRecord record, std::uint32_t byte_base,
                     std::uint32_t slot_base, std::uint32_t size) {
    for (const ParamGroup& g : groups) {
        for (std::uint32_t i = 0; i < g.count; ++i) {
            const ParamField& f = g.fields[i];
            const std::uint32_t index = g.index + f.index;
            if (index >= size) {
                ++fills[0];  // outside the record: counts as an overlap
                continue;
            }
            ParamInfo& info = table[slot_base + index];
            std::size_t n = 0;
            if (g.prefix) n = append(info.name, append(info.name, 0, g.prefix), ".");
            info.name[append(info.name, n, f.name)] = '\0';
            info.record = record;
            info.byte = byte_base + index;
            info.max = f.max;
            info.integer = f.integer;
            info.meaning = f.meaning;
            ++fills[slot_base + index];
        }
    }
}

struct Built {
    ParamTable table;
    bool complete;  // every slot filled exactly once
};

constexpr Built build() {
    Built b{};
    std::array<int, PARAM_COUNT> fills{};
    place(b.table, fills, VOICE_PARAM_GROUPS, ParamRecord::patch, 0, 0, PATCH_VOICE_PARAM_COUNT);
    place(b.table, fills, CHANNEL_PARAM_GROUPS, ParamRecord::patch, PATCH_VOICE_PARAM_COUNT,
          PATCH_VOICE_PARAM_COUNT, PATCH_CHANNEL_PARAM_COUNT);
    place(b.table, fills, MASTER_PARAM_GROUPS, ParamRecord::global, 0, PARAM_PATCH_COUNT,
          PATCH_GLOBAL_PARAM_COUNT);
    b.complete = true;
    for (int f : fills) b.complete = b.complete && f == 1;
    return b;
}

constexpr bool names_unique(const ParamTable& t) {
    for (std::size_t i = 0; i < t.size(); ++i) {
        for (std::size_t j = i + 1; j < t.size(); ++j) {
            if (t[i].record == t[j].record &&
                std::string_view(t[i].name) == std::string_view(t[j].name))
                return false;
        }
    }
    return true;
}

}  // namespace param_table_detail

inline constexpr param_table_detail::Built PARAM_TABLE_BUILT = param_table_detail::build();
static_assert(PARAM_TABLE_BUILT.complete,
              "every float of VoiceParams, ChannelParams and MasterParams needs one row");
inline constexpr const ParamTable& PARAM_TABLE = PARAM_TABLE_BUILT.table;
static_assert(param_table_detail::names_unique(PARAM_TABLE), "parameter names repeat");

// The parameter at a byte of a record, or null past the record.
constexpr const ParamInfo* param_at(ParamRecord record, std::uint32_t byte) {
    if (record == ParamRecord::patch)
        return byte < PARAM_PATCH_COUNT ? &PARAM_TABLE[byte] : nullptr;
    return byte < PATCH_GLOBAL_PARAM_COUNT ? &PARAM_TABLE[PARAM_PATCH_COUNT + byte] : nullptr;
}

// The parameter of a record with this name, or null.
constexpr const ParamInfo* param_find(ParamRecord record, std::string_view name) {
    for (const ParamInfo& p : PARAM_TABLE) {
        if (p.record == record && name == p.name) return &p;
    }
    return nullptr;
}
