// The SDL audio ring under SDL's "disk" driver, which writes everything the
// device plays to a file: the stream's output must come out whole and in order,
// and when the device goes away the stream waits for the next one and goes on
// there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_stream.h"

namespace {

std::uint32_t g_next = 1;

// Samples of silence before the first sound, rounded down to whole frames.
std::size_t leading_zeros(const std::vector<std::int16_t>& s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == 0) ++i;
    return i & ~std::size_t(1);
}

// Sample k of the run (from 1) has the value k modulo 30000, at gain 1.
void counting_source(void*, float* buffer, std::uint32_t frames) {
    for (std::uint32_t i = 0; i < frames * 2; ++i) {
        buffer[i] = static_cast<float>(g_next % 30000) / 32768.0f;
        ++g_next;
    }
}

TEST(SdlAudioRing, DiskDriverPlaysOneRingOfSilenceThenTheStreamInOrder) {
    const std::string file = ::testing::TempDir() + "vaulted_sdl_ring_test.raw";
    const char* path = file.c_str();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path, 1);
    ASSERT_TRUE(stream_start(counting_source, nullptr, nullptr));
    stream_set_volume(1.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    stream_stop();

    std::vector<std::int16_t> played;
    if (std::FILE* f = std::fopen(path, "rb")) {
        std::int16_t s;
        while (std::fread(&s, sizeof s, 1, f) == 1) played.push_back(s);
        std::fclose(f);
    }
    std::remove(path);
    const std::size_t ring_samples = 65536 / 2;
    // The device plays silence while it waits to be started too, so a busy
    // machine may show more than the ring's silence first.
    const std::size_t silence = leading_zeros(played);
    ASSERT_GE(silence, ring_samples);
    // 1.2 s is about 105800 samples; allow for slow machines but require a
    // good run of the stream after the silence.
    ASSERT_GT(played.size(), silence + 20000);
    for (std::size_t k = 0; k + silence < played.size(); ++k) {
        ASSERT_EQ(played[silence + k], static_cast<std::int16_t>((k + 1) % 30000)) << k;
    }
}

// Frame f of the run (from 1) is left = f modulo 30000, right = f / 30000, at
// gain 1: the frame number can be read back from the pair.
std::uint32_t g_frame = 1;

void numbered_frames(void*, float* buffer, std::uint32_t frames) {
    for (std::uint32_t i = 0; i < frames; ++i, ++g_frame) {
        buffer[2 * i] = static_cast<float>(g_frame % 30000) / 32768.0f;
        buffer[2 * i + 1] = static_cast<float>(g_frame / 30000) / 32768.0f;
    }
}

// The far end of a named pipe the disk driver writes to: a device that is
// there while someone reads and gone (the write fails) once they hang up.
// Opening the pipe for writing waits for a reader, as a slow device would.
class PipeListener {
  public:
    explicit PipeListener(const std::string& path) : path_(path) {
        thread_ = std::thread([this, path] {
            const int fd = open(path.c_str(), O_RDONLY);
            std::int16_t buffer[2048];
            while (fd >= 0 && !hang_up_.load()) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                std::lock_guard<std::mutex> guard(mutex_);
                samples_.insert(samples_.end(), buffer, buffer + n / 2);
            }
            if (fd >= 0) close(fd);
        });
    }
    ~PipeListener() { finish(); }
    std::size_t heard() {
        std::lock_guard<std::mutex> guard(mutex_);
        return samples_.size();
    }
    // Hangs up (at the next read) and returns everything heard. A listener
    // still waiting for a writer is let go by a writer that comes and goes.
    std::vector<std::int16_t> finish() {
        hang_up_.store(true);
        const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        if (thread_.joinable()) thread_.join();
        return samples_;
    }
    // False when that much never arrives (a guard against hanging, far
    // beyond any slow machine).
    bool wait_to_hear(std::size_t samples) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (heard() < samples) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

  private:
    std::string path_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::int16_t> samples_;
    std::atomic<bool> hang_up_{false};
};

// Frame numbers after the leading silence; 0 for a frame that is silence.
std::vector<std::uint32_t> frame_numbers(const std::vector<std::int16_t>& s, std::size_t from) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = from; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<std::uint32_t>(s[i + 1]) * 30000 +
                      static_cast<std::uint32_t>(s[i]));
    return out;
}

// The first device writes into one pipe; once its listener hangs up, the
// stream gives the device up and opens the default one again, which by then
// writes into a second pipe.
TEST(SdlAudioRing, ARemovedDeviceFallsSilentAndTheNextOneContinues) {
    const std::string path1 = ::testing::TempDir() + "vaulted_sdl_ring_pipe1";
    const std::string path2 = ::testing::TempDir() + "vaulted_sdl_ring_pipe2";
    for (const std::string& p : {path1, path2}) {
        std::remove(p.c_str());
        ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
    }
    signal(SIGPIPE, SIG_IGN);  // the hang-up shows as a failed write instead
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path1.c_str(), 1);
    const std::size_t ring_samples = 65536 / 2;
    const std::size_t some = 8820;  // 0.1 s of stereo samples

    PipeListener first(path1);
    ASSERT_TRUE(stream_start(numbered_frames, nullptr, nullptr));
    stream_set_volume(1.0f);
    const bool first_heard = first.wait_to_hear(ring_samples + some);
    setenv("SDL_DISKAUDIOFILE", path2.c_str(), 1);  // read when a device opens
    PipeListener second(path2);
    const std::vector<std::int16_t> before = first.finish();  // the device is gone
    const bool second_heard = second.wait_to_hear(ring_samples + some);
    stream_stop();
    const std::vector<std::int16_t> after = second.finish();
    std::remove(path1.c_str());
    std::remove(path2.c_str());
    ASSERT_TRUE(first_heard);
    ASSERT_TRUE(second_heard) << "no device was opened after the first went away";

    const std::vector<std::uint32_t> heard_before = frame_numbers(before, leading_zeros(before));
    ASSERT_FALSE(heard_before.empty());
    for (std::size_t k = 0; k < heard_before.size(); ++k) ASSERT_EQ(heard_before[k], k + 1) << k;
    const std::uint32_t last_heard = heard_before.back();

    const std::size_t silence = leading_zeros(after);
    EXPECT_GE(silence, ring_samples) << "a new device starts with a ring of silence";
    const std::vector<std::uint32_t> heard_after = frame_numbers(after, silence);
    ASSERT_GT(heard_after.size(), some / 4);
    // Nothing twice; at most what the lost device still held (its ring, the
    // pipe's 64 KiB and the writer's buffer) never heard.
    EXPECT_GT(heard_after[0], last_heard);
    EXPECT_LE(heard_after[0] - last_heard, (65536u + 65536u + 8192u) / 4 + 1);
    for (std::size_t k = 1; k < heard_after.size(); ++k)
        ASSERT_EQ(heard_after[k], heard_after[0] + k) << k;
}

}  // namespace
