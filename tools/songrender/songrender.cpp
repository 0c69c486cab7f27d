// songrender: renders a song file (or a song source, compiled first) through
// the game's song player and synthesizer into a WAV file, 16-bit as the sound
// stream converts it or the player's raw float output, and measures its
// loudness.
//
//   songrender SONG.bin|SOURCE.toml [-o OUT.wav] [--seconds N] [--rate HZ] [--float]
//              [--loudness]
//
// Exit status: 0 done, 1 a file could not be read or written, 2 a malformed
// song or a usage error (also --loudness in a build without libebur128),
// 3 interrupted (SIGTERM, SIGHUP, SIGINT; on Windows Ctrl+C, Ctrl+Break and
// the console's close, log-off and shut-down): the WAV is then complete up to
// where the render stopped.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/convert_samples.h"
#include "music/player.h"
#include "music/source/song_source.h"
#include "platform/platform.h"
#include "tools/cli/tool_cli.h"
#include "tools/cli/tool_exit.h"
#include "tools/songrender/loudness.h"
#include "tools/songrender/wav.h"

namespace {

constexpr std::uint32_t kTimeUnit = 1000;
constexpr double kMaxDefaultSeconds = 60.0;
constexpr double kMaxSeconds = 3600.0;
constexpr double kSilenceSeconds = 0.5;  // silent output after the song's end
constexpr std::uint32_t kMinRate = 8000;
constexpr std::uint32_t kMaxRate = 96000;
static_assert(kMaxRate <= std::uint32_t(SYNTH_MAX_SAMPLE_RATE));
// The longest render at the highest rate in float stereo fits a WAV's 32-bit
// sizes (with room for the 58-byte header).
static_assert(std::uint64_t(kMaxSeconds) * kMaxRate * 8 + 58 <= 0xFFFFFFFFull);
// Not a problem: the render stopped on request and its output is complete.
constexpr int kExitInterrupted = 3;

SongPlayer g_player;  // megabytes: static, never on the stack

struct Options {
    const char* song = nullptr;
    const char* out = nullptr;  // null: no WAV written (--loudness alone)
    std::string song_arg;
    std::string out_arg;
    double seconds = 0;  // 0: until the song has ended and decayed
    std::uint32_t rate = 44100;
    bool is_float = false;
    bool loudness = false;
};

constexpr char kUsage[] =
    "usage: songrender SONG.bin|SOURCE.toml -o OUT.wav [--seconds N] [--rate HZ] [--float] "
    "[--loudness]";

// The command line; -1 to go on, otherwise the exit status (help: 0, a bad
// command line: 2).
int parse_options(int argc, char** argv, Options* o) {
    CLI::App app{
        "songrender: renders a song offline through the game's player and synthesizer "
        "into a WAV file, and prints its peak, RMS, clamped samples and speed.",
        "songrender"};
    app.add_option("song", o->song_arg, "a song blob, or a song source (compiled first)")
        ->required()
        ->type_name("SONG");
    CLI::Option* out =
        app.add_option("-o", o->out_arg, "the WAV file to write")->type_name("OUT.wav");
    app.add_option("--seconds", o->seconds,
                   "render N seconds (default: until the song has ended and its sound has "
                   "decayed, at most 60 s)")
        ->type_name("N")
        ->check(CLI::Validator(
            [](const std::string& text) -> std::string {
                double value = 0;
                if (CLI::detail::lexical_cast(text, value) && std::isfinite(value) && value > 0 &&
                    value <= kMaxSeconds)
                    return {};
                return "needs a number above 0 and at most 3600, not '" + text + "'";
            },
            "", "seconds"));
    app.add_option("--rate", o->rate, "sample rate in Hz, 8000 to 96000 (default 44100)")
        ->type_name("HZ")
        ->check(tool_cli_number(kMinRate, kMaxRate, "a whole number of Hz from 8000 to 96000"));
    app.add_flag("--float", o->is_float,
                 "32-bit float samples as the player renders them (default: 16-bit as the "
                 "game's sound stream converts them)");
    app.add_flag("--loudness", o->loudness,
                 "print the integrated loudness (LUFS), loudness range, sample peak and true "
                 "peak of the output (EBU R128); -o is then optional");
    app.footer(
        "Exit status: 0 done, 1 a file could not be read or written, 2 a malformed song "
        "or a bad\ncommand line, 3 interrupted (the WAV so far is finished).");
    const int status = tool_cli_parse(app, kUsage, argc, argv);
    if (status >= 0) return status;
    if (!*out && !o->loudness)
        return tool_cli_fail(app, kUsage, "no output file given (-o OUT.wav)");
    o->song = o->song_arg.c_str();
    o->out = *out ? o->out_arg.c_str() : nullptr;
    return -1;
}

// Reads a song file or compiles a source and opens it in the player at rate.
bool open_song(const char* path, std::uint32_t rate, std::vector<std::uint8_t>* song,
               Problem* problem) {
    if (!song_load(path, song, problem)) return false;
    g_player.time_unit = kTimeUnit;
    const SongError error = player_open(&g_player, song->data(), song->size(), rate);
    if (error == SongError::kNone) return true;
    return problem_set(problem, ProblemKind::kSong,
                       std::string(path) + ": malformed song: " + song_error_message(error), path);
}

struct Stats {
    double peak = 0;
    double sum_squares = 0;
    std::uint64_t samples = 0;
    std::uint64_t clamped = 0;
    std::uint64_t nonfinite = 0;  // NaN or infinite samples from the synthesizer
};

void progress(double done, double total, bool decaying) {
    constexpr int kWidth = 40;
    const double fraction = total > 0 ? std::fmin(done / total, 1.0) : 1.0;
    const int filled = int(fraction * kWidth);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = 0;
    std::fprintf(stderr, "\r[%s] %6.1f s / %.1f s%s", bar, done, total,
                 decaying ? " (decaying)" : "           ");
    std::fflush(stderr);
}

// What a render produced, and how it went.
struct Render {
    Stats stats;
    std::uint64_t frames = 0;
    double wall_seconds = 0;
    bool write_ok = true;
    bool interrupted = false;
};

// The WAV file (when asked for) and the loudness meter (when asked for).
struct Outputs {
    WavWriter wav{};
    LoudnessMeter meter{};
};

bool outputs_open(const Options& o, Outputs* out, Problem* problem) {
    if (o.out && !wav_open(&out->wav, o.out, o.rate, o.is_float)) {
        problem_set(problem, ProblemKind::kWrite,
                    std::string("cannot write ") + o.out + ": " + std::strerror(errno), o.out);
        if (out->wav.file) std::fclose(out->wav.file);
        return false;
    }
    if (o.loudness && !loudness_open(&out->meter, o.rate)) {
        if (o.out) wav_close(&out->wav);
        return problem_set(problem, ProblemKind::kUnavailable,
                           "cannot measure loudness at " + std::to_string(o.rate) + " Hz");
    }
    return true;
}

// Adds one chunk's samples to the statistics; measured gets the samples the
// meter reads (the output as written, non-finite ones as 0).
void stats_add(Stats* stats, const Options& o, const float* buffer, const std::int16_t* pcm,
               std::uint32_t n, float scale, double* measured) {
    for (std::uint32_t i = 0; i < 2 * n; ++i) {
        if (!std::isfinite(buffer[i])) ++stats->nonfinite;
        const double x = o.is_float ? double(buffer[i]) : pcm[i] / 32768.0;
        if (std::isfinite(x)) {
            stats->peak = std::fmax(stats->peak, std::fabs(x));
            stats->sum_squares += x * x;
        }
        measured[i] = std::isfinite(x) ? x : 0.0;
        // Samples whose rounded value lies beyond the stream's clamp.
        if (std::fabs(buffer[i] * scale) > float(STREAM_CLAMP) + 0.5f) ++stats->clamped;
    }
    stats->samples += 2 * n;
}

// Renders the open song into the outputs in the stream's 21 ms chunks, for
// the given seconds or until the song has ended and gone silent, or until an
// end request.
Render render_song(const Options& o, std::uint64_t song_frames, Outputs* out) {
    const std::uint32_t rate = o.rate;
    const bool fixed_length = o.seconds > 0;
    const std::uint64_t max_frames =
        std::uint64_t(std::llround((fixed_length ? o.seconds : kMaxDefaultSeconds) * rate));
    const std::uint64_t silence_frames = std::uint64_t(kSilenceSeconds * rate);
    // The stream asks for 21 ms at a time: 926 frames at 44100 Hz.
    const std::uint32_t chunk = rate * 21 / 1000;
    const float scale = STREAM_GAME_GAIN * STREAM_DEFAULT_SCALE;
    const bool show_progress = isatty(STDERR_FILENO) != 0;
    const double expected_seconds =
        fixed_length ? o.seconds : std::fmin(double(song_frames) / rate + 2.0, kMaxDefaultSeconds);
    std::vector<double> measured(2 * std::size_t(chunk));
    std::vector<float> buffer(2 * std::size_t(chunk));
    std::vector<std::int16_t> pcm(2 * std::size_t(chunk));
    Render r;
    std::uint64_t quiet = 0;  // frames of silent output since the song ended
    std::uint64_t next_report = 0;
    player_play(&g_player, 0);
    const auto start = std::chrono::steady_clock::now();
    while (r.frames < max_frames && r.write_ok) {
        if (platform_end_requested()) {
            r.interrupted = true;
            break;
        }
        const auto n = std::uint32_t(std::min<std::uint64_t>(chunk, max_frames - r.frames));
        render_callback(&g_player, buffer.data(), n);
        convert_samples(pcm.data(), 4 * n, buffer.data(), scale);
        stats_add(&r.stats, o, buffer.data(), pcm.data(), n, scale, measured.data());
        bool silent = true;
        for (std::uint32_t i = 0; i < 2 * n; ++i) silent = silent && pcm[i] == 0;
        if (o.out) {
            r.write_ok = o.is_float ? wav_write_float(&out->wav, buffer.data(), n)
                                    : wav_write_pcm16(&out->wav, pcm.data(), n);
        }
        if (o.loudness) loudness_add(&out->meter, measured.data(), n);
        r.frames += n;
        const bool ended = g_player.state != PlayerState::kPlaying;
        quiet = ended && silent ? quiet + n : 0;
        if (!fixed_length && quiet >= silence_frames) break;
        if (show_progress && r.frames >= next_report) {
            progress(double(r.frames) / rate, expected_seconds, ended && !fixed_length);
            next_report = r.frames + rate / 4;
        }
    }
    r.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (show_progress) {
        progress(double(r.frames) / rate, double(r.frames) / rate, false);
        std::fputc('\n', stderr);
    }
    return r;
}

double dbfs(double x) {
    return x > 0 ? 20 * std::log10(x) : -INFINITY;
}

// Peak, RMS, clamped samples and speed on stdout.
void print_stats(const Options& o, const Render& r) {
    const double seconds = double(r.frames) / o.rate;
    const Stats& s = r.stats;
    const double rms = s.samples ? std::sqrt(s.sum_squares / double(s.samples)) : 0;
    std::printf("songrender: %s %s: %.2f s, %u Hz, %s stereo\n", o.out ? "wrote" : "rendered",
                o.out ? o.out : o.song, seconds, o.rate, o.is_float ? "32-bit float" : "16-bit");
    std::printf("  peak %.4f (%.1f dBFS), RMS %.4f (%.1f dBFS), clamped samples %llu\n", s.peak,
                dbfs(s.peak), rms, dbfs(rms), static_cast<unsigned long long>(s.clamped));
    std::printf("  render speed %.1fx real time\n",
                r.wall_seconds > 0 ? seconds / r.wall_seconds : INFINITY);
}

// The loudness on stdout; false when the meter could not give it.
bool print_loudness(LoudnessMeter* meter, Problem* problem) {
    Loudness l{};
    const bool measured_ok = loudness_result(meter, &l);
    loudness_close(meter);
    if (!measured_ok)
        return problem_set(problem, ProblemKind::kMeasure, "the loudness could not be measured");
    // Integrated loudness needs 400 ms above the absolute gate (-70 LUFS).
    std::printf(
        "  loudness: integrated %.2f LUFS, range %.2f LU, sample peak %.2f dBFS, "
        "true peak %.2f dBTP\n",
        l.integrated, l.range, dbfs(l.sample_peak), dbfs(l.true_peak));
    return true;
}

// The warnings after a render: non-finite samples, and where an interruption
// left the output.
void print_warnings(const Options& o, const Render& r) {
    if (r.stats.nonfinite > 0) {
        std::fprintf(stderr,
                     "songrender: warning: the synthesizer produced %llu non-finite samples%s\n",
                     static_cast<unsigned long long>(r.stats.nonfinite),
                     o.is_float ? "" : " (written as 0 or clamped)");
    }
    if (!r.interrupted) return;
    const double seconds = double(r.frames) / o.rate;
    if (o.out)
        std::fprintf(stderr, "songrender: interrupted: %s holds the first %.2f s\n", o.out,
                     seconds);
    else
        std::fprintf(stderr, "songrender: interrupted after %.2f s\n", seconds);
}

// Renders the song the options name; a problem on failure.
bool run(const Options& o, bool* interrupted, Problem* problem) {
    if (o.loudness && !loudness_available()) {
        return problem_set(problem, ProblemKind::kUnavailable,
                           "--loudness is not available in this build (it needs libebur128)");
    }
    std::vector<std::uint8_t> song;
    if (!open_song(o.song, o.rate, &song, problem)) return false;
    std::uint64_t song_frames = 0;
    sequencer_check(&g_player.seq.song, o.rate, &song_frames);
    Outputs out;
    if (!outputs_open(o, &out, problem)) {
        player_close(&g_player);
        return false;
    }
    Render r = render_song(o, song_frames, &out);
    if (o.out) r.write_ok = wav_close(&out.wav) && r.write_ok;
    player_close(&g_player);
    if (!r.write_ok) {
        if (o.loudness) loudness_close(&out.meter);
        return problem_set(problem, ProblemKind::kWrite, std::string("cannot write ") + o.out,
                           o.out);
    }
    print_stats(o, r);
    if (o.loudness && !print_loudness(&out.meter, problem)) return false;
    print_warnings(o, r);
    *interrupted = r.interrupted;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A signal stops the render between two calls; the WAV is finished.
    platform_catch_end_requests();
    Options options;
    const int status = parse_options(argc, argv, &options);
    if (status >= 0) return status;
    Problem problem;
    bool interrupted = false;
    if (!run(options, &interrupted, &problem)) return tool_report("songrender", problem);
    return interrupted ? kExitInterrupted : 0;
}
