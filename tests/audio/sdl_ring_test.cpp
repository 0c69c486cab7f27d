// The SDL audio ring under SDL's "disk" driver, which writes everything the
// device plays to a file: the stream's output must come out whole and in order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_stream.h"

namespace {

std::uint32_t g_next = 1;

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
    // 1.2 s is about 105800 samples; allow for slow machines but require more
    // than the ring of silence plus a good run of the stream.
    ASSERT_GT(played.size(), ring_samples + 20000);
    for (std::size_t i = 0; i < ring_samples; ++i) ASSERT_EQ(played[i], 0) << i;
    for (std::size_t k = 0; k + ring_samples < played.size(); ++k) {
        ASSERT_EQ(played[ring_samples + k], static_cast<std::int16_t>((k + 1) % 30000)) << k;
    }
}

}  // namespace
