// GPU time of the two render passes from timer queries (GL_TIME_ELAPSED).
// Each frame's queries are read a few frames later, once the GPU says they are
// done, so timing never makes the processor wait for the GPU.
#pragma once

#include "render/gl_functions.h"

enum class GpuPass : unsigned char { scene, post };

// One frame's results; scene_scale is the scale its scene image was drawn at.
struct GpuPassTimes {
    float scene_ms;
    float post_ms;
    float scene_scale;
};

// Resolves the query entry points through lookup and makes the queries;
// false (and the timer stays off) when the driver has no timer queries.
// Needs a current GL context.
bool gpu_timer_init(GlLookupFn lookup);

// Releases the queries; the timer is off until the next init.
void gpu_timer_end();

// True between a successful init and gpu_timer_end.
bool gpu_timer_running();

// Brackets one pass of the current frame; nothing when the timer is off, or
// when the frame's slot still waits to be read (that frame goes untimed).
void gpu_timer_begin(GpuPass pass);
void gpu_timer_stop(GpuPass pass);

// After both passes: the frame's slot is complete; move to the next.
void gpu_timer_frame_done(float scene_scale);

// The oldest timed frame whose results are ready, without waiting. False
// when none is ready yet.
bool gpu_timer_take(GpuPassTimes* out);
