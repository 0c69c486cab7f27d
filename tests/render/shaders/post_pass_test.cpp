// The post shader over hand-made scene images: the crosshair ring, the kill
// bar, the win letters and the bloom (its line sums drawn first by the bloom
// shader, as the renderer does), each checked pixel by pixel against values
// worked out here from the stated geometry and weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/shaders/shader_sources.h"
#include "tests/render/shaders/gl_fixture.h"

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 720;
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    int r, g, b;
};

// Colour constants scaled to 8 bits, as the colour buffer stores them.
int to8(double c) {
    return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
}

class PostPass : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        vertex_ = program(GL_VERTEX_SHADER, vertex_shader_source, "vertex");
        post_ = program(GL_FRAGMENT_SHADER, post_shader_source, "post");
        bloom_ = program(GL_FRAGMENT_SHADER, bloom_shader_source, "bloom");
        ASSERT_NE(vertex_, 0u);
        ASSERT_NE(post_, 0u);
        ASSERT_NE(bloom_, 0u);
        pipeline_ = gl_test_pipeline(gl(), vertex_, post_);
        bloom_pipeline_ = gl_test_pipeline(gl(), vertex_, bloom_);
    }
    void TearDown() override {
        if (input_ != 0) {
            glDeleteTextures(1, &input_);
        }
        glDeleteTextures(2, lines_);
        gl().glDeleteProgramPipelines(1, &pipeline_);
        gl().glDeleteProgramPipelines(1, &bloom_pipeline_);
        gl().glDeleteProgram(post_);
        gl().glDeleteProgram(bloom_);
        gl().glDeleteProgram(vertex_);
    }

    // The scene image as the renderer makes it: RGBA8, nearest filtering,
    // wrap modes left at their default (repeat). value(x, y) gives 0..255,
    // the same in red, green and blue; alpha is 255 as the scene writes it.
    template <typename F>
    void make_input(F value, int width = kWidth, int height = kHeight) {
        std::vector<uint8_t> texels(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                uint8_t v = value(x, y);
                uint8_t* t = &texels[(static_cast<size_t>(y) * width + x) * 4];
                std::fill_n(t, 3, v);
                t[3] = 255;
            }
        }
        input_width_ = width;
        input_height_ = height;
        glGenTextures(1, &input_);
        glBindTexture(GL_TEXTURE_2D, input_);
        gl().glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                        texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    // The bloom's two line sums from the input, into images of the sizes and
    // format the renderer gives them (window pixels along the line, scene
    // texels across), left bound to texture units 1 and 2 for the post pass.
    void draw_bloom_lines() {
        glDeleteTextures(2, lines_);
        for (int axis = 0; axis < 2; axis++) {
            const int width = axis == 0 ? kWidth : input_width_;
            const int height = axis == 0 ? input_height_ : kHeight;
            glGenTextures(1, &lines_[axis]);
            glBindTexture(GL_TEXTURE_2D, lines_[axis]);
            gl().glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGB10_A2, width, height);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            GLuint framebuffer = 0;
            gl().glGenFramebuffers(1, &framebuffer);
            gl().glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            gl().glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, lines_[axis], 0);
            const GLenum attachment = GL_COLOR_ATTACHMENT0;
            gl().glDrawBuffers(1, &attachment);
            glViewport(0, 0, width, height);
            gl().glBindProgramPipeline(bloom_pipeline_);
            glBindTexture(GL_TEXTURE_2D, input_);
            const float fpar[16] = {static_cast<float>(axis),
                                    static_cast<float>(axis == 0 ? kWidth : kHeight)};
            gl().glProgramUniform4fv(bloom_, 0, 4, fpar);
            glRects(-1, -1, 1, 1);
            gl().glBindProgramPipeline(0);
            gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
            gl().glDeleteFramebuffers(1, &framebuffer);
        }
        for (int axis = 0; axis < 2; axis++) {
            gl().glActiveTexture(GL_TEXTURE1 + axis);
            glBindTexture(GL_TEXTURE_2D, lines_[axis]);
        }
        gl().glActiveTexture(GL_TEXTURE0);
    }

    GlTestImage draw(float time, float score, int width = kWidth, int height = kHeight) {
        draw_bloom_lines();
        const float fpar[16] = {time, static_cast<float>(kWidth), static_cast<float>(kHeight),
                                score};
        return gl_test_draw(gl(), pipeline_, post_, fpar, width, height, input_);
    }

    GLuint vertex_ = 0;
    GLuint post_ = 0;
    GLuint bloom_ = 0;
    GLuint pipeline_ = 0;
    GLuint bloom_pipeline_ = 0;
    GLuint input_ = 0;
    int input_width_ = kWidth;
    int input_height_ = kHeight;
    GLuint lines_[2] = {0, 0};
};

