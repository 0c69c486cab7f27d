// The scene shader at small image sizes (the shader maps pixels to rays by
// the size in fpar, so a small image is the same view, sampled coarsely):
// floor shading against a hand calculation, the sky, and the view models and
// enemies that appear or vanish with their parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/shaders/shader_sources.h"
#include "tests/render/shaders/gl_fixture.h"

namespace {

struct Vec3d {
    double x, y, z;
};
Vec3d operator+(Vec3d a, Vec3d b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3d operator-(Vec3d a, Vec3d b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3d operator*(Vec3d a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double dot(Vec3d a, Vec3d b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3d cross(Vec3d a, Vec3d b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3d normalized(Vec3d a) {
    return a * (1.0 / std::sqrt(dot(a, a)));
}

// Start values of the parameters: fill lights, both pickups full, ball gun,
// balls 1..3 and the enemy grid where the game puts them; everything else 0.
struct SceneParams {
    float fpar[16] = {};
    LightBlock lights{};
    BallBlock balls{};
    EnemyBlock enemies{};

    SceneParams(int width, int height, Vec3d eye, Vec3d view) {
        float start[16] = {0.0f,
                           static_cast<float>(width),
                           static_cast<float>(height),
                           0.0f,
                           static_cast<float>(eye.x),
                           static_cast<float>(eye.y),
                           static_cast<float>(eye.z),
                           1.0f,
                           static_cast<float>(view.x),
                           static_cast<float>(view.y),
                           static_cast<float>(view.z),
                           1.0f,
                           1.0f,
                           0.0f,
                           0.0f,
                           1.0f};
        std::memcpy(fpar, start, sizeof(fpar));
        lights.lights[0] = {{24, 14, 0, 0}, {1.0f, 0.95f, 0.5f, 0}};
        lights.lights[1] = {{-24, 14, 0, 0}, {0.8f, 0.95f, 0.95f, 0}};
        balls.balls[1].position = {-8, 10, 0, 0.6f};
        balls.balls[2].position = {-6, 10, 0, 0.7f};
        balls.balls[3].position = {-4, 10, 0, 0.5f};
        for (int i = 0; i < NR_ENEMIES; i++) {
            enemies.enemies[i].position = {-10.0f + 2.0f * i, 10.0f, 0.0f, 0.0f};
            enemies.enemies[i].other = {0, 0, 0, 1};
        }
    }
};

class ScenePass : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        vertex_ = program(GL_VERTEX_SHADER, vertex_shader_source, "vertex");
        scene_ = program(GL_FRAGMENT_SHADER, scene_shader_source, "scene");
        ASSERT_NE(vertex_, 0u);
        ASSERT_NE(scene_, 0u);
        pipeline_ = gl_test_pipeline(gl(), vertex_, scene_);
    }
    void TearDown() override {
        gl_test_release_blocks(gl(), &blocks_);
        gl().glDeleteProgramPipelines(1, &pipeline_);
        gl().glDeleteProgram(scene_);
        gl().glDeleteProgram(vertex_);
    }

    GlTestImage draw(const SceneParams& p) {
        gl_test_upload_blocks(gl(), &blocks_, p.lights, p.balls, p.enemies);
        return gl_test_draw(gl(), pipeline_, scene_, p.fpar, static_cast<int>(p.fpar[1]),
                            static_cast<int>(p.fpar[2]), 0);
    }

    GLuint vertex_ = 0;
    GLuint scene_ = 0;
    GLuint pipeline_ = 0;
    GlTestBlocks blocks_;
};

// The camera ray through the centre of pixel (px, py): image plane one unit
// ahead, vertical half-extent 0.8, widened by the aspect ratio.
Vec3d pixel_ray(Vec3d view, int px, int py, int width, int height) {
    Vec3d forwards = normalized(view);
    Vec3d left = normalized(cross(forwards, {0, 1, 0}));
    Vec3d up = normalized(cross(left, forwards));
    double fx = (2.0 * (px + 0.5) / width - 1.0) * 0.8;
    double fy = (2.0 * (py + 0.5) / height - 1.0) * 0.8;
    double aspect = static_cast<double>(width) / height;
    return normalized(forwards + left * (fx * aspect) + up * fy);
}

// Floor colour (top face y = -0.25, normal up, diffuse 0.8) by hand: tinted
// ambient 0.8 x 0.17 x (1.3 x 0.7 + 0.3) x (0.7, 0.5, 1); the sun (0.5, 0.5,
// 0.45) at cos = 0.8 / |(0.3, 0.8, -0.2)| when not in shadow; the two fill
// lights at 0.1 x colour x cos, cos = (14 - y) / distance.
Vec3d floor_colour(Vec3d p, bool sunlit) {
    Vec3d c = Vec3d{0.7, 0.5, 1.0} * (0.8 * 0.17 * 1.21);
    if (sunlit) {
        c = c + Vec3d{0.5, 0.5, 0.45} * (0.8 / std::sqrt(0.77));
    }
    const Vec3d light_pos[2] = {{24, 14, 0}, {-24, 14, 0}};
    const Vec3d light_col[2] = {{1.0, 0.95, 0.5}, {0.8, 0.95, 0.95}};
    for (int k = 0; k < 2; k++) {
        Vec3d s = p - light_pos[k];
        double l = std::sqrt(dot(s, s));
        c = c + light_col[k] * (0.1 * (14.0 - p.y) / l);
    }
    return c;
}

TEST_F(ScenePass, FloorShadingMatchesHandCalculation) {
    const int w = 108;
    const int h = 72;
    const struct {
        Vec3d target;
        bool sunlit;  // lit through the slot in the hall's ceiling, or not
    } cases[] = {
        {{-5.0, -0.25, 6.5}, true},
        {{2.6, -0.25, -5.0}, false},
    };
    for (const auto& c : cases) {
        Vec3d eye = c.target + Vec3d{0, 4, -3};
        Vec3d view = c.target - eye;
        GlTestImage img = draw(SceneParams(w, h, eye, view));
        const int px = w / 2;
        const int py = h / 2;
        Vec3d ray = pixel_ray(view, px, py, w, h);
        Vec3d hit = eye + ray * ((-0.25 - eye.y) / ray.y);
        Vec3d want = floor_colour(hit, c.sunlit);
        const uint8_t* got = img.at(px, py);
        EXPECT_NEAR(got[0], want.x * 255.0, 2.0)
            << (c.sunlit ? "sunlit" : "shadowed") << " floor, red";
        EXPECT_NEAR(got[1], want.y * 255.0, 2.0)
            << (c.sunlit ? "sunlit" : "shadowed") << " floor, green";
        EXPECT_NEAR(got[2], want.z * 255.0, 2.0)
            << (c.sunlit ? "sunlit" : "shadowed") << " floor, blue";
    }
}

// A ray that leaves through the slot in the ceiling shows the sky: the blue
// channel at least 1, red and green equal but for 0.1 x (1 - |d.y|).
TEST_F(ScenePass, EscapingRayShowsTheSky) {
    const int w = 108;
    const int h = 72;
    GlTestImage img = draw(SceneParams(w, h, {0, 5, 0}, {0.2, 1, 0}));
    const uint8_t* got = img.at(w / 2, h / 2);
    EXPECT_EQ(got[2], 255);
    EXPECT_NEAR(got[0], got[1], 2);
    EXPECT_GE(got[0], 126);
}

// Pixels of the beam are saturated white (emission 3, 3, 5); nothing else in
// this downward view is.
int white_pixels(const GlTestImage& img) {
    int n = 0;
    for (int y = 0; y < img.height; y++) {
        for (int x = 0; x < img.width; x++) {
            const uint8_t* p = img.at(x, y);
            n += p[0] >= 250 && p[1] >= 250 && p[2] >= 250;
        }
    }
    return n;
}

TEST_F(ScenePass, LaserOnlyWithLaserGunAtFullIntensity) {
    const struct {
        float weapon;
        float intensity;  // lights[2].color.w
        bool beam;
    } cases[] = {
        {0.0f, 1.0f, true},  {0.5f, 3.0f, true},   {0.0f, 0.99f, false},
        {1.0f, 3.0f, false}, {0.51f, 3.0f, false},
    };
    for (const auto& c : cases) {
        SceneParams p(270, 180, {0, 3.5, -10}, {0, -0.3, 1});
        p.fpar[12] = c.weapon;
        p.lights.lights[2].color = {1.0f, 1.0f, 1.0f,
                                    c.intensity};  // flicker 0: the light stays off
        int white = white_pixels(draw(p));
        if (c.beam) {
            EXPECT_GT(white, 30) << "weapon " << c.weapon << " intensity " << c.intensity;
        } else {
            EXPECT_EQ(white, 0) << "weapon " << c.weapon << " intensity " << c.intensity;
        }
    }
}

bool reddish(const uint8_t* p) {
    return p[0] > p[1] + 40 && p[0] > p[2] + 40;
}

// An enemy right ahead shows its red body only with a size above 0.
TEST_F(ScenePass, EnemyBodyNeedsSizeAboveZero) {
    const int w = 108;
    const int h = 72;
    for (float size : {0.0f, 1.0f, 0.5f, 1.5f}) {
        SceneParams p(w, h, {0, 3.5, -8}, {0, 0, 1});
        p.enemies.enemies[0].position = {0.0f, 3.5f, 0.0f, size};
        GlTestImage img = draw(p);
        const uint8_t* c = img.at(w / 2, h / 2);
        EXPECT_EQ(reddish(c), size > 0.0f)
            << "size " << size << ": " << int(c[0]) << " " << int(c[1]) << " " << int(c[2]);
    }
}

bool greenish(const uint8_t* p) {
    return p[1] > p[0] + 30 && p[1] > p[2];
}

// The rod runs across the top of the view, 0.5 ahead and 0.35 above the eye:
// image row at 0.35 / 0.5 = 0.7 of the half-height; its left end is fixed
// 0.4 to the left and its length is 0.8 x energy.
TEST_F(ScenePass, RodLengthFollowsEnergy) {
    const int w = 270;
    const int h = 180;
    const int row = static_cast<int>((0.7 / 0.8 + 1.0) / 2.0 * h);
    // Pixel columns of the points 0.2 left and 0.2 right of the view axis.
    const int left_x = static_cast<int>((-0.4 / 1.5 / 0.8 + 1.0) / 2.0 * w);
    const int right_x = static_cast<int>((0.4 / 1.5 / 0.8 + 1.0) / 2.0 * w);
    const struct {
        float energy;
        bool left, right;
    } cases[] = {{1.0f, true, true}, {0.5f, true, false}, {0.0f, false, false}};
    for (const auto& c : cases) {
        SceneParams p(w, h, {0, 3.5, -10}, {0, 0, 1});
        p.fpar[15] = c.energy;
        GlTestImage img = draw(p);
        EXPECT_EQ(greenish(img.at(left_x, row)), c.left) << "energy " << c.energy << " left";
        EXPECT_EQ(greenish(img.at(right_x, row)), c.right) << "energy " << c.energy << " right";
    }
}

}  // namespace
