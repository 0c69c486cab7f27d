// GoogleTest fixture sharing one hidden GL 4.4 compatibility context per test
// program; a test fails with the reason when no context can be had.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/render/shaders/gl_context.h"

class GlTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        if (!gl_test_open(&ctx_, &error)) {
            open_error_ = error;
        }
    }
    static void TearDownTestSuite() { gl_test_close(&ctx_); }

    void SetUp() override { ASSERT_TRUE(open_error_.empty()) << open_error_; }

    const GlTestFunctions& gl() const { return ctx_.gl; }

    // Builds a separable program or fails the test with the GL info log.
    GLuint program(GLenum stage, const char* source, const char* name) {
        std::string log;
        GLuint p = gl_test_program(gl(), stage, source, &log);
        EXPECT_NE(p, 0u) << name << " shader failed to build:\n" << log;
        return p;
    }

    static inline GlTestContext ctx_;
    static inline std::string open_error_;
};