const Rgb kHighlight = {to8(0.3), to8(1.0), to8(0.15)};

void expect_pixel(const GlTestImage& img, int x, int y, Rgb want, const char* what) {
    const uint8_t* p = img.at(x, y);
    EXPECT_NEAR(p[0], want.r, 1) << what << " red at (" << x << ", " << y << ")";
    EXPECT_NEAR(p[1], want.g, 1) << what << " green at (" << x << ", " << y << ")";
    EXPECT_NEAR(p[2], want.b, 1) << what << " blue at (" << x << ", " << y << ")";
}

// The ring of radius 6 (half-width 1) sits around pixel (540, 360) from the
// lower left, also on a window larger than the image.
TEST_F(PostPass, CrosshairRingAroundPixel540By360) {
    make_input([](int, int) { return uint8_t{0}; });
    const struct { int width, height; } windows[] = {{kWidth, kHeight}, {1600, 1000}};
    for (const auto& w : windows) {
        GlTestImage img = draw(0.0f, 0.0f, w.width, w.height);
        int ring = 0;
        for (int y = 340; y < 380; y++) {
            for (int x = 520; x < 560; x++) {
                double off = std::hypot(x + 0.5 - 540.0, y + 0.5 - 360.0) - 6.0;
                if (std::fabs(std::fabs(off) - 1.0) < 0.02) {
                    continue;  // too close to the edge to call
                }
                bool on = std::fabs(off) < 1.0;
                ring += on;
                expect_pixel(img, x, y, on ? kHighlight : Rgb{0, 0, 0}, "ring");
            }
        }
        EXPECT_GT(ring, 50) << "window " << w.width << " x " << w.height;
        // Distance 6 is on the ring, 3 and 9 are not.
        expect_pixel(img, 546, 359, kHighlight, "distance 6");
        expect_pixel(img, 543, 359, {0, 0, 0}, "distance 3");
        expect_pixel(img, 549, 359, {0, 0, 0}, "distance 9");
    }
}

// Each kill lights the right half of a 0.04-wide step of the top 3 %.
TEST_F(PostPass, KillBarShowsOneSegmentPerKill) {
    make_input([](int, int) { return uint8_t{0}; });
    const struct {
        float score;
        int segments;
    } cases[] = {{0, 0}, {1, 1}, {24, 24}, {25, 25}};
    for (const auto& c : cases) {
        // Letters at 25 are far from the rows read here; time 0 keeps them dim.
        GlTestImage img = draw(0.0f, c.score);
        int runs = 0;
        bool prev = false;
        int last_lit = -1;
        for (int x = 0; x < kWidth; x++) {
            double v = (x + 0.5) / kWidth;
            double m = std::fmod(v, 0.04);
            bool on = v < c.score * 0.04 && m > 0.02;
            bool lit = img.at(x, kHeight - 3)[1] > 128;
            if (std::fabs(m - 0.02) > 5e-4 && std::fabs(m) > 5e-4 && std::fabs(m - 0.04) > 5e-4) {
                EXPECT_EQ(lit, on) << "score " << c.score << " x " << x;
            }
            runs += lit && !prev;
            prev = lit;
            if (lit) {
                last_lit = x;
            }
            // Below the top 3 % nothing is drawn.
            EXPECT_EQ(img.at(x, static_cast<int>(0.96 * kHeight))[1], 0) << "x " << x;
        }
        EXPECT_EQ(runs, c.segments) << "score " << c.score;
        if (c.segments == 24) {
            EXPECT_LT(last_lit, 0.96 * kWidth) << "24 kills stop one segment short";
        }
        if (c.segments == 25) {
            EXPECT_EQ(last_lit, kWidth - 1) << "25 kills fill the bar to the right edge";
        }
    }
}

