// Unit tests write a unit's parameters as floats in record order; this makes
// the unit's typed record of them.
#pragma once

#include <array>
#include <cstring>
#include <type_traits>

template <class Params>
Params params_from(const float* values) {
    static_assert(std::is_trivially_copyable_v<Params>);
    Params p;
    std::memcpy(&p, values, sizeof p);
    return p;
}

// A typed record's floats in record order, to index by parameter number.
template <class Params>
std::array<float, sizeof(Params) / sizeof(float)> values_of(const Params& params) {
    static_assert(std::is_trivially_copyable_v<Params>);
    std::array<float, sizeof(Params) / sizeof(float)> values;
    std::memcpy(values.data(), &params, sizeof params);
    return values;
}
