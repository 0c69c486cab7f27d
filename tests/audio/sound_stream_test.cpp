#include "audio/sound_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/headless/headless_audio.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stream_service.h"

namespace {

// What the test callback saw, and the value it writes next: every float it
// produces is (running sample index) / 32768, so at gain 1 the ring holds the
// index itself and one contiguous run of output is easy to recognise.
struct Recorder {
    std::vector<std::uint32_t> requests;
    std::uint32_t next_value = 1;
    std::atomic<bool> restarting{false};
    std::atomic<int> overlaps{0};
    std::atomic<int> calls{0};
};

void record(void* context, float* buffer, std::uint32_t frames) {
    auto* r = static_cast<Recorder*>(context);
    if (r->restarting.load()) r->overlaps.fetch_add(1);
    if (r->requests.size() < r->requests.capacity()) r->requests.push_back(frames);
    for (std::uint32_t i = 0; i < frames * 2; ++i) {
        buffer[i] = static_cast<float>(r->next_value % 30000) / 32768.0f;
        ++r->next_value;
    }
    r->calls.fetch_add(1);
}

// Polls until the render thread has brought the condition about; false when
// it never does (a guard against hanging, far beyond any slow machine).
template <class Condition>
bool wait_until(Condition condition) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class SoundStream : public ::testing::Test {
  protected:
    void SetUp() override {
        headless_audio_reset();
        headless_set_millis(0);
        recorder.requests.reserve(100000);
    }
    void TearDown() override { stream_stop(); }

    void start() {
        ASSERT_TRUE(stream_start(record, &recorder, nullptr));
        stream_set_volume(1.0f);
    }

    static std::int16_t ring_at(std::uint32_t byte_offset) {
        std::uint32_t bytes = 0;
        const std::int16_t* ring = headless_audio_ring(&bytes);
        return ring[byte_offset / 2];
    }

    Recorder recorder;
};

TEST_F(SoundStream, StartsWithSilenceAndFirstServiceFillsFromZero) {
    start();
    std::uint32_t bytes = 0;
    const std::int16_t* ring = headless_audio_ring(&bytes);
    ASSERT_EQ(bytes, 65536u);
    stream_lock();
    for (std::uint32_t i = 0; i < bytes / 2; ++i) ASSERT_EQ(ring[i], 0) << i;
    stream_unlock();

    stream_service_at(1000);  // rounds down to 992
    ASSERT_EQ(recorder.requests.size(), 1u);
    EXPECT_EQ(recorder.requests[0], 992u / 4);
    std::uint32_t off = 0, len = 0;
    headless_audio_last_lock(&off, &len);
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(len, 992u);
    stream_lock();
    EXPECT_EQ(ring_at(0), 1);
    EXPECT_EQ(ring_at(990), 496);  // the 496th sample written
    EXPECT_EQ(ring_at(992), 0);    // beyond the span: still silence
    stream_unlock();
}

TEST_F(SoundStream, CursorStillAtServicedPositionDoesNothing) {
    start();
    stream_service_at(1000);
    const HeadlessAudioStats before = headless_audio_stats();
    stream_service_at(1020);  // 1020 rounds down to 992, the serviced position
    const HeadlessAudioStats after = headless_audio_stats();
    EXPECT_EQ(recorder.calls.load(), 1);
    EXPECT_EQ(after.locks, before.locks);
    EXPECT_GT(after.cursor_queries, before.cursor_queries);
}

TEST_F(SoundStream, WrappingSpanIsConvertedIntoTwoRegionsFromOneRun) {
    start();
    stream_service_at(60000);  // samples 1 ... 30000 into [0, 60000)
    stream_service_at(4000);   // 65536 - 60000 + 4000 bytes, wrapping the end
    ASSERT_EQ(recorder.requests.size(), 2u);
    EXPECT_EQ(recorder.requests[1], (65536u - 60000u + 4000u) / 4);
    // The callback's values run on from 30001 (written modulo 30000).
    auto value = [](std::uint32_t k) { return static_cast<std::int16_t>(k % 30000); };
    const std::uint32_t first = 30001;
    const std::uint32_t tail = (65536 - 60000) / 2;  // samples before the wrap
    stream_lock();
    EXPECT_EQ(ring_at(60000), value(first));
    EXPECT_EQ(ring_at(65534), value(first + tail - 1));
    EXPECT_EQ(ring_at(0), value(first + tail));
    EXPECT_EQ(ring_at(3998), value(first + tail + 2000 - 1));
    EXPECT_EQ(ring_at(4000), value(2001));  // from the first service, untouched
    stream_unlock();
}

TEST_F(SoundStream, LostBufferOnCursorQueryIsRestoredAndServiced) {
    start();
    headless_audio_lose_at_next_cursor_query();
    stream_service_at(2048);
    EXPECT_EQ(headless_audio_stats().restores, 1u);
    ASSERT_EQ(recorder.requests.size(), 1u);
    EXPECT_EQ(recorder.requests[0], 2048u / 4);
}

TEST_F(SoundStream, LostBufferOnLockSkipsTheSpanButCountsIt) {
    start();
    headless_audio_lose_at_next_lock();
    stream_service_at(2048);
    EXPECT_EQ(headless_audio_stats().restores, 1u);
    EXPECT_EQ(recorder.calls.load(), 0);  // retried: the cursor has not moved since
    stream_lock();
    EXPECT_EQ(ring_at(0), 0);
    stream_unlock();
    // The next service starts after the lost span, and the position estimate
    // includes it: -65536 + 2048 + 4096 (span) + 0 (cursor at the serviced point).
    stream_service_at(4096);
    ASSERT_EQ(recorder.requests.size(), 1u);
    EXPECT_EQ(recorder.requests[0], 2048u / 4);
    std::uint32_t off = 0, len = 0;
    headless_audio_last_lock(&off, &len);
    EXPECT_EQ(off, 2048u);
    EXPECT_EQ(stream_play_position(), -65536 + 4096);
}

TEST_F(SoundStream, PlayPositionBeforeFirstServiceAndWhenImplausible) {
    start();
    headless_audio_set_cursor(100);  // not rounded for the estimate
    EXPECT_EQ(stream_play_position(), -65536 + 100);
    stream_service_at(8192);
    headless_audio_set_cursor(8192 + 400);
    EXPECT_EQ(stream_play_position(), -65536 + 8192 + 400);
    // A quarter ring or more past the serviced position: the estimate holds.
    headless_audio_set_cursor(8192 + 16384);
    EXPECT_EQ(stream_play_position(), -65536 + 8192 + 400);
    headless_audio_set_cursor(8192 + 16383);
    EXPECT_EQ(stream_play_position(), -65536 + 8192 + 16383);
}

TEST_F(SoundStream, RequestsAreNeverEmptyNorLargerThanTheBuffer) {
    start();
    std::mt19937 rng(7);
    std::uint32_t cursor = 0;
    for (int i = 0; i < 300; ++i) {
        // Steps of every size, up to nearly a whole ring.
        cursor = (cursor + rng() % 65536) % 65536;
        stream_service_at(cursor);
    }
    stream_service_at(cursor + 65504);  // the largest possible span
    ASSERT_FALSE(recorder.requests.empty());
    std::uint32_t largest = 0;
    for (std::uint32_t frames : recorder.requests) {
        EXPECT_GE(frames, 1u);
        EXPECT_LE(frames, 16376u);
        largest = frames > largest ? frames : largest;
    }
    EXPECT_EQ(largest, 16376u);
}

// A device that stops answering for less than the give-up time: nothing is
// rendered meanwhile, and the same ring then gets the callback's output from
// where it stopped, over the whole span the cursor moved.
TEST_F(SoundStream, BriefDeviceFailureResumesTheSameRingWhereItStopped) {
    start();
    stream_service_at(4096);  // samples 1 ... 2048
    headless_audio_set_failing(true);
    stream_service_at(8192);  // the first failing wake, at 0 ms
    headless_set_millis(STREAM_GIVE_UP_MS - 1);
    stream_service_at(10240);
    EXPECT_EQ(recorder.calls.load(), 1) << "rendered while the device failed";
    headless_audio_set_failing(false);
    stream_service_at(12288);
    const HeadlessAudioStats stats = headless_audio_stats();
    EXPECT_EQ(stats.creates, 1u);
    EXPECT_EQ(stats.destroys, 0u);
    ASSERT_EQ(recorder.requests.size(), 2u);
    EXPECT_EQ(recorder.requests[1], (12288u - 4096u) / 4);
    stream_lock();
    EXPECT_EQ(ring_at(4094), 2048);   // before the failure
    EXPECT_EQ(ring_at(4096), 2049);   // nothing twice, nothing skipped
    EXPECT_EQ(ring_at(12286), 6144);  // 2048 + 8192 / 2
    stream_unlock();
}

// A device gone for good: the ring is dropped after the give-up time, the
// stream tries a device again at once and then once a second; opening one
// happens without the stream's lock, so the main thread is never held up by
// a slow device; the new ring starts silent and continues the output from
// where the old one stopped.
TEST_F(SoundStream, DeviceGoneIsDroppedAndTheNextDeviceContinuesTheOutput) {
    start();
    stream_service_at(4096);  // samples 1 ... 2048
    headless_audio_set_available(false);
    headless_audio_set_failing(true);
    stream_service_at(8192);  // the first failing wake, at 0 ms
    headless_set_millis(STREAM_GIVE_UP_MS);
    ASSERT_TRUE(wait_until([] { return headless_audio_stats().destroys == 1; }));
    ASSERT_TRUE(wait_until([] { return headless_audio_stats().create_calls == 2; }))
        << "a device is tried again at once";
    std::uint32_t bytes = 0;
    EXPECT_EQ(headless_audio_ring(&bytes), nullptr);

    // A device is back, but slow to open.
    headless_audio_set_failing(false);
    headless_audio_hold_create(true);
    headless_audio_set_available(true);
    headless_set_millis(STREAM_GIVE_UP_MS + STREAM_REOPEN_MS);
    ASSERT_TRUE(wait_until([] { return headless_audio_create_waiting(); }));
    auto main_thread = std::async(std::launch::async, [] {
        stream_lock();  // what the game's minute restart does
        stream_unlock();
        return stream_play_position();
    });
    const auto waited = main_thread.wait_for(std::chrono::seconds(30));
    headless_audio_hold_create(false);
    EXPECT_EQ(waited, std::future_status::ready) << "the lock was held while opening a device";
    main_thread.wait();
    // Played once cleared: the new ring's silence is written by then.
    ASSERT_TRUE(wait_until([] {
        const HeadlessAudioStats stats = headless_audio_stats();
        return stats.creates == 2 && stats.plays == 2;
    }));
    EXPECT_EQ(recorder.calls.load(), 1) << "rendered while there was no device";

    stream_lock();
    const std::int16_t* ring = headless_audio_ring(&bytes);
    ASSERT_NE(ring, nullptr);
    std::uint32_t nonzero = 0;
    for (std::uint32_t i = 0; i < bytes / 2; ++i) nonzero += ring[i] != 0;
    stream_unlock();
    EXPECT_EQ(nonzero, 0u) << "a new ring starts with a ring of silence";
    stream_service_at(4096);
    ASSERT_EQ(recorder.requests.size(), 2u);
    EXPECT_EQ(recorder.requests[1], 4096u / 4);
    stream_lock();
    EXPECT_EQ(ring_at(0), 2049);  // nothing twice, nothing skipped
    EXPECT_EQ(ring_at(4094), 4096);
    EXPECT_EQ(ring_at(4096), 0);
    stream_unlock();
}

TEST(SoundStreamDevice, NoDeviceMeansNoStreamAndTheLockIsANoOp) {
    headless_audio_reset();
    headless_audio_set_available(false);
    Recorder r;
    EXPECT_FALSE(stream_start(record, &r, nullptr));
    stream_lock();  // must not block or need a matching unlock elsewhere
    stream_lock();
    stream_unlock();
    stream_unlock();
    stream_stop();
    EXPECT_EQ(r.calls.load(), 0);
}

TEST(SoundStreamConvert, ScaleRoundingAndClamp) {
    struct Case {
        float in;
        float scale;
        std::int16_t out;
    };
    const Case cases[] = {
        {5.0f, 0.2f * 32768.0f, 32600},
        {-5.0f, 0.2f * 32768.0f, -32600},
        {100.0f, 0.2f * 32768.0f, 32600},
        {0.5f, 32768.0f, 16384},
        {2.5f, 1.0f, 2},
        {3.5f, 1.0f, 4},
        {-2.5f, 1.0f, -2},
        {-0.5f, 1.0f, 0},
        {32600.4f, 1.0f, 32600},
        {32600.6f, 1.0f, 32600},
        {-32601.0f, 1.0f, -32600},
        {1.0f, 32768.0f, 32600},
    };
    for (const Case& c : cases) {
        std::int16_t out = 123;
        const float* next = convert_samples(&out, 2, &c.in, c.scale);
        EXPECT_EQ(out, c.out) << c.in << " x " << c.scale;
        EXPECT_EQ(next, &c.in + 1);
    }
}

// The main thread's changes under stream_lock never overlap a callback.
TEST_F(SoundStream, LockedRestartsNeverInterleaveWithTheCallback) {
    start();
    std::atomic<bool> done{false};
    std::thread mover([&] {
        std::uint32_t cursor = 0;
        while (!done.load()) {
            cursor += 4096;
            headless_audio_set_cursor(cursor);
            stream_wake();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // At least 2000 restarts, and on until the thread has rendered often enough
    // for the two to have had every chance to meet.
    for (int i = 0; i < 2000 || recorder.calls.load() < 50; ++i) {
        stream_lock();
        recorder.restarting.store(true);
        std::this_thread::yield();
        recorder.restarting.store(false);
        stream_unlock();
        std::this_thread::yield();  // lets a waiting render thread take the lock
    }
    done.store(true);
    mover.join();
    EXPECT_EQ(recorder.overlaps.load(), 0);
}

TEST_F(SoundStream, ServicingAllocatesNothing) {
    start();
    stream_service_at(4096);  // warm up
    alloc_counter_start();
    for (std::uint32_t c = 8192; c < 8192 + 40 * 1024; c += 1024) stream_service_at(c);
    EXPECT_EQ(alloc_counter_stop(), 0);
    EXPECT_GT(recorder.calls.load(), 40);
}

}  // namespace
