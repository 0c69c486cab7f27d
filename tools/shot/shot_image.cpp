/*
 * Keeps frames as tightly packed 8-bit RGB, top row first, and converts them to and from PNG files
 * through stb_image. Pixel lookup and comparison count y from the bottom, as GL does, and flip the
 * row index on the way.
 */
#include "tools/shot/shot_image.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>

const std::uint8_t* shot_pixel(const ShotImage& image, int x, int y_from_bottom) {
    // Example: in a 720-row image, y 0 from the bottom is stored row 719.
    const int row = image.height - 1 - y_from_bottom;
    return &image.rgb[(static_cast<std::size_t>(row) * image.width + x) * 3];
}

bool shot_write_png(const std::string& path, const ShotImage& image) {
    return stbi_write_png(path.c_str(), image.width, image.height, 3, image.rgb.data(),
                          image.width * 3) != 0;
}

bool shot_read_png(const std::string& path, ShotImage* image, std::string* error) {
    int w = 0;
    int h = 0;
    int channels = 0;
    // Asking for 3 channels makes stb convert grey or RGBA data to RGB, so the copy below is
    // always w x h x 3 bytes.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (!data) {
        *error = path + ": " + stbi_failure_reason();
        return false;
    }
    image->width = w;
    image->height = h;
    image->rgb.assign(data, data + static_cast<std::size_t>(w) * h * 3);
    stbi_image_free(data);
    return true;
}

ShotDiff shot_compare(const ShotImage& a, const ShotImage& b, int tolerance) {
    ShotDiff diff{0, 0, 0, 0};
    // The pixel count comes from a alone, so b must hold at least as many bytes.
    const std::size_t pixels = a.rgb.size() / 3;
    for (std::size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(a.rgb[i * 3 + c] - b.rgb[i * 3 + c]));
        // Only a strictly larger difference replaces the worst pixel, so the first pixel with the
        // maximum is the one kept.
        if (worst > diff.max_channel_diff) {
            diff.max_channel_diff = worst;
            diff.worst_x = static_cast<int>(i % static_cast<std::size_t>(a.width));
            diff.worst_y = a.height - 1 - static_cast<int>(i / static_cast<std::size_t>(a.width));
        }
        // With tolerance 2, a pixel off by 3 in one channel counts, and one off by 2 does not.
        if (worst > tolerance) ++diff.pixels_over;
    }
    return diff;
}
