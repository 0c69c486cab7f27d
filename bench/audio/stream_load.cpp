// Load of the sound stream's render thread while it plays the game's song for
// real through SDL: processor time of the thread per second of audio, and how
// many frames each callback was asked for. Run as a whole process:
//   stream_load [SECONDS]    (default 20; SDL_AUDIODRIVER=disk works without a
//                             sound card, with SDL_DISKAUDIOFILE=/dev/null)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "audio/sound_stream.h"
#include "music/embedded_song.h"
#include "music/player.h"

namespace {

constexpr std::size_t kMaxCalls = 1 << 16;

// Filled on the render thread only; read after the stream has stopped.
struct Measure {
    SongPlayer* player;
    std::uint32_t frames[kMaxCalls];
    std::size_t calls;
    double first_cpu;  // thread processor time at the first call, seconds
    double last_cpu;   // ... after the last call
    std::uint64_t frames_total;
};

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void measured_callback(void* context, float* buffer, std::uint32_t frames) {
    auto* m = static_cast<Measure*>(context);
    if (m->calls == 0) m->first_cpu = thread_cpu_seconds();
    render_callback(m->player, buffer, frames);
    if (m->calls < kMaxCalls) m->frames[m->calls] = frames;
    ++m->calls;
    m->frames_total += frames;
    m->last_cpu = thread_cpu_seconds();
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: stream_load [SECONDS]\n");
        return 2;
    }
    auto player = std::make_unique<SongPlayer>();
    auto m = std::make_unique<Measure>();
    m->player = player.get();
    player->time_unit = 1000;
    if (player_open(player.get(), embedded_song, embedded_song_size, 44100) != SongError::kNone) {
        std::fprintf(stderr, "stream_load: the song does not open\n");
        return 1;
    }
    if (!stream_start(measured_callback, m.get(), nullptr)) {
        std::fprintf(stderr, "stream_load: no usable sound device\n");
        return 1;
    }
    stream_set_volume(STREAM_GAME_GAIN);
    stream_lock();
    player_play(player.get(), 0);
    stream_unlock();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stream_stop();

    const std::size_t n = std::min(m->calls, kMaxCalls);
    if (n < 2) {
        std::fprintf(stderr, "stream_load: the callback ran %zu times\n", m->calls);
        return 1;
    }
    std::vector<std::uint32_t> sorted(m->frames, m->frames + n);
    std::sort(sorted.begin(), sorted.end());
    const double audio_seconds = static_cast<double>(m->frames_total) / 44100.0;
    const double cpu = m->last_cpu - m->first_cpu;
    std::printf("callback calls %zu, frames per call min %u median %u max %u\n", m->calls,
                sorted.front(), sorted[n / 2], sorted.back());
    std::printf(
        "render thread: %.3f s of processor time for %.3f s of audio = %.2f ms per s (%.1fx "
        "real time)\n",
        cpu, audio_seconds, 1000.0 * cpu / audio_seconds, audio_seconds / cpu);
    return 0;
}
