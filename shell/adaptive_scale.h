// --scale auto in the game: the scene pass's GPU time, measured with timer
// queries, steers the scene image's scale to hold the frame rate.
#pragma once

#include <cstdint>

// After intro_init. fps: the frame rate to hold, 0 for the display's refresh
// rate (60 when the system does not tell). Without timer queries the scale
// stays at start_scale and one line on stderr says so.
void adaptive_scale_start(float start_scale, int fps);

// After each drawn frame: takes the finished measurements and changes the
// scale when the controller says so, printing each change with the time.
void adaptive_scale_frame(std::int32_t elapsed);

// Before the window closes.
void adaptive_scale_end();
