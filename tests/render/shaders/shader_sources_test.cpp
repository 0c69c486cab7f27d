// The embedded shader texts are the source files byte for byte, NUL-terminated;
// the scene shader's is its files joined in order.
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

// The scene shader's files, in the order the build joins them, as one text;
// empty when one cannot be read.
std::string joined_scene_files() {
    std::string text;
    std::istringstream paths(VAULTED_SCENE_PARTS);
    std::string path;
    int files = 0;
    while (std::getline(paths, path, ',')) {
        const std::string part = read_file(path);
        if (part.empty()) return "";
        text += part;
        ++files;
    }
    return files >= 2 ? text : "";
}

TEST(ShaderSources, EmbeddedTextEqualsTheSourceFiles) {
    const std::string dir = std::string(VAULTED_SHADER_DIR) + "/";
    const struct {
        const char* file;
        std::string text;
        const char* embedded;
    } cases[] = {
        {"vertex.glsl", read_file(dir + "vertex.glsl"), vertex_shader_source},
        {"scene/*.glsl", joined_scene_files(), scene_shader_source},
        {"post.glsl", read_file(dir + "post.glsl"), post_shader_source},
        {"bloom.glsl", read_file(dir + "bloom.glsl"), bloom_shader_source},
    };
    for (const auto& c : cases) {
        const std::string& file = c.text;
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
