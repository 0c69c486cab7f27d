// Every embedded shader builds as a separable program in a real GL 4.4
// compatibility context, the two pipelines validate, and the uniform
// interface matches the processor-side mirrors.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "params/shader_params.h"
#include "render/shaders/shader_sources.h"
#include "tests/render/shaders/gl_fixture.h"

namespace {

// The fixture adds nothing of its own, and every test reaches GL through the inherited gl().
class ShaderPrograms : public GlTest {};

// One embedded shader text, the stage it is built as, and the name used in failure messages.
struct Stage {
    const char* name;
    GLenum type;
    const char* source;
};

// The tests below take kStages[1], [2] and [3] as the fragment stages, so the vertex entry must
// stay first, and a new fragment stage is covered by those tests only if it is added to their
// lists.
const Stage kStages[] = {
    {"vertex", GL_VERTEX_SHADER, vertex_shader_source},
    {"scene", GL_FRAGMENT_SHADER, scene_shader_source},
    {"post", GL_FRAGMENT_SHADER, post_shader_source},
    {"bloom", GL_FRAGMENT_SHADER, bloom_shader_source},
};

// The buffer holds length + 1 zeroed chars, so text.data() is a terminated string even when the
// log is empty and nothing is fetched.
std::string pipeline_log(const GlTestFunctions& gl, GLuint pipeline) {
    GLint length = 0;
    gl.glGetProgramPipelineiv(pipeline, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    if (length > 0) {
        gl.glGetProgramPipelineInfoLog(pipeline, length, nullptr, text.data());
    }
    return text.data();
}

// Each stage is built on its own. A failed build gives 0, which glDeleteProgram ignores, so the
// loop goes on to report the other stages.
TEST_F(ShaderPrograms, EverySourceLinksAsSeparableProgram) {
    for (const Stage& stage : kStages) {
        std::string log;
        GLuint program = gl_test_program(gl(), stage.type, stage.source, &log);
        EXPECT_NE(program, 0u) << stage.name << " shader failed to build:\n" << log;
        gl().glDeleteProgram(program);
    }
}

TEST_F(ShaderPrograms, BothPipelinesValidate) {
    std::string log;
    GLuint vertex = gl_test_program(gl(), GL_VERTEX_SHADER, vertex_shader_source, &log);
    ASSERT_NE(vertex, 0u) << log;
    // Each fragment program is paired with the one vertex program in a fresh pipeline. The
    // pipeline is unbound and deleted, with its fragment program, before the next pairing.
    for (const Stage& stage : {kStages[1], kStages[2], kStages[3]}) {
        GLuint fragment = gl_test_program(gl(), GL_FRAGMENT_SHADER, stage.source, &log);
        ASSERT_NE(fragment, 0u) << stage.name << ":\n" << log;
        GLuint pipeline = 0;
        gl().glGenProgramPipelines(1, &pipeline);
        gl().glBindProgramPipeline(pipeline);
        gl().glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertex);
        gl().glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, fragment);
        gl().glValidateProgramPipeline(pipeline);
        GLint valid = GL_FALSE;
        gl().glGetProgramPipelineiv(pipeline, GL_VALIDATE_STATUS, &valid);
        EXPECT_EQ(valid, GL_TRUE) << stage.name << " pipeline:\n" << pipeline_log(gl(), pipeline);
        gl().glBindProgramPipeline(0);
        gl().glDeleteProgramPipelines(1, &pipeline);
        gl().glDeleteProgram(fragment);
    }
    gl().glDeleteProgram(vertex);
    // This uses the plain glGetError rather than gl(), and it catches any error still pending from
    // the calls above.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// draw_frame writes all four vectors at location 0 of each fragment program;
// the post shader reads only fpar[0], and that upload must still land whole.
TEST_F(ShaderPrograms, FparUploadOfFourVectorsAtLocationZeroLands) {
    const float values[16] = {1.5f, 1080.f, 720.f, 24.f, 1.f, 2.f,  3.f,  4.f,
                              5.f,  6.f,    7.f,   8.f,  9.f, 10.f, 11.f, 12.f};
    for (const Stage& stage : {kStages[1], kStages[2], kStages[3]}) {
        std::string log;
        GLuint program = gl_test_program(gl(), GL_FRAGMENT_SHADER, stage.source, &log);
        ASSERT_NE(program, 0u) << log;
        EXPECT_EQ(gl().glGetUniformLocation(program, "fpar"), 0) << stage.name;
        // This drains errors left over from building, so the check after the upload sees only what
        // glProgramUniform4fv raised.
        while (glGetError() != GL_NO_ERROR) {
        }
        // Four vec4s, 16 floats, are written from location 0, matching the writes the test's
        // comment describes.
        gl().glProgramUniform4fv(program, 0, 4, values);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << stage.name;
        float back[4] = {};
        // Reading location 0 returns one vec4, the first array element, so only values[0..3] are
        // compared.
        gl().glGetUniformfv(program, 0, back);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(back[i], values[i]) << stage.name << " fpar[0][" << i << "]";
        }
        gl().glDeleteProgram(program);
    }
}

