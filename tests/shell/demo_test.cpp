// Demos through the shell's own loop and the real game frame: a fake window
// whose event pump scripts the player's input and the clock, the headless
// input behind the game's reads. A recorded game replays to the same state
// after every frame; a demo that ends elsewhere, or a damaged one, is reported.
#include "game/demo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/frame.h"
#include "game/hooks.h"
#include "game/world.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "render/render.h"
#include "shell/adaptive_scale.h"
#include "shell/game_music.h"
#include "shell/shell.h"
#include "tests/game/scripted_input.h"

namespace {

struct GameRun {
    ScriptedInput* script = nullptr;  // live input set at every pump, or none
    bool pad = false;                 // a controller moved at every pump too
    int quit_at_pump = 0;             // 0: never (a replay ends by itself)
    int pumps = 0;
    std::int32_t script_time = 0;  // the script's time at the last pump
    bool window_opened = false;
    std::vector<std::int32_t> elapsed;  // per frame, as the game saw it
    std::vector<std::uint64_t> states;  // world_hash() after each frame
};
GameRun g;

// Takes the renderer's place at the end of each frame.
void capture_state(std::int32_t elapsed) {
    g.elapsed.push_back(elapsed);
    g.states.push_back(world_hash());
}

void fresh(ScriptedInput* script, int quit_at_pump) {
    world_reset_defaults();
    headless_input_reset();
    headless_set_millis(0);
    g = GameRun{};
    g.script = script;
    g.quit_at_pump = quit_at_pump;
}

std::string temp_path(const char* name) {
    return ::testing::TempDir() + name;
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// ---- fake window: the pump sets the next frame's live input and moves the
// clock on by an uneven step (the loop's 1 ms sleep comes on top).
bool platform_window_open(int, int, const char*, Vsync) {
    g.window_opened = true;
    return true;
}
void platform_window_close() {}
void platform_window_set_fullscreen(bool) {}
bool platform_pump_events(PlatformResizeFn) {
    ++g.pumps;
    if (g.script) {
        const std::int32_t next = g.script->next_frame();
        headless_set_millis(platform_millis() + static_cast<std::uint32_t>(next - g.script_time));
        g.script_time = next;
    }
    if (g.pad) {
        // Sticks sweeping, the trigger pulled now and then, buttons in turn.
        const int n = g.pumps;
        headless_set_pad(PadState{true, static_cast<std::int16_t>((n * 977) % 65536 - 32768),
                                  static_cast<std::int16_t>((n * 1553) % 65536 - 32768),
                                  static_cast<std::int16_t>((n * 2311) % 65536 - 32768),
                                  static_cast<std::int16_t>((n * 419) % 65536 - 32768),
                                  static_cast<std::int16_t>(n % 90 < 30 ? 32767 : 0),
                                  static_cast<std::uint16_t>(n % 200 < 100 ? 0 : PAD_A | PAD_Y)});
    }
    return g.quit_at_pump != 0 && g.pumps >= g.quit_at_pump;
}
void platform_swap() {}
void* platform_gl_proc(const char*) {
    return nullptr;
}
void platform_inhibit_screensaver(bool) {}
void platform_message_box(const char*, const char*) {}
void platform_catch_end_requests() {}
bool platform_end_requested() {
    return false;
}
void platform_on_display_lost(PlatformCleanupFn) {}

// ---- fake renderer: the initial world as intro_init writes it, and the
// state capture in draw_frame's place.
bool intro_init(GlLookupFn) {
    game_init();
    game_set_draw_hook(capture_state);
    return true;
}
void render_resize(int, int) {}
void adaptive_scale_start(float, int, bool) {}
void adaptive_scale_frame(std::int32_t) {}
void adaptive_scale_end() {}
void render_set_scene_scale(float) {}
void game_music_start(float, bool) {}
void game_music_end() {}
void game_music_abandon() {}

namespace {

constexpr int kFrames = 1500;

// Records a scripted game of kFrames frames (keys, mouse, focus changes and
// uneven frame times), then returns what the recording run saw.
GameRun record(const std::string& path) {
    ScriptedInput script(424242);
    fresh(&script, kFrames);
    ShellOptions options;
    options.record = path;
    EXPECT_EQ(shell_run(options), 0);
    return g;
}

TEST(Demo, ReplayRepeatsEveryFrameWhateverTheLiveInput) {
    const std::string path = temp_path("scripted.dem");
    const GameRun recorded = record(path);
    ASSERT_EQ(recorded.states.size(), static_cast<std::size_t>(kFrames));
    // The script did play: the state moved on and time went by unevenly.
    EXPECT_NE(recorded.states.front(), recorded.states.back());

    Demo demo;
    std::string error;
    ASSERT_EQ(demo_read_file(path, &demo, &error), 0) << error;
    EXPECT_EQ(demo.frames.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(demo.final_hash, recorded.states.back());

    // Different live input all along (other keys, other mouse motion, other
    // clock steps): the replay must not see any of it.
    ScriptedInput other(7);
    fresh(&other, 0);
    ShellOptions options;
    options.replay = path;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(shell_run(options), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("matches the recording"), std::string::npos) << out;
    EXPECT_EQ(g.elapsed, recorded.elapsed);
    EXPECT_EQ(g.states, recorded.states);
}

// A game played with a controller and the player's own look settings
// replays to the same states with no controller and the default settings
// live; the same kind of game without them, stored as a version 1 demo,
// replays too.
TEST(Demo, ControllerAndLookSettingsReplay) {
    const std::string path = temp_path("pad.dem");
    ScriptedInput script(99);
    fresh(&script, 800);
    g.pad = true;
    ShellOptions options;
    options.record = path;
    Settings settings;
    settings.look_sensitivity = 1.7f;
    settings.invert_look = true;
    ASSERT_EQ(shell_run(options, settings), 0);
    const GameRun recorded = g;

    Demo demo;
    std::string error;
    ASSERT_EQ(demo_read_file(path, &demo, &error), 0) << error;
    EXPECT_EQ(demo.version, DEMO_VERSION);
    EXPECT_EQ(demo.controls.look_sensitivity, 1.7f);
    EXPECT_TRUE(demo.controls.invert_look);
    EXPECT_TRUE(demo.frames[10].input.pad.connected);

    ScriptedInput other(5);
    fresh(&other, 0);
    options = ShellOptions{};
    options.replay = path;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(shell_run(options), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("matches the recording"), std::string::npos) << out;
    EXPECT_EQ(g.states, recorded.states);

    // Without the controller and the look settings the same input plays
    // another game: they did matter.
    Demo plain = demo;
    plain.controls = GameControls{};
    for (DemoFrame& f : plain.frames) f.input.pad = PadState{};
    write_bytes(path, demo_encode(plain));
    fresh(&other, 0);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(shell_run(options), 1);
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(g.states.back(), recorded.states.back());

    // A version 1 file of a keyboard game.
    ScriptedInput keys(31);
    fresh(&keys, 300);
    options = ShellOptions{};
    options.record = path;
    ASSERT_EQ(shell_run(options), 0);
    const GameRun keyboard = g;
    ASSERT_EQ(demo_read_file(path, &demo, &error), 0) << error;
    demo.version = 1;
    write_bytes(path, demo_encode(demo));
    ASSERT_EQ(read_bytes(path).size(), 16u + 300u * 15u + 8u);
    fresh(&other, 0);
    options = ShellOptions{};
    options.replay = path;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(shell_run(options), 0);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("matches the recording"), std::string::npos) << out;
    EXPECT_EQ(g.states, keyboard.states);
    std::remove(path.c_str());
}

// A demo whose end differs from the replay is reported and exits with 1:
// either its stored hash is wrong, or one input bit of one frame changed
// (the replay then leaves the recorded game).
TEST(Demo, MismatchingEndIsReported) {
    const std::string path = temp_path("mismatch.dem");
    record(path);
    const std::vector<std::uint8_t> good = read_bytes(path);
    ASSERT_EQ(good.size(),
              demo_head_bytes(DEMO_VERSION) + kFrames * DEMO_FRAME_BYTES + DEMO_TRAILER_BYTES);

    struct Damage {
        const char* what;
        std::size_t offset;
        std::uint8_t flip;
    };
    const Damage damages[] = {
        {"stored hash", good.size() - 3, 0x10},
        // Frame 200's keys (bytes 4 and 5 of the frame): press or release W.
        {"frame input", demo_head_bytes(DEMO_VERSION) + 200 * DEMO_FRAME_BYTES + 4,
         static_cast<std::uint8_t>(1u << static_cast<int>(Key::W))},
    };
    for (const Damage& d : damages) {
        std::vector<std::uint8_t> bytes = good;
        bytes[d.offset] ^= d.flip;
        write_bytes(path, bytes);
        fresh(nullptr, 0);
        ShellOptions options;
        options.replay = path;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(shell_run(options), 1) << d.what;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("the final state differs from the recording"), std::string::npos)
            << d.what << ": " << err;
        EXPECT_EQ(g.states.size(), static_cast<std::size_t>(kFrames)) << d.what;
    }
}

// A damaged file is refused before any window opens, with exit status 2;
// a missing one with 1.
TEST(Demo, BadFilesStopBeforeTheWindow) {
    const std::string damaged = temp_path("damaged.dem");
    write_bytes(damaged, {'V', 'L', 'T', 'D', 'E', 'M', 'O', 0x1A, 1, 0});
    const struct {
        std::string path;
        int status;
        const char* message;
    } cases[] = {
        {damaged, 2, "ends inside the demo header"},
        {temp_path("no-such.dem"), 1, "No such file"},
    };
    for (const auto& c : cases) {
        fresh(nullptr, 1);
        ShellOptions options;
        options.replay = c.path;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(shell_run(options), c.status);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find(c.path), std::string::npos) << err;
        EXPECT_FALSE(g.window_opened);
    }
}

}  // namespace
