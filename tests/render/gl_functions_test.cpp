// The entry-point loader: table order, and the first missing name fails.
#include "render/gl_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The 17 names in the order start-up resolves them.
const char* const kTable[17] = {
    "glCreateShaderProgramv", "glGenProgramPipelines", "glBindProgramPipeline",
    "glUseProgramStages",     "glProgramUniform4fv",   "glGenFramebuffers",
    "glBindFramebuffer",      "glTexStorage2D",        "glDrawBuffers",
    "glFramebufferTexture",   "glBindBuffer",          "glBufferData",
    "glBindBufferRange",      "glBufferSubData",       "glGenBuffers",
    "glActiveTexture",        "glUniformBlockBinding",
};

// Holds each name the loader asked for, in call order; tests clear it before the load they
// measure, so its size counts lookups.
std::vector<std::string> g_asked;
// While this is null, every lookup succeeds.
const char* g_missing = nullptr;  // the one name the fake driver lacks
// One int per table entry; &g_dummy[i] is the fake address handed out for kTable[i], so every slot
// gets a different value.
int g_dummy[17];

// Hands out a distinct fake address per name so a mixed-up slot shows.
void* fake_lookup(const char* name) {
    g_asked.emplace_back(name);
    if (g_missing && std::strcmp(name, g_missing) == 0) return nullptr;
    for (int i = 0; i < 17; ++i) {
        if (std::strcmp(name, kTable[i]) == 0) return &g_dummy[i];
    }
    // A name outside the table still gets a non-null address, so it would not fail the load, but
    // it would show up in g_asked.
    return &g_dummy[0];
}

// Reads the live glFunctions each time it is called, in kTable's order, so index i (0 to 16) pairs
// with kTable[i].
void* slot_address(int i) {
    const GlFunctionTable& t = glFunctions;
    void* const slots[17] = {
        reinterpret_cast<void*>(t.glCreateShaderProgramv),
        reinterpret_cast<void*>(t.glGenProgramPipelines),
        reinterpret_cast<void*>(t.glBindProgramPipeline),
        reinterpret_cast<void*>(t.glUseProgramStages),
        reinterpret_cast<void*>(t.glProgramUniform4fv),
        reinterpret_cast<void*>(t.glGenFramebuffers),
        reinterpret_cast<void*>(t.glBindFramebuffer),
        reinterpret_cast<void*>(t.glTexStorage2D),
        reinterpret_cast<void*>(t.glDrawBuffers),
        reinterpret_cast<void*>(t.glFramebufferTexture),
        reinterpret_cast<void*>(t.glBindBuffer),
        reinterpret_cast<void*>(t.glBufferData),
        reinterpret_cast<void*>(t.glBindBufferRange),
        reinterpret_cast<void*>(t.glBufferSubData),
        reinterpret_cast<void*>(t.glGenBuffers),
        reinterpret_cast<void*>(t.glActiveTexture),
        reinterpret_cast<void*>(t.glUniformBlockBinding),
    };
    return slots[i];
}

TEST(GlFunctions, ResolvesAllSeventeenInTableOrderIntoTheirSlots) {
    g_asked.clear();
    g_missing = nullptr;
    // This is an ASSERT, so a failed load stops the test before g_asked is indexed.
    ASSERT_TRUE(load_gl_functions(fake_lookup));
    ASSERT_EQ(g_asked.size(), 17u);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(g_asked[i], kTable[i]) << "lookup " << i;
        EXPECT_EQ(slot_address(i), &g_dummy[i]) << kTable[i];
    }
}

// Whichever entry is missing, loading stops there, fails and leaves every
// later slot unresolved, even after an earlier successful load.
TEST(GlFunctions, FirstMissingEntryStopsAndFails) {
    for (int missing = 0; missing < 17; ++missing) {
        g_missing = nullptr;
        // A full successful load fills every slot first, so a nullptr found later proves the
        // failing load cleared that slot and did not just leave it unset.
        ASSERT_TRUE(load_gl_functions(fake_lookup));
        // Cleared after the good load, so the size check counts only the failing load's lookups.
        g_asked.clear();
        g_missing = kTable[missing];
        EXPECT_FALSE(load_gl_functions(fake_lookup)) << kTable[missing];
        // The loader asks up to and including the missing name: missing 0 asks for one name,
        // missing 16 asks for all 17.
        EXPECT_EQ(g_asked.size(), static_cast<size_t>(missing + 1)) << kTable[missing];
        for (int i = 0; i < 17; ++i) {
            if (i < missing) {
                EXPECT_EQ(slot_address(i), &g_dummy[i]) << kTable[i];
            } else {
                EXPECT_EQ(slot_address(i), nullptr) << kTable[i];
            }
        }
    }
}

}  // namespace
