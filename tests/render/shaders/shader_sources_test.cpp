// The embedded shader texts are the source files byte for byte, NUL-terminated.
#include "render/shaders/shader_sources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ShaderSources, EmbeddedTextEqualsTheSourceFiles) {
    const struct {
        const char* file;
        const char* embedded;
    } cases[] = {
        {"vertex.glsl", vertex_shader_source},
        {"scene.glsl", scene_shader_source},
        {"post.glsl", post_shader_source},
        {"bloom.glsl", bloom_shader_source},
    };
    for (const auto& c : cases) {
        const std::string file = read_file(std::string(VAULTED_SHADER_DIR) + "/" + c.file);
        ASSERT_FALSE(file.empty()) << "cannot read " << c.file;
        // strlen stops at the terminating NUL, so equal lengths also prove it
        // sits right after the last byte of the file.
        EXPECT_EQ(std::strlen(c.embedded), file.size()) << c.file;
        EXPECT_EQ(std::string(c.embedded), file) << c.file;
        EXPECT_EQ(file.rfind("#version 4", 0), 0u)
            << c.file << " must start with its #version line";
    }
}

}  // namespace
