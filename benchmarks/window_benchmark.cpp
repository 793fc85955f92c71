// What the progress window costs: the time from process start to the application's first window
// (a Swing frame) when the installer is started as a double-click does, beside the same installer
// started with -q (no window of the launcher), in alternating rounds; medians are compared. Also
// prints when the progress window appeared.
// Arguments: <launcher stub> <Java home> <qdrruntime.jar> <qdrbench.jar>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "bench_support.h"
#include "messages_en.h"
#include "writer.h"

namespace {

using namespace bench;

constexpr int kRounds = 9;
constexpr DWORD kRunLimitMs = 120000;

struct WindowTimes {
    double progress = -1;  // the launcher's progress window visible
    double frame = -1;     // the application's first frame visible
};

struct VisibleWindows {
    DWORD processId;
    HWND progress = nullptr;
    HWND frame = nullptr;
};

BOOL CALLBACK noteWindow(HWND window, LPARAM param) {
    auto* seen = reinterpret_cast<VisibleWindows*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != seen->processId || !IsWindowVisible(window)) return TRUE;
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (wcscmp(className, L"MyDialogClass") == 0) seen->progress = window;
    if (wcscmp(className, L"SunAwtFrame") == 0) seen->frame = window;
    return TRUE;
}

double millisSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Starts the command, notes when each window first shows, closes the frame (which ends the
// application) and waits for a normal end; a frame time below zero means the run failed.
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
    while (WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT && millisSince(started) < kRunLimitMs) {
        VisibleWindows seen{process.dwProcessId};
        EnumWindows(noteWindow, reinterpret_cast<LPARAM>(&seen));
        if (seen.progress && times.progress < 0) times.progress = millisSince(started);
        if (seen.frame) {
            times.frame = millisSince(started);
            PostMessageW(seen.frame, WM_CLOSE, 0, 0);
            break;
        }
    }
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (exitCode != 0) times.frame = -1;
    return times;
}

// The launcher leaves its work directories in TMP; they are removed after each run.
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: window_benchmark STUB JAVA_HOME QDRRUNTIME_JAR BENCH_JAR\n");
        return 2;
    }
    const std::string stub = readFile(argv[1]), javaHome = argv[2];
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "qdr_window_benchmark";
    CreateDirectoryA(root.c_str(), nullptr);
    SetEnvironmentVariableA("JAVA_HOME", javaHome.c_str());
    SetEnvironmentVariableA("TMP", root.c_str());
    SetEnvironmentVariableA("TEMP", root.c_str());

    payload::Contents contents;
    contents.config = {{2001, "q"}, {107, "1"}, {122, "qdrbench.FirstWindow"}, {128, "EJAVA_HOME;"}, {126, "1.8"}};
    contents.messages = payload::defaultMessages("Window Benchmark");
    contents.files = {{"qdrruntime.jar", readFile(argv[3])}, {"qdrbench.jar", readFile(argv[4])}};
    const std::string installer = root + "\\window-setup.exe";
    writeFile(installer, payload::buildInstaller(stub, contents));
    const std::string windowed = quoted(installer), quiet = quoted(installer) + " -q";

    // One run of each fills the runtime's probe cache and warms the file cache.
    for (const std::string& command : {windowed, quiet}) {
        if (timeWindows(command).frame < 0) {
            fprintf(stderr, "the warm-up run %s showed no frame or failed\n", command.c_str());
            return 1;
        }
        removeWorkDirs(root);
    }
    std::vector<double> windowedFrames, quietFrames, progressTimes;
    for (int round = 0; round < kRounds; ++round) {
        const WindowTimes dialog = timeWindows(windowed);
        removeWorkDirs(root);
        const WindowTimes plain = timeWindows(quiet);
        removeWorkDirs(root);
        if (dialog.frame < 0 || dialog.progress < 0 || plain.frame < 0) {
            fprintf(stderr, "round %d failed: %.0f %.0f %.0f\n", round, dialog.progress, dialog.frame, plain.frame);
            return 1;
        }
        windowedFrames.push_back(dialog.frame), quietFrames.push_back(plain.frame);
        progressTimes.push_back(dialog.progress);
    }
    const double withWindow = median(windowedFrames), without = median(quietFrames);
    printf("time from process start to the application's first window, median of %d alternating rounds\n", kRounds);
    printf("baseline: the same installer with -q (no progress window):  %7.0f ms\n", without);
    printf("started as a double-click (progress window first):          %7.0f ms (%+.0f ms, ratio %.3f)\n", withWindow,
           withWindow - without, withWindow / without);
    printf("the progress window's cost: %+.1f%% (target at most +5%%)\n", 100.0 * (withWindow - without) / without);
    printf("the progress window appeared after %.0f ms (median)\n", median(progressTimes));
    return 0;
}
