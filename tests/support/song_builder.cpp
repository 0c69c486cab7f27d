/*
 * Assembles song blobs for tests. song_build and song_build_raw first fill an empty globals record
 * or patch map with defaults, then call the song writer; in the checked form a refusal goes to
 * support_fail.
 */
#include "tests/support/song_builder.h"

#include <stdexcept>
#include <string>

#include "tests/support/support_fail.h"

void song_put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Low byte first: 0x01020304 appends 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(value >> shift));
}

std::vector<std::uint8_t> song_test_patch_map(std::uint8_t polyphony) {
    // One offset (4, little-endian) and one all-zero patch after it.
    std::vector<std::uint8_t> map(4 + 90, 0);
    map[0] = 4;
    map[4 + 88] = polyphony;
    return map;
}

namespace {

void fill_defaults(SongDesc& desc) {
    // Only empty fields are filled; a non-empty but short record reaches the writer unchanged.
    if (desc.globals.empty()) desc.globals.assign(SONG_GLOBALS_MIN_SIZE, 0);
    if (desc.patch_map.empty()) desc.patch_map = song_test_patch_map();
}

}  // namespace

std::vector<std::uint8_t> song_build_raw(SongDesc desc) {
    fill_defaults(desc);
    return song_write_raw(desc);
}

std::vector<std::uint8_t> song_build(SongDesc desc) {
    fill_defaults(desc);
    std::vector<std::uint8_t> blob;
    std::string error;
    if (!song_write(desc, &blob, &error)) support_fail("song_build: " + error);
    return blob;
}
