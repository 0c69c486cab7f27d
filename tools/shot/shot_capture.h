// Runs the real game frame and renderer in a real window while input and
// time come from a script (the headless backend), and reads frames back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/session.h"
#include "tools/shot/shot_image.h"

// Opens the 1080 x 720 window, runs intro_init and checks that the four
// programs linked (the game never looks; a broken shader fails here with the
// GL info log in *error).
bool shot_open(std::string* error);
void shot_close();

// Wall-clock time of each pass (glFinish before and after), and the
// processor time the whole process spent meanwhile: with a software renderer
// the latter is the pass's cost whatever else the machine is doing.
struct ShotTiming {
    double scene_ms;
    double post_ms;
    double scene_cpu_ms;
    double post_cpu_ms;
    double scene_gpu_ms;  // from the GL timer queries; negative without them
    double post_gpu_ms;
};

// The session every frame runs through: live on the headless input (the
// script), or replaying a demo.
Session* shot_session();

// The median of timings (the mean of the middle two for an even count).
double shot_median(std::vector<double> values);

// One frame of the session at elapsed milliseconds: live, on the current
// headless input; replaying, the demo's next frame (elapsed is then its
// recorded time). Without draw the game still runs but both passes are
// skipped (the picture of a frame depends only on the state of that frame).
// With timing set the passes are timed into *timing.
void shot_frame(std::int32_t elapsed, bool draw, ShotTiming* timing);

// Draws both passes from the shader parameters as they stand (no game
// frame), timed into *timing when it is set.
void shot_draw(std::int32_t elapsed, ShotTiming* timing);

// Switches both passes to the straight reference shaders (true) or back to
// the product shaders (false). The reference programs are built on first use;
// false with the GL info log in *error when they do not build.
bool shot_use_straight_shaders(bool straight, std::string* error);

// The window's back buffer as last drawn, 1080 x 720.
void shot_read(ShotImage* image);

// Presents the frame and handles window events, as the game's loop does.
void shot_present();

// ---- state a script sets between frames (world records of the game)

// The world and input as intro_init leaves them.
void shot_fresh_world();

// Detached flight camera at eye looking by yaw and pitch (radians; yaw pi/2
// looks along +z). It stays put while no movement key is held.
void shot_fly_camera(float x, float y, float z, float yaw, float pitch);

// Kill count shown by the bar (25 or more shows W, I, N).
void shot_set_score(int score);

// 1 = ball gun, 0 = laser gun; the gun is ready to fire at once.
void shot_set_weapon(float weapon);

// Enemy slot 0..7 at a centre with a state (1 = alive, 0 = free).
void shot_set_enemy(int index, float x, float y, float z, float state);
