// The render pipeline: GL objects made once at start-up, then per frame the
// parameter uploads, the scene pass into a 1080 x 720 off-screen image and
// the post pass that shows it in the window (with two small bloom passes
// before it).
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "render/gl_functions.h"

// GL names of everything the two passes use; created by intro_init, never deleted.
struct RenderObjects {
    GLuint vertexProgram;  // separable vertex stage shared by both passes
    GLuint sceneProgram;   // ray-marching fragment stage
    GLuint postProgram;    // bloom, crosshair, bar and letters
    GLuint scenePipeline;
    GLuint postPipeline;
    GLuint sceneFramebuffer;
    GLuint colorTexture;  // GL_RGBA8, nearest filtering, repeat wrapping
    GLuint depthTexture;  // GL_DEPTH_COMPONENT32F, never tested against
    GLuint lightBuffer;   // 256 bytes at uniform binding 0
    GLuint ballBuffer;    // 512 bytes at binding 1
    GLuint enemyBuffer;   // 256 bytes at binding 2
    // The post pass's bloom line sums (bloom.glsl): along rows into an image
    // of 1080 window columns by the scene's rows, along columns into one of
    // the scene's columns by 720 window rows; GL_RGB10_A2, nearest filtering.
    // With bloomProgram 0 the post pass runs alone (a post shader that does
    // its own bloom).
    GLuint bloomProgram;
    GLuint bloomPipeline;
    GLuint bloomFramebuffers[2];  // rows, columns
    GLuint bloomTextures[2];      // texture units 1 and 2 of the post pass
};

extern RenderObjects renderObjects;

// Loads the GL entry points through lookup, creates the GL objects, writes the
// start values of the shader parameters and the initial world, and makes
// draw_frame the game's last frame step. Returns false when an entry point is
// missing. Needs a current GL context.
bool intro_init(GlLookupFn lookup);

// The last step of each game frame: uploads the parameters and draws both
// passes. elapsed is milliseconds since the main loop began.
void draw_frame(std::int32_t elapsed);

// The two halves of draw_frame, apart so that tools can time each one.
void render_scene_pass(std::int32_t elapsed);
void render_post_pass();

// New client size in pixels: the viewport of both passes. The off-screen image
// keeps its size and is stretched over the window.
void render_resize(int width, int height);

// Size of the scene image as a share of 1080 x 720, for machines that cannot
// afford the full image: scale 0.5 draws 540 x 360 scene pixels, which the post
// pass stretches over the window as it does the full image. From 0.25 to 1
// (the default, the image as it always was). Set before intro_init, or at any
// time after it: the scene images are then made anew at the new size.
void render_set_scene_scale(float scale);

// The scene image's width as a share of 1080.
float render_scene_scale();
