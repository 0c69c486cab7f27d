// Master low cut (one-pole high-pass) and high cut (one-pole low-pass) on the
// stereo mix. Neither coefficient scales with the sample rate.
#pragma once

struct MasterCut {
    float low_coef;  // ((p + 1)/128)²: corner about 0.43 Hz at 0, a first difference at 127
    float low_left, low_right;
    float high_coef;  // ((p + 1)/128)²: exactly 1 at 127, which bypasses the stage
    float high_left, high_right;
};

// Coefficients from the master low-cut and high-cut parameters (0..127).
void master_cut_setup(MasterCut& cut, float low_cut, float high_cut);

// n interleaved stereo frames of mix, in place.
void master_cut(MasterCut& cut, float* mix, int n);
