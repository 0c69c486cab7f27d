// Filters and DC filters side by side against the same filters rendered one
// at a time: every lane must match bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "synth/units/dc_filter.h"
#include "synth/units/filter.h"

namespace {

constexpr int kBlock = 128;
constexpr int kBlocks = 12;

// Uniform values in [-scale, scale) from a 32-bit xorshift generator.
struct Noise {
    uint32_t state = 0x9E3779B9u;
    float next(float scale) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(static_cast<int32_t>(state)) * (scale / 2147483648.0f);
    }
};

// Lane j's filter: its own cutoff and resonance, so lanes differ in every
// coefficient; high resonance on some to reach the ladder's limit.
Filter lane_filter(int mode, int lane, int which) {
    Filter filter{};
    filter_reset(filter);
    const int row = lane % 8, bank = lane / 8;  // cutoff and resonance stay in range
    const FilterParams params{static_cast<float>(mode),
                              40.0f + 11.0f * row + 7.0f * which + 3.0f * bank,
                              128.0f - 15.0f * row - 5.0f * bank};
    filter_setup(filter, params, synth_rate(44100));
    return filter;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

enum Routing { single, serial, parallel };

// The mode of lane j: mode itself, or with mixed set the next modes of the
// same kind in turn (state-variable 1..5, ladder 6..7).
int lane_mode(int mode, int lane, bool mixed) {
    if (!mixed || mode == 0) return mode;
    if (mode < 6) return 1 + (mode - 1 + lane) % 5;
    return 6 + (mode - 6 + lane) % 2;
}

// count lanes of one routing and two modes over several blocks (the states
// carry over), against filter_render as the voice uses it.
void expect_lanes_match(Routing routing, int mode1, int mode2, int count, bool mixed = false) {
    Filter first[FILTER_LANES], second[FILTER_LANES];
    Filter ref_first[FILTER_LANES], ref_second[FILTER_LANES];
    Filter* first_ptr[FILTER_LANES];
    Filter* second_ptr[FILTER_LANES];
    const float gain1[FILTER_LANES] = {1.0f, 0.75f, 1.0f, 0.125f, 0.5f, 1.0f, 0.9f, 1.0f,
                                       0.8f, 1.0f,  1.0f, 0.6f,   1.0f, 0.3f, 1.0f, 0.45f};
    const float gain2[FILTER_LANES] = {0.5f, 1.0f, 0.3f, 1.0f, 1.0f, 0.25f, 1.0f, 0.6f,
                                       1.0f, 0.7f, 0.2f, 1.0f, 0.9f, 1.0f,  0.4f, 1.0f};
    for (int j = 0; j < FILTER_LANES; ++j) {
        first[j] = ref_first[j] = lane_filter(lane_mode(mode1, j, mixed), j, 0);
        second[j] = ref_second[j] = lane_filter(lane_mode(mode2, j, mixed), j, 1);
        first_ptr[j] = &first[j];
        second_ptr[j] = &second[j];
    }
    Noise noise;
    std::vector<float> lanes(FILTER_LANES * kBlock);
    std::vector<float> in(kBlock), out(kBlock), other(kBlock);
    for (int block = 0; block < kBlocks; ++block) {
        std::vector<std::vector<float>> expected(count);
        for (int j = 0; j < count; ++j) {
            // Every third block a loud offset (of alternating sign) drives the
            // ladder beyond its limit, 2 sqrt 2.
            const float offset = block % 3 != 0 ? 0.0f : block % 2 ? -20.0f : 20.0f;
            for (int i = 0; i < kBlock; ++i) in[i] = noise.next(0.4f) + offset;
            for (int i = 0; i < kBlock; ++i) lanes[filter_lane_width(count) * i + j] = in[i];
            out = in;
            if (routing == parallel) {
                filter_render(ref_second[j], in.data(), other.data(), kBlock);
                filter_render(ref_first[j], out.data(), out.data(), kBlock);
                for (int i = 0; i < kBlock; ++i) out[i] = out[i] * gain1[j] + other[i] * gain2[j];
            } else {
                filter_render(ref_first[j], out.data(), out.data(), kBlock);
                if (routing == serial) filter_render(ref_second[j], out.data(), out.data(), kBlock);
            }
            expected[j] = out;
        }
        if (routing == single) filter_render_lanes(first_ptr, count, lanes.data(), kBlock);
        if (routing == serial) {
            filter_render_lanes_serial(first_ptr, second_ptr, count, lanes.data(), kBlock);
        }
        if (routing == parallel) {
            filter_render_lanes_parallel(first_ptr, second_ptr, gain1, gain2, count, lanes.data(),
                                         kBlock);
        }
        for (int j = 0; j < count; ++j) {
            for (int i = 0; i < kBlock; ++i) out[i] = lanes[filter_lane_width(count) * i + j];
            ASSERT_TRUE(same_bits(out, expected[j]))
                << "routing " << routing << ", modes " << mode1 << "/" << mode2 << ", lane " << j
                << " of " << count << ", block " << block;
        }
    }
    // The states left behind are the reference's too.
    for (int j = 0; j < count; ++j) {
        EXPECT_EQ(std::memcmp(&first[j], &ref_first[j], sizeof(Filter)), 0) << "lane " << j;
        EXPECT_EQ(std::memcmp(&second[j], &ref_second[j], sizeof(Filter)), 0) << "lane " << j;
    }
}

TEST(FilterLanes, EveryModeAloneMatchesFilterRender) {
    for (int mode = 0; mode < 8; ++mode) {
        for (int count = 1; count <= FILTER_LANES; ++count) {
            expect_lanes_match(single, mode, 0, count);
        }
    }
}

TEST(FilterLanes, EveryPairOfModesInSerialAndParallelMatchesFilterRender) {
    for (Routing routing : {serial, parallel}) {
        for (int mode1 = 0; mode1 < 8; ++mode1) {
            for (int mode2 = 0; mode2 < 8; ++mode2) {
                for (int count : {1, 3, 4, 6, 8, 9, 13, 16}) {
                    expect_lanes_match(routing, mode1, mode2, count);
                }
            }
        }
    }
}

// Lanes of one kind share the recursion and may differ in the response:
// every state-variable mode beside the others, both ladder modes together.
TEST(FilterLanes, LanesOfOneKindMayDifferInMode) {
    for (Routing routing : {single, serial, parallel}) {
        for (int mode1 : {1, 3, 6, 7}) {
            for (int mode2 : {0, 2, 6}) {
                if (routing == single && mode2 > 0) continue;
                for (int count : {2, 5, 8, 11, 16}) {
                    expect_lanes_match(routing, mode1, mode2, count, true);
                }
            }
        }
    }
}

// Two groups in one pass, each of its own kind and width, against
// filter_render on every filter.
TEST(FilterLanes, TwoGroupsInOnePassMatchFilterRender) {
    struct Case {
        int mode_a, count_a, mode_b, count_b;
    };
    const Case cases[] = {{6, 3, 1, 8},  {1, 8, 7, 2},  {2, 5, 4, 5},  {7, 1, 0, 4},  {3, 8, 6, 8},
                          {6, 16, 1, 9}, {1, 12, 6, 4}, {2, 7, 7, 14}, {6, 16, 7, 16}};
    Noise noise;
    for (const Case& c : cases) {
        const int modes[2] = {c.mode_a, c.mode_b}, counts[2] = {c.count_a, c.count_b};
        Filter filters[2][FILTER_LANES], ref[2][FILTER_LANES];
        Filter* pointers[2][FILTER_LANES];
        std::vector<float> lanes[2];
        for (int g = 0; g < 2; ++g) {
            for (int j = 0; j < counts[g]; ++j) {
                filters[g][j] = ref[g][j] = lane_filter(lane_mode(modes[g], j, true), j, g);
                pointers[g][j] = &filters[g][j];
            }
            lanes[g].resize(FILTER_LANES * kBlock);
        }
        for (int block = 0; block < 4; ++block) {
            std::vector<float> expected[2][FILTER_LANES];
            for (int g = 0; g < 2; ++g) {
                const int width = filter_lane_width(counts[g]);
                for (int j = 0; j < counts[g]; ++j) {
                    std::vector<float> in(kBlock);
                    for (int i = 0; i < kBlock; ++i) in[i] = noise.next(block == 2 ? 30.0f : 0.5f);
                    for (int i = 0; i < kBlock; ++i) lanes[g][width * i + j] = in[i];
                    filter_render(ref[g][j], in.data(), in.data(), kBlock);
                    expected[g][j] = in;
                }
            }
            filter_render_lanes_two(pointers[0], counts[0], lanes[0].data(), pointers[1], counts[1],
                                    lanes[1].data(), kBlock);
            for (int g = 0; g < 2; ++g) {
                const int width = filter_lane_width(counts[g]);
                for (int j = 0; j < counts[g]; ++j) {
                    std::vector<float> out(kBlock);
                    for (int i = 0; i < kBlock; ++i) out[i] = lanes[g][width * i + j];
                    ASSERT_TRUE(same_bits(out, expected[g][j]))
                        << "modes " << c.mode_a << "/" << c.mode_b << ", group " << g << ", lane "
                        << j << ", block " << block;
                    ASSERT_EQ(std::memcmp(&filters[g][j], &ref[g][j], sizeof(Filter)), 0);
                }
            }
        }
    }
}

// Modes beyond 7 are taken modulo 8, as filter_render takes them.
TEST(FilterLanes, ModeIsTakenModuloEight) {
    expect_lanes_match(serial, 14, 9, 4);  // ladder low, then state-variable low
    expect_lanes_match(single, -3, 0, 2);  // -3 & 7 = 5: all-pass sum
}

TEST(DcFilterGroup, MatchesDcRenderMonoForEachCount) {
    Noise noise;
    for (int count = 1; count <= 18; ++count) {
        DcFilter group[18] = {}, ref[18] = {};
        DcFilter* group_ptr[18];
        std::vector<std::vector<float>> buffers(count, std::vector<float>(kBlock));
        float* buffer_ptr[18];
        for (int j = 0; j < count; ++j) {
            group_ptr[j] = &group[j];
            buffer_ptr[j] = buffers[j].data();
        }
        for (int block = 0; block < 4; ++block) {
            std::vector<std::vector<float>> expected(count);
            for (int j = 0; j < count; ++j) {
                // A constant offset per buffer, so the filters have DC to remove.
                for (float& v : buffers[j]) v = 0.5f * j + noise.next(1.0f);
                expected[j] = buffers[j];
                dc_render_mono(ref[j], expected[j].data(), expected[j].data(), kBlock,
                               synth_rate(44100));
            }
            dc_render_mono_group(group_ptr, buffer_ptr, count, kBlock, synth_rate(44100));
            for (int j = 0; j < count; ++j) {
                ASSERT_TRUE(same_bits(buffers[j], expected[j]))
                    << "count " << count << ", filter " << j << ", block " << block;
            }
        }
    }
}

}  // namespace
