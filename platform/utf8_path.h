// Files and environment values named by UTF-8 text on every system. Linux
// takes the bytes as they are; Windows takes them through its wide calls, so a
// name with any letter works whatever the code page of the running system.
#pragma once

#include <cstdio>
#include <string>

// std::fopen for a UTF-8 path, with fopen's modes ("wx"/"wbx": only a new
// file, on Windows too); null with errno set when the file cannot be opened.
std::FILE* utf8_path_open(const std::string& path, const char* mode);

// Removes the file at a UTF-8 path; true when it is gone.
bool utf8_path_remove(const std::string& path);

// The value of the environment variable in UTF-8; empty when it is unset.
std::string utf8_path_env(const char* name);
