// Demo files read from bytes: a file that is accepted must encode back to the
// same bytes; a refused one must be described.
//
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/demo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The file in a buffer of its own size, so reads past it are caught.
    std::vector<std::uint8_t> bytes(data, data + size);
    Demo demo{};
    const DemoProblem problem = demo_parse(bytes.data(), bytes.size(), &demo);
    if (problem.error != DemoError::none) {
        if (demo_problem_text(problem).empty()) std::abort();
        return 0;
    }
    const std::size_t count = demo.frames.size();
    if (demo_encode(demo) != bytes) {
        std::fprintf(stderr, "an accepted demo of %zu frames encodes to other bytes\n", count);
        std::abort();
    }
    return 0;
}
