// How a unit declares its parameters: one row per float of its parameter
// record, in record order. The engine's parameter table is put together from
// these rows, so a parameter's name, place, range and meaning are written once,
// beside the record the unit reads.
#pragma once

#include <cstddef>
#include <cstdint>

struct ParamField {
    const char* name;     // as a song source writes it after the group: "cutoff"
    std::uint32_t index;  // float index in the record (PARAM_INDEX)
    std::uint8_t max;     // largest setting with a meaning of its own (127 for a number)
    bool integer;         // the unit rounds it to the nearest integer (a choice)
    const char* meaning;  // one line
};

// A unit's rows placed in a larger record: "filter1" at the index of filter[0].
// A null prefix places rows whose indices are already the record's own.
struct ParamGroup {
    const char* prefix;
    std::uint32_t index;
    const ParamField* fields;
    std::uint32_t count;
};

template <std::size_t N>
constexpr ParamGroup param_group(const char* prefix, std::uint32_t index,
                                 const ParamField (&fields)[N]) {
    return {prefix, index, fields, static_cast<std::uint32_t>(N)};
}

// The float index of a member of a parameter record.
#define PARAM_INDEX(Record, member) \
    static_cast<std::uint32_t>(offsetof(Record, member) / sizeof(float))

// True when the rows name every float of a record of `bytes` bytes once, in order.
template <std::size_t N>
constexpr bool param_fields_cover(const ParamField (&fields)[N], std::size_t bytes) {
    if (N * sizeof(float) != bytes) return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].index != i) return false;
    }
    return true;
}
