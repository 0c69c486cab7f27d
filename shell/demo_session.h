// Recording or replaying a demo around the game's main loop: the shell asks
// before each frame which elapsed time it is to see, and tells after it.
#pragma once

#include <cstdint>
#include <string>

enum class DemoStep : std::uint8_t {
    run,   // run the frame with the elapsed time given
    wait,  // replay: the next frame is not due yet; run no frame this time round
    end,   // replay: every frame has been played
};

// Creates the demo to record or reads the one to replay (at most one path is
// non-empty; with neither the session does nothing). A recording stores the
// game's look controls as they are now; a replay sets the demo's. Returns 0, or after
// printing why the exit status: 1 when the file cannot be written or read, 2
// when it is not a sound demo.
int demo_session_open(const std::string& record, const std::string& replay);

// Before a frame, with the elapsed time the loop measured. Recording and
// playing live, *elapsed is that time; replaying, it is the demo's next frame,
// run once the live clock has reached it (frames are never skipped: on a
// slower machine the replay just runs slower).
DemoStep demo_session_frame_begin(std::int32_t live_elapsed, std::int32_t* elapsed);

// After intro_frame: stores what the frame read, or moves past the replayed frame.
void demo_session_frame_end();

// After the loop: finishes the recording, or compares the replay's final
// state with the demo's. Prints the outcome on stdout (problems on stderr)
// and returns the exit status: 0, or 1 when the demo could not be written or
// the replayed state differs from the recorded one.
int demo_session_close();
