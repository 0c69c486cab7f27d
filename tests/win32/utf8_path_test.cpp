// Files, environment values and arguments named with non-ASCII letters, in
// UTF-8 through the wide calls. Built twice: with the manifest every program
// has (UTF-8 as the active code page), and without it (VAULTED_NO_MANIFEST),
// so the code page is that of a system that ignores the manifest (Windows
// before 1903) and only the wide calls can carry the names.
#include "platform/utf8_path.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs_path.h"
#include "platform/win32/win32_args.h"
#include "platform/win32/win32_text.h"

namespace {

const std::string kName = "möte ü.dem";  // UTF-8 in this source
const std::wstring kWideName = L"möte ü.dem";

std::wstring setting(const wchar_t* space, const wchar_t* name) {
    wchar_t value[128] = L"";
    SIZE_T size = 0;
    if (!QueryActCtxSettingsW(0, nullptr, space, name, value, 128, &size)) return L"(none)";
    return value;
}

TEST(Utf8Paths, CodePageAndDpiSettingsAsTheManifestSays) {
#ifdef VAULTED_NO_MANIFEST
    EXPECT_NE(GetACP(), static_cast<UINT>(CP_UTF8));
    EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", L"activeCodePage"),
              L"(none)");
#else
    // The loader read the manifest, and the code page follows it.
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
    EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", L"activeCodePage"),
              L"UTF-8");
    EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
              L"PerMonitorV2, PerMonitor");
    EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"),
              L"true/pm");
#endif
}

TEST(Utf8Paths, TextConversions) {
    EXPECT_EQ(win32_wide(kName), kWideName);
    EXPECT_EQ(win32_utf8(kWideName.c_str()), kName);
    EXPECT_EQ(win32_wide("\xc3("), L"") << "not UTF-8";
    EXPECT_EQ(win32_wide(""), L"");
    EXPECT_EQ(win32_utf8(L""), "");
    // U+1F600 takes a surrogate pair in UTF-16 and four bytes in UTF-8.
    EXPECT_EQ(win32_utf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
}

// A file in a folder, both named with non-ASCII letters: written, found under
// its own name by the wide call, read back by stdio and by a C++ stream, and
// removed.
TEST(Utf8Paths, FileWrittenReadAndRemovedByItsUtf8Name) {
    wchar_t temp[MAX_PATH + 1] = L"";
    GetTempPathW(MAX_PATH + 1, temp);
#ifdef VAULTED_NO_MANIFEST
    const std::wstring wide_folder = std::wstring(temp) + L"vaulted prøva ü plain";
#else
    const std::wstring wide_folder = std::wstring(temp) + L"vaulted prøva ü";
#endif
    const std::wstring wide_path = wide_folder + L"\\" + kWideName;
    const std::string path = win32_utf8(wide_path.c_str());
    std::filesystem::remove_all(wide_folder);
    ASSERT_TRUE(
        std::filesystem::create_directories(fs_path_from_utf8(win32_utf8(wide_folder.c_str()))));

    std::FILE* out = utf8_path_open(path, "wbx");  // a new file
    ASSERT_NE(out, nullptr) << path;
    std::fputs("demo", out);
    std::fclose(out);
    EXPECT_NE(GetFileAttributesW(wide_path.c_str()), INVALID_FILE_ATTRIBUTES);
    errno = 0;
    EXPECT_EQ(utf8_path_open(path, "wbx"), nullptr) << "an existing file is never replaced";
    EXPECT_EQ(errno, EEXIST);

    std::FILE* in = utf8_path_open(path, "rb");
    ASSERT_NE(in, nullptr);
    char text[8] = "";
    EXPECT_EQ(std::fread(text, 1, sizeof text, in), 4u);
    std::fclose(in);
    EXPECT_EQ(std::string(text, 4), "demo");

    std::ifstream stream(fs_path_from_utf8(path));
    std::string word;
    stream >> word;
    EXPECT_EQ(word, "demo");
    stream.close();
    EXPECT_EQ(fs_path_to_utf8(fs_path_from_utf8(path)), path);
    EXPECT_EQ(fs_path_from_utf8(path).wstring(), wide_path);

    EXPECT_TRUE(utf8_path_remove(path));
    EXPECT_EQ(GetFileAttributesW(wide_path.c_str()), INVALID_FILE_ATTRIBUTES);
    errno = 0;
    EXPECT_EQ(utf8_path_open(path, "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    std::filesystem::remove_all(wide_folder);
}

TEST(Utf8Paths, EnvironmentValueInUtf8) {
    SetEnvironmentVariableW(L"VAULTED_TEST_FOLDER", L"C:\\Users\\Åsa Öberg\\AppData");
    EXPECT_EQ(utf8_path_env("VAULTED_TEST_FOLDER"), "C:\\Users\\Åsa Öberg\\AppData");
    SetEnvironmentVariableW(L"VAULTED_TEST_FOLDER", nullptr);
    EXPECT_EQ(utf8_path_env("VAULTED_TEST_FOLDER"), "");
}

// This program started again with a non-ASCII argument: the child (the same
// test, told by the environment) checks what it received.
TEST(Utf8Paths, ArgumentsArriveInUtf8) {
    const std::vector<std::string> args = win32_utf8_args();
    ASSERT_FALSE(args.empty());
    if (utf8_path_env("VAULTED_TEST_ARGS_CHILD") == "1") {
        EXPECT_EQ(args.back(), kName);
        return;
    }
    wchar_t self[MAX_PATH + 1] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    std::wstring command = std::wstring(L"\"") + self +
                           L"\" --gtest_filter=Utf8Paths.ArgumentsArriveInUtf8 \"" + kWideName +
                           L"\"";
    SetEnvironmentVariableW(L"VAULTED_TEST_ARGS_CHILD", L"1");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    SetEnvironmentVariableW(L"VAULTED_TEST_ARGS_CHILD", nullptr);
    ASSERT_TRUE(started);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, 0u) << "the child did not receive " << kName;
}

}  // namespace
