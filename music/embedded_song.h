// The song the game plays: one blob built into the executable and read in
// place. The library that defines it is chosen when the game is linked.
#pragma once

#include <cstdint>

extern const std::uint8_t embedded_song[];
extern const std::uint32_t embedded_song_size;