// Letter rectangles in the letters' own coordinates, lower to upper corner.
struct Rect {
    double x0, y0, x1, y1;
};
const Rect kW[] = {{0.47, 0.52, 0.53, 0.53},
                   {0.47, 0.47, 0.48, 0.52},
                   {0.495, 0.49, 0.505, 0.52},
                   {0.52, 0.47, 0.53, 0.52}};
const Rect kI[] = {{0.495, 0.47, 0.505, 0.53}, {0.48, 0.47, 0.52, 0.48}, {0.48, 0.52, 0.52, 0.53}};
const Rect kN[] = {{0.48, 0.47, 0.49, 0.53}, {0.51, 0.47, 0.52, 0.53}};
const Rect kNDiagonal = {0.495, 0.47, 0.505, 0.53};

bool inside(const Rect& r, double x, double y) {
    return x > r.x0 && x < r.x1 && y > r.y0 && y < r.y1;
}

// Screen position v (0..1 from the lower left) covered by W, I or N.
bool letter_at(double vx, double vy) {
    double ux = 1.0 - vx;
    double uy = 1.0 - vy;
    for (const Rect& r : kW) {
        if (inside(r, ux - 0.1, uy)) {
            return true;
        }
    }
    for (const Rect& r : kI) {
        if (inside(r, ux, uy)) {
            return true;
        }
    }
    for (const Rect& r : kN) {
        if (inside(r, ux + 0.1, uy)) {
            return true;
        }
    }
    return inside(kNDiagonal, ux + 0.1 + (uy - 0.5) / 2.0, uy);
}

TEST_F(PostPass, WinLettersPulseFromTwentyFiveKills) {
    make_input([](int, int) { return uint8_t{0}; });
    const struct {
        float score;
        float time;
        double pulse;  // strength of the letters
    } cases[] = {
        {25, static_cast<float>(kPi / 10), 1.0},      // sin(5t) = 1: full
        {30, static_cast<float>(kPi / 30), 0.75},     // sin(5t) = 0.5
        {25, static_cast<float>(3 * kPi / 10), 0.0},  // sin(5t) = -1: dark
        {24, static_cast<float>(kPi / 10), 0.0},      // not yet won
    };
    for (const auto& c : cases) {
        GlTestImage img = draw(c.time, c.score);
        int letter_pixels = 0;
        for (int y = 320; y < 400; y++) {
            for (int x = 370; x < 710; x++) {
                double vx = (x + 0.5) / kWidth;
                double vy = (y + 0.5) / kHeight;
                // Skip pixels whose neighbourhood straddles a rectangle edge.
                bool on = letter_at(vx, vy);
                const double e = 0.3;
                if (letter_at(vx + e / kWidth, vy + e / kHeight) != on ||
                    letter_at(vx - e / kWidth, vy - e / kHeight) != on ||
                    letter_at(vx + e / kWidth, vy - e / kHeight) != on ||
                    letter_at(vx - e / kWidth, vy + e / kHeight) != on) {
                    continue;
                }
                double ring_off = std::fabs(std::hypot(x + 0.5 - 540.0, y + 0.5 - 360.0) - 6.0);
                if (std::fabs(ring_off - 1.0) < 0.02) {
                    continue;
                }
                bool ring = ring_off < 1.0;
                double base[3] = {ring ? 0.3 : 0.0, ring ? 1.0 : 0.0, ring ? 0.15 : 0.0};
                double add = on ? c.pulse : 0.0;
                Rgb want = {to8(base[0] + 0.2 * add), to8(base[1] + 1.0 * add),
                            to8(base[2] + 0.2 * add)};
                expect_pixel(img, x, y, want, "letters");
                letter_pixels += on;
            }
        }
        EXPECT_GT(letter_pixels, 500) << "score " << c.score;
        if (::testing::Test::HasFailure()) {
            break;  // one failing case is enough output
        }
    }
}

// Sum of bloom tap weights 0.2 (1 - 0.05 k) for k = from..20.
double weight_tail(int from) {
    double sum = 0.0;
    for (int k = std::max(from, 0); k <= 20; k++) {
        sum += 0.2 * (1.0 - 0.05 * k);
    }
    return sum;
}

