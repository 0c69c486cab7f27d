// songsoak: plays the game's song the way the game does, restarted at every
// whole minute, for many minutes of audio (a day by default), and checks that
// nothing in the output ever goes wrong and nothing drifts:
//   - no NaN, infinite or subnormal sample, ever;
//   - every minute bit for bit equal to the first (the LFOs' random seeds are
//     pinned, as they are otherwise taken from the clock);
//   - processor time per minute flat: the last quarter of the run against the
//     first. Every minute does the same work (its output is identical), and on
//     a busy machine other work only ever adds to a minute's processor time
//     (shared caches and cores, for stretches of an hour or more), so the
//     quarters are compared by their fastest minute; a real drift raises that
//     one too. Medians are reported beside them.
//
//   songsoak [--minutes N] [--rate HZ] [--log FILE]
//
// The player is driven through the sound stream's render callback in the
// stream's 21 ms requests; at each whole minute of frames it is stopped and
// played from 0, as the game's minute restart does between two requests.
// Exit status: 0 clean, 1 a fault (the first one is reported), 2 usage.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "music/embedded_song.h"
#include "music/player.h"
#include "synth/units/lfo.h"
#include "tools/cli/tool_cli.h"

namespace {

SongPlayer g_player;  // megabytes: static, never on the stack

constexpr std::uint32_t kSeed = 0x5EED1E55u;
constexpr double kMaxDriftRatio = 1.25;  // last quarter's fastest minute against the first's

struct Options {
    long minutes = 24 * 60;
    std::uint32_t rate = 44100;
    std::string log;  // empty: no log
};

constexpr char kUsage[] = "usage: songsoak [--minutes N] [--rate HZ] [--log FILE]";

// The command line; -1 to go on, otherwise the exit status (help: 0, a bad
// command line: 2).
int parse_options(int argc, char** argv, Options* o) {
    CLI::App app{
        "songsoak: plays the game's song with its minute restart for many minutes "
        "and checks that no sample goes wrong and nothing drifts.",
        "songsoak"};
    app.add_option("--minutes", o->minutes, "minutes of audio (default 1440: a day)")
        ->type_name("N")
        ->check(tool_cli_number(1, 1000000, "1 to 1000000 minutes"));
    app.add_option("--rate", o->rate, "sample rate, 8000 to 96000 (default 44100, the game's)")
        ->type_name("HZ")
        ->check(tool_cli_number(8000, 96000, "a whole number of Hz from 8000 to 96000"));
    app.add_option("--log", o->log, "processor seconds of every minute, one per line")
        ->type_name("FILE");
    app.footer("Exit status: 0 clean, 1 a fault (the first one is reported), 2 usage.");
    return tool_cli_parse(app, kUsage, argc, argv);
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A sample's class from its bits: 0 normal or zero, 1 subnormal, 2 NaN or infinite.
int sample_fault(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const std::uint32_t exponent = bits & 0x7f800000u;
    if (exponent == 0x7f800000u) return 2;
    return exponent == 0 && (bits & 0x7fffffu) != 0 ? 1 : 0;
}

// The value below which the fraction q of v lies.
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    const auto at = long(q * double(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + at, v.end());
    return v[std::size_t(at)];
}

// Restarts as the game does: stop at once, play from the start.
void restart() {
    player_stop(&g_player, 0);
    player_play(&g_player, 0);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int status = parse_options(argc, argv, &o); status >= 0) return status;
    std::FILE* log = nullptr;
    if (!o.log.empty() && !(log = std::fopen(o.log.c_str(), "w"))) {
        std::perror(o.log.c_str());
        return 2;
    }

    player_pin_lfo_seed(&g_player, kSeed);
    g_player.time_unit = 1000;
    const SongError error = player_open(&g_player, embedded_song, embedded_song_size, o.rate);
    if (error != SongError::kNone) {
        std::fprintf(stderr, "songsoak: the embedded song does not open: %s\n",
                     song_error_message(error));
        return 1;
    }
    player_play(&g_player, 0);

    const std::uint64_t minute_frames = 60ull * o.rate;
    const std::uint32_t chunk = o.rate * 21 / 1000;  // the stream's request
    std::vector<float> first(2 * minute_frames);
    std::vector<float> buffer(2 * std::size_t(chunk));
    std::vector<double> cpu;
    const double start_cpu = cpu_seconds();
    const time_t start_wall = time(nullptr);
    std::uint64_t subnormal = 0;

    for (long minute = 0; minute < o.minutes; ++minute) {
        if (minute > 0) restart();
        const double before = cpu_seconds();
        for (std::uint64_t done = 0; done < minute_frames;) {
            const auto n = std::uint32_t(std::min<std::uint64_t>(chunk, minute_frames - done));
            float* out = minute == 0 ? first.data() + 2 * done : buffer.data();
            render_callback(&g_player, out, n);
            for (std::uint32_t i = 0; i < 2 * n; ++i) {
                const int fault = sample_fault(out[i]);
                if (fault == 2) {
                    std::fprintf(stderr, "songsoak: minute %ld, frame %llu: %g\n", minute,
                                 static_cast<unsigned long long>(done + i / 2), double(out[i]));
                    return 1;
                }
                subnormal += std::uint64_t(fault);
            }
            if (minute > 0 &&
                std::memcmp(out, first.data() + 2 * done, 2 * std::size_t(n) * sizeof(float))) {
                std::uint32_t i = 0;
                while (std::memcmp(&out[i], &first[2 * done + i], sizeof(float)) == 0) ++i;
                std::fprintf(stderr, "songsoak: minute %ld differs from the first at frame %llu\n",
                             minute, static_cast<unsigned long long>(done + i / 2));
                return 1;
            }
            done += n;
        }
        if (subnormal > 0) {
            std::fprintf(stderr, "songsoak: minute %ld: %llu subnormal samples\n", minute,
                         static_cast<unsigned long long>(subnormal));
            return 1;
        }
        cpu.push_back(cpu_seconds() - before);
        if (log) {
            std::fprintf(log, "%.6f\n", cpu.back());
            std::fflush(log);
        }
        if ((minute + 1) % 60 == 0 || minute + 1 == o.minutes) {
            const std::vector<double> hour(cpu.end() - std::min<long>(60, long(cpu.size())),
                                           cpu.end());
            std::printf(
                "songsoak: %ld min of audio clean; processor time per minute %.3f s "
                "(median of the last hour); %ld s wall\n",
                minute + 1, quantile(hour, 0.5), long(time(nullptr) - start_wall));
            std::fflush(stdout);
        }
    }
    if (log) std::fclose(log);

    const long span = std::max<long>(1, long(cpu.size()) / 4);
    const std::vector<double> first_part(cpu.begin(), cpu.begin() + span);
    const std::vector<double> last_part(cpu.end() - span, cpu.end());
    const double first_low = quantile(first_part, 0.0), last_low = quantile(last_part, 0.0);
    const double total_cpu = cpu_seconds() - start_cpu;
    std::printf(
        "songsoak: %ld minutes (%.2f h) of audio at %u Hz, every minute identical to the "
        "first, no NaN, infinite or subnormal sample\n",
        o.minutes, double(o.minutes) / 60.0, o.rate);
    std::printf(
        "  processor time per minute, fastest of the first and last %ld minutes: %.3f s and "
        "%.3f s (ratio %.3f); medians %.3f s and %.3f s; total %.0f s processor, %ld s "
        "wall\n",
        span, first_low, last_low, last_low / first_low, quantile(first_part, 0.5),
        quantile(last_part, 0.5), total_cpu, long(time(nullptr) - start_wall));
    if (last_low > kMaxDriftRatio * first_low) {
        std::fprintf(stderr, "songsoak: processor time per minute grew by more than %.0f%%\n",
                     100.0 * (kMaxDriftRatio - 1.0));
        return 1;
    }
    return 0;
}
