/*
 * Launches a command line, polls its visible top-level windows every 10 ms, and records the
 * milliseconds from just before CreateProcess to the first poll that sees a window of class
 * MyDialogClass (the progress time) and to the first that sees a visible window of any other class
 * (the frame time). That second window is sent WM_CLOSE, and the run counts only if the process
 * then ends with exit code 0; otherwise the frame time becomes -1. timeWindowsWithRetries repeats
 * a run while its frame time is negative and clears the vtl* entries under the root after every
 * attempt.
 */
#include "window_timing.h"

#include <windows.h>

#include <cwchar>

#include "bench_support.h"

namespace bench {

namespace {

// Limit on polling from the process's start; past it the run stops watching for windows.
constexpr DWORD kRunLimitMs = 120000;

struct VisibleWindows {
    DWORD processId;
    HWND progress = nullptr;
    HWND application = nullptr;
};

// EnumWindows callback: skips windows of other processes and hidden ones, and always returns TRUE
// so every top-level window is seen; a later window of the same kind replaces an earlier one.
BOOL CALLBACK noteWindow(HWND window, LPARAM param) {
    auto* seen = reinterpret_cast<VisibleWindows*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != seen->processId || !IsWindowVisible(window)) return TRUE;
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (wcscmp(className, L"MyDialogClass") == 0)
        seen->progress = window;
    else
        seen->application = window;
    return TRUE;
}

double millisSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

WindowTimes timeWindows(const std::string& commandLine) {
    WindowTimes times;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string line = commandLine;
    LARGE_INTEGER started;
    QueryPerformanceCounter(&started);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return times;
    // Polling stops when the process ends, after kRunLimitMs, or on the first application window.
    while (WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT && millisSince(started) < kRunLimitMs) {
        VisibleWindows seen{process.dwProcessId};
        EnumWindows(noteWindow, reinterpret_cast<LPARAM>(&seen));
        // Recorded only on the first poll that sees the progress window.
        if (seen.progress && times.progress < 0) times.progress = millisSince(started);
        if (seen.application) {
            times.frame = millisSince(started);
            PostMessageW(seen.application, WM_CLOSE, 0, 0);
            break;
        }
    }
    // A process still running 30 s later is killed with exit code 99, which the check below counts
    // as a failure.
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (exitCode != 0) times.frame = -1;
    return times;
}

WindowTimes timeWindowsWithRetries(const std::string& commandLine, const std::string& root, int attempts) {
    WindowTimes times;
    // Stops at the first attempt with a frame time of 0 or more; cleanup runs after every attempt,
    // the successful one too.
    for (int attempt = 0; attempt < attempts && times.frame < 0; ++attempt) {
        times = timeWindows(commandLine);
        removeWorkDirs(root);
    }
    return times;
}

// Directories named vtl* directly under the root go to removeWorkDir; files of that name are
// deleted.
void removeWorkDirs(const std::string& root) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((root + "\\vtl*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string path = root + "\\" + found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            removeWorkDir(path);
        else
            DeleteFileA(path.c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

}  // namespace bench
