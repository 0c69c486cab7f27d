// What a Windows player with a non-ASCII name meets, under Wine: vaulted.exe
// started from a command prompt's console (this test's own) answers --help,
// --version and a bad option in that console; it records a demo to möte.dem
// and replays it, the verdict in the console; and it reads its settings from
// an %APPDATA% whose folder name is not ASCII. The game runs from a folder
// whose name is not ASCII either.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/win32/win32_text.h"
#include "tests/win32/game_launch.h"
#include "version/version.h"

namespace {

// Wide enough that no line of the game's wraps.
constexpr SHORT kConsoleWidth = 400;
constexpr SHORT kConsoleHeight = 1000;

HANDLE console_output() {
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

// Everything on the console so far, one line per row, trailing blanks cut.
std::wstring console_text() {
    const HANDLE out = console_output();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out, &info);
    std::wstring text;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(out, line.data(), info.dwSize.X, COORD{0, row}, &read);
        line.resize(read);
        line.erase(line.find_last_not_of(L' ') + 1);
        text += line + L"\n";
    }
    CloseHandle(out);
    return text;
}

void console_clear() {
    const HANDLE out = console_output();
    DWORD written = 0;
    FillConsoleOutputCharacterW(out, L' ', DWORD(kConsoleWidth) * kConsoleHeight, COORD{0, 0},
                                &written);
    SetConsoleCursorPosition(out, COORD{0, 0});
    CloseHandle(out);
}

// The console text in UTF-8, for the failure messages.
std::string utf8(const std::wstring& text) {
    return win32_utf8(text.c_str());
}

bool contains(const std::wstring& text, const std::wstring& part) {
    return text.find(part) != std::wstring::npos;
}

// The game copied into a folder named with non-ASCII letters, and a console
// of this process's own, as a command prompt would have.
class GameConsole : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        FreeConsole();
        AllocConsole();
        const HANDLE out = console_output();
        SetConsoleScreenBufferSize(out, COORD{kConsoleWidth, kConsoleHeight});
        CloseHandle(out);
        // One rasteriser thread and the smallest scene: quicker frames.
        SetEnvironmentVariableW(L"LP_NUM_THREADS", L"1");
        folder_ = game_launch_folder(L"console");
        exe_ = game_launch_copy(VAULTED_EXE, folder_);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }
    void SetUp() override {
        ASSERT_FALSE(exe_.empty()) << "copying " << VAULTED_EXE;
        console_clear();
    }

    // Runs the game to its end; its exit code, and the console's text.
    static DWORD run(const std::wstring& args, std::wstring* text) {
        PROCESS_INFORMATION process;
        if (!game_launch_start(exe_, args, &process)) return 1000;
        const DWORD code = game_launch_wait(&process);
        *text = console_text();
        return code;
    }

    static std::wstring folder_;
    static std::wstring exe_;
};
std::wstring GameConsole::folder_;
std::wstring GameConsole::exe_;

TEST_F(GameConsole, HelpVersionAndABadOptionAnswerInTheConsole) {
    const std::wstring version = win32_wide(std::string("vaulted ") + version_text());
    const struct {
        const wchar_t* args;
        DWORD code;
        const wchar_t* text;
    } cases[] = {
        {L"--help", 0, L"--vsync on|off|adaptive"},
        {L"--version", 0, version.c_str()},
        {L"--vsync sometimes", 2, L"takes on, off or adaptive, not 'sometimes'"},
        {L"--frobnicate", 2, L"usage: vaulted [--fullscreen]"},
    };
    for (const auto& c : cases) {
        console_clear();
        std::wstring text;
        EXPECT_EQ(run(c.args, &text), c.code) << utf8(c.args);
        EXPECT_TRUE(contains(text, c.text)) << utf8(c.args) << " printed:\n"
                                            << utf8(text) << "wanted: " << utf8(c.text);
    }
}

// A demo named möte.dem in the non-ASCII folder: recorded, then replayed with
// the settings of an %APPDATA% named "Användare Åsa", which put the game on the
// whole screen and carry one bad line, said in the console with the path.
TEST_F(GameConsole, DemoInANonAsciiFileAndSettingsFromANonAsciiAppData) {
    const std::wstring demo = folder_ + L"\\möte.dem";
    PROCESS_INFORMATION process;
    ASSERT_TRUE(
        game_launch_start(exe_, L"--mute --scale 0.25 --record \"" + demo + L"\"", &process));
    HWND window = nullptr;
    while (!window && WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
        window = FindWindowW(L"vaulted", nullptr);
    }
    ASSERT_NE(window, nullptr) << "the game ended before its window appeared:\n"
                               << utf8(console_text());
    Sleep(2000);  // a few more frames; the loop runs one after the close in any case
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(game_launch_wait(&process), 0u);
    std::wstring text = console_text();
    EXPECT_TRUE(contains(text, L"frames to " + demo)) << utf8(text);
    ASSERT_NE(GetFileAttributesW(demo.c_str()), INVALID_FILE_ATTRIBUTES) << utf8(demo);

    const std::wstring appdata = folder_ + L"\\Användare Åsa";
    const std::wstring settings = appdata + L"\\vaulted\\settings.toml";
    std::filesystem::create_directories(appdata + L"\\vaulted");
    std::FILE* file = _wfopen(settings.c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    std::fputs("fullscreen = true\nvsync = \"sometimes\"\n", file);
    std::fclose(file);
    SetEnvironmentVariableW(L"APPDATA", appdata.c_str());

    console_clear();
    ASSERT_TRUE(
        game_launch_start(exe_, L"--mute --scale 0.25 --replay \"" + demo + L"\"", &process));
    // The replay ends by itself; meanwhile the window is looked at.
    const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    bool whole_screen = false;
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
        window = FindWindowW(L"vaulted", nullptr);
        RECT rect{}, client{};
        if (window && GetWindowRect(window, &rect) && GetClientRect(window, &client) &&
            EqualRect(&rect, &screen) && client.right == screen.right &&
            client.bottom == screen.bottom) {
            whole_screen = true;
        }
    }
    EXPECT_EQ(game_launch_wait(&process), 0u);
    text = console_text();
    EXPECT_TRUE(contains(text, L"frames of " + demo + L": the final state matches the recording"))
        << utf8(text);
    EXPECT_TRUE(contains(text, settings + L":2: vsync: must be")) << utf8(text);
    EXPECT_TRUE(whole_screen) << "the settings' full screen: the window on all of " << screen.right
                              << " x " << screen.bottom;
}

}  // namespace
