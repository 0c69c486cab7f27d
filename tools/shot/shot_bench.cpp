/*
 * Benchmarks each situation by drawing it with the straight and product shader sets. Per
 * situation, it takes one untimed picture per set and diffs them, optionally saves both as PNGs,
 * then runs alternating timed draws and keeps the medians. One table row is printed per situation
 * as it finishes, and a final line summarizes the CPU speed ratios across all of them. The
 * situation's scene scale and prepared elapsed time stay fixed for all of its draws.
 */
#include "tools/shot/shot_bench.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "render/render.h"
#include "tools/shot/shot_capture.h"
#include "tools/shot/shot_situations.h"

namespace {

// Medians of one shader set's passes in one situation.
struct PassTimes {
    double scene_cpu, post_cpu, scene_wall, post_wall;
    double scene_gpu, post_gpu;  // negative: no timer queries
};

struct BenchRow {
    const char* name;
    float scale;
    PassTimes straight, product;
    ShotDiff diff;
};

// Each column's median is taken on its own, so the six values in one PassTimes may come from
// different runs.
PassTimes medians(const std::vector<ShotTiming>& runs) {
    std::vector<double> sc, pc, sw, pw, sg, pg;
    for (const ShotTiming& t : runs) {
        sc.push_back(t.scene_cpu_ms);
        pc.push_back(t.post_cpu_ms);
        sw.push_back(t.scene_ms);
        pw.push_back(t.post_ms);
        sg.push_back(t.scene_gpu_ms);
        pg.push_back(t.post_gpu_ms);
    }
    return {shot_median(sc), shot_median(pc), shot_median(sw),
            shot_median(pw), shot_median(sg), shot_median(pg)};
}

// Untimed draw for the comparison picture; returns false only when the shader set cannot be
// switched, with error filled in.
bool draw_and_read(bool straight, std::int32_t elapsed, ShotImage* image, std::string* error) {
    if (!shot_use_straight_shaders(straight, error)) return false;
    shot_draw(elapsed, nullptr);
    shot_read(image);
    shot_present();
    return true;
}

// For example, out "/tmp/s", name "boss" and suffix "_straight" give "/tmp/s/boss_straight.png";
// the product picture uses an empty suffix. On failure, error is left empty, which shot_run_bench
// reports as a picture it could not write.
bool write_picture(const ShotOptions& o, const char* name, const char* suffix,
                   const ShotImage& image) {
    const std::string path = o.out + "/" + name + suffix + ".png";
    if (!shot_write_png(path, image)) {
        std::fprintf(stderr, "shot: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// The scene scale a situation is drawn at: its own, or --scale for the
// full-size ones.
float bench_scale(const ShotOptions& o, const ShotSituation& s) {
    // Only an exact 1.0 is replaced: with --scale 0.5, a 1.0 situation draws at 0.5, while one at
    // 0.75 stays at 0.75.
    return s.scale == 1.0f ? o.scale : s.scale;
}

// Both shader sets in one situation: the pictures, then the timed draws,
// straight and product alternating so that load on the machine hits both alike.
bool bench_situation(const ShotOptions& o, const ShotSituation& s, BenchRow* row,
                     std::string* error) {
    render_set_scene_scale(bench_scale(o, s));
    // prepare runs once, and every draw below reuses its elapsed value, so both shader sets render
    // the same moment.
    const std::int32_t elapsed = s.prepare();
    ShotImage straight_image, product_image;
    if (!draw_and_read(true, elapsed, &straight_image, error) ||
        !draw_and_read(false, elapsed, &product_image, error)) {
        return false;
    }
    row->name = s.name;
    row->scale = bench_scale(o, s);
    // The threshold 5 is the "pixels > 5/255" column of the table.
    row->diff = shot_compare(product_image, straight_image, 5);
    if (!o.out.empty() && (!write_picture(o, s.name, "_straight", straight_image) ||
                           !write_picture(o, s.name, "", product_image))) {
        return false;
    }
    std::vector<ShotTiming> straight_runs, product_runs;
    // With warmup 3 and frames 10, this makes 13 rounds and 26 draws; the first 3 rounds of each
    // set are dropped, leaving 10 timings per set.
    for (int i = 0; i < o.warmup + o.frames; ++i) {
        for (const bool straight : {true, false}) {
            if (!shot_use_straight_shaders(straight, error)) return false;
            ShotTiming t{0, 0, 0, 0, -1, -1};
            shot_draw(elapsed, &t);
            shot_present();
            if (i >= o.warmup) (straight ? straight_runs : product_runs).push_back(t);
        }
    }
    row->straight = medians(straight_runs);
    row->product = medians(product_runs);
    return true;
}

void print_bench_header() {
    std::printf("%-15s %5s %29s   %25s %7s   %21s   %21s   %17s   %s\n", "", "", "scene cpu ms",
                "post cpu ms", "post", "scene wall ms", "scene gpu ms", "post gpu ms",
                "pixels > 5/255");
    std::printf("%-15s %5s %9s %9s %9s   %7s %7s %7s %7s   %10s %10s   %10s %10s   %8s %8s   %s\n",
                "situation", "scale", "straight", "product", "ratio", "straight", "product",
                "ratio", "share", "straight", "product", "straight", "product", "straight",
                "product", "(worst)");
}

// A GPU time, or "-" when the driver has no timer queries.
std::string gpu_text(double ms, int width) {
    char text[32];
    // The "-" is padded to the same width as a number, so the columns stay aligned.
    if (ms < 0.0) {
        std::snprintf(text, sizeof text, "%*s", width, "-");
    } else {
        std::snprintf(text, sizeof text, "%*.1f", width, ms);
    }
    return text;
}

void print_bench_row(const BenchRow& r) {
    // A ratio is straight over product, so above 1x means the product set is faster. Share is
    // product post CPU over product scene plus post: scene 8 ms and post 2 ms give 20%.
    std::printf(
        "%-15s %5.2f %9.1f %9.1f %8.2fx   %7.1f %7.1f %6.2fx %6.1f%%   %10.1f %10.1f   %s %s   %s "
        "%s   %ld (%d at %d,%d)\n",
        r.name, r.scale, r.straight.scene_cpu, r.product.scene_cpu,
        r.straight.scene_cpu / r.product.scene_cpu, r.straight.post_cpu, r.product.post_cpu,
        r.straight.post_cpu / r.product.post_cpu,
        100.0 * r.product.post_cpu / (r.product.scene_cpu + r.product.post_cpu),
        r.straight.scene_wall, r.product.scene_wall, gpu_text(r.straight.scene_gpu, 10).c_str(),
        gpu_text(r.product.scene_gpu, 10).c_str(), gpu_text(r.straight.post_gpu, 8).c_str(),
        gpu_text(r.product.post_gpu, 8).c_str(), r.diff.pixels_over, r.diff.max_channel_diff,
        r.diff.worst_x, r.diff.worst_y);
    std::fflush(stdout);
}

}  // namespace

int shot_run_bench(const ShotOptions& o) {
    std::printf(
        "median of %d timed draws per shader set after %d warm-up draws, 1080 x 720; post share: "
        "of the product's frame\n",
        o.frames, o.warmup);
    print_bench_header();
    std::vector<double> scene_ratios, post_ratios;
    for (int i = 0; i < shotSituationCount; ++i) {
        const ShotSituation& s = shotSituations[i];
        // An empty only list benchmarks every situation.
        if (!o.only.empty() && std::find(o.only.begin(), o.only.end(), s.name) == o.only.end()) {
            continue;
        }
        BenchRow row{};
        std::string error;
        // An empty error can only come from write_picture, because the shader switch fills error
        // when it fails.
        if (!bench_situation(o, s, &row, &error)) {
            std::fprintf(stderr, "shot: %s\n",
                         error.empty() ? "cannot write a picture" : error.c_str());
            return 1;
        }
        print_bench_row(row);
        // These per-situation CPU ratios feed the closing median and lowest values.
        scene_ratios.push_back(row.straight.scene_cpu / row.product.scene_cpu);
        post_ratios.push_back(row.straight.post_cpu / row.product.post_cpu);
    }
    std::printf(
        "median ratio over %zu situations: scene %.2fx (lowest %.2fx), post %.2fx (lowest %.2fx)\n",
        scene_ratios.size(), shot_median(scene_ratios),
        *std::min_element(scene_ratios.begin(), scene_ratios.end()), shot_median(post_ratios),
        *std::min_element(post_ratios.begin(), post_ratios.end()));
    return 0;
}
