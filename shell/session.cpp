/*
 * Runs each frame in one of three modes kept in Session: live play, recording into a DemoWriter,
 * or replaying a parsed Demo. session_init returns to live play and quietly finishes any open
 * recording, and session_record and both replay openers call it first, so opening a demo ends the
 * previous session. session_frame picks the frame's time and input, runs intro_frame, then either
 * moves the replay cursor on or stores the frame with the world hash after it. session_end
 * switches back to live play and returns the one report: the recording's summary, or the replay's
 * verdict from comparing world_hash with the demo's final hash.
 */
#include "shell/session.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "game/frame.h"
#include "game/input.h"
#include "game/world.h"
#include "platform/platform.h"
#include "platform/utf8_path.h"

namespace {

// Sixteen hex digits plus the terminator fill the buffer; zero padding keeps every hash the same
// width, so 255 prints as 00000000000000ff.
std::string hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

SessionReport fine(std::string text = {}) {
    return SessionReport{0, false, std::move(text)};
}

SessionReport problem(int status, std::string text) {
    return SessionReport{status, true, std::move(text)};
}

// A replay of a demo that parsed: its look from now on.
SessionReport start_replay(Session* s, const std::string& path) {
    // Only the game takes the demo's look; s->controls keeps the player's, which session_end
    // restores.
    s->mode = SessionMode::replay;
    s->path = path;
    s->next = 0;
    game_set_controls(s->demo.controls);
    return fine();
}

// The frame's input: the demo's, or the platform's.
FrameInput frame_input(const Session& s) {
    // The caller must keep next below the frame count; session_frame checks this before calling.
    if (s.mode == SessionMode::replay) return s.demo.frames[s.next].input;
    return input_take_live();
}

void store_frame(Session* s, const FrameInput& input) {
    // Once full, nothing more is stored and recorded_hash stays at the state after the last stored
    // frame, which is the state the demo ends in.
    if (s->full) return;
    if (!demo_writer_frame(&s->writer, DemoFrame{s->elapsed, input})) {
        // The state the demo ends in is the one after its last stored frame.
        s->full = true;
        std::fprintf(stderr,
                     "%s: the demo is full (%" PRIu32 " frames); the game goes on unrecorded\n",
                     s->program, s->writer.frames);
        return;
    }
    // Taken after intro_frame, so it is the state a replay reaches after this same frame.
    s->recorded_hash = world_hash();
}

SessionReport end_recording(Session* s) {
    std::string error;
    // The writer gets the hash of the state after the last stored frame, or the start state when
    // none was stored.
    if (!demo_writer_finish(&s->writer, s->recorded_hash, &error)) {
        return problem(1, s->path + ": " + error);
    }
    // A game that never ran a frame (start-up failed) leaves no file.
    if (s->writer.frames == 0) {
        utf8_path_remove(s->path);
        return fine();
    }
    return fine("recorded " + std::to_string(s->writer.frames) + " frames to " + s->path +
                " (final state " + hex(s->recorded_hash) + ")");
}

SessionReport judge_replay(const Session& s) {
    const std::size_t total = s.demo.frames.size();
    // A replay cut short, for example by a quit, is not a problem: status 0 and no hash check,
    // since the state cannot match yet.
    if (s.next < total) {
        return fine("replay of " + s.path + " stopped at frame " + std::to_string(s.next) + " of " +
                    std::to_string(total));
    }
    const std::uint64_t hash = world_hash();
    if (hash != s.demo.final_hash) {
        return problem(1, "replay of " + s.path +
                              ": the final state differs from the recording (hash " + hex(hash) +
                              ", the demo expects " + hex(s.demo.final_hash) + ")");
    }
    return fine("replayed " + std::to_string(total) + " frames of " + s.path +
                ": the final state matches the recording (" + hex(hash) + ")");
}

}  // namespace

void session_init(Session* s, const char* program, const GameControls& controls) {
    // Only record mode has an open writer; its errors are dropped because the old session ends
    // without a word.
    if (s->mode == SessionMode::record) {
        std::string ignored;
        demo_writer_finish(&s->writer, s->recorded_hash, &ignored);
    }
    s->program = program;
    s->mode = SessionMode::live;
    s->controls = controls;
    s->full = false;
    s->next = 0;
    game_set_controls(controls);
}

SessionReport session_record(Session* s, const std::string& path) {
    // Reuses the current program name and player look, and only ends whatever ran before.
    session_init(s, s->program, s->controls);
    std::string error;
    if (!demo_writer_open(&s->writer, path, s->controls, &error)) {
        return problem(1, "cannot record: " + error);
    }
    s->mode = SessionMode::record;
    s->path = path;
    // The start state, so a demo that fills up before storing any frame still has a final hash.
    s->recorded_hash = world_hash();
    return fine();
}

SessionReport session_replay_file(Session* s, const std::string& path) {
    session_init(s, s->program, s->controls);
    // Cleared first so a failed read leaves no frames of an earlier demo; the mode stays live
    // after session_init.
    s->demo = Demo{};
    std::string error;
    // A nonzero status from the reader becomes the run's exit status.
    if (const int status = demo_read_file(path, &s->demo, &error)) {
        return problem(status, "cannot replay " + error);
    }
    return start_replay(s, path);
}

SessionReport session_replay_bytes(Session* s, const std::uint8_t* data, std::size_t size,
                                   const std::string& name) {
    session_init(s, s->program, s->controls);
    s->demo = Demo{};
    const DemoProblem p = demo_parse(data, size, &s->demo);
    if (p.error != DemoError::none) {
        // Bytes that do not parse give status 2.
        return problem(2, "cannot replay " + name + ": " + demo_problem_text(p));
    }
    return start_replay(s, name);
}

std::vector<std::int32_t> session_replay_times(const Session& s) {
    std::vector<std::int32_t> times;
    if (s.mode != SessionMode::replay) return times;
    for (const DemoFrame& frame : s.demo.frames) times.push_back(frame.elapsed);
    return times;
}

SessionStep session_frame(Session* s, std::int32_t live_elapsed) {
    std::int32_t elapsed = live_elapsed;
    if (s->mode == SessionMode::replay) {
        // Replay ends only after every frame ran; the time check below never skips one.
        if (s->next >= s->demo.frames.size()) return SessionStep::ended;
        elapsed = s->demo.frames[s->next].elapsed;
        // The frame runs at its recorded time, not the clock's: a frame recorded at 40 ms waits
        // while the clock shows 35 and runs at 40 once it shows 41.
        if (live_elapsed < elapsed) return SessionStep::wait;
    }
    s->elapsed = elapsed;
    const FrameInput input = frame_input(*s);
    if (input.foreground) platform_hide_cursor();
    intro_frame(s->elapsed, input);
    // The cursor moves only after the frame ran, so next counts the frames already played.
    if (s->mode == SessionMode::replay) ++s->next;
    if (s->mode == SessionMode::record) store_frame(s, input);
    return SessionStep::ran;
}

SessionReport session_end(Session* s) {
    const SessionMode mode = s->mode;
    // Reset before reporting, so a second session_end returns an empty report and session_init
    // does not finish the writer again.
    s->mode = SessionMode::live;
    game_set_controls(s->controls);
    if (mode == SessionMode::record) return end_recording(s);
    if (mode == SessionMode::replay) return judge_replay(*s);
    return fine();
}

void session_print(const Session& s, const SessionReport& report) {
    if (report.text.empty()) return;
    if (report.problem) {
        std::fprintf(stderr, "%s: %s\n", s.program, report.text.c_str());
    } else {
        std::printf("%s\n", report.text.c_str());
    }
}
