/*
 * Runs the real game as a child process whose SDL disk audio driver writes everything played into
 * a capture file, then checks that capture against an offline render of the embedded song.
 * game_spawn builds the child's environment and starts it, game_wait_for_bytes polls the capture's
 * size until enough has been played, and game_wait_end reaps the child and reports how it ended.
 * game_read_samples loads the capture as 16-bit samples, and game_check_capture lines it up with
 * game_render_offline's output at the first non-silent sample of each, counting differences above
 * one step.
 */
#include "tests/e2e/game_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "audio/sound_stream.h"
#include "music/embedded_song.h"
#include "music/player.h"

extern char** environ;

namespace {

// The offline render converts at this gain times STREAM_DEFAULT_SCALE, so a capture made at any
// other gain shows up as mismatches.
constexpr float kGain = 0.2f;
constexpr std::uint32_t kChunk = 926;  // frames per stream call at 44100 Hz
// A start-up on a busy machine (shaders built by the software renderer) can
// take long; a capture that stops growing for this long means a hung game.
constexpr auto kNoProgressLimit = std::chrono::seconds(180);

// Compares the name together with its '=', so "LP_NUM_THREADS=1" matches an entry
// "LP_NUM_THREADS=4" but not "LP_NUM_THREADS_X=4"; an entry without '=' must match its whole text
// as a prefix.
bool has_name(const std::vector<std::string>& env, const char* entry) {
    const char* eq = std::strchr(entry, '=');
    const std::size_t n = eq ? std::size_t(eq - entry) + 1 : std::strlen(entry);
    for (const std::string& e : env)
        if (e.compare(0, n, entry, n) == 0) return true;
    return false;
}

}  // namespace

pid_t game_spawn(const std::string& capture, const GameSpawn& how) {
    // One rasteriser thread leaves a core for the audio. In sanitizer builds
    // the game's exit-time leak check is off: the sanitizer runtime's own
    // allocations on the rasteriser's threads show up there, sometimes without
    // a module name a suppression could match. Errors still end the game.
    std::vector<std::string> env_text = how.env;
    // Because of the order, values from how.env win over these defaults, which in turn win over
    // the inherited environment; the capture path is always added.
    for (const char* e :
         {"SDL_AUDIODRIVER=disk", "LP_NUM_THREADS=1", "ASAN_OPTIONS=detect_leaks=0"})
        if (!has_name(env_text, e)) env_text.emplace_back(e);
    env_text.push_back("SDL_DISKAUDIOFILE=" + capture);
    for (char** e = environ; *e; ++e)
        if (!has_name(env_text, *e)) env_text.emplace_back(*e);
    // These pointers point into env_text's strings, so env_text must not change until posix_spawn
    // has returned.
    std::vector<char*> env;
    for (std::string& s : env_text) env.push_back(s.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (!how.stderr_path.empty())
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, how.stderr_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // An ignored signal stays ignored across exec; a handled one does not.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // SIGINT is ignored in this process only for the moment of the spawn, so that the child
    // inherits SIG_IGN; the previous action is put back right after.
    if (how.ignore_sigint) sigaction(SIGINT, &ignore, &previous);
    std::string exe = VAULTED_EXE;
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn does no PATH search, so VAULTED_EXE must be a usable path; any failure returns
    // -1.
    if (posix_spawn(&pid, exe.c_str(), &files, nullptr, argv, env.data()) != 0) pid = -1;
    if (how.ignore_sigint) sigaction(SIGINT, &previous, nullptr);
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

long game_file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

bool game_wait_for_bytes(pid_t pid, const std::string& path, long bytes) {
    long last = -1;
    auto last_change = std::chrono::steady_clock::now();
    for (;;) {
        const long size = game_file_size(path);
        if (size >= bytes) return true;
        // A child that ended on its own is reaped by this call, and the wait fails at once.
        if (waitpid(pid, nullptr, WNOHANG) == pid) return false;  // ended by itself
        const auto now = std::chrono::steady_clock::now();
        if (size != last) {
            last = size;
            last_change = now;
        } else if (now - last_change > kNoProgressLimit) {
            // After kNoProgressLimit without growth the game counts as hung: it is killed and
            // reaped before returning false.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

GameEnd game_wait_end(pid_t pid, std::chrono::duration<double> limit) {
    GameEnd end;
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        end.after = std::chrono::steady_clock::now() - start;
        if (r == pid) break;
        // A waitpid error returns with only the elapsed time set.
        if (r < 0) return end;
        if (end.after > limit) {
            end.hung = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    end.exited = WIFEXITED(status);
    if (end.exited) end.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
        end.core_dumped = WCOREDUMP(status);
    }
    return end;
}

std::vector<std::int16_t> game_read_samples(const std::string& path) {
    std::vector<std::int16_t> samples;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::int16_t s;
        while (std::fread(&s, sizeof s, 1, f) == 1) samples.push_back(s);
        std::fclose(f);
    }
    return samples;
}

namespace {

std::size_t first_sound(const std::vector<std::int16_t>& samples) {
    std::size_t i = 0;
    while (i < samples.size() && samples[i] == 0) ++i;
    return i;
}

}  // namespace

// Renders frames stereo frames, in chunks of at most kChunk, through a fresh player at 44100 Hz.
// Each chunk is converted as the stream converts it; 4 * n is the byte size of n 16-bit stereo
// frames.
std::vector<std::int16_t> game_render_offline(std::uint32_t frames) {
    auto player = std::make_unique<SongPlayer>();
    player->time_unit = 1000;
    player_open(player.get(), embedded_song, embedded_song_size, 44100);
    player_play(player.get(), 0);
    std::vector<float> chunk(2 * kChunk);
    std::vector<std::int16_t> out(2 * std::size_t(frames));
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = std::min(kChunk, frames - done);
        render_callback(player.get(), chunk.data(), n);
        convert_samples(out.data() + 2 * done, 4 * n, chunk.data(), kGain * STREAM_DEFAULT_SCALE);
        done += n;
    }
    return out;
}

CaptureCheck game_check_capture(const std::vector<std::int16_t>& played) {
    CaptureCheck check;
    check.silence = first_sound(played);
    // Example: a capture of 32768 zeros followed by 300000 samples gives an offline render of
    // 150000 + 44100 frames.
    const std::size_t sound = played.size() - check.silence;
    // A second more than needed: the offline song's own lead-in of silence.
    const std::vector<std::int16_t> expected =
        game_render_offline(std::uint32_t(sound / 2 + 44100));
    const std::size_t offset = first_sound(expected);
    check.compared = std::min(sound, expected.size() - offset);
    for (std::size_t k = 0; k < check.compared; ++k) {
        const int d = played[check.silence + k] - expected[offset + k];
        // A difference of one step is tolerated; first_mismatch is counted from the first sound,
        // not from the start of the file.
        if ((d > 1 || d < -1) && check.mismatches++ == 0) check.first_mismatch = k;
    }
    return check;
}
