// shot's frames: the scripted frames, the walk or a demo's replay, run
// through the session in the window shot_open made, with the chosen frames
// written as PNG, the passes timed, the run written as a video, and a
// replay's verdict.
#pragma once

#include "tools/shot/shot_options.h"

// Returns the exit status.
int shot_run_frames(const ShotOptions& options);
