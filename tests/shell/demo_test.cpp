// Demos through the shell's own loop, the session and the real game frame
// (tests/shell/scripted_game.h): a recorded game replays to the same state
// after every frame whatever the live input, with every look of the table
// and whatever the player's own look; the demos of earlier versions replay
// to their recorded ends; a demo that ends elsewhere, or a damaged one, is
// reported.
#include "game/demo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/shell/scripted_game.h"

namespace {

std::string temp_path(const std::string& name) {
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

ShellOptions replaying(const std::string& path) {
    ShellOptions options;
    options.replay = path;
    return options;
}

// A replay with live input of its own (seed 7, a controller too) and the
// player's settings, with what it printed on stdout and stderr.
struct Replayed {
    ScriptedRun run;
    std::string out, err;
};
Replayed replay(const std::string& path, const Settings& settings = Settings()) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Replayed r;
    r.run = scripted_game_run(replaying(path), settings, 7);
    r.out = ::testing::internal::GetCapturedStdout();
    r.err = ::testing::internal::GetCapturedStderr();
    return r;
}

constexpr int kFrames = 1500;

// Records a long scripted game (keys, mouse, focus changes and uneven frame
// times) with the default look.
ScriptedRun record(const std::string& path) {
    ShellOptions options;
    options.record = path;
    ::testing::internal::CaptureStdout();
    const ScriptedRun run = scripted_game_play(options, SCRIPTED_LOOKS[0], 424242, kFrames);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.status, 0);
    return run;
}

TEST(Demo, ReplayRepeatsEveryFrameWhateverTheLiveInput) {
    const std::string path = temp_path("scripted.dem");
    const ScriptedRun recorded = record(path);
    ASSERT_EQ(recorded.states.size(), static_cast<std::size_t>(kFrames));
    // The script did play: the state moved on and time went by unevenly.
    EXPECT_NE(recorded.states.front(), recorded.states.back());

    Demo demo;
    std::string error;
    ASSERT_EQ(demo_read_file(path, &demo, &error), 0) << error;
    EXPECT_EQ(demo.frames.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(demo.final_hash, recorded.states.back());

    // Different live input all along (other keys, other mouse motion, a
    // controller, other clock steps): the replay must not see any of it.
    const Replayed r = replay(path);
    EXPECT_EQ(r.run.status, 0) << r.err;
    EXPECT_NE(r.out.find("matches the recording"), std::string::npos) << r.out;
    EXPECT_EQ(r.run.elapsed, recorded.elapsed);
    EXPECT_EQ(r.run.states, recorded.states);
}

// Every look of the table replays to the recorded states, while the player
// replaying has a look of their own: the demo's wins. With the demo's look
// and controller taken out, the same input plays another game, so each did
// matter (the defaults row has nothing to take out).
TEST(Demo, EveryLookReplaysWithItsOwnLook) {
    Settings player;
    player.look_sensitivity = 3.0f;
    player.invert_look = true;
    for (const ScriptedLook& look : SCRIPTED_LOOKS) {
        const std::string path = temp_path(std::string(look.name) + ".dem");
        ShellOptions options;
        options.record = path;
        ::testing::internal::CaptureStdout();
        const ScriptedRun recorded = scripted_game_play(options, look, 20261214, 300);
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(recorded.status, 0) << look.name;

        Demo demo;
        std::string error;
        ASSERT_EQ(demo_read_file(path, &demo, &error), 0) << error;
        EXPECT_EQ(demo.version, DEMO_VERSION) << look.name;
        EXPECT_EQ(demo.controls.look_sensitivity, look.look_sensitivity) << look.name;
        EXPECT_EQ(demo.controls.invert_look, look.invert_look) << look.name;
        EXPECT_EQ(demo.frames[10].input.pad.connected, look.pad) << look.name;

        const Replayed r = replay(path, player);
        EXPECT_EQ(r.run.status, 0) << look.name << ": " << r.err;
        EXPECT_NE(r.out.find("the final state matches the recording"), std::string::npos)
            << look.name << ": " << r.out;
        EXPECT_EQ(r.run.states, recorded.states) << look.name;

        Demo plain = demo;
        plain.controls = GameControls{};
        for (DemoFrame& f : plain.frames) f.input.pad = PadState{};
        if (look.look_sensitivity == 1.0f && !look.invert_look && !look.pad) continue;
        write_bytes(path, demo_encode(plain));
        const Replayed p = replay(path);
        EXPECT_EQ(p.run.status, 1) << look.name;
        EXPECT_NE(p.run.states.back(), recorded.states.back()) << look.name;
        std::remove(path.c_str());
    }
}

// Demos kept from before the session (tests/shell/demos): a keyboard game
// of version 1 and a controller game with sensitivity 1.5 and inverted look
// of version 2 replay to the ends their files hold.
TEST(Demo, EarlierVersionsReplayToTheirRecordedEnds) {
    const struct {
        const char* file;
        std::uint16_t version;
        const char* hash;
    } fixtures[] = {
        {"v1_keyboard.vdm", 1, "760720402675f01b"},
        {"v2_controller_look.vdm", 2, "3e11418ead135a79"},
    };
    for (const auto& f : fixtures) {
        const std::string path = std::string(VAULTED_DEMOS_DIR) + "/" + f.file;
        Demo demo;
        std::string error;
        ASSERT_EQ(demo_read_file(path, &demo, &error), 0) << error;
        EXPECT_EQ(demo.version, f.version);
        const Replayed r = replay(path);
        EXPECT_EQ(r.run.status, 0) << f.file << ": " << r.err;
        EXPECT_NE(r.out.find("replayed 400 frames"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string("matches the recording (") + f.hash + ")"),
                  std::string::npos)
            << r.out;
    }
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
        const Replayed r = replay(path);
        EXPECT_EQ(r.run.status, 1) << d.what;
        EXPECT_NE(r.err.find("vaulted: replay of " + path +
                             ": the final state differs from the recording"),
                  std::string::npos)
            << d.what << ": " << r.err;
        EXPECT_EQ(r.run.states.size(), static_cast<std::size_t>(kFrames)) << d.what;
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
        const Replayed r = replay(c.path);
        EXPECT_EQ(r.run.status, c.status);
        EXPECT_NE(r.err.find("vaulted: cannot replay " + c.path), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(r.run.window_opened);
    }
}

}  // namespace
