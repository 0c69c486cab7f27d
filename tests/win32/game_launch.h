// vaulted.exe started the way a player with a non-ASCII user or folder name
// starts it: copied into a folder whose name is not ASCII and run from there
// through the wide calls. For the Windows game tests under Wine.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/win32/win32_text.h"

// A Unix path of the build (under Wine's Z: drive) as a Windows path.
inline std::wstring game_launch_windows_path(const char* path) {
    const std::string windows = path[0] == '/' ? std::string("Z:") + path : std::string(path);
    return win32_wide(windows);
}

// A fresh folder "<temp>\vaulted prøva ü <name>", made anew.
inline std::wstring game_launch_folder(const wchar_t* name) {
    wchar_t temp[MAX_PATH + 1] = L"";
    GetTempPathW(MAX_PATH + 1, temp);
    const std::filesystem::path folder =
        std::filesystem::path(temp) / (std::wstring(L"vaulted prøva ü ") + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.wstring();
}

// Copies the game (a UTF-8 Unix path) into folder; returns the copy's path,
// empty when the copy failed.
inline std::wstring game_launch_copy(const char* exe, const std::wstring& folder) {
    const std::wstring copy = folder + L"\\vaulted.exe";
    if (!CopyFileW(game_launch_windows_path(exe).c_str(), copy.c_str(), FALSE)) return {};
    return copy;
}

// Starts exe with the arguments (a command-line tail, quoted as needed) as
// Windows starts a window program from a command prompt: with none of the
// prompt's handles and outside its console (Wine would otherwise hand the
// console over; the game must attach to it itself).
inline bool game_launch_start(const std::wstring& exe, const std::wstring& args,
                              PROCESS_INFORMATION* process) {
    std::wstring command = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    *process = {};
    return CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                          nullptr, nullptr, &startup, process) != FALSE;
}

// Waits for the end of a started game; its exit code.
inline DWORD game_launch_wait(PROCESS_INFORMATION* process) {
    WaitForSingleObject(process->hProcess, INFINITE);
    DWORD code = 259;
    GetExitCodeProcess(process->hProcess, &code);
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
    *process = {};
    return code;
}
