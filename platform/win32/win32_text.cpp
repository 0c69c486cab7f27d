/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls. Each direction calls twice:
 * once to measure, once to convert.
 */
#include "platform/win32/win32_text.h"

#include <windows.h>

std::string win32_utf8(const wchar_t* text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // With length -1 the size counts the terminator, so 1 means empty text and 0 means a failed
    // conversion; both give an empty string.
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), size, nullptr,
                        nullptr);
    // Drops the terminating null the conversion wrote into the buffer.
    out.resize(static_cast<std::size_t>(size) - 1);  // the terminator
    return out;
}

std::wstring win32_wide(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
    if (size <= 1) return {};
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, out.data(), size);
    out.resize(static_cast<std::size_t>(size) - 1);
    return out;
}
