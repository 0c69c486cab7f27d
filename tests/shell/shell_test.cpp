// The shell over a fake platform, a fake game and fake music: start-up order,
// the two start-up failures, elapsed times, the frame after quit, resize and
// teardown.
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/frame.h"
#include "platform/platform.h"
#include "render/render.h"
#include "shell/adaptive_scale.h"
#include "shell/game_music.h"

namespace {

struct Fake {
    std::vector<std::string> log;  // every platform, render and game call in order
    bool window_ok = true;
    bool intro_ok = true;
    int quit_at_pump = 1;               // 1-based pump call that reports quit
    int end_at_pump = 0;                // pump call after which a signal has asked to end (0: none)
    bool signals_caught_first = false;  // caught before anything else happened
    PlatformCleanupFn display_lost_cleanup = nullptr;
    int resize_at_pump = 0;  // pump call that reports a resize (0: none)
    std::uint32_t clock = 0;
    std::uint32_t clock_step = 0;  // added after every reading
    std::vector<std::int32_t> elapsed;
    int pumps = 0;
    Vsync vsync = Vsync::driver;  // what the window was opened with
    int synced = -1;              // what the adaptive scale was started with (-1: not started)
};
Fake g;

void reset() {
    g = Fake{};
}

int count(const std::string& entry) {
    int n = 0;
    for (const auto& e : g.log) n += e == entry;
    return n;
}

}  // namespace

// ---- fake platform
bool platform_window_open(int width, int height, const char*, Vsync vsync) {
    g.vsync = vsync;
    g.log.push_back("open " + std::to_string(width) + "x" + std::to_string(height));
    return g.window_ok;
}
void platform_window_close() {
    g.log.push_back("close");
}
bool platform_pump_events(PlatformResizeFn on_resize) {
    ++g.pumps;
    g.log.push_back("pump");
    if (g.pumps == g.resize_at_pump && on_resize) on_resize(1600, 900);
    return g.pumps >= g.quit_at_pump;
}
void platform_window_set_fullscreen(bool fullscreen) {
    g.log.push_back(fullscreen ? "fullscreen on" : "fullscreen off");
}
void platform_swap() {
    g.log.push_back("swap");
}
void* platform_gl_proc(const char*) {
    return nullptr;
}
void platform_inhibit_screensaver(bool inhibit) {
    g.log.push_back(inhibit ? "inhibit on" : "inhibit off");
}
void platform_message_box(const char* caption, const char* text) {
    g.log.push_back(std::string("box ") + caption + ": " + text);
}
std::uint32_t platform_millis() {
    const std::uint32_t now = g.clock;
    g.clock += g.clock_step;
    return now;
}
void platform_sleep_ms(std::uint32_t ms) {
    g.log.push_back("sleep " + std::to_string(ms));
}
void platform_catch_end_requests() {
    g.signals_caught_first = g.log.empty();
}
bool platform_end_requested() {
    return g.end_at_pump > 0 && g.pumps >= g.end_at_pump;
}
void platform_on_display_lost(PlatformCleanupFn cleanup) {
    g.display_lost_cleanup = cleanup;
}

// ---- fake renderer and game
bool intro_init(GlLookupFn lookup) {
    g.log.push_back(lookup == platform_gl_proc ? "intro_init" : "intro_init other lookup");
    return g.intro_ok;
}
void adaptive_scale_start(float, int, bool synced) {
    g.synced = synced;
}
void adaptive_scale_frame(std::int32_t) {}
void adaptive_scale_end() {}
void render_set_scene_scale(float scale) {
    if (scale != 1.0f) g.log.push_back("scale " + std::to_string(scale));
}
void render_resize(int width, int height) {
    g.log.push_back("viewport " + std::to_string(width) + "x" + std::to_string(height));
}
void intro_frame(std::int32_t elapsed, const FrameInput&) {
    g.log.push_back("frame");
    g.elapsed.push_back(elapsed);
}

// ---- fake music
void game_music_start(float, bool) {
    g.log.push_back("game_music_start");
}
void game_music_end() {
    g.log.push_back("game_music_end");
}
void game_music_abandon() {
    g.log.push_back("game_music_abandon");
}

