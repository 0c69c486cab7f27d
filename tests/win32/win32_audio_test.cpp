// The DirectSound ring under Wine, whose sound goes to the capturing device of
// scripts/wine-session: the file named by VAULTED_CAPTURE receives every
// 16-bit frame the device played.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/sound_stream.h"
#include "platform/platform.h"

namespace {

constexpr std::uint32_t kRing = 65536;

// The capture file as this process sees it: Wine puts the Unix root on Z:.
std::string capture_path() {
    const char* path = std::getenv("VAULTED_CAPTURE");
    if (!path || !*path) return {};
    return path[0] == '/' ? std::string("Z:") + path : std::string(path);
}

std::vector<std::int16_t> read_samples(const std::string& path) {
    std::vector<std::int16_t> samples;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::int16_t block[4096];
        std::size_t n = 0;
        while ((n = std::fread(block, sizeof block[0], 4096, f)) > 0)
            samples.insert(samples.end(), block, block + n);
        std::fclose(f);
    }
    return samples;
}

// Locked spans come back as one region, or two when they wrap past the end;
// both point into the one ring.
TEST(DirectSoundRing, LockedSpansWrapIntoTwoRegionsOfTheOneRing) {
    AudioRing* ring = audio_ring_create(kRing, GetDesktopWindow());
    ASSERT_NE(ring, nullptr) << "no DirectSound device: run inside scripts/wine-session";
    void* whole = nullptr;
    void* none = nullptr;
    std::uint32_t whole_bytes = 0;
    std::uint32_t none_bytes = 0;
    ASSERT_EQ(audio_ring_lock(ring, 0, kRing, &whole, &whole_bytes, &none, &none_bytes),
              AudioStatus::ok);
    EXPECT_EQ(whole_bytes, kRing);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(none_bytes, 0u);
    auto* base = static_cast<std::uint8_t*>(whole);
    audio_ring_unlock(ring, whole, whole_bytes, none, none_bytes);

    struct Case {
        std::uint32_t offset, bytes, first, second;
    };
    for (Case c :
         {Case{1000, 500, 500, 0}, Case{kRing - 100, 200, 100, 100},
          Case{kRing - 32, kRing - 32, 32, kRing - 64}, Case{32, kRing - 32, kRing - 32, 0}}) {
        void* r1 = nullptr;
        void* r2 = nullptr;
        std::uint32_t b1 = 0;
        std::uint32_t b2 = 0;
        ASSERT_EQ(audio_ring_lock(ring, c.offset, c.bytes, &r1, &b1, &r2, &b2), AudioStatus::ok);
        EXPECT_EQ(r1, base + c.offset) << c.offset << " + " << c.bytes;
        EXPECT_EQ(b1, c.first) << c.offset << " + " << c.bytes;
        EXPECT_EQ(r2, c.second ? base : nullptr) << c.offset << " + " << c.bytes;
        EXPECT_EQ(b2, c.second) << c.offset << " + " << c.bytes;
        EXPECT_EQ(audio_ring_unlock(ring, r1, b1, r2, b2), AudioStatus::ok);
    }

    std::uint32_t cursor = kRing;
    ASSERT_EQ(audio_ring_play_cursor(ring, &cursor), AudioStatus::ok);
    EXPECT_EQ(cursor, 0u) << "not playing yet";
    ASSERT_EQ(audio_ring_play(ring), AudioStatus::ok);
    while (cursor == 0) {
        Sleep(10);
        ASSERT_EQ(audio_ring_play_cursor(ring, &cursor), AudioStatus::ok);
    }
    EXPECT_LT(cursor, kRing);
    EXPECT_EQ(cursor % 4, 0u) << "whole frames";
    audio_ring_destroy(ring);
}

// Every float is (running sample index) / 32768, so at gain 1 the device
// must play the index itself (modulo 30000), one contiguous run.
struct Counter {
    std::uint32_t next = 1;
};

void count(void* context, float* buffer, std::uint32_t frames) {
    auto* c = static_cast<Counter*>(context);
    for (std::uint32_t i = 0; i < 2 * frames; ++i) {
        buffer[i] = static_cast<float>(c->next % 30000) / 32768.0f;
        ++c->next;
    }
}

TEST(DirectSoundStream, DevicePlaysOneRingOfSilenceThenExactlyWhatTheCallbackGave) {
    const std::string capture = capture_path();
    ASSERT_FALSE(capture.empty()) << "VAULTED_CAPTURE names the capture file";
    std::remove(capture.c_str());

    Counter counter;
    ASSERT_TRUE(stream_start(count, &counter, GetDesktopWindow()));
    stream_set_volume(1.0f);
    Sleep(2000);
    stream_stop();
    const std::uint32_t rendered = counter.next - 1;  // samples given to the stream

    const std::vector<std::int16_t> played = read_samples(capture);
    std::size_t start = 0;
    while (start < played.size() && played[start] == 0) ++start;
    ASSERT_LT(start, played.size()) << "nothing but silence captured";
    EXPECT_GE(start, kRing / 2) << "one ring of silence comes first";
    EXPECT_EQ(start % 2, 0u) << "the stream starts on a left sample";

    // What the render thread wrote is heard one ring later; at its stop the
    // ring may play on for a moment, so only the part surely played counts.
    const std::size_t surely_played = rendered > kRing / 2 ? rendered - kRing / 2 : 0;
    const std::size_t compare = std::min(played.size() - start, surely_played);
    ASSERT_GE(compare, 44100u * 2) << "at least a second of sound";
    std::size_t mismatches = 0;
    for (std::size_t k = 0; k < compare; ++k) {
        const auto expected = static_cast<std::int16_t>((k + 1) % 30000);
        if (played[start + k] != expected && ++mismatches <= 5)
            ADD_FAILURE() << "sample " << k << ": " << played[start + k] << ", expected "
                          << expected;
    }
    EXPECT_EQ(mismatches, 0u) << "of " << compare;
    std::remove(capture.c_str());
}

}  // namespace
