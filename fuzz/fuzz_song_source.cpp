// The song source compiler on arbitrary text, as songc runs it. A source that
// compiles must give a blob the player opens; the blob written back as source
// must compile again to the same bytes.
//
// Input: the source text. Texts that name a file by an absolute path are
// skipped (a name such as /dev/stdin would block); relative names resolve in a
// directory that does not exist, so the MIDI-file errors are still reached.
#include <toml++/toml.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "music/player.h"
#include "music/source/song_decompile.h"
#include "music/source/song_source.h"

namespace {

SongPlayer g_player;  // megabytes: static
const std::string kPath = "/nonexistent-vaulted-fuzz/song.toml";

bool names_absolute_path(const toml::node& node) {
    if (const auto* s = node.as_string()) return !s->get().empty() && s->get()[0] == '/';
    if (const auto* t = node.as_table()) {
        for (auto&& [key, value] : *t)
            if (names_absolute_path(value)) return true;
    }
    if (const auto* a = node.as_array()) {
        for (const toml::node& value : *a)
            if (names_absolute_path(value)) return true;
    }
    return false;
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        if (names_absolute_path(toml::parse(text, kPath))) return 0;
    } catch (const std::exception&) {
        // The compiler must refuse it with a position; checked below.
    }
    std::vector<std::uint8_t> blob;
    Problem problem;
    if (!song_source_build(text, kPath, &blob, &problem)) {
        const std::string message = problem_message(problem);
        if (problem.file != kPath || problem.line == 0) fail("error without its position", message);
        if (problem.kind != ProblemKind::kSource && problem.kind != ProblemKind::kMemory)
            fail("a refused source that is not a source problem", message);
        if (!blob.empty()) fail("a refused source left a blob", message);
        return 0;
    }
    // The blob in a buffer of its own size, so reads past it are caught.
    std::vector<std::uint8_t> exact(blob);
    exact.shrink_to_fit();
    const SongError opened = player_open(&g_player, exact.data(), exact.size(), 44100);
    if (opened != SongError::kNone) fail("the player refuses the blob", song_error_message(opened));
    player_close(&g_player);

    std::string source;
    if (!song_decompile(exact.data(), exact.size(), &source, &problem))
        fail("the blob does not decompile", problem.text);
    std::vector<std::uint8_t> again;
    if (!song_source_build(source, kPath, &again, &problem))
        fail("the decompiled source does not compile", problem_message(problem) + "\n" + source);
    if (again != blob) fail("the decompiled source compiles to other bytes", source);
    return 0;
}
