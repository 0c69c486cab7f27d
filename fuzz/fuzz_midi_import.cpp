// The Standard MIDI File reader and the import of its events on arbitrary
// files: read, then the tempo track and every track and channel imported at
// the file's own division and at a coarser one, and the result written as a
// song. Refusals must say why.
//
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/song_writer.h"
#include "music/source/midi_file.h"

namespace {

void check_reason(bool ok, const std::string& error, const char* what) {
    if (!ok && error.empty()) {
        std::fprintf(stderr, "%s refused without a reason\n", what);
        std::abort();
    }
}

void import(const MidiFile& file, std::uint32_t division) {
    SongDesc desc;
    desc.division = division;
    std::string error;
    check_reason(midi_import_tempo(file, division, &desc.tempo, &error), error,
                 "midi_import_tempo");
    for (std::uint32_t track = 0; track <= file.tracks.size(); ++track) {  // one past: refused
        for (std::uint32_t channel = 0; channel < SONG_CHANNEL_COUNT; ++channel) {
            ChannelDesc out;
            error.clear();
            const bool ok = midi_import_channel(file, track, channel, division, &out, &error);
            check_reason(ok, error, "midi_import_channel");
            if (ok && track == 0) desc.channels[channel] = std::move(out);
        }
    }
    std::vector<std::uint8_t> blob;
    error.clear();
    check_reason(song_write(desc, &blob, &error), error, "song_write");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The file in a buffer of its own size, so reads past it are caught.
    std::vector<std::uint8_t> bytes(data, data + size);
    MidiFile file;
    std::string error;
    const bool ok = midi_read(bytes.data(), bytes.size(), &file, &error);
    check_reason(ok, error, "midi_read");
    if (!ok) return 0;
    import(file, file.division);
    import(file, 24);
    return 0;
}