namespace {

TEST(Shell, StartUpFailuresCloseTheWindowThenShowTheBox) {
    struct Case {
        bool window_ok, intro_ok;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {false, true, {"open 1080x720", "close", "box error: window_init()!"}},
        {true, false, {"open 1080x720", "intro_init", "close", "box error: intro_init()!"}},
    };
    for (const Case& c : cases) {
        reset();
        g.window_ok = c.window_ok;
        g.intro_ok = c.intro_ok;
        EXPECT_EQ(shell_run(), 0);
        EXPECT_EQ(g.log, c.expected);
    }
}

// Quit on the third pump, from the window or from a signal: the music starts
// after the renderer, three whole iterations run, the last one after the quit
// request, then the window closes before the music stops. Signals are caught
// before the window opens; a lost display stops only the sound stream.
TEST(Shell, LoopOrderAndOneFrameAfterQuit) {
    struct Case {
        const char* source;
        int quit_at_pump, end_at_pump;
    };
    for (const Case& c : {Case{"window", 3, 0}, Case{"signal", 1000, 3}}) {
        reset();
        g.quit_at_pump = c.quit_at_pump;
        g.end_at_pump = c.end_at_pump;
        EXPECT_EQ(shell_run(), 0) << c.source;
        const std::vector<std::string> iteration = {"pump", "frame", "swap", "sleep 1"};
        std::vector<std::string> expected = {"open 1080x720", "intro_init", "game_music_start",
                                             "inhibit on"};
        for (int i = 0; i < 3; ++i)
            expected.insert(expected.end(), iteration.begin(), iteration.end());
        expected.insert(expected.end(), {"inhibit off", "close", "game_music_end"});
        EXPECT_EQ(g.log, expected) << c.source;
        EXPECT_TRUE(g.signals_caught_first) << c.source;
        EXPECT_EQ(g.display_lost_cleanup, game_music_abandon) << c.source;
    }
}

// The clock starts 16 ms before it wraps and moves 10 ms per reading: the
// frames see 10, 20, 30 ms since the loop began (one reading is the start).
TEST(Shell, ElapsedIsTimeSinceLoopStartAcrossTheClockWrap) {
    reset();
    g.quit_at_pump = 3;
    g.clock = 0xFFFFFFF0u;
    g.clock_step = 10;
    shell_run();
    EXPECT_EQ(g.elapsed, (std::vector<std::int32_t>{10, 20, 30}));
}

// Half-way through the 2^32 ms clock the difference is passed on as a
// signed count, as the game expects.
TEST(Shell, ElapsedPastTwoToThe31IsPassedAsSigned) {
    reset();
    g.quit_at_pump = 1;
    g.clock = 0;
    g.clock_step = 0x80000000u;
    shell_run();
    ASSERT_EQ(g.elapsed.size(), 1u);
    EXPECT_EQ(g.elapsed[0], INT32_MIN);
}

// The vsync setting reaches the window; the adaptive scale is told whether
// frames wait for the display's refresh.
TEST(Shell, VsyncGoesToTheWindowAndTheAdaptiveScale) {
    const struct {
        Vsync vsync;
        bool synced;
    } cases[] = {
        {Vsync::driver, false}, {Vsync::off, false}, {Vsync::on, true}, {Vsync::adaptive, true}};
    for (const auto& c : cases) {
        reset();
        Settings settings;
        settings.vsync = c.vsync;
        settings.scale_auto = true;
        EXPECT_EQ(shell_run(ShellOptions{}, settings), 0);
        EXPECT_EQ(g.vsync, c.vsync) << static_cast<int>(c.vsync);
        EXPECT_EQ(g.synced, c.synced ? 1 : 0) << static_cast<int>(c.vsync);
    }
}

TEST(Shell, ResizeSetsTheViewportBeforeThatIterationsFrame) {
    reset();
    g.quit_at_pump = 2;
    g.resize_at_pump = 2;
    shell_run();
    const std::vector<std::string> tail = {"pump",  "viewport 1600x900", "frame",
                                           "swap",  "sleep 1",           "inhibit off",
                                           "close", "game_music_end"};
    ASSERT_GE(g.log.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(g.log.end() - tail.size(), g.log.end()), tail);
    EXPECT_EQ(count("viewport 1600x900"), 1);
}

}  // namespace
