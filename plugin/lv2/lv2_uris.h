// The plugin's URIs and port numbers, shared by the plugin and its tests
// (the Turtle files say the same).
#pragma once

#define VAULTED_LV2_URI "https://vaulted.invalid/lv2/synth"
// The song file property (an atom:Path, set with patch:Set).
#define VAULTED_LV2_SONG VAULTED_LV2_URI "#song"
// The state key of the song blob (an atom:Chunk).
#define VAULTED_LV2_BLOB VAULTED_LV2_URI "#songBlob"

enum {
    VAULTED_LV2_PORT_CONTROL = 0,
    VAULTED_LV2_PORT_NOTIFY = 1,
    VAULTED_LV2_PORT_LEFT = 2,
    VAULTED_LV2_PORT_RIGHT = 3,
};
