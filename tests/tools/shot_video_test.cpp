// shot's videos: which game frame each video frame shows, worked out by hand
// for a few timings, and real clips through ffmpeg read back frame by frame.
#include "tools/shot/shot_video.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/run_program.h"

namespace {

TEST(ShotVideo, EachVideoFrameShowsTheLatestGameFrame) {
    const struct {
        const char* what;
        std::vector<std::int32_t> times;
        int fps;
        std::vector<int> repeats;
    } cases[] = {
        // Video frames at 0, 33.3, 66.7 and 100 ms over game frames 17 ms apart:
        // the game frames starting at 0, 17, 51 and 85 ms are the latest ones.
        {"faster game", {0, 17, 34, 51, 68, 85, 102}, 30, {1, 1, 0, 1, 0, 1, 0}},
        // Video frames every 500 ms from 1000 to 3000: the slow middle frame
        // (1500 to 3000) is shown three times.
        {"slower game", {1000, 1500, 3000}, 2, {1, 3, 1}},
        {"one frame", {500}, 30, {1}},
        // Two frames at the same time: only the second is ever the latest.
        {"equal times", {0, 0, 40}, 25, {0, 1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shot_video_repeats(c.times, c.fps), c.repeats) << c.what;
    }
}

ShotImage solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    ShotImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) image.rgb.insert(image.rgb.end(), {r, g, b});
    return image;
}

// Frames of a video decoded back to 8-bit RGB by ffmpeg.
std::vector<ShotImage> decode(const std::string& path, int width, int height) {
    const std::string command =
        "ffmpeg -v error -i " + shell_quote("file:" + path) + " -f rawvideo -pix_fmt rgb24 pipe:1";
    std::FILE* in = popen(command.c_str(), "r");
    std::vector<ShotImage> frames;
    if (!in) return frames;
    ShotImage frame = solid(width, height, 0, 0, 0);
    while (std::fread(frame.rgb.data(), 1, frame.rgb.size(), in) == frame.rgb.size()) {
        frames.push_back(frame);
    }
    pclose(in);
    return frames;
}

// Red, green, blue in that order, through H.264 and through a GIF whose name
// starts with '-' (it must stay a file name, not become an ffmpeg option).
TEST(ShotVideo, ClipsHoldTheFramesInOrder) {
    constexpr int kW = 64;
    constexpr int kH = 48;
    const ShotImage frames[3] = {solid(kW, kH, 255, 0, 0), solid(kW, kH, 0, 255, 0),
                                 solid(kW, kH, 0, 0, 255)};
    const std::string dir = ::testing::TempDir();
    for (const std::string name : {"clip.mp4", "-clip.gif"}) {
        const std::string path = dir + name;
        std::remove(path.c_str());
        ShotVideo video;
        std::string error;
        ASSERT_TRUE(shot_video_open(&video, shot_video_command(path, kW, kH, 10, 0), &error))
            << error;
        for (const ShotImage& f : frames) shot_video_write(&video, f);
        ASSERT_TRUE(shot_video_close(&video, &error)) << name << ": " << error;

        const std::vector<ShotImage> back = decode(path, kW, kH);
        ASSERT_EQ(back.size(), 3u) << name;
        for (int i = 0; i < 3; ++i) {
            const std::uint8_t* p =
                &back[static_cast<std::size_t>(i)].rgb[(kH / 2 * kW + kW / 2) * 3];
            for (int c = 0; c < 3; ++c) {
                if (c == i) {
                    EXPECT_GT(p[c], 200) << name << " frame " << i << " channel " << c;
                } else {
                    EXPECT_LT(p[c], 60) << name << " frame " << i << " channel " << c;
                }
            }
        }
        std::remove(path.c_str());
    }
}

TEST(ShotVideo, OnlyMp4AndGifNames) {
    EXPECT_TRUE(shot_video_command("clip.avi", 64, 48, 30, 0).empty());
    EXPECT_TRUE(shot_video_command("mp4", 64, 48, 30, 0).empty());
    EXPECT_FALSE(shot_video_command("a.gif", 64, 48, 30, 0).empty());
}

}  // namespace
