// --scale auto in the game: the scene pass's GPU time, measured with timer
// queries, steers the scene image's scale to hold the frame rate.
#pragma once

#include <cstdint>

// The frame rate to hold: --fps (0 when not given) or else the display's
// refresh rate (refresh_hz, 0 when the system does not tell: then 60). With
// vertical sync on (synced) no frame comes sooner than the refresh, so the
// rate is at most the refresh rate.
int adaptive_scale_rate(int fps, bool synced, int refresh_hz);

// After intro_init, holding adaptive_scale_rate with the display's refresh
// rate. Without timer queries the scale stays at start_scale and one line on
// stderr says so.
void adaptive_scale_start(float start_scale, int fps, bool synced);

// After each drawn frame: takes the finished measurements and changes the
// scale when the controller says so, printing each change with the time.
void adaptive_scale_frame(std::int32_t elapsed);

// Before the window closes.
void adaptive_scale_end();
