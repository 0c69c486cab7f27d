// Frames of a run turned into a video by ffmpeg (Debian package ffmpeg), at
// the run's own timing, and the progress bar shot shows on a terminal.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/shot/shot_image.h"

// How many times each frame appears in a video of fps frames a second whose
// time runs from the first frame's elapsed time to the last's. Output frame k
// shows the latest game frame at or before first + k / fps seconds, so a
// frame may be shown several times (a slow stretch of the game) or not at all
// (frames closer together than the video's). times must not decrease.
std::vector<int> shot_video_repeats(const std::vector<std::int32_t>& times, int fps);

struct ShotVideo {
    std::FILE* pipe;  // ffmpeg's standard input
    pid_t pid;
    int width;  // of the frames written
    int height;
    bool failed;  // a write failed (ffmpeg ended early)
};

// The ffmpeg command line for a video of width x height RGB frames at fps,
// written to path (.mp4: H.264; .gif: one palette made for the whole clip),
// scaled to out_width pixels wide (0: as drawn). Empty when the file name
// has neither extension.
std::vector<std::string> shot_video_command(const std::string& path, int width, int height, int fps,
                                            int out_width);

// Starts ffmpeg; false with the reason in *error.
bool shot_video_open(ShotVideo* video, const std::vector<std::string>& command, std::string* error);
// Writes one frame (its size must be the video's).
void shot_video_write(ShotVideo* video, const ShotImage& image);
// Closes the pipe and waits for ffmpeg; false with the reason in *error.
bool shot_video_close(ShotVideo* video, std::string* error);

// "\r[#####.....] 12/40 frames  3.1 s a frame" on stderr.
void shot_progress(int done, int total, double seconds_per_frame);
