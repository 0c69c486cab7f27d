// How the test helpers refuse a fixture they cannot build: std::invalid_argument,
// or where C++ exceptions are off (the wasm32 build) the reason on stderr and
// an abort, which fails the test program just as loudly.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

[[noreturn]] inline void support_fail(const std::string& what) {
#if defined(__cpp_exceptions)
    throw std::invalid_argument(what);
#else
    std::fprintf(stderr, "test fixture refused: %s\n", what.c_str());
    std::abort();
#endif
}
