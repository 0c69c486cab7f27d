// The session over the real game frame and the headless input: the cursor
// kept hidden in front, a replay paced by the driver's clock with the
// demo's look and the player's look back after it, the verdict texts, and
// frames that allocate nothing.
#include "shell/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/controls.h"
#include "game/frame.h"
#include "game/hooks.h"
#include "game/world.h"
#include "platform/headless/headless.h"
#include "tests/support/alloc_counter.h"

namespace {

std::vector<std::int32_t> g_drawn;  // the draw hook's times

void record_draw(std::int32_t elapsed) {
    g_drawn.push_back(elapsed);
}

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_reset_defaults();
        headless_input_reset();
        game_init();
        g_drawn.clear();
        game_set_draw_hook(record_draw);
        session_init(&session_, "vaulted", player_);
    }
    void TearDown() override {
        session_init(&session_, "vaulted", GameControls{});
        game_set_draw_hook(nullptr);
    }

    const GameControls player_{2.0f, false};
    Session session_;
};

// Live, every frame runs and draws at the driver's time; the cursor is
// hidden on each frame in front and left alone in the background.
TEST_F(SessionTest, LiveFramesRunAtTheClockAndHideTheCursorInFront) {
    EXPECT_EQ(session_frame(&session_, 10), SessionStep::ran);
    EXPECT_EQ(session_frame(&session_, 27), SessionStep::ran);
    EXPECT_EQ(headless_hide_cursor_count(), 2);
    HeadlessInput in = headless_input();
    in.foreground = false;
    headless_set_input(in);
    EXPECT_EQ(session_frame(&session_, 40), SessionStep::ran);
    EXPECT_EQ(headless_hide_cursor_count(), 2);
    EXPECT_EQ(g_drawn, (std::vector<std::int32_t>{10, 27, 40}));
    EXPECT_EQ(session_.elapsed, 40);
    EXPECT_EQ(game_controls().look_sensitivity, 2.0f);
    const SessionReport end = session_end(&session_);
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(end.text.empty());
}

// A replay from memory (as the page hands it over): each frame waits for
// its time on the driver's clock, none is skipped when the clock runs
// ahead, and the replay ends after the last. It plays with the demo's look
// and hides the cursor on its recorded frames in front; the end gives the
// player's look back and the verdict (the stored hash here is no game's).
TEST_F(SessionTest, ReplayIsPacedByTheClockWithTheDemosLook) {
    Demo demo;
    demo.controls = GameControls{0.5f, true};
    demo.final_hash = 0x0123456789abcdefull;
    const FrameInput front{0, true, false, 0, 0, {}};
    const FrameInput back{0, false, false, 0, 0, {}};
    demo.frames = {{10, front}, {20, back}, {45, front}};
    const std::vector<std::uint8_t> bytes = demo_encode(demo);
    const SessionReport opened =
        session_replay_bytes(&session_, bytes.data(), bytes.size(), "test/a.vdm");
    ASSERT_EQ(opened.status, 0) << opened.text;
    EXPECT_EQ(game_controls().look_sensitivity, 0.5f);
    EXPECT_TRUE(game_controls().invert_look);
    EXPECT_EQ(session_replay_times(session_), (std::vector<std::int32_t>{10, 20, 45}));

    const struct {
        std::int32_t clock;
        SessionStep step;
    } turns[] = {{0, SessionStep::wait},   {9, SessionStep::wait},  {10, SessionStep::ran},
                 {11, SessionStep::wait},  {100, SessionStep::ran}, {100, SessionStep::ran},
                 {100, SessionStep::ended}};
    for (const auto& t : turns) EXPECT_EQ(session_frame(&session_, t.clock), t.step) << t.clock;
    EXPECT_EQ(g_drawn, (std::vector<std::int32_t>{10, 20, 45}));
    EXPECT_EQ(headless_hide_cursor_count(), 2);

    const SessionReport end = session_end(&session_);
    EXPECT_EQ(end.status, 1);
    EXPECT_TRUE(end.problem);
    EXPECT_EQ(end.text.rfind("replay of test/a.vdm: the final state differs from the recording "
                             "(hash ",
                             0),
              0u)
        << end.text;
    EXPECT_NE(end.text.find("the demo expects 0123456789abcdef)"), std::string::npos) << end.text;
    EXPECT_EQ(game_controls().look_sensitivity, 2.0f);
    EXPECT_FALSE(game_controls().invert_look);
}

// A replay that stops early says where; bytes that are no demo are refused
// with the reason, naming the demo, and the session stays live.
TEST_F(SessionTest, StoppedAndRefusedReplaysSaySo) {
    Demo demo;
    demo.frames = {{0, FrameInput{}}, {16, FrameInput{}}};
    const std::vector<std::uint8_t> bytes = demo_encode(demo);
    ASSERT_EQ(session_replay_bytes(&session_, bytes.data(), bytes.size(), "b.vdm").status, 0);
    EXPECT_EQ(session_frame(&session_, 1000), SessionStep::ran);
    const SessionReport stopped = session_end(&session_);
    EXPECT_EQ(stopped.status, 0);
    EXPECT_FALSE(stopped.problem);
    EXPECT_EQ(stopped.text, "replay of b.vdm stopped at frame 1 of 2");

    const std::uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'd', 'e', 'm', 'o'};
    const SessionReport refused = session_replay_bytes(&session_, junk, sizeof junk, "c.vdm");
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.problem);
    EXPECT_EQ(refused.text.rfind("cannot replay c.vdm: not a vaulted demo", 0), 0u) << refused.text;
    EXPECT_EQ(session_.mode, SessionMode::live);
    EXPECT_EQ(session_frame(&session_, 5), SessionStep::ran);
}

// Live and replayed frames allocate nothing (the demo is read at the open).
TEST_F(SessionTest, FramesAllocateNothing) {
    game_set_draw_hook(nullptr);  // the test's own hook keeps a list
    alloc_counter_start();
    for (std::int32_t t = 0; t < 400; t += 16) session_frame(&session_, t);
    EXPECT_EQ(alloc_counter_stop(), 0);

    Demo demo;
    for (std::int32_t t = 0; t < 400; t += 16) {
        const std::uint16_t fire = static_cast<std::uint16_t>(t % 64 == 0 ? 1u << 15 : 1u << 1);
        demo.frames.push_back({t + 1000, FrameInput{fire, true, true, 3, -2, {}}});
    }
    const std::vector<std::uint8_t> bytes = demo_encode(demo);
    ASSERT_EQ(session_replay_bytes(&session_, bytes.data(), bytes.size(), "d.vdm").status, 0);
    alloc_counter_start();
    while (session_frame(&session_, 2000) == SessionStep::ran) {
    }
    EXPECT_EQ(alloc_counter_stop(), 0);
}

}  // namespace
