// A small but complete song used by the music tests: a tempo track, three
// present channels using every stream kind, two absent ones in between, a
// two-patch map and a speech section.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/song_builder.h"

inline SongSpec fixture_song_spec() {
    SongSpec spec;
    spec.division = 96;
    spec.length = 400;
    spec.tempo = {{0, 500000}, {192, 400000, {3, 4, 8}}};
    ChannelSpec& c0 = spec.channels[0];
    c0.notes = {{0, 60, 100}, {0, 64, 90}, {96, 60, 0}, {96, 64, 0}, {192, 67, 80}, {400, 67, 0}};
    c0.programs = {{0, 0}, {0, 1}};
    c0.bends = {{10, 0, 64}};
    c0.controllers[0] = {{5, 20}};
    c0.controllers[6] = {{0, 100}, {200, 90}};
    ChannelSpec& c3 = spec.channels[3];
    c3.notes = {{48, 40, 127}, {144, 40, 0}};
    c3.programs = {{0, 1}};
    c3.controllers[3] = {{48, 2}};
    ChannelSpec& c15 = spec.channels[15];
    c15.notes = {{24, 50, 60}, {300, 50, 0}};
    c15.controllers[3] = {{0, 0}};
    std::vector<std::uint8_t> map;
    song_put_u32(map, 8);
    song_put_u32(map, 8 + 90);
    map.resize(8 + 90 + 90 + 3, 0);
    map[8 + 88] = 2;
    map[8 + 90 + 88] = 4;
    map[8 + 90 + 89] = 1;  // one modulation entry
    map[8 + 90 + 90] = 7;
    map[8 + 90 + 91] = 127;
    map[8 + 90 + 92] = 59;
    spec.patch_map = map;
    spec.globals.assign(23, 10);
    spec.texts = {"!hEH!lOW ", "wER_ld "};
    return spec;
}

inline std::vector<std::uint8_t> fixture_song() {
    return song_build(fixture_song_spec());
}
