/*
 * Keeps one demo session in file-scope state. Open picks record, replay or neither and sets the
 * input mode to match. Each game frame is bracketed by frame_begin and frame_end, and close
 * reports the outcome and gives the exit status. Recording stores each frame's elapsed time with
 * the input it read, and tracks the world hash after the last stored frame. Replay feeds the
 * demo's frames to input in order, moving on only in frame_end, and compares the world hash once
 * all have run.
 */
#include "shell/demo_session.h"

#include <cinttypes>
#include <cstdio>

#include "game/controls.h"
#include "game/demo.h"
#include "game/input.h"
#include "game/world.h"
#include "platform/utf8_path.h"

namespace {

enum class Mode : std::uint8_t { none, record, replay };

Mode g_mode = Mode::none;
std::string g_path;
DemoWriter g_writer{};
bool g_full = false;            // recording: the demo reached its frame limit
std::uint64_t g_recorded_hash;  // recording: state after the last stored frame
// Set by frame_begin outside replay, then stored with the frame's input by frame_end.
std::int32_t g_elapsed = 0;     // the frame in progress
Demo g_demo;
std::size_t g_next = 0;  // replay: the next frame to play

}  // namespace

int demo_session_open(const std::string& record, const std::string& replay) {
    // Mode, fullness and replay position are reset first, so a failed open leaves the session
    // inactive with live input.
    g_mode = Mode::none;
    g_full = false;
    g_next = 0;
    input_set_mode(InputMode::live);
    std::string error;
    if (!record.empty()) {
        if (!demo_writer_open(&g_writer, record, game_controls(), &error)) {
            std::fprintf(stderr, "vaulted: cannot record: %s\n", error.c_str());
            return 1;
        }
        g_mode = Mode::record;
        g_path = record;
        // Taken before any frame runs, so a recording that stores no frame still has the starting
        // state to finish with.
        g_recorded_hash = world_hash();
        input_set_mode(InputMode::record);
    } else if (!replay.empty()) {
        g_demo = Demo{};
        if (const int status = demo_read_file(replay, &g_demo, &error)) {
            std::fprintf(stderr, "vaulted: cannot replay %s\n", error.c_str());
            return status;
        }
        g_mode = Mode::replay;
        g_path = replay;
        // The game replays with the look it was recorded with.
        game_set_controls(g_demo.controls);
        input_set_mode(InputMode::replay);
    }
    return 0;
}

DemoStep demo_session_frame_begin(std::int32_t live_elapsed, std::int32_t* elapsed) {
    if (g_mode != Mode::replay) {
        g_elapsed = live_elapsed;
        *elapsed = live_elapsed;
        input_begin_frame(nullptr);
        return DemoStep::run;
    }
    if (g_next >= g_demo.frames.size()) return DemoStep::end;
    const DemoFrame& frame = g_demo.frames[g_next];
    // The live clock has not reached the frame's time: the loop comes back later without running a
    // frame, and g_next stays where it is.
    if (live_elapsed < frame.elapsed) return DemoStep::wait;
    *elapsed = frame.elapsed;
    input_begin_frame(&frame.input);
    return DemoStep::run;
}

void demo_session_frame_end() {
    if (g_mode == Mode::replay) {
        // Replay advances only here, so a pass that returned wait or end never moves past a frame.
        ++g_next;
        return;
    }
    if (g_mode != Mode::record || g_full) return;
    // When the writer refuses a frame, recording stops for good; that frame's state is not taken
    // into g_recorded_hash.
    if (!demo_writer_frame(&g_writer, DemoFrame{g_elapsed, input_frame_read()})) {
        // The state the demo ends in is the one after its last stored frame.
        g_full = true;
        input_set_mode(InputMode::live);
        std::fprintf(
            stderr, "vaulted: the demo is full (%" PRIu32 " frames); the game goes on unrecorded\n",
            g_writer.frames);
        return;
    }
    // Updated only after a stored frame, so once the demo is full the hash stays at its last
    // stored frame.
    g_recorded_hash = world_hash();
}

int demo_session_close() {
    const Mode mode = g_mode;
    // The mode is cleared and input returned to live before anything is reported, so the session
    // ends inactive whatever the outcome.
    g_mode = Mode::none;
    input_set_mode(InputMode::live);
    if (mode == Mode::record) {
        std::string error;
        if (!demo_writer_finish(&g_writer, g_recorded_hash, &error)) {
            std::fprintf(stderr, "vaulted: %s: %s\n", g_path.c_str(), error.c_str());
            return 1;
        }
        // A game that never ran a frame (start-up failed) leaves no file.
        if (g_writer.frames == 0) {
            utf8_path_remove(g_path);
            return 0;
        }
        std::printf("recorded %" PRIu32 " frames to %s (final state %016" PRIx64 ")\n",
                    g_writer.frames, g_path.c_str(), g_recorded_hash);
        return 0;
    }
    if (mode != Mode::replay) return 0;
    const std::size_t total = g_demo.frames.size();
    // A replay stopped before its last frame is not checked and still returns 0.
    if (g_next < total) {
        std::printf("replay of %s stopped at frame %zu of %zu\n", g_path.c_str(), g_next, total);
        return 0;
    }
    // Only a replay of every frame compares hashes; the state must equal the recorder's after its
    // last stored frame.
    const std::uint64_t hash = world_hash();
    if (hash != g_demo.final_hash) {
        std::fprintf(stderr,
                     "vaulted: replay of %s: the final state differs from the recording "
                     "(hash %016" PRIx64 ", the demo expects %016" PRIx64 ")\n",
                     g_path.c_str(), hash, g_demo.final_hash);
        return 1;
    }
    std::printf("replayed %zu frames of %s: the final state matches the recording (%016" PRIx64
                ")\n",
                total, g_path.c_str(), hash);
    return 0;
}
