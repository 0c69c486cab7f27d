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
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/status.h"
#include "tools/cli/tool_cli.h"
#include "tools/cli/tool_exit.h"
#include "tools/songrender/wav.h"
#include "vaulted/synth.h"

namespace {

constexpr std::uint32_t kChunk = 4096;

struct Options {
    std::string midi;
    std::string out;
    std::string song;  // empty: the game's song
    std::uint32_t rate = 44100;
    double tail = 2.0;
};

// Prints the library's message for the failing call and returns the exit
// status of the kind its status stands for.
int fail(int status) {
    std::fprintf(stderr, "midirender: %s\n", vaulted_synth_last_error());
    const ProblemKind kind = synth_lib_kind(status);
    return tool_exit_status(kind == ProblemKind::kCount ? ProblemKind::kArgument : kind);
}

// Queues the messages due in the chunk of n frames from frame at and renders
// it into buffer (interleaved); the queue holds VAULTED_SYNTH_QUEUE_LENGTH
// messages, so a chunk with more renders in parts. next is the index of the
// first message not yet queued.
void render_chunk(vaulted_synth* synth, const vaulted_synth_midi_message* messages,
                  std::size_t count, std::size_t* next, std::uint64_t at, std::uint32_t n,
                  float* buffer) {
    std::uint32_t done = 0;
    while (done < n) {
        std::uint32_t queued = 0;
        std::uint32_t until = n;
        while (*next < count && messages[*next].frame < at + n) {
            const vaulted_synth_midi_message& m = messages[*next];
            if (queued == VAULTED_SYNTH_QUEUE_LENGTH) {
                until = std::uint32_t(m.frame - at);
                break;
            }
            // A message held back by a full queue is late: it acts at the
            // start of this part.
            const std::uint64_t offset = m.frame - at > done ? m.frame - at - done : 0;
            vaulted_synth_midi(synth, std::uint32_t(offset), m.bytes, m.length);
            ++*next;
            ++queued;
        }
        // More than a queue of messages on one frame: the rest follow a frame later.
        if (until <= done) until = done + 1;
        vaulted_synth_render(synth, buffer + 2 * std::size_t(done), nullptr, until - done);
        done = until;
    }
}

// Renders the file's messages and the tail into the WAV file; false when
// writing failed.
bool render_file(vaulted_synth* synth, const vaulted_synth_midi_message* messages,
                 std::size_t count, std::uint64_t end, WavWriter* wav) {
    std::vector<float> buffer(2 * kChunk);
    std::size_t next = 0;
    bool ok = true;
    for (std::uint64_t at = 0; at < end && ok; at += kChunk) {
        const auto n = std::uint32_t(std::min<std::uint64_t>(kChunk, end - at));
        render_chunk(synth, messages, count, &next, at, n, buffer.data());
        ok = wav_write_float(wav, buffer.data(), n);
    }
    return ok;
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

    vaulted_synth_midi_file* midi = nullptr;
    if (const int status = vaulted_synth_midi_file_read(o.midi.c_str(), o.rate, &midi))
        return fail(status);
    vaulted_synth_song* song = nullptr;
    const int loaded = o.song.empty() ? vaulted_synth_song_game(&song)
                                      : vaulted_synth_song_from_file(o.song.c_str(), &song);
    vaulted_synth* synth = nullptr;
    const int created =
        loaded == VAULTED_SYNTH_OK ? vaulted_synth_create(o.rate, song, &synth) : loaded;
    if (created != VAULTED_SYNTH_OK) {
        vaulted_synth_song_free(song);
        vaulted_synth_midi_file_free(midi);
        return fail(created);
    }

    std::size_t count = 0;
    const vaulted_synth_midi_message* messages = vaulted_synth_midi_file_messages(midi, &count);
    const std::uint64_t end =
        (count == 0 ? 0 : messages[count - 1].frame) + std::uint64_t(o.tail * o.rate + 0.5);
    WavWriter wav{};
    bool ok = wav_open(&wav, o.out.c_str(), o.rate, true);
    if (!ok) {
        std::fprintf(stderr, "midirender: cannot write %s: %s\n", o.out.c_str(),
                     std::strerror(errno));
        if (wav.file) std::fclose(wav.file);
    } else {
        ok = render_file(synth, messages, count, end, &wav);
        ok = wav_close(&wav) && ok;
        if (!ok) std::fprintf(stderr, "midirender: cannot write %s\n", o.out.c_str());
    }
    vaulted_synth_destroy(synth);
    vaulted_synth_song_free(song);
    vaulted_synth_midi_file_free(midi);
    if (!ok) return tool_exit_status(ProblemKind::kWrite);
    std::printf("midirender: wrote %s: %.2f s, %u Hz, %zu messages\n", o.out.c_str(),
                double(end) / o.rate, o.rate, count);
    return 0;
}
