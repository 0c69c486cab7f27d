// shot --bench: each named situation drawn with the straight reference
// shaders and the product shaders, timed alternately, with the medians, their
// ratios and how far the two pictures differ.
#pragma once

#include "tools/shot/shot_options.h"

// Runs in the window shot_open made; returns the exit status.
int shot_run_bench(const ShotOptions& options);
