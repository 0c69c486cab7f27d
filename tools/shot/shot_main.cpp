// shot: runs the game with scripted input and a virtual clock in a real
// window and writes chosen frames as PNG; optionally times both passes,
// replays a demo, writes a video, or benches the shaders.
#include <cstdio>
#include <filesystem>
#include <string>

#include "render/render.h"
#include "tools/shot/shot_bench.h"
#include "tools/shot/shot_capture.h"
#include "tools/shot/shot_options.h"
#include "tools/shot/shot_run.h"

namespace {

// The folder the pictures go to, made when missing.
bool make_out_folder(const std::string& out) {
    if (out.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (!ec) return true;
    std::fprintf(stderr, "shot: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    session_init(shot_session(), "shot", GameControls{});
    ShotOptions o;
    if (const int status = shot_parse_options(argc, argv, &o); status >= 0) return status;
    if (!make_out_folder(o.out)) return 1;
    render_set_scene_scale(o.scale);
    std::string error;
    int status = 1;
    if (!shot_open(&error)) {
        std::fprintf(stderr, "shot: %s\n", error.c_str());
    } else {
        status = o.bench ? shot_run_bench(o) : shot_run_frames(o);
    }
    shot_close();
    return status;
}
