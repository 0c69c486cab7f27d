// One frame of play, whatever drives it: the desktop loop, the page's frame
// callback and shot all run their frames through a Session. It takes the
// frame's input as one value (live from platform.h, or from the demo being
// replayed), records it when asked, runs the game frame on it (with the
// draw), and at the end gives the one verdict on a recording or a replay.
// A demo replays with the look it was recorded with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/controls.h"
#include "game/demo.h"

enum class SessionMode : std::uint8_t { live, record, replay };

struct Session {
    const char* program = "vaulted";  // names the session's notices on stderr
    SessionMode mode = SessionMode::live;
    GameControls controls;            // the player's look (a replay plays with the demo's)
    std::string path;                 // the demo's file, or its name on the page
    std::int32_t elapsed = 0;         // the time the last frame ran at
    DemoWriter writer{};              // record
    bool full = false;                // record: the demo reached its frame limit
    std::uint64_t recorded_hash = 0;  // record: state after the last stored frame
    Demo demo;                        // replay
    std::size_t next = 0;             // replay: the next frame to run
};

// What opening or ending a session has to say. status is the exit status
// of a run that ends here (0, 1 a file could not be read or written or a
// replay ended elsewhere than recorded, 2 a file that is no sound demo);
// text is empty when there is nothing to say, and a problem goes to stderr.
struct SessionReport {
    int status;
    bool problem;
    std::string text;
};

// Live play with the player's look, which the game takes at once; ends
// whatever the session did before without a word.
void session_init(Session* s, const char* program, const GameControls& controls);

// Records every frame from now on into a new file at path (the demo keeps
// the player's look).
SessionReport session_record(Session* s, const std::string& path);

// Replays the demo file at path, or one held in memory (name: what the
// messages call it): its frames, times and input, with its look.
SessionReport session_replay_file(Session* s, const std::string& path);
SessionReport session_replay_bytes(Session* s, const std::uint8_t* data, std::size_t size,
                                   const std::string& name);

// The recorded time of every frame of the replay (empty when not replaying).
std::vector<std::int32_t> session_replay_times(const Session& s);

enum class SessionStep : std::uint8_t {
    ran,    // a frame ran (and drew) at s->elapsed
    wait,   // replay: the next frame is not due yet
    ended,  // replay: every frame has run
};

// One turn of a driver's loop whose clock shows live_elapsed ms. Live and
// recording, a frame runs at that time on the live input; replaying, the
// demo's next frame runs once the clock has reached its time (frames are
// never skipped: on a slower machine the replay just runs slower). While
// the frame's input has the window in front, the cursor stays hidden.
SessionStep session_frame(Session* s, std::int32_t live_elapsed);

// Finishes the recording, or judges the replay by the final state's hash,
// and goes back to live play with the player's look.
SessionReport session_end(Session* s);

// Prints a report: a problem as "program: text" on stderr, anything else
// on stdout, nothing when it has no text.
void session_print(const Session& s, const SessionReport& report);
