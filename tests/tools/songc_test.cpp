// Runs the songc program: a compile and decompile through files, and the exit
// status and untouched output of a failed run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/music/fixture_song.h"
#include "tests/tools/run_program.h"

#ifdef SONGC_PATH

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a per-process scratch path in TMPDIR, or in /tmp when TMPDIR is unset or empty. The pid
// in the name keeps two concurrent runs of this test from sharing files.
std::string temp_path(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/songc_test_" + std::to_string(::getpid()) +
           "_" + name;
}

using Result = ProgramResult;

// Stderr is merged into stdout, so the output holds songc's messages too. The arguments are pasted
// in unquoted, so the paths passed here must need no shell quoting.
Result run(const std::string& args) {
    const std::string command = shell_quote(SONGC_PATH) + " " + args + " 2>&1";
    return run_program(command);
}

// A file that cannot be opened yields an empty vector, which the failure test relies on.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Songc, DecompilesAndCompilesThroughFiles) {
    const Bytes song = fixture_song();
    const std::string bin = temp_path("in.bin");
    const std::string toml = temp_path("song.toml");
    const std::string out = temp_path("out.bin");
    std::ofstream(bin, std::ios::binary)
        .write(reinterpret_cast<const char*>(song.data()), std::streamsize(song.size()));
    Result r = run("--decompile " + bin + " -o " + toml);
    ASSERT_EQ(r.status, 0) << r.output;
    r = run(toml + " -o " + out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(out), song);
    for (const std::string& p : {bin, toml, out}) std::remove(p.c_str());
}

TEST(Songc, ErrorsExitWithStatus2AndWriteNothing) {
    const std::string bad = temp_path("bad.toml");
    const std::string out = temp_path("never.bin");
    write_file(bad, "[[patch]]\npolyphony = 1\nvolume = 300\n");
    Result r = run(bad + " -o " + out);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output,
              bad + ":3:10: expected the value of volume, an integer 0..127; found 300\n");
    EXPECT_TRUE(read_file(out).empty());
    // Neither the output nor a ".tmp" file beside it may exist: a failed run leaves no partial
    // file behind.
    EXPECT_EQ(::access(out.c_str(), F_OK), -1);
    EXPECT_EQ(::access((out + ".tmp").c_str(), F_OK), -1);

    EXPECT_EQ(run(bad).status, 2);  // no -o
    EXPECT_EQ(run("--bogus " + bad + " -o x").status, 2);
    // An input that cannot be read exits 1, which keeps it apart from malformed input and bad
    // arguments (2).
    EXPECT_EQ(run(temp_path("missing.toml") + " -o " + out).status, 1);
    // A file that is not a song.
    EXPECT_EQ(run("--decompile " + bad + " -o " + out).status, 2);
    EXPECT_EQ(::access(out.c_str(), F_OK), -1);
    std::remove(bad.c_str());
}

}  // namespace

#else
// With SONGC_PATH undefined the tool was not built, so the suite reports a skip rather than a
// failure.
TEST(Songc, ToolNotBuilt) {
    GTEST_SKIP() << "songc is not part of this build";
}
#endif
