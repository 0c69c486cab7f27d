// A small but complete song used by the music tests: a tempo track, three
// present channels using every stream kind, two absent ones in between, a
// two-patch map, 23 bytes of globals and a speech section.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/patch_builder.h"
#include "tests/support/song_builder.h"

inline SongDesc fixture_song_desc() {
    SongDesc desc;
    desc.division = 96;
    desc.length = 400;
    desc.tempo = {{0, 500000}, {192, 400000, {3, 4, 8}}};
    ChannelDesc& c0 = desc.channels[0];
    c0.notes = {{0, 60, 100}, {0, 64, 90}, {96, 60, 0}, {96, 64, 0}, {192, 67, 80}, {400, 67, 0}};
    c0.programs = {{0, 0}, {0, 1}};
    c0.bends = {{10, 0, 64}};
    c0.controllers[0] = {{5, 20}};
    c0.controllers[6] = {{0, 100}, {200, 90}};
    ChannelDesc& c3 = desc.channels[3];
    c3.notes = {{48, 40, 127}, {144, 40, 0}};
    c3.programs = {{0, 1}};
    c3.controllers[3] = {{48, 2}};
    ChannelDesc& c15 = desc.channels[15];
    c15.notes = {{24, 50, 60}, {300, 50, 0}};
    c15.controllers[3] = {{0, 0}};
    // Two sounding patches; the second has one modulation entry (controller 7
    // to channel volume).
    PatchDesc lead = patch_desc(
        {{"osc1.mode", 2}, {"osc1.volume", 100}, {"env1.release", 30}, {"polyphony", 2}});
    PatchDesc bass = patch_desc({{"osc1.mode", 1},
                                 {"osc1.volume", 120},
                                 {"filter1.mode", 1},
                                 {"filter1.cutoff", 50},
                                 {"polyphony", 4}});
    patch_mod(bass, "cc7", 127, "volume");
    desc.patch_map = patch_map_build({lead, bass});
    const GlobalParams globals = globals_build({{"reverb.volume", 40}});
    desc.globals.assign(globals.v, globals.v + PATCH_GLOBAL_PARAM_COUNT);
    desc.globals.push_back(0);  // a 23rd byte, not read by the synthesizer
    desc.texts = {"!hEH!lOW ", "wER_ld "};
    return desc;
}

inline std::vector<std::uint8_t> fixture_song() {
    return song_build(fixture_song_desc());
}
