#include "platform/utf8_path.h"

#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/win32/win32_text.h"

std::FILE* utf8_path_open(const std::string& path, const char* mode) {
    const std::wstring wide = win32_wide(path);
    if (wide.empty() && !path.empty()) {
        errno = EINVAL;  // not UTF-8
        return nullptr;
    }
    std::string plain = mode;
    const std::size_t x = plain.find('x');
    if (x == std::string::npos) return _wfopen(wide.c_str(), win32_wide(plain).c_str());
    // "x" (never over an existing file) is C11's, which this C runtime's
    // fopen lacks: the file is created exclusively, then given a stream.
    plain.erase(x, 1);
    const int binary = plain.find('b') != std::string::npos ? _O_BINARY : 0;
    const int fd =
        _wopen(wide.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | binary, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, plain.c_str());
    if (!file) _close(fd);
    return file;
}

bool utf8_path_remove(const std::string& path) {
    return DeleteFileW(win32_wide(path).c_str()) != FALSE;
}

// From the process's own environment block, which is wide text: the C
// runtime's copy would have been through the code page.
std::string utf8_path_env(const char* name) {
    const std::wstring wide_name = win32_wide(name);
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    if (length == 0 || length >= size) return {};
    value.resize(length);
    return win32_utf8(value.c_str());
}

#else

std::FILE* utf8_path_open(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool utf8_path_remove(const std::string& path) {
    return std::remove(path.c_str()) == 0;
}

std::string utf8_path_env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

#endif