// Left half of the image white, right half black: a dark pixel at distance
// d from the white edge gains 0.3 x (weights of taps d..20) / 5 from the
// horizontal taps, and the taps past the right edge wrap to the left edge.
TEST_F(PostPass, BloomSpreadsTheExcessOverPointSevenAndWrapsAtTheEdges) {
    make_input([](int x, int) { return x < kWidth / 2 ? uint8_t{255} : uint8_t{0}; });
    GlTestImage img = draw(0.0f, 0.0f);
    const int y = 100;
    for (int x = kWidth / 2; x < kWidth; x++) {
        int from_left = x - (kWidth / 2 - 1);  // taps to reach the white half
        int from_right = kWidth - x;           // taps to wrap to texel 0
        double value = 0.3 * (weight_tail(from_left) + weight_tail(from_right)) / 5.0;
        expect_pixel(img, x, y, {to8(value), to8(value), to8(value)}, "bloom");
    }
    // Next to the edge one tap short of the full line: 0.3 x 1.9 / 5.
    EXPECT_NEAR(img.at(kWidth / 2, y)[0], to8(0.114), 1);
    // Far from both edges nothing reaches.
    EXPECT_EQ(img.at(800, y)[0], 0);
    EXPECT_EQ(img.at(kWidth / 2 - 100, y)[0], 255);
}

TEST_F(PostPass, NoBloomAtOrBelowThreshold) {
    // 178/255 is just below 0.7: the dark half must stay black.
    make_input([](int x, int) { return x < kWidth / 2 ? uint8_t{178} : uint8_t{0}; });
    GlTestImage img = draw(0.0f, 0.0f);
    for (int x = kWidth / 2; x < kWidth; x += 7) {
        EXPECT_EQ(img.at(x, 100)[0], 0) << "x " << x;
    }
    EXPECT_EQ(img.at(100, 100)[0], 178);
}

// A scaled scene image stretched over the window: every window pixel (away
// from the crosshair) against the straight bloom's definition worked out
// here, taps one window pixel apart on the stretched image with its texel
// chosen by nearest filtering and wrapping, at several scene sizes.
TEST_F(PostPass, BloomOfAScaledSceneImageMatchesTheTapsOnTheStretchedImage) {
    const struct {
        int width, height;
    } scenes[] = {{270, 180}, {540, 360}, {324, 216}, {1080, 720}};
    for (const auto& scene : scenes) {
        // Bright and dark texels mixed, with long and short runs.
        auto value = [](int x, int y) {
            return static_cast<uint8_t>((x * 37 + y * 91 + (x / 7) * (y / 5) * 29) % 256);
        };
        glDeleteTextures(1, &input_);
        make_input(value, scene.width, scene.height);
        const GlTestImage img = draw(0.0f, 0.0f);
        // The texel that window position X + 0.5 + i falls on along an axis.
        auto texel = [](int pixel, int i, int texels, int pixels) {
            const double u = (pixel + 0.5 + i) / pixels;
            const int t = static_cast<int>(std::floor(u * texels));
            return ((t % texels) + texels) % texels;
        };
        auto bright = [&](int tx, int ty) { return std::max(0.0, value(tx, ty) / 255.0 - 0.7); };
        long off = 0;
        int worst = 0;
        for (int y = 0; y < kHeight; y++) {
            for (int x = 0; x < kWidth; x++) {
                if (std::abs(x - 540) < 10 && std::abs(y - 360) < 10) {
                    continue;  // the crosshair ring
                }
                const int tx = texel(x, 0, scene.width, kWidth);
                const int ty = texel(y, 0, scene.height, kHeight);
                double sum = 0.0;
                for (int i = -19; i <= 19; i++) {
                    const double w = 0.01 * (20 - std::abs(i));
                    sum += w * bright(texel(x, i, scene.width, kWidth), ty);
                    sum += w * bright(tx, texel(y, i, scene.height, kHeight));
                }
                const int want = to8(value(tx, ty) / 255.0 + sum / 5.0);
                const int diff = std::abs(img.at(x, y)[0] - want);
                worst = std::max(worst, diff);
                off += diff > 1;
            }
        }
        EXPECT_EQ(off, 0) << "scene " << scene.width << " x " << scene.height << ", worst "
                          << worst;
    }
}

}  // namespace
