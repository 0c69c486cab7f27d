// UTF-8 and the wide (UTF-16) text of the Win32 "W" calls.
#pragma once

#include <string>

// UTF-16 to UTF-8; empty for empty or invalid text.
std::string win32_utf8(const wchar_t* text);

// UTF-8 to UTF-16; empty for empty or invalid text (not UTF-8).
std::wstring win32_wide(const std::string& text);
