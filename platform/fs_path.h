// std::filesystem paths from and to UTF-8 text. A path made from a plain
// std::string takes the bytes in the system's narrow encoding, which on
// Windows (mingw's C++ library) is never UTF-8; through char8_t it is UTF-8
// everywhere.
#pragma once

#include <filesystem>
#include <string>

inline std::filesystem::path fs_path_from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string fs_path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
