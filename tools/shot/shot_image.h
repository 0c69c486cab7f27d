// Frames as 8-bit RGB images, top row first, and their PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShotImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width * height * 3, top row first
};

// Pixel (x, y) counted from the lower left corner, as GL and the shaders count.
const std::uint8_t* shot_pixel(const ShotImage& image, int x, int y_from_bottom);

bool shot_write_png(const std::string& path, const ShotImage& image);

// Reads an 8-bit RGB(A) PNG (alpha dropped); false with a reason in *error.
bool shot_read_png(const std::string& path, ShotImage* image, std::string* error);

// How far two images of the same size differ.
struct ShotDiff {
    int max_channel_diff;  // largest difference of any channel, 0..255
    long pixels_over;      // pixels with some channel differing by more than the tolerance
    int worst_x, worst_y;  // a pixel with the largest difference, from the lower left
};
ShotDiff shot_compare(const ShotImage& a, const ShotImage& b, int tolerance);