// The test never sets the sampler, so this checks the unit the linked program holds for it on its
// own.
TEST_F(ShaderPrograms, PostSamplerReadsTextureUnitZero) {
    std::string log;
    GLuint program = gl_test_program(gl(), GL_FRAGMENT_SHADER, post_shader_source, &log);
    ASSERT_NE(program, 0u) << log;
    GLint location = gl().glGetUniformLocation(program, "inputTexture");
    ASSERT_GE(location, 0);
    GLint unit = -1;
    gl().glGetUniformiv(program, location, &unit);
    EXPECT_EQ(unit, 0);
    gl().glDeleteProgram(program);
}

// The blocks sit at the bindings draw_frame fills and have exactly the
// mirrors' std140 layout, so a whole-mirror upload lands field by field.
TEST_F(ShaderPrograms, UniformBlocksMatchTheMirrors) {
    std::string log;
    GLuint program = gl_test_program(gl(), GL_FRAGMENT_SHADER, scene_shader_source, &log);
    ASSERT_NE(program, 0u) << log;

    struct Block {
        const char* name;
        GLint binding;
        GLint size;
    };
    const Block blocks[] = {
        {"LightBlock", 0, static_cast<GLint>(sizeof(LightBlock))},
        {"BallBlock", 1, static_cast<GLint>(sizeof(BallBlock))},
        {"EnemyBlock", 2, static_cast<GLint>(sizeof(EnemyBlock))},
    };
    for (const Block& b : blocks) {
        // GL_INVALID_INDEX means no active block of that name, which also covers a block the
        // compiler dropped as unused.
        GLuint index = gl().glGetUniformBlockIndex(program, b.name);
        ASSERT_NE(index, GL_INVALID_INDEX) << b.name;
        GLint binding = -1;
        GLint size = -1;
        gl().glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_BINDING, &binding);
        gl().glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        EXPECT_EQ(binding, b.binding) << b.name;
        // The data size must equal sizeof of the mirror, so any difference in padding from std140
        // fails here.
        EXPECT_EQ(size, b.size) << b.name;
    }

    struct Member {
        const char* name;
        size_t offset;
    };
    // These sample first, middle and last array elements. Each offsetof in the mirror must equal
    // the GL_OFFSET GL reports for the same member within its block.
    const Member members[] = {
        {"lights[0].position", offsetof(LightBlock, lights[0].position)},
        {"lights[2].color", offsetof(LightBlock, lights[2].color)},
        {"lights[7].color", offsetof(LightBlock, lights[7].color)},
        {"balls[4].position", offsetof(BallBlock, balls[4].position)},
        {"balls[15].velocity", offsetof(BallBlock, balls[15].velocity)},
        {"enemies[3].position", offsetof(EnemyBlock, enemies[3].position)},
        {"enemies[7].other", offsetof(EnemyBlock, enemies[7].other)},
    };
    for (const Member& m : members) {
        GLuint index = gl().glGetProgramResourceIndex(program, GL_UNIFORM, m.name);
        ASSERT_NE(index, GL_INVALID_INDEX) << m.name;
        const GLenum prop = GL_OFFSET;
        GLint offset = -1;
        // Only the single property GL_OFFSET is queried into one GLint. It stays -1 only if the
        // query writes nothing.
        gl().glGetProgramResourceiv(program, GL_UNIFORM, index, 1, &prop, 1, nullptr, &offset);
        EXPECT_EQ(offset, static_cast<GLint>(m.offset)) << m.name;
    }
    gl().glDeleteProgram(program);
}

}  // namespace
