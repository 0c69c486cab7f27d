// midirender: plays a Standard MIDI File, as a sequencer exports it, through
// the synthesizer library (libvaulted-synth) with a song's instruments, into
// a 32-bit float WAV file: what the LV2 plugin would have played, without a
// host. Every channel message of every track is sent at its own frame; tempo
// changes of any track apply to all.
//
//   midirender FILE.mid -o OUT.wav [--song SONG.toml|SONG.bin] [--rate HZ] [--tail SECONDS]
//
// Exit status: 0 done, 1 a file could not be read or written, 2 a malformed
// file or song, or a bad command line.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "music/source/midi_file.h"
#include "music/source/song_source.h"
#include "tools/cli/tool_cli.h"
#include "tools/songrender/wav.h"
#include "vaulted/synth.h"

namespace {

constexpr int kExitIo = 1;
constexpr int kExitBadInput = 2;
constexpr std::uint32_t kChunk = 4096;
constexpr std::size_t kMaxFileBytes = 64u << 20;

struct Options {
    std::string midi;
    std::string out;
    std::string song;  // empty: the game's song
    std::uint32_t rate = 44100;
    double tail = 2.0;
};

struct Timed {
    std::uint64_t frame;
    std::uint8_t bytes[3];
    std::uint8_t length;
};

// Every channel message of the file at its frame, in time order (a stable
// merge keeps each track's order and puts earlier tracks first on a tie).
std::vector<Timed> timed_messages(const MidiFile& file, std::uint32_t rate) {
    struct Ticked {
        std::uint64_t tick;
        const MidiEvent* event;
    };
    std::vector<Ticked> all;
    for (const auto& track : file.tracks)
        for (const MidiEvent& e : track) all.push_back({e.tick, &e});
    std::stable_sort(all.begin(), all.end(),
                     [](const Ticked& a, const Ticked& b) { return a.tick < b.tick; });
    // Elapsed time in microseconds × division, exact; a tempo change takes
    // effect at its tick.
    unsigned __int128 elapsed = 0;
    std::uint64_t tick = 0;
    std::uint32_t tempo = 500000;
    const unsigned __int128 divisor = (unsigned __int128)(file.division) * 1000000u;
    std::vector<Timed> out;
    for (const Ticked& t : all) {
        elapsed += (unsigned __int128)(t.tick - tick) * tempo;
        tick = t.tick;
        const MidiEvent& e = *t.event;
        if (e.status == 0xFF) {
            if (e.is_tempo && e.tempo > 0) tempo = e.tempo;
            continue;
        }
        const std::uint8_t kind = e.status & 0xF0;
        const std::uint8_t length = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
        const auto frame = std::uint64_t(elapsed * rate / divisor);
        out.push_back({frame, {e.status, e.data[0], e.data[1]}, length});
    }
    return out;
}

int parse(int argc, char** argv, Options* o) {
    CLI::App app{
        "midirender: plays a Standard MIDI File (as a sequencer exports it) through the game's "
        "synthesizer with a song's instruments into a 32-bit float WAV file.",
        "midirender"};
    app.add_option("midi", o->midi, "the MIDI file")->required()->type_name("FILE.mid");
    app.add_option("-o", o->out, "the WAV file to write")->required()->type_name("OUT.wav");
    app.add_option("--song", o->song,
                   "the song whose instruments play: a song source (.toml) or blob (default: "
                   "the game's song)")
        ->type_name("SONG");
    app.add_option("--rate", o->rate, "sample rate in Hz, 8000 to 96468 (default 44100)")
        ->type_name("HZ")
        ->check(tool_cli_number(VAULTED_SYNTH_MIN_RATE, VAULTED_SYNTH_MAX_RATE,
                                "a whole number of Hz from 8000 to 96468"));
    app.add_option("--tail", o->tail, "seconds rendered after the last message (default 2)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 60.0));
    app.footer(
        "Exit status: 0 done, 1 a file could not be read or written, 2 a malformed file "
        "or song, or a bad command line.");
    return tool_cli_parse(app,
                          "usage: midirender FILE.mid -o OUT.wav [--song SONG] [--rate HZ] "
                          "[--tail SECONDS]",
                          argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int status = parse(argc, argv, &o); status >= 0) return status;

    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!song_read_file(o.midi, kMaxFileBytes, &bytes, &error)) {
        std::fprintf(stderr, "midirender: %s\n", error.c_str());
        return kExitIo;
    }
    MidiFile file;
    if (!midi_read(bytes.data(), bytes.size(), &file, &error)) {
        std::fprintf(stderr, "midirender: %s: %s\n", o.midi.c_str(), error.c_str());
        return kExitBadInput;
    }

    vaulted_synth_song* song = nullptr;
    const int loaded = o.song.empty() ? vaulted_synth_song_game(&song)
                                      : vaulted_synth_song_from_file(o.song.c_str(), &song);
    if (loaded != VAULTED_SYNTH_OK) {
        std::fprintf(stderr, "midirender: %s\n", vaulted_synth_last_error());
        return loaded == VAULTED_SYNTH_ERROR_FILE ? kExitIo : kExitBadInput;
    }
    vaulted_synth* synth = nullptr;
    if (vaulted_synth_create(o.rate, song, &synth) != VAULTED_SYNTH_OK) {
        std::fprintf(stderr, "midirender: %s\n", vaulted_synth_last_error());
        vaulted_synth_song_free(song);
        return kExitBadInput;
    }

    const std::vector<Timed> messages = timed_messages(file, o.rate);
    const std::uint64_t end =
        (messages.empty() ? 0 : messages.back().frame) + std::uint64_t(o.tail * o.rate + 0.5);
    WavWriter wav{};
    if (!wav_open(&wav, o.out.c_str(), o.rate, true)) {
        std::fprintf(stderr, "midirender: cannot write %s: %s\n", o.out.c_str(),
                     std::strerror(errno));
        if (wav.file) std::fclose(wav.file);
        vaulted_synth_destroy(synth);
        vaulted_synth_song_free(song);
        return kExitIo;
    }
    std::vector<float> buffer(2 * kChunk);
    std::size_t next = 0;
    bool ok = true;
    for (std::uint64_t at = 0; at < end && ok; at += kChunk) {
        const auto n = std::uint32_t(std::min<std::uint64_t>(kChunk, end - at));
        // The queue holds VAULTED_SYNTH_QUEUE_LENGTH messages: a chunk with
        // more renders in parts.
        std::uint32_t done = 0;
        while (done < n) {
            std::uint32_t queued = 0;
            std::uint32_t until = n;
            while (next < messages.size() && messages[next].frame < at + n) {
                if (queued == VAULTED_SYNTH_QUEUE_LENGTH) {
                    until = std::uint32_t(messages[next].frame - at);
                    break;
                }
                vaulted_synth_midi(synth, std::uint32_t(messages[next].frame - at - done),
                                   messages[next].bytes, messages[next].length);
                ++next;
                ++queued;
            }
            // More than a queue of messages on one frame: the rest follow a frame later.
            if (until <= done) until = done + 1;
            vaulted_synth_render(synth, buffer.data() + 2 * std::size_t(done), nullptr,
                                 until - done);
            done = until;
        }
        ok = wav_write_float(&wav, buffer.data(), n);
    }
    ok = wav_close(&wav) && ok;
    vaulted_synth_destroy(synth);
    vaulted_synth_song_free(song);
    if (!ok) {
        std::fprintf(stderr, "midirender: cannot write %s\n", o.out.c_str());
        return kExitIo;
    }
    std::printf("midirender: wrote %s: %.2f s, %u Hz, %zu messages\n", o.out.c_str(),
                double(end) / o.rate, o.rate, messages.size());
    return 0;
}
