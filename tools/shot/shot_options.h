// shot's command line: the options of its programs (scripted frames, the
// walk, a demo's replay, the shader bench), parsed and checked.
#pragma once

#include <string>
#include <vector>

#include "tools/shot/shot_situations.h"

struct ShotMouseSpan {
    int dx, dy, from, to;
};

struct ShotEnemy {
    float x, y, z;
};

struct ShotOptions {
    std::string out;
    std::string prefix = "frame";
    int frames = 1;
    std::vector<int> save;  // empty with save_all false: the last frame
    bool save_all = false;
    bool save_none = false;
    int step = 17;
    int start = 0;
    bool fly = false;
    float pose[5] = {};
    int score = -1;
    float weapon = -1.0f;
    std::vector<ShotEnemy> enemies;
    std::vector<ShotKeySpan> keys;
    std::vector<ShotMouseSpan> mice;
    bool time = false;
    int warmup = -1;   // -1: the default of the mode
    std::string demo;  // replayed through shot_session(), opened by the parse
    std::string video;
    int fps = 30;
    int video_width = 0;
    float scale = 1.0f;
    bool bench = false;
    std::vector<std::string> only;
};

// Parses and checks the command line; a --demo is opened for replay in
// shot_session() (the frames are then its frames). Returns -1 to go on,
// otherwise the exit status, the reason printed (help: 0, a bad command
// line: 2, a demo that cannot be read: 1, or 2 when it is no sound demo).
int shot_parse_options(int argc, char** argv, ShotOptions* options);
